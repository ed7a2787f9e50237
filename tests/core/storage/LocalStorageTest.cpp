// Local storage: the quota, song naming, counters through saves, replacements and deletes, names
// that are not plain file names, persistence of the counters, and concurrent saves.
#include "core/storage/LocalStorage.h"

#include "core/storage/StorageTesting.h"
#include "core/storage/VTConfiguration.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The fill character lets a test tell a replaced file's contents from the old ones.
rt::Ref<NSData> bytes(size_t size, char fill = 'x') { return NSData::dataWithBytes(std::string(size, fill)); }

class LocalStorageTest : public testing::Test {
protected:
    // Counts LSStateChangedNotification posts, which tests use to see which saves and deletes
    // report a change.
    void SetUp() override {
        documents_ = fs::path(sandbox_.sandboxRoot()) / "Documents";
        observer_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            LSStateChangedNotification, nullptr, nullptr, [this](NSNotification*) { ++notifications_; });
        storage_ = open();
    }
    // Removes the observer so its block, which captures this, is not called after the fixture is
    // gone.
    void TearDown() override { NSNotificationCenter::defaultCenter()->removeObserver(observer_.get()); }

    // Reads its counters from appconfig.plist in the documents folder, so opening again sees what
    // the previous instance stored.
    rt::Ref<LocalStorage> open() {
        auto configuration = VTConfiguration::alloc()->initWithPathDefaultsPath((documents_ / "appconfig.plist").string(),
                                                                               std::nullopt);
        return LocalStorage::alloc()->initWithDocumentsPathConfiguration(documents_.string(), configuration.get());
    }

    tn::ScopedConfiguration sandbox_;
    fs::path documents_;
    rt::Ref<NSObject> observer_;
    std::atomic<int> notifications_{0};
    rt::Ref<LocalStorage> storage_;
};

}  // namespace

TEST_F(LocalStorageTest, StartsWithItsFoldersAndBothMaxima) {
    EXPECT_TRUE(fs::is_directory(documents_ / "Songs"));
    EXPECT_TRUE(fs::is_directory(documents_ / "Artwork"));
    // 8589934592 bytes is 8 GiB, the default maximum for both songs and artwork.
    EXPECT_EQ(storage_->maximumSongsSize(), 8589934592ull);
    EXPECT_EQ(storage_->maximumArtworksSize(), 8589934592ull);
    EXPECT_EQ(storage_->songsCount(), 0u);
    EXPECT_EQ(storage_->totalArtworksSize(), 0u);
    EXPECT_EQ(*storage_->pathForResourceWithTypeName(LocalResourceTypeSong, "7"), (documents_ / "Songs/7").string());
    EXPECT_EQ(*storage_->pathForResourceWithTypeName(LocalResourceTypeArtwork, "7"), (documents_ / "Artwork/7").string());
    // Type 2 is neither song (0) nor artwork (1), so no path is given.
    EXPECT_EQ(storage_->pathForResourceWithTypeName(static_cast<LocalResourceType>(2), "7"), std::nullopt);
    std::string plist = tn_test::fileBytes(documents_ / "appconfig.plist");
    // The maximum is written to the plist as text under LSResource_<type>_<info>. Here that is
    // song type 0, info 1.
    EXPECT_NE(plist.find("<key>LSResource_0_1</key>"), std::string::npos) << plist;
    EXPECT_NE(plist.find("<string>8589934592</string>"), std::string::npos) << plist;
}

// With the total at maximum − 592, a 593-byte file would pass the quota by one byte. It is refused
// without a write or a notification.
TEST_F(LocalStorageTest, AFileThatWouldPassTheQuotaIsNotWritten) {
    const uint64_t maximum = storage_->maximumSongsSize();
    storage_->setInfoForResourcesTypeInfoType(maximum - 592, LocalResourceTypeSong, LocalResourceInfoTotalSize);

    storage_->saveSongWithPathData("big.mp3", bytes(593).get());
    EXPECT_FALSE(storage_->hasSavedSongWithUID("big"));
    EXPECT_EQ(storage_->totalSongsSize(), maximum - 592);
    EXPECT_EQ(storage_->songsCount(), 0u);
    EXPECT_EQ(notifications_, 0);

    // 592 bytes bring the total exactly to the maximum, which is allowed.
    storage_->saveSongWithPathData("fits.mp3", bytes(592).get());
    EXPECT_TRUE(storage_->hasSavedSongWithUID("fits"));
    EXPECT_EQ(storage_->totalSongsSize(), maximum);
    EXPECT_EQ(storage_->songsCount(), 1u);
    EXPECT_EQ(notifications_, 1);
}

