// The downloaded song files and cover images, as plain files named by the song's identifier in
// Documents/Songs and Documents/Artwork, and per kind of file a running total of bytes, a
// maximum (8 GiB each) and a count, kept in VTConfiguration under "LSResource_<type>_<info>" so
// that they survive restarts. A file that would take its kind's total above the maximum is not
// written. Every save, delete and delete-all posts "LSStateChangedNotification" (no object) on
// the calling thread.
//
// A name must be a plain file name: "", ".", "..", anything holding "/" or a NUL is refused (no
// path, nothing saved or deleted). Saved files carry the backup-exclusion marker as a user
// extended attribute where the file system allows one.
//
// One storage for the process (`sharedInstance`), never released; tests make their own on a
// folder of their choosing. Any thread: the counters, the quota test, the file write and the
// configuration are changed under one lock, so two saves never both pass the quota on the same
// old total. Notifications are posted after the lock is let go.
#pragma once

#include "platform/foundation/NSString.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSData;
class NSURL;
class VTConfiguration;

enum LocalResourceType : int32_t {
    LocalResourceTypeSong = 0,
    LocalResourceTypeArtwork = 1,
};

enum LocalResourceInfoType : int32_t {
    LocalResourceInfoTotalSize = 0,
    LocalResourceInfoMaximumSize = 1,
    LocalResourceInfoCount = 2,
};

inline constinit rt::StringConstant LSStateChangedNotification{"LSStateChangedNotification"};

class LocalStorage : public NSObject {
    TN_DECLARE_CLASS(LocalStorage, NSObject)
public:
    static constexpr uint64_t kMaximumResourcesSize = 8589934592ull;  // 8 GiB

    static LocalStorage* sharedInstance();

    // File helpers (errors ignored): a folder made when nothing is at the path (no intermediate
    // folders), and the item at a path removed.
    static void createDirectoryWithPath(const std::string& path);
    static void deleteFileAtPath(const std::string& path);

    // Making: the configuration's Documents with VTConfiguration::instance(), or a Documents
    // folder and store of one's own. Makes Songs and Artwork when missing, loads the counters
    // and sets both maxima.
    rt::Ref<LocalStorage> init();
    rt::Ref<LocalStorage> initWithDocumentsPathConfiguration(std::string documentsPath, VTConfiguration* configuration);

    // Any kind of resource
    // The kind's folder with the name appended; nil for an unknown kind or a refused name.
    std::optional<std::string> pathForResourceWithTypeName(LocalResourceType type, std::string_view name) const;
    rt::Ref<NSURL> URLForResourceWithTypeName(LocalResourceType type, std::string_view name) const;
    // Writes the file atomically unless the kind's total would pass its maximum. The counters
    // change only once the file is written; replacing a file counts the new size in place of
    // the old one.
    void saveResourceWithDataTypeName(const NSData* data, LocalResourceType type, std::string_view name);
    // Removes the file; once it is gone the count drops by one and the total by its size (never
    // below zero).
    void deleteResourceWithTypeName(LocalResourceType type, std::string_view name);
    // Removes everything in the kind's folder, counted or not; count and total become 0.
    void deleteAllResourcesWithType(LocalResourceType type);

    // Counters
    uint64_t infoForResourcesTypeInfoType(LocalResourceType type, LocalResourceInfoType info) const;
    // Sets the counter and writes it to the configuration at once.
    void setInfoForResourcesTypeInfoType(uint64_t value, LocalResourceType type, LocalResourceInfoType info);
    // Each counter from its configuration text (decimal, "0x" hexadecimal, leading-0 octal); 0
    // when absent or not text.
    void loadAllResourcesInfoFromConfig();

    // Songs (a file named by the identifier, or by the identifier and ".mp3")
    // The names of the ".mp3" files (extension in any case), without it.
    std::vector<std::string> allSongsFilesUIDs() const;
    rt::Ref<NSURL> localURLForSongWithUID(std::string_view uid) const;
    void saveSongWithPathData(std::string_view fileName, const NSData* data);
    void deleteSongWithUID(std::string_view uid);
    void deleteAllSongs();
    bool hasSavedSongWithUID(std::string_view uid) const;
    uint64_t totalSongsSize() const { return infoForResourcesTypeInfoType(LocalResourceTypeSong, LocalResourceInfoTotalSize); }
    uint64_t maximumSongsSize() const { return infoForResourcesTypeInfoType(LocalResourceTypeSong, LocalResourceInfoMaximumSize); }
    uint64_t songsCount() const { return infoForResourcesTypeInfoType(LocalResourceTypeSong, LocalResourceInfoCount); }

    // Artwork (a file named by the song's identifier)
    // Artwork/identifier whether or not the file exists; nil for a refused identifier.
    rt::Ref<NSURL> localURLForArtworkWithSongUID(std::string_view uid) const;
    void saveArtworkForSongWithUIDWithData(std::string_view uid, const NSData* data);
    void deleteArtworkForSongWithUID(std::string_view uid);
    void deleteAllArtworks();
    bool hasSavedArtworkForSongWithUID(std::string_view uid) const;
    uint64_t totalArtworksSize() const { return infoForResourcesTypeInfoType(LocalResourceTypeArtwork, LocalResourceInfoTotalSize); }
    uint64_t maximumArtworksSize() const { return infoForResourcesTypeInfoType(LocalResourceTypeArtwork, LocalResourceInfoMaximumSize); }
    uint64_t artworksCount() const { return infoForResourcesTypeInfoType(LocalResourceTypeArtwork, LocalResourceInfoCount); }

    const std::string& documentsPath() const { return documents_; }

    LocalStorage() = default;

private:
    static bool validType(LocalResourceType type) { return type == LocalResourceTypeSong || type == LocalResourceTypeArtwork; }
    std::string directoryOf(LocalResourceType type) const;
    bool fileExists(LocalResourceType type, std::string_view name) const;
    void setInfoLocked(uint64_t value, LocalResourceType type, LocalResourceInfoType info);
    void postStateChanged();

    mutable std::mutex lock_;
    std::string documents_;
    rt::Ref<VTConfiguration> configuration_;
    uint64_t resourcesInfo_[2][3]{};
};
