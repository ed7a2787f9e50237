/*
 * Tests BaseSongsViewController through GivenSongsScreen, a subclass whose song list and play
 * order the test fills directly. Next and previous songs are asked for through rt::send with the
 * PlayerViewControllerDataSource selectors, passing the current song, a shuffle flag and an
 * integer repeat mode. By the cases, mode 0 stops at the end, 1 wraps round and 2 keeps the
 * current song. Shuffle works on songsToPlay, which shrinks as songs are answered and is refilled,
 * so each case calls give first to reset both lists, and seedShuffle fixes the random source for
 * repeatable orders. Other tests cover hiding the player when a song is missing, row taps, the
 * footer count, the empty placeholder rows and the layout at two screen heights.
 */
#include "ListsTesting.h"

#include "core/playback/ApplicationAudioService.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "screens/common/PlayerViewControllerDataSource.h"
#include "screens/lists/BaseSongsViewController.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// A list whose songs the test gives.
class GivenSongsScreen : public BaseSongsViewController {
    TN_DECLARE_CLASS(GivenSongsScreen, BaseSongsViewController)
public:
    // Both lists get the same array, so the play order starts as the whole list in the given
    // order; the songs are widened to NSObject refs because NSArray holds objects.
    void give(const std::vector<rt::Ref<Song>>& list) {
        std::vector<rt::Ref<NSObject>> objects(list.begin(), list.end());
        rt::Ref<NSArray> array = NSArray::arrayWithVector(std::move(objects));
        replaceSongs(array.get());
        replaceSongsToPlay(array.get());
    }
    using BaseSongsViewController::replaceSongsToPlay;
};

}  // namespace

TN_DEFINE_CLASS(GivenSongsScreen) {}

namespace {

class BaseSongsViewControllerTest : public tn_test::ListsTest {
protected:
    // Every test starts with the screen created, initialised and shown.
    BaseSongsViewControllerTest() {
        screen = GivenSongsScreen::alloc();
        screen->init();
        show(screen.get());
    }
    // Through the runtime, as the player asks.
    rt::Ref<Song> next(Song* current, bool shuffle, int repeat) {
        // A null answer becomes an empty Ref, which uidOf prints as "<nil>" so cases can compare
        // strings.
        return rt::Ref<Song>(rt::send(screen.get(), PlayerViewControllerDataSource::provideNextFromAudioShuffleRepeatMode,
                                      current, shuffle, repeat));
    }
    rt::Ref<Song> prev(Song* current, bool shuffle, int repeat) {
        return rt::Ref<Song>(rt::send(screen.get(), PlayerViewControllerDataSource::providePrevFromAudioShuffleRepeatMode,
                                      current, shuffle, repeat));
    }
    static std::string uidOf(Song* song) { return song ? song->uid()->utf8() : "<nil>"; }
    void showPlayerWith(Song* song) {
        ApplicationAudioService::sharedInstance()->pushPlayerViewWithAudio(song);
        // Waits out the slide plus a 50 ms margin before checking that the player is on screen.
        advance(ApplicationAudioService::kSlideDuration + 0.05);
        ASSERT_TRUE(ApplicationAudioService::sharedInstance()->isAudioPlayerControllerVisible());
    }
    // Advances first so a hiding slide has finished before visibility is read.
    bool playerVisible() {
        advance(ApplicationAudioService::kSlideDuration + 0.05);
        return ApplicationAudioService::sharedInstance()->isAudioPlayerControllerVisible();
    }
    void seedShuffle(unsigned seed) {
        // The engine sits in a shared_ptr because the lambda is not mutable: captured by value it
        // would be const, and every copy of the lambda must draw from one advancing sequence.
        auto engine = std::make_shared<std::mt19937>(seed);
        BaseSongsViewController::setRandomSource([engine] { return static_cast<uint32_t>((*engine)()); });
    }

    rt::Ref<GivenSongsScreen> screen;
};

}  // namespace

