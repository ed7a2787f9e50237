/*
 * Tests the sync task and the initialization queue against a mock server holding 120 songs and 2
 * friends for the demo user. The fixture installs fakes for transfer state and for the
 * leftover-file importer through the service setters, and resets both in its destructor. The tests
 * check which stored songs survive a merge, in what order, with which flags, and which files go to
 * the importer. They also check that errors or a missing user leave the store unchanged, and that
 * the queue fetches the profile before the songs.
 */
#include "core/vk/VKSongsSyncTask.h"
#include "core/vk/VKInitializationQueue.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKServices.h"
#include "core/vk/VKTesting.h"
#include "core/model/SocialAccount.h"
#include "core/model/Song.h"
#include "core/model/SongModelServices.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reports a running transfer only for the uid held in downloading; every other uid has none.
struct FakeTransfers : model::SongTransferState {
    std::string downloading;
    Transfer unfinishedTransferForSongWithUID(const NSString* uid) override {
        return uid && uid->utf8() == downloading ? Transfer::Running : Transfer::None;
    }
};

// Records each batch of identifiers it is handed, under the lock, so the test can inspect every
// call afterwards.
struct FakeImporter : vk::LeftoverSongFilesImporter {
    std::mutex lock;
    std::vector<std::vector<std::string>> calls;
    void createFavOnlySongsWithArray(const std::vector<std::string>& uids) override {
        std::lock_guard guard(lock);
        calls.push_back(uids);
    }
};

// A hundred and twenty songs make list positions 0 to 119, and no catalogue songs are seeded.
mockvk::ServerOptions hundredTwentySongs() {
    mockvk::ServerOptions options;
    options.songs = 120;
    options.friends = 2;
    options.catalogue = 0;
    return options;
}

class VKSongsSyncTaskTest : public tn_test::VKTest {
protected:
    VKSongsSyncTaskTest() : VKTest(hundredTwentySongs()) {
        signInDemoAccount();
        // Both fakes are shared pointers set before any task runs and cleared in the destructor,
        // so no later test sees them.
        model::SongModelServices::setTransferState(transfers);
        vk::VKServices::setLeftoverSongFilesImporter(importer);
    }
    ~VKSongsSyncTaskTest() override {
        model::SongModelServices::setTransferState(nullptr);
        vk::VKServices::setLeftoverSongFilesImporter(nullptr);
    }

    rt::Ref<Song> storeSong(const std::string& uid, const std::string& owner) {
        rt::Ref<Song> song = Song::createOne();
        song->setUid(NSString::with(uid).get());
        song->setOwnerID(NSString::with(owner).get());
        song->setTitle(NSString::with("stored " + uid).get());
        return song;
    }
    // Writes a three-byte file named by song id and extension; sync matches files to songs by that
    // name, in either case of extension.
    static void storeFile(const std::string& name) {
        LocalStorage::sharedInstance()->saveSongWithPathData(name, NSData::dataWithBytes(std::string_view("ID3")).get());
    }
    // Treats a null list as empty, since a query with no matches may return null.
    static size_t count(NSArray* list) { return list ? list->count() : 0; }
    // Scans the owner's songs in query order and returns the first whose uid matches, or null.
    rt::Ref<Song> find(const std::string& uid, const std::string& owner) {
        rt::Ref<NSArray> all = Song::findAllSongsWithUserID(NSString::with(owner).get());
        for (const rt::Ref<NSObject>& o : all ? all->objects() : std::span<const rt::Ref<NSObject>>{}) {
            auto* song = static_cast<Song*>(o.get());
            if (song->uid() && song->uid()->utf8() == uid) return rt::Ref<Song>(song);
        }
        return nullptr;
    }
    rt::Ref<VKSongsSyncTask> newTask() { return VKSongsSyncTask::alloc()->init(); }

    std::shared_ptr<FakeTransfers> transfers = std::make_shared<FakeTransfers>();
    std::shared_ptr<FakeImporter> importer = std::make_shared<FakeImporter>();
};

