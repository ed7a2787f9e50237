/*
 * Tests the search task against the mock server. The fixture seeds sixty songs by "AC&DC" owned by
 * "777" and records every GlobalSearchFinishedNotification: its found flag, posting thread and
 * userInfo page. Each test runs one task per query and offset, then checks the request sent, the
 * temporary Song rows made from the reply, and the notice's contents. It also checks that the
 * user's own stored songs are merged rather than duplicated.
 */
#include "core/vk/VKSongsSearchTask.h"
#include "core/vk/VKTesting.h"
#include "core/model/Song.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class VKSongsSearchTaskTest : public tn_test::VKTest {
protected:
    VKSongsSearchTaskTest() {
        signInDemoAccount();
        // Registered in the constructor and removed in the destructor, so posts holds every notice
        // raised during one test, in order.
        observer_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            GlobalSearchFinishedNotification.get(), nullptr, nullptr, [this](NSNotification* note) {
                // The object is expected to be an NSNumber; a missing or non-number object counts
                // as not found.
                auto* found = rt::as<NSNumber>(note->object());
                posts.push_back({found && found->boolValue(), std::this_thread::get_id(), note->userInfo()});
            });
        // Sixty songs make offset 0 a full page of 50, offset 50 the last 10, and offset 60 empty.
        for (int i = 0; i < 60; ++i) {
            mockvk::Song song;
            song.ownerId = "777";
            song.artist = "AC&DC";
            song.title = "Track " + std::to_string(i);
            results.push_back(server.state().addSong(song));
        }
    }
    ~VKSongsSearchTaskTest() override { NSNotificationCenter::defaultCenter()->removeObserver(observer_.get()); }

    // The page argument is sent unchanged as the offset parameter, so 60 becomes offset=60, not a
    // page number.
    TaskFinishReason search(const std::string& query, int page) {
        return runTasks({VKSongsSearchTask::alloc()->initWithQueryAndPage(query, page)});
    }
    std::optional<mockvk::RecordedRequest> lastSearch() { return server.requests().last("/method/audio.search.xml"); }

    struct Post {
        bool found;
        std::thread::id thread;
        rt::Ref<NSDictionary> page;
    };
    std::vector<Post> posts;
    std::vector<mockvk::Song> results;

private:
    rt::Ref<NSObject> observer_;
};

TEST_F(VKSongsSearchTaskTest, PagesOfResultsBecomeTemporarySongs) {
    // results[3] is already the user's, so the first page yields 49 temporary songs, not 50. This
    // row keeps its title, stays non-temporary and has favOnly cleared.
    rt::Ref<Song> mine = Song::createOne();
    mine->setUid(NSString::with(results[3].aid).get());
    mine->setOwnerID(NSString::with(demoUid()).get());
    mine->setTitle(NSString::with("mine").get());
    mine->setFavOnlyValue(true);
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();

    ASSERT_EQ(search("AC&DC", 0), TaskFinishReasonDone);
    std::optional<mockvk::RecordedRequest> request = lastSearch();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("q"), "AC&DC");  // reached the server whole
    EXPECT_EQ(request->param("count"), "50");
    EXPECT_EQ(request->param("offset"), "0");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0].found);
    // The notice is posted on the thread that ran the test.
    EXPECT_EQ(posts[0].thread, std::this_thread::get_id());
    rt::Ref<NSArray> temporary = Song::findAllTempSongs();
    ASSERT_TRUE(temporary);
    EXPECT_EQ(temporary->count(), 49u);  // one of the fifty is already the user's
    EXPECT_EQ(mine->title()->utf8(), "mine");
    EXPECT_FALSE(mine->isTempValue());
    EXPECT_FALSE(mine->favOnlyValue());

    // Past the last song, found is false and the 49 temporary songs from the earlier page remain.
    ASSERT_EQ(search("AC&DC", 60), TaskFinishReasonDone);
    EXPECT_EQ(lastSearch()->param("offset"), "60");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_FALSE(posts[1].found);
    EXPECT_EQ(Song::findAllTempSongs()->count(), 49u);
}

TEST_F(VKSongsSearchTaskTest, NoticeNamesTheQueryOffsetAndSongsInReplyOrder) {
    rt::Ref<Song> mine = Song::createOne();
    mine->setUid(NSString::with(results[2].aid).get());
    mine->setOwnerID(NSString::with(demoUid()).get());
    // Order 7 must survive the merge, showing a non-temporary row's stored order is not replaced
    // by its reply position.
    mine->setOrderValue(7);
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();

    ASSERT_EQ(search("AC&DC", 50), TaskFinishReasonDone);
    ASSERT_EQ(posts.size(), 1u);
    NSDictionary* page = posts[0].page.get();
    ASSERT_TRUE(page);
    auto* query = rt::as<NSString>(page->objectForKey(GlobalSearchQueryKey.get()));
    auto* offset = rt::as<NSNumber>(page->objectForKey(GlobalSearchOffsetKey.get()));
    auto* uids = rt::as<NSArray>(page->objectForKey(GlobalSearchUIDsKey.get()));
    ASSERT_TRUE(query && offset && uids);
    EXPECT_EQ(query->utf8(), "AC&DC");
    EXPECT_EQ(offset->intValue(), 50);
    // The second page of sixty: the last ten, in the server's order.
    ASSERT_EQ(uids->count(), 10u);
    for (NSUInteger i = 0; i < uids->count(); ++i)
        EXPECT_EQ(rt::as<NSString>(uids->objectAtIndex(i))->utf8(), results[50 + i].aid) << i;

    ASSERT_EQ(search("AC&DC", 0), TaskFinishReasonDone);
    auto* first = rt::as<NSArray>(posts[1].page->objectForKey(GlobalSearchUIDsKey.get()));
    ASSERT_EQ(first->count(), 50u);
    // The user's own song keeps its place in the reply and its stored state.
    EXPECT_EQ(rt::as<NSString>(first->objectAtIndex(2))->utf8(), results[2].aid);
    EXPECT_FALSE(mine->isTempValue());
    EXPECT_EQ(mine->orderValue(), 7);
}

// A Cyrillic query must reach the server intact and appear in the target as percent-encoded UTF-8
// bytes rather than raw text.
TEST_F(VKSongsSearchTaskTest, QueriesOutsideASCIIArriveAsUTF8) {
    mockvk::Song song;
    song.ownerId = "777";
    song.artist = "Кино";
    song.title = "Группа крови";
    server.state().addSong(song);
    ASSERT_EQ(search("группа крови", 0), TaskFinishReasonDone);
    EXPECT_EQ(lastSearch()->param("q"), "группа крови");
    EXPECT_NE(lastSearch()->target.find("%D0%B3"), std::string::npos);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0].found);
}

// A VK error (code 6) still ends Done with one notice saying not found. A dropped connection ends
// Failed with no notice and no temporary songs at all.
TEST_F(VKSongsSearchTaskTest, VKErrorPostsNoAndFailureBringsNothing) {
    server.state().failMethod("audio.search", 6, "Too many requests per second", 1);
    ASSERT_EQ(search("AC&DC", 0), TaskFinishReasonDone);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_FALSE(posts[0].found);

    server.faults().add("/method/audio.search.xml", mockvk::Fault::drop());
    ASSERT_EQ(search("AC&DC", 0), TaskFinishReasonFailed);
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_FALSE(Song::findAllTempSongs());
}

}  // namespace
