/*
 * Tests searching a songs list: the typed text waits on a timer, then the stored songs that match
 * are listed in section 0 of the results table and the mock VK server's results in section 1, with
 * more pages asked for as the last row is displayed. The fixture serves twelve songs, syncs the
 * signed-in user's songs into the store, shows a SongsViewController and remembers the user's own
 * song with its stored order. The helpers drive the search display as the user would, fake a row
 * being displayed, or post a page notice by hand. The tests also check what ending a search does
 * to stored songs and to playback.
 */
#include "ListsTesting.h"

#include "core/playback/ApplicationAudioService.h"
#include "core/vk/VKSongsSearchTask.h"
#include "core/vk/VKSongsSyncTask.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "screens/common/PlayerViewControllerDataSource.h"
#include "screens/lists/FavoritesViewController.h"
#include "screens/lists/FriendsViewController.h"
#include "screens/lists/SongsViewController.h"

#include <gtest/gtest.h>

namespace {

// Counting requests to this path tells how many global searches the screen sent.
constexpr const char* kSearchPath = "/method/audio.search.xml";

class GlobalSearchTest : public tn_test::ListsTest {
protected:
    // The served order matters: index 3 is the only song owned by the signed-in user, so the sync
    // stores just that one and the local search can find only it.
    GlobalSearchTest() {
        // VK's catalogue for "zed": three songs, then one of the user's own, then eight more.
        for (int i = 0; i < 3; ++i) served.push_back(addServed("Zed A" + std::to_string(i), "777"));
        served.push_back(addServed("Zed Mine", demoUid()));
        for (int i = 0; i < 8; ++i) served.push_back(addServed("Zed B" + std::to_string(i), "777"));
        EXPECT_EQ(runTasks({VKSongsSyncTask::alloc()->init()}), TaskFinishReasonDone);
        screen = SongsViewController::alloc();
        screen->init();
        show(screen.get());
        // Sync stores songs under the server's aid as uid, so the user's song is looked up by
        // served[3].aid.
        mine = Song::findOneWithUID(NSString::with(served[3].aid).get());
        EXPECT_TRUE(mine);
        // The order is kept to show later that a global search leaves the stored song's fields
        // alone; -1 means it was not found.
        mineOrder = mine ? mine->orderValue() : -1;
    }

    // Returns the server's copy of the song, whose aid the tests compare with song uids.
    mockvk::Song addServed(const std::string& title, const std::string& owner) {
        mockvk::Song song;
        song.ownerId = owner;
        song.artist = "Various";
        song.title = title;
        return server.state().addSong(song);
    }
    // Types the text as the user would: the search display tells the screen of the change.
    void type(const std::string& text, BaseSongsViewController* list = nullptr) {
        // With no list given, the fixture's songs screen is searched.
        if (!list) list = screen.get();
        UISearchDisplayController* search = list->searchController();
        search->setActive(true);
        list->searchBar()->setText(text);
        // The text change reaches the screen only through this call, after the bar already holds
        // the same text.
        search->searchBarTextDidChange(list->searchBar(), NSString::with(text).get());
    }
    UITableView* results() { return screen->searchController()->searchResultsTableView(); }
    std::vector<std::string> globalUIDs() {
        std::vector<std::string> uids;
        for (NSObject* element : *screen->globalSearchResults()) uids.push_back(static_cast<Song*>(element)->uid()->utf8());
        return uids;
    }
    // False if the limit of 30 runs out first. The count must be reached and no page may still be
    // on the way, so later assertions see a settled list.
    bool waitForGlobal(size_t count) {
        return tn_test::runMainLoopUntil(
            [&] { return screen->globalSearchResults()->count() == count && !screen->isGlobalPageInFlight(); }, 30);
    }
    // Stands in for the table showing a row of section 1, the global results. Displaying the row
    // just past the results is what asks the screen for another page.
    void display(NSInteger row) {
        rt::Ref<UITableViewCell> cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "");
        screen->tableViewWillDisplayCellForRowAtIndexPath(results(), cell.get(), NSIndexPath::indexPathForRowInSection(row, 1).get());
    }
    // Builds a page notice with one uid (served[0]'s). The notice's object is the found flag. The
    // screen must compare the query and offset against its own search before using it.
    void postPage(const std::string& query, int offset, bool found) {
        rt::Ref<NSMutableDictionary> page = NSMutableDictionary::dictionaryWithCapacity(3);
        page->setObjectForKey(NSString::with(query).get(), GlobalSearchQueryKey.get());
        page->setObjectForKey(NSNumber::numberWithInt(offset).get(), GlobalSearchOffsetKey.get());
        page->setObjectForKey(NSArray::arrayWithObject(NSString::with(served[0].aid).get()).get(), GlobalSearchUIDsKey.get());
        NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
            GlobalSearchFinishedNotification.get(), NSNumber::numberWithBool(found).get(), page.get());
    }

    std::vector<mockvk::Song> served;
    rt::Ref<SongsViewController> screen;
    rt::Ref<Song> mine;
    int mineOrder = -1;
};

}  // namespace