// UINT64_MAX − 2 plus 10 would wrap around to 7, under the quota. The save must still be refused.
TEST_F(LocalStorageTest, ATotalNearTheTopOfTheRangeDoesNotWrapPastTheQuota) {
    storage_->setInfoForResourcesTypeInfoType(UINT64_MAX - 2, LocalResourceTypeArtwork, LocalResourceInfoTotalSize);
    storage_->saveArtworkForSongWithUIDWithData("1", bytes(10).get());
    EXPECT_FALSE(storage_->hasSavedArtworkForSongWithUID("1"));
    EXPECT_EQ(storage_->totalArtworksSize(), UINT64_MAX - 2);
}

TEST_F(LocalStorageTest, SongsSavedWithTheMp3ExtensionAreFoundByTheirIdentifier) {
    storage_->saveSongWithPathData("123.mp3", bytes(10).get());
    storage_->saveSongWithPathData("456", bytes(10).get());
    storage_->saveSongWithPathData("789.MP3", bytes(10).get());

    EXPECT_TRUE(storage_->hasSavedSongWithUID("123"));
    EXPECT_EQ(storage_->localURLForSongWithUID("123")->path()->utf8(), (documents_ / "Songs/123.mp3").string());
    EXPECT_TRUE(storage_->hasSavedSongWithUID("456"));
    EXPECT_EQ(storage_->localURLForSongWithUID("456")->path()->utf8(), (documents_ / "Songs/456").string());
    EXPECT_FALSE(storage_->hasSavedSongWithUID("999"));
    EXPECT_FALSE(storage_->localURLForSongWithUID("999"));

    // Only names with an mp3 extension, in any case, are listed: "456" is missing and "789.MP3"
    // shows as "789".
    std::vector<std::string> uids = storage_->allSongsFilesUIDs();
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{"123", "789"}));

    storage_->deleteSongWithUID("123");
    EXPECT_FALSE(fs::exists(documents_ / "Songs/123.mp3"));
    // With 123 deleted, 456 and 789 remain, 10 bytes each, for 20 in total.
    EXPECT_EQ(storage_->songsCount(), 2u);
    EXPECT_EQ(storage_->totalSongsSize(), 20u);
}

TEST_F(LocalStorageTest, DeletingTheSameSongTwiceLowersTheCountOnce) {
    storage_->saveSongWithPathData("1.mp3", bytes(100).get());
    storage_->saveSongWithPathData("2.mp3", bytes(50).get());
    storage_->deleteSongWithUID("1");
    storage_->deleteSongWithUID("1");
    EXPECT_EQ(storage_->songsCount(), 1u);
    EXPECT_EQ(storage_->totalSongsSize(), 50u);
    // Four notifications come from two saves and two deletes. The second delete of "1" posts one
    // too, even though it changes no counter.
    EXPECT_EQ(notifications_, 4);
}

TEST_F(LocalStorageTest, ReplacingAFileCountsItOnceWithItsNewSize) {
    storage_->saveArtworkForSongWithUIDWithData("5", bytes(100, 'a').get());
    storage_->saveArtworkForSongWithUIDWithData("5", bytes(40, 'b').get());
    EXPECT_EQ(storage_->artworksCount(), 1u);
    EXPECT_EQ(storage_->totalArtworksSize(), 40u);
    EXPECT_EQ(tn_test::fileBytes(documents_ / "Artwork/5"), std::string(40, 'b'));

    // The quota is tested against the total without the file being replaced.
    storage_->setInfoForResourcesTypeInfoType(60, LocalResourceTypeArtwork, LocalResourceInfoMaximumSize);
    // The quota check leaves out the 40-byte file being replaced: 0 + 60 ≤ 60 passes, where 40 +
    // 60 would not.
    storage_->saveArtworkForSongWithUIDWithData("5", bytes(60, 'c').get());
    EXPECT_EQ(storage_->totalArtworksSize(), 60u);
    EXPECT_EQ(storage_->artworksCount(), 1u);
}

