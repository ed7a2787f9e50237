// The file forms of data, strings and dictionaries: whole files read and written, atomically
// when asked (a temporary file beside the target, flushed and renamed over it).
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/detail/FileIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

using rt::detail::FileAction;
using rt::detail::fileError;
using rt::detail::pathOf;

namespace {

// Returns 0 on success or an errno; an empty path yields ENOENT without touching the file system.
int writeBytes(const std::string& path, std::string_view bytes, NSDataWritingOptions options) {
    if (path.empty()) return ENOENT;
    if (options & NSDataWritingWithoutOverwriting) {
        // The exclusive create fails with EEXIST when the target already exists. Otherwise it
        // leaves an empty placeholder that the write then fills directly, or that the atomic
        // rename replaces.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return errno;
        ::close(fd);
        if (!(options & NSDataWritingAtomic)) return rt::detail::writeFileDirectly(path, bytes);
    }
    if (options & NSDataWritingAtomic) return rt::detail::writeFileAtomically(path, bytes);
    return rt::detail::writeFileDirectly(path, bytes);
}

// Builds a Cocoa-domain error that carries a user-facing description and the path.
rt::Ref<NSError> encodingError(NSInteger code, const std::string& path, const char* what) {
    return NSError::errorWithDomain(
        NSCocoaErrorDomain.get(), code,
        NSDictionary::with({{NSLocalizedDescriptionKey, std::string("The file couldn’t be ") + what +
                                                            " using the text encoding asked for."},
                            {NSFilePathErrorKey, path}})
            .get());
}

}  // namespace

rt::Ref<NSData> NSData::dataWithContentsOfFile(const NSString* path) {
    return dataWithContentsOfFileOptionsError(path, 0, nullptr);
}

// The reading options are ignored. An empty path reports ENOENT as a read error and reads nothing.
rt::Ref<NSData> NSData::dataWithContentsOfFileOptionsError(const NSString* path, NSDataReadingOptions,
                                                          rt::Ref<NSError>* error) {
    std::string p = pathOf(path);
    int err = ENOENT;
    std::optional<std::string> bytes = p.empty() ? std::nullopt : rt::detail::readWholeFile(p, err);
    if (!bytes) {
        if (error) *error = fileError(err, p, FileAction::Read);
        return nullptr;
    }
    return dataWithBytes(*bytes);
}

bool NSData::writeToFileAtomically(const NSString* path, bool atomically) const {
    return writeToFileOptionsError(path, atomically ? NSDataWritingAtomic : 0, nullptr);
}

bool NSData::writeToFileOptionsError(const NSString* path, NSDataWritingOptions options, rt::Ref<NSError>* error) const {
    std::string p = pathOf(path);
    // writeBytes reports errors as errno values, which fileError turns into an NSError only when
    // the caller asked for one.
    if (int err = writeBytes(p, view(), options)) {
        if (error) *error = fileError(err, p, FileAction::Write);
        return false;
    }
    return true;
}

rt::Ref<NSString> NSString::stringWithContentsOfFileEncodingError(const NSString* path, NSStringEncoding encoding,
                                                                 rt::Ref<NSError>* error) {
    // A read failure has already filled `error`, so it is passed through unchanged.
    rt::Ref<NSData> data = NSData::dataWithContentsOfFileOptionsError(path, 0, error);
    if (!data) return nullptr;
    rt::Ref<NSString> text = stringWithData(data.get(), encoding);
    // NSFileReadInapplicableStringEncodingError
    if (!text && error) *error = encodingError(261, pathOf(path), "opened");
    return text;
}

bool NSString::writeToFileAtomicallyEncodingError(const NSString* path, bool atomically, NSStringEncoding encoding,
                                                 rt::Ref<NSError>* error) const {
    // A failed conversion is reported before any file is created or touched.
    rt::Ref<NSData> data = dataUsingEncoding(encoding);
    if (!data) {
        // NSFileWriteInapplicableStringEncodingError
        if (error) *error = encodingError(517, pathOf(path), "saved");
        return false;
    }
    // Conversion succeeded, so any write error comes from writeToFileOptionsError itself.
    return data->writeToFileOptionsError(path, atomically ? NSDataWritingAtomic : 0, error);
}

rt::Ref<NSDictionary> NSDictionary::dictionaryWithContentsOfFile(const NSString* path) {
    rt::Ref<NSData> data = NSData::dataWithContentsOfFile(path);
    if (!data) return nullptr;
    // Parse errors are discarded (null error pointer), so the caller sees only a null dictionary.
    return rt::as<NSDictionary>(NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        data.get(), NSPropertyListImmutable, nullptr, nullptr));
}

bool NSDictionary::writeToFileAtomically(const NSString* path, bool atomically) const {
    // Always written as an XML property list; if serialization fails, nothing is written and the
    // result is false.
    rt::Ref<NSData> data =
        NSPropertyListSerialization::dataWithPropertyListFormatOptionsError(this, NSPropertyListXMLFormat_v1_0, 0, nullptr);
    return data && data->writeToFileAtomically(path, atomically);
}
