/*
 * Tests FriendsViewController against the mock server, whose friend list giveFriends sets for the
 * demo account. Friends load in pages. showFriends waits until no page request is in flight, and
 * display calls the table's will-display method for a row, which is how these tests trigger the
 * next page. The server's request log, counted and read for parameters, shows when a page was
 * asked for and at which offset. Other tests cover the empty placeholders, dropping a page that
 * belongs to a list replaced by a new sign-in, avatar sizing and loading, opening a friend's songs
 * and albums, and pull-to-refresh.
 */
#include "ListsTesting.h"

#include "core/model/Friend.h"
#include "core/playback/ScreenServices.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIKitTesting.h"
#include "screens/lists/AlbumCell.h"
#include "screens/lists/AlbumSongsViewController.h"
#include "screens/lists/FriendsViewController.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Counting requests to this path tells how many friend pages were fetched.
constexpr const char* kFriendsPath = "/method/friends.get.xml";

class FriendsViewControllerTest : public tn_test::ListsTest {
protected:
    // The account's friends become `count` made here (the first one online).
    void giveFriends(int count) {
        std::vector<mockvk::User> users;
        for (int i = 0; i < count; ++i) {
            mockvk::User user;
            user.firstName = "Имя" + std::to_string(i);
            user.lastName = "Фамилия";
            // Only the first friend is online, which is where the test expects the online mark.
            user.online = i == 0;
            users.push_back(user);
        }
        server.state().setFriends(demoUid(), users);
    }
    void showFriends() {
        screen = FriendsViewController::alloc();
        screen->init();
        show(screen.get());
        // Fails the test if the first page is still in flight within the limit of 30.
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !screen->isPageInFlight(); }, 30));
        settle();
    }
    UITableView* table() { return screen->tableView(); }
    // Calls the will-display delegate method directly rather than scrolling, so a test can reach
    // any row.
    void display(NSInteger row) {
        rt::Ref<UITableViewCell> cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "");
        screen->tableViewWillDisplayCellForRowAtIndexPath(table(), cell.get(), NSIndexPath::indexPathForRowInSection(row, 0).get());
    }
    bool waitForPage() { return tn_test::runMainLoopUntil([&] { return !screen->isPageInFlight(); }, 30); }

    rt::Ref<FriendsViewController> screen;
};

}  // namespace

TEST_F(FriendsViewControllerTest, NoFriendsShowsTwoPlaceholderRows) {
    giveFriends(0);
    showFriends();
    // No friends gives two rows: an unselectable empty row and a search hint.
    ASSERT_EQ(table()->numberOfRowsInSection(0), 2);
    UITableViewCell* empty = table()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0).get());
    UITableViewCell* hint = table()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0).get());
    ASSERT_TRUE(empty && hint);
    EXPECT_EQ(empty->reuseIdentifier(), "EmptyCell");
    EXPECT_EQ(empty->selectionStyle(), UITableViewCellSelectionStyleNone);
    EXPECT_EQ(hint->reuseIdentifier(), "PushSearchButtonCell");
    saveScreen("friends-none");
}

TEST_F(FriendsViewControllerTest, PagingStartsAtSevenFriendsAndStopsAtAnEmptyPage) {
    struct Case {
        int friends;
        NSInteger rowsFirst;
        bool pages;
    };
    // Six friends fit with no extra row and no paging; seven give a first page plus one more row,
    // and paging starts.
    for (Case c : {Case{6, 6, false}, Case{7, 8, true}}) {
        giveFriends(c.friends);
        showFriends();
        EXPECT_EQ(screen->friendsArray()->count(), static_cast<NSUInteger>(c.friends));
        EXPECT_EQ(table()->numberOfRowsInSection(0), c.rowsFirst) << c.friends;
        const size_t requests = server.requests().count(kFriendsPath);
        // Displaying the row twice checks that a second call while a page is in flight sends no
        // second request.
        display(c.friends);
        display(c.friends);
        ASSERT_TRUE(waitForPage());
        settle();
        EXPECT_EQ(server.requests().count(kFriendsPath), requests + (c.pages ? 1 : 0)) << c.friends;
        if (c.pages) {
            // The next page's offset is the number already loaded, here 7.
            EXPECT_EQ(server.requests().last(kFriendsPath)->param("offset"), std::to_string(c.friends));
            EXPECT_TRUE(screen->allFriendsLoaded());
            // That page came back empty, which ends paging and removes the extra row, leaving
            // seven.
            EXPECT_EQ(table()->numberOfRowsInSection(0), c.friends);
        }
    }
}