// stranger.mp3 is written behind storage's back, so it was never counted. Deleting its 300 bytes
// from a total of 100 stops at 0, not below.
TEST_F(LocalStorageTest, CountersNeverGoBelowZero) {
    tn_test::writeFile(documents_ / "Songs/stranger.mp3", std::string(300, 's'));
    EXPECT_TRUE(storage_->hasSavedSongWithUID("stranger"));
    storage_->saveSongWithPathData("known.mp3", bytes(100).get());
    storage_->deleteSongWithUID("stranger");
    EXPECT_EQ(storage_->songsCount(), 0u);
    EXPECT_EQ(storage_->totalSongsSize(), 0u);
    storage_->deleteSongWithUID("known");
    EXPECT_EQ(storage_->songsCount(), 0u);
    EXPECT_EQ(storage_->totalSongsSize(), 0u);
}

TEST_F(LocalStorageTest, NamesThatAreNotPlainFileNamesAreRefused) {
    fs::create_directories(documents_ / "Songs/sub");
    // Empty, dot names, paths with separators and a name with an embedded NUL all get no path and
    // no URL. Saves and deletes with them do nothing, and no notification is posted.
    const std::string names[] = {"", ".", "..", "../appconfig.plist", "sub/1", "/tmp/escape", "a/../b",
                                 std::string("nul\0name", 8)};
    for (const std::string& name : names) {
        EXPECT_EQ(storage_->pathForResourceWithTypeName(LocalResourceTypeSong, name), std::nullopt) << name;
        EXPECT_FALSE(storage_->URLForResourceWithTypeName(LocalResourceTypeArtwork, name)) << name;
        storage_->saveResourceWithDataTypeName(bytes(5).get(), LocalResourceTypeSong, name);
        storage_->saveArtworkForSongWithUIDWithData(name, bytes(5).get());
        storage_->deleteResourceWithTypeName(LocalResourceTypeArtwork, name);
        storage_->deleteSongWithUID(name);
        EXPECT_FALSE(storage_->hasSavedSongWithUID(name)) << name;
    }
    EXPECT_EQ(storage_->songsCount(), 0u);
    EXPECT_EQ(storage_->artworksCount(), 0u);
    EXPECT_EQ(notifications_, 0);
    EXPECT_FALSE(fs::exists("/tmp/escape"));
    EXPECT_FALSE(fs::exists(documents_ / "Songs/sub/1"));
    // The plist still holds its counters, so "../appconfig.plist" did not overwrite it.
    EXPECT_NE(tn_test::fileBytes(documents_ / "appconfig.plist").find("LSResource"), std::string::npos);
}

TEST_F(LocalStorageTest, AWriteThatFailsCountsNothing) {
    // A non-empty folder of the same name cannot be replaced by the file.
    fs::create_directories(documents_ / "Songs/42.mp3");
    tn_test::writeFile(documents_ / "Songs/42.mp3/inside", "x");
    storage_->saveSongWithPathData("42.mp3", bytes(10).get());
    EXPECT_EQ(storage_->songsCount(), 0u);
    EXPECT_EQ(storage_->totalSongsSize(), 0u);
    EXPECT_EQ(notifications_, 0);
}

// deleteAllSongs also clears files it does not know and folders, but leaves artwork alone.
TEST_F(LocalStorageTest, DeleteAllRemovesEveryEntryAndClearsTheCounters) {
    storage_->saveSongWithPathData("1.mp3", bytes(10).get());
    storage_->saveSongWithPathData("2", bytes(10).get());
    tn_test::writeFile(documents_ / "Songs/unknown.bin", "u");
    fs::create_directories(documents_ / "Songs/folder/inner");
    storage_->saveArtworkForSongWithUIDWithData("1", bytes(7).get());

    storage_->deleteAllSongs();
    EXPECT_TRUE(fs::is_empty(documents_ / "Songs"));
    EXPECT_EQ(storage_->songsCount(), 0u);
    EXPECT_EQ(storage_->totalSongsSize(), 0u);
    EXPECT_TRUE(storage_->hasSavedArtworkForSongWithUID("1"));
    EXPECT_EQ(storage_->artworksCount(), 1u);

    storage_->deleteAllArtworks();
    EXPECT_FALSE(storage_->hasSavedArtworkForSongWithUID("1"));
    EXPECT_EQ(storage_->artworksCount(), 0u);
    // Unlike localURLForSongWithUID, the artwork URL is returned even when no file exists.
    EXPECT_EQ(storage_->localURLForArtworkWithSongUID("1")->path()->utf8(), (documents_ / "Artwork/1").string());
}

