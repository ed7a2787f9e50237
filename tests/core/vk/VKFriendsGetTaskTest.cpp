/*
 * Tests the friends task against the mock VK server for a signed-in demo account. Each helper
 * starts an asynchronous call, spins the main loop until the callback stores an array, and returns
 * it. The tests then check the parameters the server recorded, the parsed Friend fields, paging,
 * how stored songs merge with a friend's list, and what a VK error delivers.
 */
#include "core/vk/VKFriendsGetTask.h"
#include "core/vk/VKTesting.h"
#include "core/model/Friend.h"
#include "core/model/Song.h"
#include "platform/foundation/NSArray.h"
#include "platform/runtime/Runtime.h"

#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tn_test::runMainLoopUntil;

class VKFriendsGetTaskTest : public tn_test::VKTest {
protected:
    // Every test starts signed in, so demoUid() names the account whose friends and songs the mock
    // server holds.
    VKFriendsGetTaskTest() { signInDemoAccount(); }

    // A null offset takes the call without an offset, which sends an empty offset parameter; a
    // value takes the paged call and is sent as given.
    rt::Ref<NSArray> page(std::optional<int> offset) {
        rt::Ref<NSArray> received;
        // The callback writes a local through a reference, so it must run before page returns;
        // waiting on the main loop keeps that order.
        auto done = [&](NSArray* friends) { received = rt::Ref<NSArray>(friends); };
        if (offset) VKFriendsGetTask::getFriendsWithOffsetAndCallback(*offset, done);
        else VKFriendsGetTask::getFriendsWithCallback(done);
        // On timeout the expectation fails and received stays null; a callback that delivers nil
        // also never ends the wait.
        EXPECT_TRUE(runMainLoopUntil([&] { return bool(received); }));
        return received;
    }
    rt::Ref<NSArray> friendSongs(const std::string& uid) {
        rt::Ref<NSArray> received;
        VKFriendsGetTask::getFriendSongsWithUIDCallback(uid, [&](NSArray* songs) { received = rt::Ref<NSArray>(songs); });
        EXPECT_TRUE(runMainLoopUntil([&] { return bool(received); }));
        return received;
    }
};

// With 12 friends and pages of ten, offset 0 gives 10, offset 10 gives the last 2 (index 11), and
// offset 20 gives none. A VK error also delivers an empty array, not nil.
TEST_F(VKFriendsGetTaskTest, PagesOfTenUntilAnEmptyOne) {
    std::vector<mockvk::User> expected = server.state().friends(demoUid());
    ASSERT_EQ(expected.size(), 12u);
    // Only the first friend is online, so the friend at index 1 must read as offline.
    server.state().setOnline(expected[0].uid, true);

    rt::Ref<NSArray> first = page(std::nullopt);
    ASSERT_EQ(first->count(), 10u);
    std::optional<mockvk::RecordedRequest> request = server.requests().last("/method/friends.get.xml");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("uid"), demoUid());
    EXPECT_EQ(request->param("order"), "hints");
    EXPECT_EQ(request->param("count"), "10");
    EXPECT_EQ(request->param("fields"), "photo_medium");
    EXPECT_EQ(request->param("offset"), "");
    auto* one = static_cast<Friend*>(first->firstObject());
    EXPECT_EQ(one->uid()->utf8(), expected[0].uid);
    EXPECT_EQ(one->firstName()->utf8(), expected[0].firstName);
    EXPECT_EQ(one->lastName()->utf8(), expected[0].lastName);
    EXPECT_TRUE(one->imageURL() && one->imageURL()->length() > 0);
    EXPECT_TRUE(one->online());
    EXPECT_FALSE(static_cast<Friend*>(first->objectAtIndex(1))->online());

    rt::Ref<NSArray> second = page(10);
    EXPECT_EQ(server.requests().last("/method/friends.get.xml")->param("offset"), "10");
    ASSERT_EQ(second->count(), 2u);
    EXPECT_EQ(static_cast<Friend*>(second->lastObject())->uid()->utf8(), expected[11].uid);
    EXPECT_EQ(page(20)->count(), 0u);

    server.state().failMethod("friends.get", 5, "User authorization failed", 1);
    EXPECT_EQ(page(std::nullopt)->count(), 0u);
}

// Stored songs are matched to a friend's reply by owner and aid together, and songs missing from
// the reply are not deleted.
TEST_F(VKFriendsGetTaskTest, FriendSongsAreMergedByOwnerAndIdentifier) {
    mockvk::User buddy = server.state().friends(demoUid()).front();
    std::vector<mockvk::Song> remote = server.state().songs(buddy.uid);
    ASSERT_EQ(remote.size(), 5u);
    auto store = [](const std::string& aid, const std::string& owner) {
        rt::Ref<Song> song = Song::createOne();
        song->setUid(NSString::with(aid).get());
        song->setOwnerID(NSString::with(owner).get());
        return song;
    };
    // This row matches on owner and aid, so it is reused: order becomes its reply position 1,
    // favOnly is cleared and the title is refreshed.
    rt::Ref<Song> known = store(remote[1].aid, buddy.uid);
    known->setFavOnlyValue(true);
    known->setOrderValue(99);
    // Same aid as remote[2] but owned by the demo user, so the reply gets a separate row and this
    // one keeps its owner.
    rt::Ref<Song> othersCopy = store(remote[2].aid, demoUid());
    // Absent from the reply but kept, so the buddy ends with 5 reply songs plus this one, 6.
    rt::Ref<Song> gone = store("800000", buddy.uid);
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();

    rt::Ref<NSArray> songs = friendSongs(buddy.uid);
    ASSERT_EQ(songs->count(), 5u);
    EXPECT_EQ(songs->objectAtIndex(1), known.get());  // updated in place
    EXPECT_EQ(known->orderValue(), 1);
    EXPECT_FALSE(known->favOnlyValue());
    EXPECT_EQ(known->title()->utf8(), remote[1].title);
    EXPECT_NE(songs->objectAtIndex(2), othersCopy.get());  // another owner's row is not theirs
    EXPECT_EQ(othersCopy->ownerID()->utf8(), demoUid());
    EXPECT_FALSE(gone->isDeleted());
    EXPECT_EQ(Song::findAllSongsWithUserID(NSString::with(buddy.uid).get())->count(), 6u);

    server.state().failMethod("audio.get", 15, "Access denied", 1);
    EXPECT_EQ(friendSongs(buddy.uid)->count(), 0u);
}

}  // namespace