// Traced: 120 listed songs, plus 900001 (has a file, kept as favourite only), plus 900003
// (downloading, kept) make 122. 900002 has neither and is removed, while the friend's 900002 is
// untouched. 900009.mp3 belongs to no song and goes to the importer once.
TEST_F(VKSongsSyncTaskTest, MergesTheWholeListWithItsLeftovers) {
    std::vector<mockvk::Song> remote = server.state().songs(demoUid());
    ASSERT_EQ(remote.size(), 120u);
    std::string me = demoUid();
    rt::Ref<Song> found = storeSong(remote[5].aid, me);  // found by a search, then a favourite only
    found->setIsTempValue(true);
    found->setFavOnlyValue(true);
    storeSong("900001", me);  // no longer listed, downloaded
    storeFile("900001.mp3");
    storeSong("900002", me);  // no longer listed, no file
    storeSong("900003", me);  // no longer listed, being downloaded
    storeSong("900002", "42");  // a friend's song with the same identifier
    storeFile("900009.mp3");    // a file no song claims
    storeFile(remote[0].aid + ".mp3");
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    transfers->downloading = "900003";

    std::thread::id postedOn;
    rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        AllModelsUpdatedNotification.get(), nullptr, nullptr, [&](NSNotification*) { postedOn = std::this_thread::get_id(); });
    rt::Ref<VKSongsSyncTask> task = newTask();
    EXPECT_EQ(task->name(), VKSongsSyncTask::kNameKey);
    ASSERT_EQ(runTasks({task}), TaskFinishReasonDone);
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());

    // Progress ends at the number of listed songs, 120.
    EXPECT_FLOAT_EQ(task->progress(), 120.0f);
    EXPECT_NE(postedOn, std::thread::id());
    // The all-models notice must be posted, and on a thread other than the test's.
    EXPECT_NE(postedOn, std::this_thread::get_id());
    // The list, the favourite kept and the song being downloaded.
    EXPECT_EQ(count(Song::findAllSongsWithUserID(NSString::with(me).get()).get()), 122u);
    for (size_t i : {0u, 5u, 119u}) {
        rt::Ref<Song> song = find(remote[i].aid, me);
        ASSERT_TRUE(song) << i;
        EXPECT_EQ(song->orderValue(), static_cast<int32_t>(i));
        EXPECT_EQ(song->title()->utf8(), remote[i].title);
        EXPECT_FALSE(song->isTempValue());
        EXPECT_FALSE(song->favOnlyValue());
        // Only remote[0] had a file, so only it is marked cached.
        EXPECT_EQ(song->isCachedValue(), i == 0);
    }
    rt::Ref<Song> kept = find("900001", me);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->favOnlyValue());
    EXPECT_TRUE(kept->isCachedValue());
    EXPECT_FALSE(find("900002", me));
    EXPECT_TRUE(find("900002", "42"));
    rt::Ref<Song> downloading = find("900003", me);
    ASSERT_TRUE(downloading);
    EXPECT_FALSE(downloading->favOnlyValue());
    ASSERT_EQ(importer->calls.size(), 1u);
    EXPECT_EQ(importer->calls[0], std::vector<std::string>{"900009"});
}

// The list repeats remote[3], making 121 entries; the stored row takes position 3 and the repeat
// becomes a new row at 120. remote[7] is stored twice: the second row stays as favourite only,
// giving 122. Both files are claimed, so the importer is never called.
TEST_F(VKSongsSyncTaskTest, RepeatedIdentifiersAreTakenInListOrder) {
    std::vector<mockvk::Song> remote = server.state().songs(demoUid());
    std::string me = demoUid();
    server.state().addSong(remote[3]);  // listed twice: the second time it is a new song
    rt::Ref<Song> listed = storeSong(remote[3].aid, me);
    rt::Ref<Song> first = storeSong(remote[7].aid, me);  // stored twice, listed once
    rt::Ref<Song> second = storeSong(remote[7].aid, me);
    storeFile(remote[7].aid + ".mp3");
    storeFile(remote[7].aid + ".MP3");
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();

    ASSERT_EQ(runTasks({newTask()}), TaskFinishReasonDone);

    rt::Ref<NSArray> mine = Song::findAllSongsWithUserID(NSString::with(me).get());
    EXPECT_EQ(count(mine.get()), 122u);
    EXPECT_EQ(listed->orderValue(), 3);
    std::vector<int32_t> orders;
    for (const rt::Ref<NSObject>& o : mine->objects()) {
        auto* song = static_cast<Song*>(o.get());
        if (song->uid()->utf8() == remote[3].aid) orders.push_back(song->orderValue());
    }
    EXPECT_EQ(orders, (std::vector<int32_t>{3, 120}));
    // The first stored song takes the list's place and one file, the second the other file.
    EXPECT_EQ(first->orderValue(), 7);
    EXPECT_TRUE(first->isCachedValue());
    EXPECT_FALSE(first->favOnlyValue());
    EXPECT_EQ(second->title()->utf8(), "stored " + remote[7].aid);
    EXPECT_TRUE(second->isCachedValue());
    EXPECT_TRUE(second->favOnlyValue());
    EXPECT_TRUE(importer->calls.empty());
}

