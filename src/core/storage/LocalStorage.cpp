/*
 * Keeps song and artwork files in two folders under a Documents path. Per kind it holds a count, a
 * byte total and a maximum in memory and mirrors them to the configuration store. Every name
 * passes isPlainFileName through pathForResourceWithTypeName before it becomes a path. Saves and
 * deletes take the lock, touch the file, then adjust the counters from the file sizes seen while
 * the lock is held; the state-changed notification is posted after the lock is released. One of
 * the init methods must run first: it sets the folder and configuration, creates both folders,
 * loads the counters and then overwrites both maxima.
 */
#include "core/storage/LocalStorage.h"

#include "core/storage/VTConfiguration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Runtime.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

TN_DEFINE_CLASS(LocalStorage) {}

namespace {

constexpr const char* kSongsFolder = "Songs";
constexpr const char* kArtworkFolder = "Artwork";
constexpr const char* kMp3Extension = ".mp3";
// The platform's backup-exclusion marker, in the user namespace that Linux file systems offer.
constexpr const char* kBackupExclusionAttribute = "user.com.apple.MobileBackup";

// Names come from VK replies and file listings: only a plain name may become a path.
bool isPlainFileName(std::string_view name) {
    // Empty, "." and ".." would name the kind's folder itself or its parent instead of a file in
    // it.
    if (name.empty() || name == "." || name == "..") return false;
    // A slash would reach into another folder, and a NUL would cut the C string handed to system
    // calls.
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Keys use the enum numbers, e.g. the song byte total is "LSResource_0_0" and the artwork count
// "LSResource_1_2".
rt::Ref<NSString> configKey(LocalResourceType type, LocalResourceInfoType info) {
    return NSString::stringWithFormat("LSResource_%d_%d", static_cast<int>(type), static_cast<int>(info));
}

// The size of a regular file at the path; nothing when there is none.
std::optional<uint64_t> regularFileSize(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link or folder at the path gives no size and is
    // treated as no file being replaced.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool itemExists(const std::string& path) {
    struct stat st {};
    // Any kind of entry counts, dangling links included, because lstat does not follow them.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

LocalStorage* LocalStorage::sharedInstance() {
    // Built on the first call; a function-local static is initialized once even when several
    // threads call at the same time.
    static LocalStorage* const storage = [] {
        LocalStorage* s = alloc()->init().leak();
        s->makeImmortal();
        return s;
    }();
    return storage;
}

void LocalStorage::createDirectoryWithPath(const std::string& path) {
    // Anything at the path, even a plain file, stops creation; errors are ignored, so later writes
    // into a missing folder simply fail.
    if (itemExists(path)) return;
    NSFileManager::defaultManager()->createDirectoryAtPathWithIntermediateDirectoriesAttributesError(
        NSString::with(path).get(), false, nullptr, nullptr);
}

void LocalStorage::deleteFileAtPath(const std::string& path) {
    NSFileManager::defaultManager()->removeItemAtPathError(NSString::with(path).get(), nullptr);
}

rt::Ref<LocalStorage> LocalStorage::init() {
    rt::Ref<NSArray> folders = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    // With no Documents folder found the path is empty, and the folders become "/Songs" and
    // "/Artwork".
    std::string documents = folders && folders->count() ? folders->firstObject()->description() : std::string();
    return initWithDocumentsPathConfiguration(documents, VTConfiguration::instance());
}

rt::Ref<LocalStorage> LocalStorage::initWithDocumentsPathConfiguration(std::string documentsPath,
                                                                       VTConfiguration* configuration) {
    documents_ = std::move(documentsPath);
    configuration_ = configuration;
    createDirectoryWithPath(directoryOf(LocalResourceTypeSong));
    createDirectoryWithPath(directoryOf(LocalResourceTypeArtwork));
    loadAllResourcesInfoFromConfig();
    // The maxima are set after loading, so any maximum stored in the configuration is replaced by
    // the 8 GiB constant at each start.
    setInfoForResourcesTypeInfoType(kMaximumResourcesSize, LocalResourceTypeSong, LocalResourceInfoMaximumSize);
    setInfoForResourcesTypeInfoType(kMaximumResourcesSize, LocalResourceTypeArtwork, LocalResourceInfoMaximumSize);
    return this;
}

std::string LocalStorage::directoryOf(LocalResourceType type) const {
    // Any type other than song maps to Artwork; each caller either checks validType first or
    // passes a fixed kind.
    return documents_ + "/" + (type == LocalResourceTypeSong ? kSongsFolder : kArtworkFolder);
}

std::optional<std::string> LocalStorage::pathForResourceWithTypeName(LocalResourceType type, std::string_view name) const {
    if (!validType(type) || !isPlainFileName(name)) return std::nullopt;
    // E.g. a song named "abc.mp3" maps to "<documents>/Songs/abc.mp3".
    return directoryOf(type) + "/" + std::string(name);
}

rt::Ref<NSURL> LocalStorage::URLForResourceWithTypeName(LocalResourceType type, std::string_view name) const {
    std::optional<std::string> path = pathForResourceWithTypeName(type, name);
    if (!path) return nullptr;
    return NSURL::fileURLWithPath(NSString::with(*path).get());
}

bool LocalStorage::fileExists(LocalResourceType type, std::string_view name) const {
    std::optional<std::string> path = pathForResourceWithTypeName(type, name);
    // A refused name answers NO without touching the disk.
    return path && NSFileManager::defaultManager()->fileExistsAtPath(NSString::with(*path).get());
}

// Saving and deleting

void LocalStorage::saveResourceWithDataTypeName(const NSData* data, LocalResourceType type, std::string_view name) {
    std::optional<std::string> path = pathForResourceWithTypeName(type, name);
    if (!path) return;
    // Null data saves an empty file of length 0.
    uint64_t length = data ? data->length() : 0;
    {
        std::lock_guard guard(lock_);
        uint64_t total = resourcesInfo_[type][LocalResourceInfoTotalSize];
        uint64_t maximum = resourcesInfo_[type][LocalResourceInfoMaximumSize];
        // A replaced file gives its bytes back: counting them again would let the total drift
        // above what is stored and close the quota on files that are gone.
        std::optional<uint64_t> replaced = regularFileSize(*path);
        // Example: total 100, and a 30-byte file replaced by 50 bytes gives base 70 and a new
        // total of 120. A replaced file larger than the total, from stale counters, gives base 0.
        uint64_t base = replaced ? (total > *replaced ? total - *replaced : 0) : total;
        // Tested as base > maximum - length only after length <= maximum is known, so the sum
        // cannot overflow: with an 8 GiB maximum and 1 GiB of data, any base above 7 GiB is
        // refused.
        if (length > maximum || base > maximum - length) return;
        // The caller's data is only wrapped in a reference for the write; null becomes empty data.
        auto contents = data ? rt::Ref<NSData>(const_cast<NSData*>(data)) : NSData::data();
        // A failed write stores nothing, so it counts nothing.
        if (!NSFileManager::defaultManager()->createFileAtPathContentsAttributes(NSString::with(*path).get(), contents.get(),
                                                                                nullptr))
            return;
        // Linux has no device backup; the marker is kept for tools that copy the sandbox, and a
        // file system that refuses user attributes is no reason to fail the save.
        const char marker = 1;
        (void)::setxattr(path->c_str(), kBackupExclusionAttribute, &marker, 1, 0);
        // A new file adds one to the count; replacing a regular file leaves the count as it was.
        if (!replaced) setInfoLocked(resourcesInfo_[type][LocalResourceInfoCount] + 1, type, LocalResourceInfoCount);
        // Both counters reach the configuration through setInfoLocked while the lock is still
        // held.
        setInfoLocked(base + length, type, LocalResourceInfoTotalSize);
    }
    // Reached only after a successful write: the early returns above, for a refused name, quota or
    // failed write, post nothing.
    postStateChanged();
}

void LocalStorage::deleteResourceWithTypeName(LocalResourceType type, std::string_view name) {
    std::optional<std::string> path = pathForResourceWithTypeName(type, name);
    if (!path) return;
    {
        std::lock_guard guard(lock_);
        // Only an existing file changes the counters; a missing one still leads to the
        // notification below.
        if (NSFileManager::defaultManager()->fileExistsAtPath(NSString::with(*path).get())) {
            // A folder or link at the name is removed with size 0, so only the count drops.
            uint64_t size = regularFileSize(*path).value_or(0);
            deleteFileAtPath(*path);
            // The counters change only when the item is really gone after the removal.
            if (!itemExists(*path)) {
                // Files the counters never knew may be deleted too: the counters stop at zero.
                uint64_t count = resourcesInfo_[type][LocalResourceInfoCount];
                uint64_t total = resourcesInfo_[type][LocalResourceInfoTotalSize];
                setInfoLocked(count > 0 ? count - 1 : 0, type, LocalResourceInfoCount);
                setInfoLocked(total > size ? total - size : 0, type, LocalResourceInfoTotalSize);
            }
        }
    }
    postStateChanged();
}

void LocalStorage::deleteAllResourcesWithType(LocalResourceType type) {
    // An unknown kind changes nothing and posts nothing.
    if (!validType(type)) return;
    {
        std::lock_guard guard(lock_);
        std::error_code ec;
        // A folder that cannot be opened, or a failing step to the next entry, ends the loop
        // quietly; the counters are zeroed anyway.
        for (auto it = std::filesystem::directory_iterator(directoryOf(type), ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code removeError;
            // Each entry is removed together with anything it holds; an entry that cannot be
            // removed stays, and the loop goes on.
            std::filesystem::remove_all(it->path(), removeError);
        }
        setInfoLocked(0, type, LocalResourceInfoCount);
        setInfoLocked(0, type, LocalResourceInfoTotalSize);
    }
    postStateChanged();
}

void LocalStorage::postStateChanged() {
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(LSStateChangedNotification, nullptr);
}

// Counters

uint64_t LocalStorage::infoForResourcesTypeInfoType(LocalResourceType type, LocalResourceInfoType info) const {
    // An out-of-range kind or counter reads as 0 instead of indexing outside the 2-by-3 array.
    if (!validType(type) || info < 0 || info > 2) return 0;
    std::lock_guard guard(lock_);
    return resourcesInfo_[type][info];
}

void LocalStorage::setInfoForResourcesTypeInfoType(uint64_t value, LocalResourceType type, LocalResourceInfoType info) {
    // Out-of-range writes are dropped in the same way.
    if (!validType(type) || info < 0 || info > 2) return;
    std::lock_guard guard(lock_);
    setInfoLocked(value, type, info);
}

// Callers must hold lock_. The value goes to the configuration as decimal text, e.g. "8589934592"
// for the maximum.
void LocalStorage::setInfoLocked(uint64_t value, LocalResourceType type, LocalResourceInfoType info) {
    resourcesInfo_[type][info] = value;
    // Without a configuration the counters live only in memory.
    if (configuration_)
        configuration_->putValueForKey(NSString::stringWithFormat("%llu", static_cast<unsigned long long>(value)).get(),
                                       configKey(type, info).get());
}

void LocalStorage::loadAllResourcesInfoFromConfig() {
    std::lock_guard guard(lock_);
    // Two kinds by three counters, matching the enum values and the array's bounds.
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 3; ++i) {
            auto type = static_cast<LocalResourceType>(t);
            auto info = static_cast<LocalResourceInfoType>(i);
            rt::Ref<NSObject> value = configuration_ ? configuration_->getValueForKey(configKey(type, info).get()) : nullptr;
            uint64_t number = 0;
            // Only text values are parsed; any other object reads as 0.
            if (value && value->isKindOfClass(NSString::staticClass())) {
                std::string text = value->description();
                // Base 0 lets strtoull accept the "0x" and leading-0 forms. Text that is no
                // number, like "abc", gives 0, and "12abc" keeps the leading 12.
                if (!text.empty()) number = std::strtoull(text.c_str(), nullptr, 0);
            }
            // Every counter is overwritten, so a missing key resets it to 0.
            resourcesInfo_[t][i] = number;
        }
    }
}

// Songs

std::vector<std::string> LocalStorage::allSongsFilesUIDs() const {
    // A folder that cannot be listed gives an empty list.
    rt::Ref<NSArray> names = NSFileManager::defaultManager()->contentsOfDirectoryAtPathError(
        NSString::with(directoryOf(LocalResourceTypeSong)).get(), nullptr);
    std::vector<std::string> uids;
    if (!names) return uids;
    for (NSObject* entry : *names) {
        auto name = static_cast<NSString*>(entry);
        // The test ignores case, so "A.MP3" gives "A"; files without the extension, though found
        // by the UID look-ups, are left out.
        if (!name->pathExtension()->lowercaseString()->equals("mp3")) continue;
        std::string uid = name->stringByDeletingPathExtension()->utf8();
        // Empty identifiers are skipped.
        if (!uid.empty()) uids.push_back(uid);
    }
    return uids;
}

rt::Ref<NSURL> LocalStorage::localURLForSongWithUID(std::string_view uid) const {
    // Checked before the ".mp3" form is built, so a refused name such as "." cannot become the
    // accepted "..mp3".
    if (!isPlainFileName(uid)) return nullptr;
    // The bare name wins over name.mp3 when both exist.
    if (fileExists(LocalResourceTypeSong, uid)) return URLForResourceWithTypeName(LocalResourceTypeSong, uid);
    std::string withExtension = std::string(uid) + kMp3Extension;
    if (fileExists(LocalResourceTypeSong, withExtension))
        return URLForResourceWithTypeName(LocalResourceTypeSong, withExtension);
    return nullptr;
}

void LocalStorage::saveSongWithPathData(std::string_view fileName, const NSData* data) {
    // The name is used as given; no ".mp3" is appended, so the caller decides which of the two
    // forms the look-ups will find.
    saveResourceWithDataTypeName(data, LocalResourceTypeSong, fileName);
}

void LocalStorage::deleteSongWithUID(std::string_view uid) {
    if (!isPlainFileName(uid)) return;
    // Deletes the bare name when it exists, otherwise name.mp3; when both exist, only the bare one
    // goes.
    if (fileExists(LocalResourceTypeSong, uid))
        deleteResourceWithTypeName(LocalResourceTypeSong, uid);
    else
        deleteResourceWithTypeName(LocalResourceTypeSong, std::string(uid) + kMp3Extension);
}

void LocalStorage::deleteAllSongs() { deleteAllResourcesWithType(LocalResourceTypeSong); }

bool LocalStorage::hasSavedSongWithUID(std::string_view uid) const {
    if (!isPlainFileName(uid)) return false;
    return fileExists(LocalResourceTypeSong, uid) || fileExists(LocalResourceTypeSong, std::string(uid) + kMp3Extension);
}

// Artwork

rt::Ref<NSURL> LocalStorage::localURLForArtworkWithSongUID(std::string_view uid) const {
    // No existence check is made; the URL is built for any accepted identifier.
    return URLForResourceWithTypeName(LocalResourceTypeArtwork, uid);
}

void LocalStorage::saveArtworkForSongWithUIDWithData(std::string_view uid, const NSData* data) {
    saveResourceWithDataTypeName(data, LocalResourceTypeArtwork, uid);
}

void LocalStorage::deleteArtworkForSongWithUID(std::string_view uid) {
    deleteResourceWithTypeName(LocalResourceTypeArtwork, uid);
}

void LocalStorage::deleteAllArtworks() { deleteAllResourcesWithType(LocalResourceTypeArtwork); }

bool LocalStorage::hasSavedArtworkForSongWithUID(std::string_view uid) const {
    return fileExists(LocalResourceTypeArtwork, uid);
}