TEST_F(FriendsViewControllerTest, PagesAppendInOrderAndTheOnlineMarkShows) {
    giveFriends(12);
    showFriends();
    // The first page holds 10 of the 12, and the table shows one more row after them.
    ASSERT_EQ(screen->friendsArray()->count(), 10u);
    EXPECT_EQ(table()->numberOfRowsInSection(0), 11);
    UITableViewCell* first = table()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0).get());
    // The online friend's name ends with the mark; the offline one's does not.
    EXPECT_EQ(first->textLabel()->text(), "Имя0 Фамилия •");
    EXPECT_EQ(first->textLabel()->font()->fontName(), "HelveticaNeue-Light");
    UITableViewCell* second = table()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0).get());
    EXPECT_EQ(second->textLabel()->text(), "Имя1 Фамилия");
    saveScreen("friends-first-page");
    // Displaying row 10, the extra row, fetches the remaining two.
    display(10);
    ASSERT_TRUE(waitForPage());
    ASSERT_EQ(screen->friendsArray()->count(), 12u);
    for (NSUInteger i = 0; i < 12; ++i)
        EXPECT_EQ(static_cast<Friend*>(screen->friendsArray()->objectAtIndex(i))->firstName()->utf8(), "Имя" + std::to_string(i));
    // That page was not empty, so paging is not over yet; only an empty page ends it.
    EXPECT_FALSE(screen->allFriendsLoaded());
}

TEST_F(FriendsViewControllerTest, PageForAnOlderListIsDropped) {
    giveFriends(12);
    showFriends();
    display(10);
    ASSERT_TRUE(screen->isPageInFlight());
    // Signing in again empties the list and asks for the first page: the late page must not land.
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(UserLoggedInNotification.get(), nullptr);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return screen->friendsArray()->count() == 10 && !screen->isPageInFlight(); }, 30));
    settle();
    // Late completions get to run before the count is checked: 10 friends, none repeated, shows
    // the old page never landed.
    drainMainQueue();
    EXPECT_EQ(screen->friendsArray()->count(), 10u);
    std::set<std::string> seen;
    for (NSObject* element : *screen->friendsArray()) EXPECT_TRUE(seen.insert(static_cast<Friend*>(element)->uid()->utf8()).second);
}

TEST_F(FriendsViewControllerTest, AvatarsAreSixtyPointsOnOneSide) {
    giveFriends(1);
    showFriends();
    struct Case {
        CGFloat width, height;
        bool redrawn;
    };
    // 120×90 and 30×30 are redrawn to 60×60 (the second scaled up); 60×80 and 90×60 already have a
    // 60-point side and come back unchanged.
    for (Case c : {Case{120, 90, true}, Case{60, 80, false}, Case{90, 60, false}, Case{30, 30, true}}) {
        rt::Ref<UIImage> avatar = tn_test::solidImage(c.width, c.height, UIColor::redColor());
        rt::Ref<UIImage> shown = screen->postProcessLazyImageForIndexPath(avatar.get(), NSIndexPath::indexPathForRowInSection(0, 0).get());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown.get() != avatar.get(), c.redrawn) << c.width << "x" << c.height;
        if (c.redrawn) {
            EXPECT_EQ(shown->size(), CGSizeMake(60, 60));
            EXPECT_EQ(tn_test::pixelAt(shown.get(), 30, 30), tn_test::kRed);
        }
    }
    EXPECT_TRUE(screen->lazyImageURLForIndexPath(NSIndexPath::indexPathForRowInSection(0, 0).get()));
    // Row 1 has no friend behind it, so there is no image URL.
    EXPECT_FALSE(screen->lazyImageURLForIndexPath(NSIndexPath::indexPathForRowInSection(1, 0).get()));
}