TEST_F(GlobalSearchTest, TypingWaitsHalfASecondThenShowsVKsOrderWithTheUsersSongInPlace) {
    // Counted before typing because the fixture's sync has already talked to the server.
    const size_t searches = server.requests().count(kSearchPath);
    type("ze");
    // Timeline: "ze" at 0, "zed" at 0.3, nothing sent by 0.7, and the request goes out by 0.85.
    // That is between 0.4 and 0.55 seconds after the last keystroke.
    advance(0.3);
    type("zed");
    advance(0.4);
    // The first text's timer was replaced; the second has not fired yet.
    EXPECT_EQ(server.requests().count(kSearchPath), searches);
    // The screen shows it is updating before any request has been sent.
    EXPECT_TRUE(screen->isUpdatingSongsFromWeb());
    advance(0.15);
    ASSERT_TRUE(waitForGlobal(12));
    EXPECT_EQ(server.requests().count(kSearchPath), searches + 1);
    EXPECT_EQ(server.requests().last(kSearchPath)->param("q"), "zed");
    std::vector<std::string> expected;
    for (const mockvk::Song& song : served) expected.push_back(song.aid);
    // Global results keep the server's order, with the user's song at index 3 rather than moved or
    // repeated.
    EXPECT_EQ(globalUIDs(), expected);
    // The user's own song keeps what the store knew of it.
    EXPECT_FALSE(mine->isTempValue());
    EXPECT_EQ(mine->orderValue(), mineOrder);
    // It is also a local result.
    ASSERT_EQ(screen->localSearchResults()->count(), 1u);
    EXPECT_EQ(screen->localSearchResults()->objectAtIndex(0), mine.get());
    EXPECT_EQ(results()->numberOfRowsInSection(0), 1);
    // Twelve results plus one more row, because paging has not ended yet.
    EXPECT_EQ(results()->numberOfRowsInSection(1), 13);
    saveScreen("songs-global-search");

    // Ending the search deletes the temporary songs only.
    screen->searchController()->setActive(false);
    settle();
    EXPECT_EQ(screen->globalSearchResults()->count(), 0u);
    // No temporary songs are left in the store.
    EXPECT_FALSE(Song::findAllTempSongs());
    EXPECT_TRUE(Song::findOneWithUID(NSString::with(served[3].aid).get()));
    // With the search gone, playing falls back to the plain songs list.
    EXPECT_EQ(screen->currentPlayingArrayType(), BaseSongsViewController::PlayingSongs);
}

// The cases cover "ё" matching "е", upper case, an accent ("cafe" finds "Café"), and a match on
// the artist rather than the title.
TEST_F(GlobalSearchTest, LocalSearchFoldsCaseAndMarks) {
    addSong({.uid = "tree", .title = "Елка", .artist = "Хор", .order = 100});
    addSong({.uid = "cafe", .title = "Le Café", .artist = "Ensemble", .order = 101});
    // Tells the screen to reload its songs so the two just stored take part in the local search.
    screen->allSongsRefreshed();
    struct Case {
        const char* text;
        const char* found;
    };
    for (Case c : {Case{"ёлка", "tree"}, Case{"ЕЛК", "tree"}, Case{"cafe", "cafe"}, Case{"ENSEMBLE", "cafe"},
                   Case{"хор", "tree"}}) {
        type(c.text);
        advance(BaseSongsViewController::kSearchDelay + 0.05);
        ASSERT_EQ(screen->localSearchResults()->count(), 1u) << c.text;
        EXPECT_EQ(static_cast<Song*>(screen->localSearchResults()->objectAtIndex(0))->uid()->utf8(), c.found);
        // Each case waits out its global request so a late page cannot land in the next case;
        // whatever that page holds is not checked here.
        tn_test::runMainLoopUntil([&] { return !screen->isGlobalPageInFlight(); }, 30);
    }
}

