/*
 * Carries out the file manager's operations with POSIX calls and std::filesystem. Each path is
 * turned into a std::string with pathOf, and an empty string is treated as a missing file.
 * Failures go through fail, which fills the caller's error slot only when one is given and returns
 * false, so bool methods end with return fail(...). Methods that return objects call fail and then
 * return nil. Moving falls back to copying and removing across file systems, and the create
 * methods apply attributes only once the item exists. The search-path functions map directory
 * kinds to folders under the configured sandbox root.
 */
#include "platform/foundation/NSFileManager.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/detail/FileIO.h"
#include "platform/runtime/Runtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using rt::detail::FileAction;
using rt::detail::fileError;
using rt::detail::pathOf;

namespace {

// A null error pointer means the caller wants only the false result.
bool fail(rt::Ref<NSError>* error, int err, const std::string& path, FileAction action) {
    if (error) *error = fileError(err, path, action);
    return false;
}

// lstat does not follow links, so a dangling symbolic link still counts as present. This lets
// remove, move and copy act on the link itself, while fileExistsAtPath uses stat and follows it.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TN_DEFINE_CLASS(NSFileManager) {}

NSFileManager* NSFileManager::defaultManager() {
    // The function-local static is initialised once, even when the first calls race. leak gives up
    // the Ref's ownership, so the pointer outlives this call.
    static NSFileManager* const manager = [] {
        NSFileManager* m = alloc().leak();
        m->makeImmortal();
        return m;
    }();
    return manager;
}

bool NSFileManager::fileExistsAtPath(const NSString* path) const { return fileExistsAtPathIsDirectory(path, nullptr); }

bool NSFileManager::fileExistsAtPathIsDirectory(const NSString* path, bool* isDirectory) const {
    struct stat st {};
    std::string p = pathOf(path);
    // stat follows links, so a link to a missing target reports false. isDirectory is written only
    // on success.
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool NSFileManager::createDirectoryAtPathWithIntermediateDirectoriesAttributesError(const NSString* path,
                                                                                   bool intermediateDirectories,
                                                                                   const NSDictionary* attributes,
                                                                                   rt::Ref<NSError>* error) {
    std::string p = pathOf(path);
    if (p.empty()) return fail(error, ENOENT, p, FileAction::Create);
    if (intermediateDirectories) {
        std::error_code ec;
        fs::create_directories(p, ec);
        if (ec) return fail(error, ec.value(), p, FileAction::Create);
        // The is_directory check makes success mean a folder stands at the path. Anything else
        // already there is reported as EEXIST.
        if (!fs::is_directory(p, ec)) return fail(error, EEXIST, p, FileAction::Create);
    } else if (::mkdir(p.c_str(), 0777) != 0) {
        return fail(error, errno, p, FileAction::Create);
    }
    // The folder stays even when applying the attributes fails and the call returns false.
    if (attributes && attributes->count()) return setAttributesOfItemAtPathError(attributes, path, error);
    return true;
}

bool NSFileManager::createFileAtPathContentsAttributes(const NSString* path, const NSData* contents,
                                                       const NSDictionary* attributes) {
    std::string p = pathOf(path);
    if (p.empty()) return false;
    // Nil contents write an empty file.
    std::string_view bytes = contents ? contents->view() : std::string_view();
    // Any nonzero result is reported only as false, because this method has no error
    // out-parameter.
    if (rt::detail::writeFileAtomically(p, bytes) != 0) return false;
    if (attributes && attributes->count()) return setAttributesOfItemAtPathError(attributes, path, nullptr);
    return true;
}

bool NSFileManager::removeItemAtPathError(const NSString* path, rt::Ref<NSError>* error) {
    std::string p = pathOf(path);
    if (p.empty() || !exists(p)) return fail(error, ENOENT, p, FileAction::Remove);
    std::error_code ec;
    // remove_all deletes a folder together with everything in it.
    fs::remove_all(p, ec);
    if (ec) return fail(error, ec.value(), p, FileAction::Remove);
    return true;
}

bool NSFileManager::moveItemAtPathToPathError(const NSString* source, const NSString* destination,
                                              rt::Ref<NSError>* error) {
    std::string from = pathOf(source), to = pathOf(destination);
    if (from.empty() || !exists(from)) return fail(error, ENOENT, from, FileAction::Move);
    if (to.empty()) return fail(error, ENOENT, to, FileAction::Move);
    // An existing destination is refused here, because rename would otherwise replace a file
    // silently.
    if (exists(to)) return fail(error, EEXIST, to, FileAction::Move);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // EXDEV means the two paths lie on different file systems. Any other errno is reported against
    // the source path.
    if (errno != EXDEV) return fail(error, errno, from, FileAction::Move);
    // Across file systems a move is a copy and a removal.
    if (!copyItemAtPathToPathError(source, destination, error)) return false;
    // If removal fails after the copy succeeded, both items remain and the removal's error is
    // returned.
    return removeItemAtPathError(source, error);
}

bool NSFileManager::copyItemAtPathToPathError(const NSString* source, const NSString* destination,
                                              rt::Ref<NSError>* error) {
    std::string from = pathOf(source), to = pathOf(destination);
    if (from.empty() || !exists(from)) return fail(error, ENOENT, from, FileAction::Copy);
    if (to.empty()) return fail(error, ENOENT, to, FileAction::Copy);
    if (exists(to)) return fail(error, EEXIST, to, FileAction::Copy);
    std::error_code ec;
    // recursive copies whole folders, and copy_symlinks copies links as links rather than their
    // targets.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        // The destination did not exist before this call, so removing it discards only the partial
        // copy. The cleanup's own error is dropped.
        fs::remove_all(to, ignored);
        return fail(error, ec.value(), from, FileAction::Copy);
    }
    return true;
}

rt::Ref<NSArray> NSFileManager::contentsOfDirectoryAtPathError(const NSString* path, rt::Ref<NSError>* error) const {
    std::string p = pathOf(path);
    // An empty path skips opendir and is reported as ENOENT.
    DIR* dir = p.empty() ? nullptr : ::opendir(p.c_str());
    if (!dir) {
        fail(error, p.empty() ? ENOENT : errno, p, FileAction::List);
        return nullptr;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir returns names in no fixed order. They are sorted bytewise for a stable result, so
    // "B" comes before "a".
    std::sort(names.begin(), names.end());
    std::vector<rt::Ref<NSObject>> items;
    items.reserve(names.size());
    for (const std::string& name : names) items.push_back(NSString::with(name));
    return NSArray::arrayWithVector(std::move(items));
}

rt::Ref<NSData> NSFileManager::contentsAtPath(const NSString* path) const { return NSData::dataWithContentsOfFile(path); }

rt::Ref<NSDictionary> NSFileManager::attributesOfItemAtPathError(const NSString* path, rt::Ref<NSError>* error) const {
    std::string p = pathOf(path);
    struct stat st {};
    if (p.empty() || ::lstat(p.c_str(), &st) != 0) {
        fail(error, p.empty() ? ENOENT : errno, p, FileAction::Attributes);
        return nullptr;
    }
    NSString* type = NSFileTypeUnknown;
    if (S_ISREG(st.st_mode)) type = NSFileTypeRegular;
    else if (S_ISDIR(st.st_mode)) type = NSFileTypeDirectory;
    else if (S_ISLNK(st.st_mode)) type = NSFileTypeSymbolicLink;
    // Seconds and nanoseconds are joined into one double: tv_sec 100 and tv_nsec 500000000 give
    // 100.5.
    double modified = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // The birth time where the file system keeps one; elsewhere the last change stands in.
    double created = modified;
    struct statx sx {};
    // AT_SYMLINK_NOFOLLOW matches the lstat above. The birth time is used only when the returned
    // mask confirms that the file system filled it in.
    if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        created = static_cast<double>(sx.stx_btime.tv_sec) + static_cast<double>(sx.stx_btime.tv_nsec) / 1e9;
    }
    return NSDictionary::with({
        {NSFileSize, NSNumber::numberWithUnsignedLongLong(static_cast<unsigned long long>(st.st_size))},
        {NSFileModificationDate, NSDate::dateWithTimeIntervalSince1970(modified)},
        {NSFileCreationDate, NSDate::dateWithTimeIntervalSince1970(created)},
        {NSFileType, type},
        {NSFilePosixPermissions, NSNumber::numberWithUnsignedLong(st.st_mode & 07777)},
    });
}

rt::Ref<NSDictionary> NSFileManager::attributesOfFileSystemForPathError(const NSString* path,
                                                                      rt::Ref<NSError>* error) const {
    std::string p = pathOf(path);
    struct stat st {};
    struct statvfs volume {};
    // stat and statvfs both follow links, so the volume described is the target's. Both calls must
    // succeed.
    if (p.empty() || ::stat(p.c_str(), &st) != 0 || ::statvfs(p.c_str(), &volume) != 0) {
        fail(error, p.empty() ? ENOENT : errno, p, FileAction::Attributes);
        return nullptr;
    }
    // f_frsize is the unit that f_blocks and f_bavail count in. The product is taken in unsigned
    // long long, so a large volume is not cut to a narrower type.
    auto bytes = [&](fsblkcnt_t blocks) {
        return NSNumber::numberWithUnsignedLongLong(static_cast<unsigned long long>(blocks) * volume.f_frsize);
    };
    return NSDictionary::with({
        {NSFileSystemSize, bytes(volume.f_blocks)},
        {NSFileSystemFreeSize, bytes(volume.f_bavail)},
        {NSFileSystemNumber, NSNumber::numberWithUnsignedLongLong(static_cast<unsigned long long>(st.st_dev))},
    });
}

bool NSFileManager::setAttributesOfItemAtPathError(const NSDictionary* attributes, const NSString* path,
                                                   rt::Ref<NSError>* error) {
    std::string p = pathOf(path);
    if (p.empty() || !exists(p)) return fail(error, ENOENT, p, FileAction::Attributes);
    // A nil dictionary changes nothing, but the path must still exist.
    if (!attributes) return true;
    if (auto* date = rt::as<NSDate>(attributes->objectForKey(NSFileModificationDate))) {
        double seconds = date->timeIntervalSince1970();
        double whole = std::floor(seconds);
        // floor makes the fraction non-negative, so -1.25 gives -2 seconds and 750000000
        // nanoseconds.
        timespec t{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
        // Access and modification time get the same value, and flags 0 follows symbolic links.
        timespec times[2] = {t, t};
        if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) return fail(error, errno, p, FileAction::Attributes);
    }
    // A chmod failure returns false even when the date above was already changed.
    if (auto* mode = rt::as<NSNumber>(attributes->objectForKey(NSFilePosixPermissions))) {
        if (::chmod(p.c_str(), static_cast<mode_t>(mode->unsignedLongValue() & 07777)) != 0)
            return fail(error, errno, p, FileAction::Attributes);
    }
    return true;
}

rt::Ref<NSArray> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, NSSearchPathDomainMask domains,
                                                     bool expandTilde) {
    const char* relative = nullptr;
    switch (directory) {
        case NSDocumentDirectory: relative = "Documents"; break;
        case NSLibraryDirectory: relative = "Library"; break;
        case NSCachesDirectory: relative = "Library/Caches"; break;
        case NSApplicationSupportDirectory: relative = "Library/Application Support"; break;
        default: break;
    }
    // This test comes before the user-domain one, so for NSApplicationDirectory a mask with both
    // bits still gives only the system folder.
    if (directory == NSApplicationDirectory && (domains & NSSystemDomainMask))
        return NSArray::with({"/usr/share/applications"});
    // Kinds without a folder, and masks without the user bit, give an empty array.
    if (!relative || !(domains & NSUserDomainMask)) return NSArray::array();
    // Without expanding the tilde, NSDocumentDirectory gives "~/Documents".
    std::string home = expandTilde ? tn::Configuration::sandboxRoot() : std::string("~");
    return NSArray::with({home + "/" + relative});
}

rt::Ref<NSString> NSHomeDirectory() { return NSString::with(tn::Configuration::sandboxRoot()); }

// The trailing slash lets callers append a file name directly.
rt::Ref<NSString> NSTemporaryDirectory() { return NSString::with(tn::Configuration::sandboxRoot() + "/tmp/"); }