TEST_F(FriendsViewControllerTest, FriendRowOpensTheFriendsSongsAndAlbums) {
    giveFriends(2);
    const std::string friendId = server.state().friends(demoUid())[1].uid;
    // The friend's existing songs are removed so the list holds exactly the four added here.
    server.state().removeSongs(friendId);
    std::vector<mockvk::Song> songs = server.state().addSongs(friendId, 4);
    mockvk::Album album = server.state().addAlbum(friendId, "Дача");
    // Only the first song is put in the album.
    server.state().updateSong(songs[0].aid, [&](mockvk::Song& s) { s.albumId = album.albumId; });
    showFriends();
    ASSERT_TRUE(tn_test::tapRow(table(), NSIndexPath::indexPathForRowInSection(1, 0).get()));
    advance(1.0);
    auto* friendSongs = dynamic_cast<FriendSongsViewController*>(appDelegate->contentNavigationController()->topViewController());
    ASSERT_TRUE(friendSongs);
    EXPECT_EQ(friendSongs->userID(), friendId);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return friendSongs->songs()->count() == 4; }, 30));
    settle();
    ASSERT_EQ(friendSongs->numberOfAlbums(), 1);
    // Five rows: one for the album, then the four songs.
    EXPECT_EQ(friendSongs->tableView()->numberOfRowsInSection(0), 5);
    saveScreen("friend-songs");

    // The friend's album: only its song, and its refresh asks VK for the friend's songs.
    ASSERT_TRUE(tn_test::tapRow(friendSongs->tableView(), NSIndexPath::indexPathForRowInSection(0, 0).get()));
    advance(1.0);
    auto* albumScreen = dynamic_cast<AlbumSongsViewController*>(appDelegate->contentNavigationController()->topViewController());
    ASSERT_TRUE(albumScreen);
    // A friend's album is not the signed-in user's own.
    EXPECT_FALSE(albumScreen->isOwner());
    EXPECT_EQ(albumScreen->songs()->count(), 1u);
    saveScreen("friend-album");
    const size_t before = server.requests().count("/method/audio.get.xml");
    albumScreen->refresh();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return server.requests().count("/method/audio.get.xml") > before; }, 30));
    EXPECT_EQ(server.requests().last("/method/audio.get.xml")->param("uid"), friendId);
    // The test ends only once the search bar takes touches again after the refresh.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return albumScreen->searchBar()->isUserInteractionEnabled(); }, 30));
}

TEST_F(FriendsViewControllerTest, AvatarsLoadForTheVisibleRowsAndPullingRefreshes) {
    giveFriends(3);
    showFriends();
    UITableViewCell* first = table()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0).get());
    ASSERT_TRUE(first);
    rt::Ref<UIImage> placeholder = UIImage::imageNamed("no_avatar");
    // The row shows the placeholder, then the friend's picture from VK, sixty points on a side.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] {
        UIImage* shown = first->imageView()->image();
        return shown && shown != placeholder.get();
    }, 30));
    const CGSize size = first->imageView()->image()->size();
    // One side is 60 points, matching the sizing rule checked in the avatar test.
    EXPECT_TRUE(size.width == 60 || size.height == 60) << size.width << "x" << size.height;
    saveScreen("friends-avatars");

    const size_t requests = server.requests().count(kFriendsPath);
    ASSERT_TRUE(screen->refreshControl());
    // Sending value-changed acts as a pull, asking for the friend list once more; the count stays
    // at three.
    screen->refreshControl()->sendActionsForControlEvents(UIControlEventValueChanged);
    ASSERT_TRUE(waitForPage());
    EXPECT_EQ(server.requests().count(kFriendsPath), requests + 1);
    EXPECT_EQ(screen->friendsArray()->count(), 3u);
}