TEST_F(LocalStorageTest, CountersSurviveARestartAndReadHexadecimalText) {
    storage_->saveSongWithPathData("1.mp3", bytes(123).get());
    storage_->saveArtworkForSongWithUIDWithData("1", bytes(7).get());
    storage_ = nullptr;

    rt::Ref<LocalStorage> again = open();
    EXPECT_EQ(again->songsCount(), 1u);
    EXPECT_EQ(again->totalSongsSize(), 123u);
    EXPECT_EQ(again->artworksCount(), 1u);
    EXPECT_EQ(again->totalArtworksSize(), 7u);

    auto configuration = VTConfiguration::alloc()->initWithPathDefaultsPath((documents_ / "appconfig.plist").string(),
                                                                           std::nullopt);
    // Keys are LSResource_<type>_<info> with info 0 = total size and 2 = count. "0x10" reads as
    // 16, "010" as octal 8, and empty text as 0.
    configuration->putValueForKey(NSString::with("0x10").get(), NSString::with("LSResource_0_0").get());
    configuration->putValueForKey(NSString::with("010").get(), NSString::with("LSResource_0_2").get());
    configuration->putValueForKey(NSString::with("").get(), NSString::with("LSResource_1_0").get());
    again = LocalStorage::alloc()->initWithDocumentsPathConfiguration(documents_.string(), configuration.get());
    EXPECT_EQ(again->totalSongsSize(), 16u);
    EXPECT_EQ(again->songsCount(), 8u);
    EXPECT_EQ(again->totalArtworksSize(), 0u);
}

TEST_F(LocalStorageTest, SavedFilesCarryTheBackupExclusionMarkWhereTheFileSystemAllows) {
    storage_->saveSongWithPathData("9.mp3", bytes(3).get());
    ASSERT_TRUE(storage_->hasSavedSongWithUID("9"));
    char value[4] = {};
    // Checks the one-byte backup-exclusion attribute, set to 1, on the saved file.
    ssize_t size = ::getxattr((documents_ / "Songs/9.mp3").c_str(), "user.com.apple.MobileBackup", value, sizeof value);
    // Skips on file systems without user extended attributes, so only a missing or wrong mark
    // fails.
    if (size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) GTEST_SKIP() << "no user attributes here";
    ASSERT_EQ(size, 1);
    EXPECT_EQ(value[0], 1);
}

// With a maximum of 1000, two 600-byte saves cannot both fit. Exactly one must win each round, and
// 20 rounds give the race many chances to break that.
TEST_F(LocalStorageTest, TwoThreadsNeverBothPassTheQuota) {
    storage_->setInfoForResourcesTypeInfoType(1000, LocalResourceTypeSong, LocalResourceInfoMaximumSize);
    for (int round = 0; round < 20; ++round) {
        std::thread a([&] { storage_->saveSongWithPathData("a.mp3", bytes(600).get()); });
        std::thread b([&] { storage_->saveSongWithPathData("b.mp3", bytes(600).get()); });
        a.join();
        b.join();
        EXPECT_EQ(storage_->songsCount(), 1u);
        EXPECT_EQ(storage_->totalSongsSize(), 600u);
        EXPECT_NE(storage_->hasSavedSongWithUID("a"), storage_->hasSavedSongWithUID("b"));
        storage_->deleteAllSongs();
    }
}

// The shared instance is the same pointer on every call, is marked immortal and uses the default
// maximum.
TEST_F(LocalStorageTest, SharedInstanceIsNeverReleased) {
    LocalStorage* shared = LocalStorage::sharedInstance();
    EXPECT_EQ(shared, LocalStorage::sharedInstance());
    EXPECT_TRUE(shared->isImmortal());
    EXPECT_EQ(shared->maximumSongsSize(), LocalStorage::kMaximumResourcesSize);
}