TEST_F(GlobalSearchTest, ResultRowsAndPagingByCount) {
    type("zed");
    advance(BaseSongsViewController::kSearchDelay + 0.05);
    ASSERT_TRUE(waitForGlobal(12));
    // A copy of all twelve, because the loop trims the screen's own array.
    rt::Ref<NSArray> all = NSArray::arrayWithArray(screen->globalSearchResults());
    struct Case {
        NSUInteger count;
        NSInteger rows;
        bool pages;
    };
    // With paging not finished, the rows for 0, 5, 6 and 7 results are 2, 5, 7 and 8. Displaying
    // the row at index count starts a page only in the 7 case.
    for (Case c : {Case{0, 2, false}, Case{5, 5, false}, Case{6, 7, false}, Case{7, 8, true}}) {
        screen->globalSearchResults()->removeAllObjects();
        for (NSUInteger i = 0; i < c.count; ++i) screen->globalSearchResults()->addObject(all->objectAtIndex(i));
        // Reopens paging each round, since an earlier page may have ended it.
        screen->setAllSongsBeenDownloaded(false);
        results()->reloadData();
        EXPECT_EQ(results()->numberOfRowsInSection(1), c.rows) << c.count;
        const size_t searches = server.requests().count(kSearchPath);
        display(static_cast<NSInteger>(c.count));
        EXPECT_EQ(screen->isGlobalPageInFlight(), c.pages) << c.count;
        // The more-results row shown again while its page is on the way asks nothing more.
        display(static_cast<NSInteger>(c.count));
        // The page's notice hops to the main thread after its queue has let go of the page: wait
        // for the rows themselves.
        ASSERT_TRUE(tn_test::runMainLoopUntil(
            [&] { return !screen->isGlobalPageInFlight() && (!c.pages || screen->globalSearchResults()->count() == 12u); }, 30));
        // Lets anything queued behind the page notice run before the request count is read.
        settle();
        EXPECT_EQ(server.requests().count(kSearchPath), searches + (c.pages ? 1 : 0)) << c.count;
        if (c.pages) {
            // The offset asked for equals the number of results already held.
            EXPECT_EQ(server.requests().last(kSearchPath)->param("offset"), "7");
            // The page from offset 7 appends the last five.
            EXPECT_EQ(screen->globalSearchResults()->count(), 12u);
        }
    }
    // A page that adds nothing ends the paging: the more-results row goes.
    display(12);
    // The server has no songs past offset 12, so the page comes back empty and marks everything as
    // downloaded.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !screen->isGlobalPageInFlight() && screen->allSongsBeenDownloaded(); }, 30));
    settle();
    EXPECT_TRUE(screen->allSongsBeenDownloaded());
    EXPECT_FALSE(screen->isUpdatingSongsFromWeb());
    // With paging over, the row count equals the result count; no extra row.
    EXPECT_EQ(results()->numberOfRowsInSection(1), 12);
}

TEST_F(GlobalSearchTest, PagesOfAnotherQueryOrOffsetAreDropped) {
    type("zed");
    advance(BaseSongsViewController::kSearchDelay + 0.05);
    ASSERT_TRUE(waitForGlobal(12));
    // Starts a real page at offset 12, which keeps the screen waiting while the hand-made notices
    // arrive.
    display(12);
    ASSERT_TRUE(screen->isGlobalPageInFlight());
    const std::vector<std::string> before = globalUIDs();
    // A different query, then the right query at offsets 3 and 0 rather than 12: each is dropped.
    // The real request also stays pending.
    postPage("other", 12, true);
    postPage("zed", 3, true);
    postPage("zed", 0, true);
    EXPECT_EQ(globalUIDs(), before);
    EXPECT_TRUE(screen->isGlobalPageInFlight());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !screen->isGlobalPageInFlight(); }, 30));
    // The real page from offset 12 is empty, so the list stays as it was.
    EXPECT_EQ(globalUIDs(), before);
}