TEST_F(BaseSongsViewControllerTest, NextAndPreviousByRepeatShuffleAndPlace) {
    std::vector<rt::Ref<Song>> five = addSongs(5);
    struct Case {
        int repeat;
        bool shuffle;
        int from;
        int direction;
        const char* expected;
    };
    // Examples: mode 0 from s4 going forward gives nil, and mode 1 wraps to s0. Going back from s0
    // gives s0 in both modes. Mode 2 answers the current song whatever the shuffle flag or
    // direction.
    const Case cases[] = {
        {0, false, 4, +1, "<nil>"}, {1, false, 4, +1, "s0"}, {0, false, 0, -1, "s0"}, {1, false, 0, -1, "s0"},
        {0, false, 2, +1, "s3"},    {0, false, 2, -1, "s1"}, {1, false, 3, +1, "s4"}, {2, false, 2, +1, "s2"},
        {2, true, 2, +1, "s2"},     {2, true, 4, -1, "s4"},  {2, false, 4, +1, "s4"}, {2, true, 0, -1, "s0"},
    };
    for (const Case& c : cases) {
        // Refilled before each case because a shuffled answer removes songs from the play order.
        screen->give(five);
        rt::Ref<Song> answer = c.direction > 0 ? next(five[c.from].get(), c.shuffle, c.repeat)
                                               : prev(five[c.from].get(), c.shuffle, c.repeat);
        EXPECT_EQ(uidOf(answer.get()), c.expected)
            << "repeat " << c.repeat << " shuffle " << c.shuffle << " from s" << c.from << " dir " << c.direction;
        // Repeat single passes shuffle as off: nothing leaves the play order.
        if (c.repeat == 2) {
            EXPECT_EQ(screen->songsToPlay()->count(), 5u);
        }
    }
}

// With one song, going forward gives nil when not repeating and the same song when repeating;
// going back always gives it.
TEST_F(BaseSongsViewControllerTest, SingleSongUnderShuffle) {
    std::vector<rt::Ref<Song>> one = addSongs(1);
    struct Case {
        int repeat;
        int direction;
        const char* expected;
    };
    for (Case c : {Case{0, +1, "<nil>"}, Case{1, +1, "s0"}, Case{0, -1, "s0"}, Case{1, -1, "s0"}}) {
        screen->give(one);
        rt::Ref<Song> answer = c.direction > 0 ? next(one[0].get(), true, c.repeat) : prev(one[0].get(), true, c.repeat);
        EXPECT_EQ(uidOf(answer.get()), c.expected) << c.repeat << " " << c.direction;
    }
}

TEST_F(BaseSongsViewControllerTest, ShuffleAnswersUnplayedSongsThenRefills) {
    std::vector<rt::Ref<Song>> five = addSongs(5);
    for (unsigned seed : {1u, 7u, 42u}) {
        seedShuffle(seed);
        screen->give(five);
        // s0 counts as played because it is the starting song.
        std::set<std::string> played{"s0"};
        rt::Ref<Song> current = five[0];
        for (int step = 0; step < 4; ++step) {
            current = next(current.get(), true, 1);
            ASSERT_TRUE(current) << seed << " " << step;
            EXPECT_TRUE(played.insert(uidOf(current.get())).second) << uidOf(current.get()) << " again, seed " << seed;
            // Each answer shrinks the order by one: after step k it holds 4 - k songs, so after
            // the fourth answer only one remains.
            EXPECT_EQ(screen->songsToPlay()->count(), static_cast<NSUInteger>(4 - step));
        }
        // Four answers plus s0 cover all five, so no song was answered twice before the refill.
        EXPECT_EQ(played.size(), 5u);
        // The last song leaves the order: it is refilled from the whole list.
        current = next(current.get(), true, 1);
        EXPECT_TRUE(current);
        EXPECT_EQ(screen->songsToPlay()->count(), 5u);
    }
}

TEST_F(BaseSongsViewControllerTest, TurningShuffleOffRestoresTheWholeListAtTheOldPlace) {
    std::vector<rt::Ref<Song>> five = addSongs(5);
    seedShuffle(3);
    for (int repeat : {1, 2}) {
        screen->give(five);
        // Two shuffled answers leave three songs in the play order.
        rt::Ref<Song> current = next(five[0].get(), true, 1);
        current = next(current.get(), true, 1);
        ASSERT_EQ(screen->songsToPlay()->count(), 3u);
        NSInteger place = -1;
        for (NSUInteger i = 0; i < 3; ++i)
            if (screen->songsToPlay()->objectAtIndex(i) == current.get()) place = static_cast<NSInteger>(i);
        ASSERT_GE(place, 0);
        rt::Ref<Song> answer = next(current.get(), false, repeat);
        EXPECT_EQ(screen->songsToPlay()->count(), 5u);
        // Next: the place in the shortened order plus one in the whole list; repeat single: that place.
        const NSInteger expected = repeat == 2 ? place : std::min<NSInteger>(place + 1, 4);
        EXPECT_EQ(uidOf(answer.get()), "s" + std::to_string(expected)) << repeat;
    }
}

