#include "platform/foundation/PropertyListStoreFile.h"

#include "platform/foundation/DamagedFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/detail/FileIO.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Written over, the file would be lost with whatever it held that the store could not read.
constexpr const char* kNotWrittenOver = "; the store does not write over it and keeps its values in memory only";

bool holdsDateXMLCannotHold(const NSObject* v) {
    if (rt::as<NSDate>(v)) return !NSPropertyListSerialization::propertyListIsValidForFormat(v, NSPropertyListXMLFormat_v1_0);
    if (auto* a = rt::as<NSArray>(v)) {
        for (NSObject* item : *a) {
            if (holdsDateXMLCannotHold(item)) return true;
        }
    } else if (auto* d = rt::as<NSDictionary>(v)) {
        for (auto [key, item] : *d) {
            if (holdsDateXMLCannotHold(item)) return true;
        }
    }
    return false;
}

}  // namespace

namespace tn {

PropertyListStoreFile::Contents PropertyListStoreFile::read(const std::string& path, NSPropertyListReadOptions options,
                                                            std::string_view tag, Damaged damaged) {
    int err = 0;
    std::optional<std::string> bytes = rt::detail::readWholeFile(path, err);
    if (!bytes) {
        if (err != ENOENT) Log::warning(tag, "cannot read " + path + ": " + std::strerror(err));
        return {};
    }
    rt::Ref<NSError> error;
    rt::Ref<NSObject> plist = NSPropertyListSerialization::propertyListWithDataOptionsFormatError(
        NSData::dataWithBytes(*bytes).get(), options, nullptr, &error);
    rt::Ref<NSDictionary> values = rt::as<NSDictionary>(plist);
    if (values && NSPropertyListSerialization::propertyListIsValidForFormat(values.get(), NSPropertyListXMLFormat_v1_0))
        return {values};

    if (values) {
        // The platform writes a date of any value in the binary form (a not-a-number interval, a
        // far sentinel): only the values holding one are lost to the XML, not the whole file.
        rt::Ref<NSMutableDictionary> kept = NSMutableDictionary::dictionary();
        std::string left;
        for (auto [key, item] : *values) {
            if (!holdsDateXMLCannotHold(item)) {
                kept->setObjectForKey(item, key);
                continue;
            }
            left += (left.empty() ? "\"" : ", \"") + key->description() + "\"";
        }
        if (!left.empty() && NSPropertyListSerialization::propertyListIsValidForFormat(kept.get(), NSPropertyListXMLFormat_v1_0)) {
            std::string message =
                "the file " + path + " is damaged (dates that XML cannot hold, for " + left + "); its other values are read";
            bool writable = true;
            if (damaged == Damaged::SetAside) {
                // A copy, not a move: until the store writes, the file itself still holds the values it kept.
                std::string aside;
                if (int copyErr = DamagedFile::copyAside(path, *bytes, aside)) {
                    message += "; cannot keep a copy of it: " + std::string(std::strerror(copyErr)) + kNotWrittenOver;
                    writable = false;
                } else {
                    message += "; kept as " + aside;
                }
            }
            Log::warning(tag, message);
            return {kept, writable};
        }
        // References or control characters: the file is not one the store wrote or can write.
        error = NSError::errorWithDomain("NSCocoaErrorDomain", NSPropertyListReadCorruptError,
                                         "The file holds values that cannot be written back.");
    }
    std::string message = "the file " + path + " is damaged (" +
                           (error ? error->localizedDescription()->utf8() : std::string("not a dictionary")) + ")";
    bool writable = true;
    if (damaged == Damaged::SetAside) {
        // Kept aside rather than overwritten by the store's next write, so nothing stored is lost unseen.
        std::string aside;
        if (int moveErr = DamagedFile::moveAside(path, aside); moveErr == ENOENT) {
            // Set aside or removed meanwhile by another process: nothing is left to protect.
            message += "; it had gone before it could be kept aside";
        } else if (moveErr) {
            message += "; cannot keep it aside: " + std::string(std::strerror(moveErr)) + kNotWrittenOver;
            writable = false;
        } else {
            message += "; kept as " + aside;
        }
    }
    Log::warning(tag, message);
    return {nullptr, writable};
}

}  // namespace tn