// With an empty list, 900001 survives only because of its file, as favourite only, and 900002 is
// removed.
TEST_F(VKSongsSyncTaskTest, EmptyListKeepsOnlyTheDownloaded) {
    server.state().removeSongs(demoUid());
    storeSong("900001", demoUid());
    storeFile("900001.mp3");
    storeSong("900002", demoUid());
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    ASSERT_EQ(runTasks({newTask()}), TaskFinishReasonDone);
    rt::Ref<NSArray> mine = Song::findAllSongsWithUserID(NSString::with(demoUid()).get());
    ASSERT_EQ(count(mine.get()), 1u);
    EXPECT_TRUE(static_cast<Song*>(mine->firstObject())->favOnlyValue());
}

// Each case resets faults first, so exactly one fault applies. Every case must fail with a
// VKAPIErrorDomain error carrying the listed code and leave the single stored row in place.
TEST_F(VKSongsSyncTaskTest, BadRepliesLeaveTheStoreAlone) {
    struct Case {
        const char* name;
        std::function<void(mockvk::Server&)> fault;
        NSInteger code;
    };
    const Case cases[] = {
        {"VK error", [](mockvk::Server& s) { s.state().failMethod("audio.get", 5, "User authorization failed"); }, 5},
        {"broken XML", [](mockvk::Server& s) { s.faults().add("/method/audio.get.xml", mockvk::Fault::malformed()); },
         vk::kErrorNotAReply},
        {"no VK reply", [](mockvk::Server& s) { s.faults().add("/method/audio.get.xml", mockvk::Fault::body("Bad gateway")); },
         vk::kErrorNotAReply},
    };
    storeSong("900002", demoUid());
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.state().clearMethodFailures();
        server.faults().clear();
        c.fault(server);
        rt::Ref<VKSongsSyncTask> task = newTask();
        EXPECT_EQ(runTasks({task}), TaskFinishReasonFailed);
        ASSERT_TRUE(task->error());
        EXPECT_EQ(task->error()->domain()->utf8(), "VKAPIErrorDomain");
        EXPECT_EQ(task->error()->code(), c.code);
        EXPECT_EQ(count(Song::findAll().get()), 1u);
        EXPECT_TRUE(find("900002", demoUid()));
    }
}

// With an empty user id the task fails with kErrorNoUser before any audio.get request, and the
// stored row stays.
TEST_F(VKSongsSyncTaskTest, NothingIsMergedWithoutAUser) {
    TunorinSettings::sharedInstance()->saveUserId(std::string());
    storeSong("900002", "");
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    rt::Ref<VKSongsSyncTask> task = newTask();
    EXPECT_EQ(runTasks({task}), TaskFinishReasonFailed);
    EXPECT_EQ(task->error()->code(), vk::kErrorNoUser);
    EXPECT_EQ(count(Song::findAll().get()), 1u);
    EXPECT_EQ(server.requests().count("/method/audio.get.xml"), 0u);
}

// Inherits the sync fixture, so the queue runs against the same 120-song server and installed
// fakes.
class VKInitializationQueueTest : public VKSongsSyncTaskTest {
protected:
    TaskFinishReason runInitialization(std::vector<std::string>* events = nullptr) {
        return runQueue(VKInitializationQueue::alloc()->init(), events);
    }
};

// The first event must start the profile task. A second run still leaves one account row and 120
// songs, so repeating initialization duplicates nothing.
TEST_F(VKInitializationQueueTest, ProfileThenSongsWithOneAccountRow) {
    std::vector<std::string> events;
    ASSERT_EQ(runInitialization(&events), TaskFinishReasonDone);
    EXPECT_EQ(events.front(), std::string("start ") + VKInitializationQueue::kProfileNameKey);
    ASSERT_EQ(runInitialization(), TaskFinishReasonDone);
    rt::Ref<NSArray> accounts = SocialAccount::findAll();
    ASSERT_EQ(count(accounts.get()), 1u);
    auto* account = static_cast<SocialAccount*>(accounts->firstObject());
    EXPECT_EQ(account->uid()->utf8(), demoUid());
    EXPECT_EQ(account->firstName()->utf8(), server.state().account().firstName);
    EXPECT_EQ(count(Song::findAllSongsWithUserID(NSString::with(demoUid()).get()).get()), 120u);
}

// A failed profile request ends the queue before the songs task, so no audio.get is sent and no
// account row is stored.
TEST_F(VKInitializationQueueTest, FailedProfileSkipsTheSongs) {
    server.state().failMethod("getProfiles", 5, "User authorization failed");
    ASSERT_EQ(runInitialization(), TaskFinishReasonFailed);
    EXPECT_EQ(server.requests().count("/method/audio.get.xml"), 0u);
    EXPECT_FALSE(SocialAccount::findAll());
}

}  // namespace