TEST_F(GlobalSearchTest, EndingTheSearchWhileAResultPlaysHidesThePlayerOnNext) {
    type("zed");
    advance(BaseSongsViewController::kSearchDelay + 0.05);
    ASSERT_TRUE(waitForGlobal(12));
    // Row 0 of section 1 is served[0], a global result, so the player is started from the search.
    ASSERT_TRUE(tn_test::tapRow(results(), NSIndexPath::indexPathForRowInSection(0, 1).get()));
    advance(ApplicationAudioService::kSlideDuration + 0.05);
    ASSERT_TRUE(ApplicationAudioService::sharedInstance()->isAudioPlayerControllerVisible());
    EXPECT_EQ(screen->currentPlayingArrayType(), BaseSongsViewController::PlayingGlobalSearch);
    // Held here so the playing song can still be named after the search ends.
    rt::Ref<Song> playing(player()->audio());
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->uid()->utf8(), served[0].aid);
    screen->searchController()->setActive(false);
    settle();
    // The player's song stays in the store; the next one was deleted with the search.
    Song* next = rt::send(screen.get(), PlayerViewControllerDataSource::provideNextFromAudioShuffleRepeatMode,
                          playing.get(), false, 1);
    EXPECT_FALSE(next);
    // The player slides away once the song after it is found to be gone.
    advance(ApplicationAudioService::kSlideDuration + 0.05);
    EXPECT_FALSE(ApplicationAudioService::sharedInstance()->isAudioPlayerControllerVisible());
}

// A search inside the favourites or a friend's songs lists VK's results beside the list, but the
// player goes on walking the list it was started from: the song after the playing one is still
// found once the global page has arrived.
TEST_F(GlobalSearchTest, ASearchInsideAnotherListKeepsThatListsPlayOrder) {
    // Three cached favourites and three songs of another owner, so each list screen holds exactly
    // three songs.
    for (int i = 0; i < 3; ++i) {
        addSong({.uid = "fav" + std::to_string(i), .title = "Favourite " + std::to_string(i), .order = 200 + i,
                 .cached = true});
        addSong({.uid = "friend" + std::to_string(i), .title = "Friend's " + std::to_string(i), .order = i,
                 .owner = "5559001"});
    }
    struct Case {
        const char* name;
        std::function<rt::Ref<BaseSongsViewController>()> make;
    };
    const Case cases[] = {
        {"favourites", [] { return rt::Ref<BaseSongsViewController>(FavoritesViewController::alloc()->init()); }},
        {"a friend's songs",
         [] { return rt::Ref<BaseSongsViewController>(FriendSongsViewController::alloc()->initWithUserID("5559001")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own screen and starts playback from its row 0, making that screen
        // the player's data source.
        rt::Ref<BaseSongsViewController> list = c.make();
        show(list.get());
        ASSERT_EQ(list->songs()->count(), 3u);
        rt::Ref<Song> first(static_cast<Song*>(list->songs()->objectAtIndex(0)));
        rt::Ref<Song> second(static_cast<Song*>(list->songs()->objectAtIndex(1)));
        ASSERT_TRUE(tn_test::tapRow(list->tableView(), NSIndexPath::indexPathForRowInSection(0, 0).get()));
        advance(ApplicationAudioService::kSlideDuration + 0.05);
        ASSERT_EQ(player()->audio(), first.get());
        ASSERT_EQ(player()->dataSource(), list.get());

        type("zed", list.get());
        advance(BaseSongsViewController::kSearchDelay + 0.05);
        ASSERT_TRUE(tn_test::runMainLoopUntil(
            [&] { return list->globalSearchResults()->count() == served.size() && !list->isGlobalPageInFlight(); }, 30));
        settle();
        // The global results shown beside the list are not added to what the list plays.
        EXPECT_EQ(list->songsToPlay()->count(), 3u);
        // The playing song has ended: the next one comes from the list, and the player stays.
        Song* next = rt::send(player()->dataSource(), PlayerViewControllerDataSource::provideNextFromAudioShuffleRepeatMode,
                              player()->audio(), false, 0);
        EXPECT_EQ(next, second.get());
        advance(ApplicationAudioService::kSlideDuration + 0.05);
        EXPECT_TRUE(ApplicationAudioService::sharedInstance()->isAudioPlayerControllerVisible());

        // Each case ends its search, closes the player and finishes the slide, so the next case
        // starts with no player shown.
        list->searchController()->setActive(false);
        settle();
        ApplicationAudioService::sharedInstance()->popPlayerView();
        advance(ApplicationAudioService::kSlideDuration + 0.05);
    }
}