TEST_F(BaseSongsViewControllerTest, MissingOrDeletedSongHidesThePlayer) {
    std::vector<rt::Ref<Song>> three = addSongs(3);
    screen->give(three);
    showPlayerWith(three[0].get());
    // A deleted song (search results go when the search ends) answers no uid.
    Song::deleteOneWithUID(three[1]->uid().get());
    // With s1 deleted, asking what follows s0 answers null, and the player is expected to close.
    EXPECT_FALSE(next(three[0].get(), false, 0));
    EXPECT_FALSE(playerVisible());

    showPlayerWith(three[0].get());
    rt::Ref<Song> stranger = addSong({.uid = "x1"});
    // A song that is not in the list answers null even with wrap-round on.
    EXPECT_FALSE(next(stranger.get(), false, 1));
    EXPECT_FALSE(playerVisible());

    showPlayerWith(three[0].get());
    // An empty play order with the song still in the list also answers null.
    screen->replaceSongsToPlay(NSArray::array().get());
    EXPECT_FALSE(prev(three[0].get(), false, 1));
    EXPECT_FALSE(playerVisible());
}

TEST_F(BaseSongsViewControllerTest, TappingASongPlaysItWithTheListAsDataSource) {
    std::vector<rt::Ref<Song>> three = addSongs(3);
    screen->give(three);
    screen->tableView()->reloadData();
    saveScreen("base-songs-list");
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);
    // The setup count is taken first so exactly one new player setup can be checked after the tap.
    const size_t setups = player()->setups.size();
    ASSERT_TRUE(tn_test::tapRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(1, 0).get()));
    advance(ApplicationAudioService::kSlideDuration + 0.05);
    ASSERT_EQ(player()->setups.size(), setups + 1);
    EXPECT_EQ(player()->setups.back().uid, "s1");
    // The list becomes the player's data source, so later next/previous questions come back to
    // this screen.
    EXPECT_EQ(player()->dataSource(), screen.get());
    EXPECT_EQ(screen->currentPlayingArrayType(), BaseSongsViewController::PlayingSongs);
}

TEST_F(BaseSongsViewControllerTest, FooterCountsTheSongs) {
    screen->give(addSongs(4));
    screen->updateFooterUI();
    auto* label = dynamic_cast<UILabel*>(screen->tableFooterView()->subviews().front().get());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Всего песен: 4");
    EXPECT_EQ(screen->tableView()->tableFooterView(), screen->tableFooterView());
}

TEST_F(BaseSongsViewControllerTest, EmptyListShowsSevenBlankRowsThatCannotBeSelected) {
    // The empty flag alone decides the row count: seven blank rows, with no songs given.
    screen->setIsEmpty(true);
    screen->tableView()->reloadData();
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 7);
    for (NSInteger row = 0; row < 7; ++row) {
        UITableViewCell* cell = screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0).get());
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->selectionStyle(), UITableViewCellSelectionStyleNone);
        EXPECT_EQ(cell->reuseIdentifier(), "ClearCellIdentifier");
    }
    const size_t setups = player()->setups.size();
    ASSERT_TRUE(tn_test::tapRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(1, 0).get()));
    advance(ApplicationAudioService::kSlideDuration + 0.05);
    // Tapping a blank row starts no playback and shows no player.
    EXPECT_EQ(player()->setups.size(), setups);
    EXPECT_FALSE(ApplicationAudioService::sharedInstance()->isAudioPlayerControllerVisible());
}

TEST(BaseSongsInterfaceTest, BuildsForBothScreenHeights) {
    // This test has no fixture, so it sets the screen height itself and puts back 480 at the end
    // for later tests.
    for (CGFloat height : {480.0, 568.0}) {
        UIScreen::setMainScreenHeight(height);
        rt::Ref<GivenSongsScreen> screen = GivenSongsScreen::alloc();
        screen->init();
        UIView* view = screen->view();
        // For example, at 568 the view is 548 tall and the table 504, under the 44-point search
        // bar.
        const CGFloat below = height - 20;  // under the status bar
        EXPECT_EQ(view->bounds().size.height, below) << height;
        EXPECT_EQ(screen->searchBar()->frame(), CGRectMake(0, 0, 320, 44));
        EXPECT_EQ(screen->tableView()->frame(), CGRectMake(0, 44, 320, below - 44)) << height;
        EXPECT_TRUE(screen->searchController());
        EXPECT_EQ(screen->tableView()->dataSource(), screen.get());
        EXPECT_TRUE(screen->showPlayerButton());
        EXPECT_TRUE(dynamic_cast<UILabel*>(screen->tableFooterView()->subviews().front().get()));
    }
    UIScreen::setMainScreenHeight(480);
}
