/*
 * Tests the favourites list, whose songs are stored with a favourite order and a file in
 * LocalStorage. The fixture's helpers seed such songs with dummy files, build and show the screen,
 * and read back the row order and the table's detail message. The tests cover the two empty-list
 * messages, live updates after songs are added to or removed from favourites, and reordering with
 * renumbering kept in the store and a defaults flag. They also cover deleting in edit mode, which
 * removes the song's file as well.
 */
#include "ListsTesting.h"

#include "core/storage/LocalStorage.h"
#include "core/store/CoreDataStack.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIKitTesting.h"
#include "screens/lists/FavoritesViewController.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/SongIconView.h"

#include <gtest/gtest.h>

namespace {

class FavoritesViewControllerTest : public tn_test::ListsTest {
protected:
    // The reorder flag is cleared per test so one set earlier cannot pass the reorder test.
    FavoritesViewControllerTest() { NSUserDefaults::standardUserDefaults()->removeObjectForKey(VTfavOrderChangedKey.get()); }

    // Saved songs "f0".."f<n-1>", favourite order as numbered, each with its file.
    std::vector<rt::Ref<Song>> addFavourites(int count) {
        std::vector<rt::Ref<Song>> list;
        for (int i = 0; i < count; ++i) {
            // Row order and favourite order both equal the index, so the expected order is f0, f1,
            // … as numbered.
            rt::Ref<Song> song = addSong({.uid = "f" + std::to_string(i), .title = "Fav " + std::to_string(i), .order = i,
                                          .cached = true});
            song->setFavOrderValue(i);
            saveFile(song->uid()->utf8());
            list.push_back(song);
        }
        // The context is saved once, after all songs are added, so the store holds them before the
        // screen reads it.
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
        return list;
    }
    static void saveFile(const std::string& uid) {
        // The bytes are arbitrary; these tests only look at whether a file exists.
        rt::Ref<NSData> body = NSData::dataWithBytes(std::string_view("ID3 not really a song"));
        LocalStorage::sharedInstance()->saveSongWithPathData(uid + ".mp3", body.get());
    }
    void showFavourites() {
        screen = FavoritesViewController::alloc();
        screen->init();
        show(screen.get());
        // viewWillAppear is called directly, unanimated, after the screen is shown.
        screen->viewWillAppear(false);
    }
    std::vector<std::string> rowUIDs() {
        std::vector<std::string> uids;
        for (NSObject* element : *screen->songs()) uids.push_back(static_cast<Song*>(element)->uid()->utf8());
        return uids;
    }
    std::string message() const {
        return screen->tableView()->detailedText().value_or("<none>");
    }

    rt::Ref<FavoritesViewController> screen;
};

const char* const kSyncHint = "Чтобы обновить названия избранных песен, пожалуйста, синхронизируйтесь с ВКонтакте";
const char* const kStarHint = "Чтобы добавить песню в избранное, нажмите на звездочку рядом с названием песни";

}  // namespace

TEST_F(FavoritesViewControllerTest, EmptyListShowsTheRightMessage) {
    struct Case {
        bool fileLeft;
        const char* text;
    };
    for (Case c : {Case{false, kStarHint}, Case{true, kSyncHint}}) {
        // All files are cleared first; a leftover file with no favourite selects the sync hint,
        // and no file at all selects the star hint.
        LocalStorage::sharedInstance()->deleteAllSongs();
        if (c.fileLeft) saveFile("orphan");
        showFavourites();
        EXPECT_TRUE(screen->isEmpty());
        EXPECT_EQ(message(), c.text);
        EXPECT_FALSE(screen->tableView()->tableFooterView());
        // The empty list shows seven blank rows, none of them editable and no footer.
        EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 7);
        EXPECT_FALSE(screen->tableViewCanEditRowAtIndexPath(screen->tableView(), NSIndexPath::indexPathForRowInSection(0, 0).get()));
        ASSERT_TRUE(screen->tableView()->roundedView());
        // The box is inset 60 points from each side: 320 - 120 = 200 wide at y 110, 127 tall.
        EXPECT_EQ(screen->tableView()->roundedView()->frame(), CGRectMake(60, 110, 320 - 120, 127));
        rt::Ref<UIImage> shot = saveScreen(c.fileLeft ? "favourites-empty-sync-hint" : "favourites-empty");
        // The box shows over the blank rows: its grey border at its left edge, white inside.
        const CGPoint box = screen->tableView()->convertPointToView(CGPointMake(60, 110 + 60), nullptr);
        tn_test::RGBA border = tn_test::pixelAt(shot.get(), box.x + 1, box.y);
        // A red value between 180 and 240 is grey: neither the white inside nor a dark line.
        EXPECT_LT(border.r, 240) << border;
        EXPECT_GT(border.r, 180) << border;
    }
}

TEST_F(FavoritesViewControllerTest, RemovingTheLastShowsTheMessageWithTheSyncHint) {
    std::vector<rt::Ref<Song>> favourites = addFavourites(1);
    saveFile("left-behind");
    showFavourites();
    ASSERT_FALSE(screen->isEmpty());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    Song::removeFromFavoritesSongWithUID(favourites[0]->uid().get());
    // settle lets the removal notice reach the screen before it is checked.
    settle();
    EXPECT_TRUE(screen->isEmpty());
    EXPECT_EQ(screen->songs()->count(), 0u);
    EXPECT_EQ(screen->songsToPlay()->count(), 0u);
    // A file is still saved, so the emptied list shows the sync hint rather than the star hint.
    EXPECT_EQ(message(), kSyncHint);
}

TEST_F(FavoritesViewControllerTest, AddingToAnEmptyListRefreshesItAndLaterAddsGoOnTop) {
    showFavourites();
    ASSERT_TRUE(screen->isEmpty());
    rt::Ref<Song> first = addSong({.uid = "n1", .title = "New 1"});
    saveFile("n1");
    Song::addToFavoritesSongWithUID(first->uid().get());
    settle();
    EXPECT_FALSE(screen->isEmpty());
    EXPECT_EQ(message(), "<none>");
    EXPECT_EQ(rowUIDs(), (std::vector<std::string>{"n1"}));
    // Once the list has a song, the footer comes back.
    EXPECT_EQ(screen->tableView()->tableFooterView(), screen->tableFooterView());

    rt::Ref<Song> second = addSong({.uid = "n2", .title = "New 2"});
    saveFile("n2");
    Song::addToFavoritesSongWithUID(second->uid().get());
    settle();
    // The newer favourite goes on top.
    EXPECT_EQ(rowUIDs(), (std::vector<std::string>{"n2", "n1"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_EQ(screen->songsToPlay()->count(), 2u);
    // A notice for a song the store does not hold changes nothing.
    Song::addToFavoritesSongWithUID(NSString::with("missing").get());
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(SongAddedToFavoritesNotification.get(),
                                                                      NSString::with("missing").get());
    settle();
    EXPECT_EQ(rowUIDs(), (std::vector<std::string>{"n2", "n1"}));
}

TEST_F(FavoritesViewControllerTest, MovingRowThreeToTheTopRenumbersAndRemembersTheReorder) {
    addFavourites(5);
    showFavourites();
    ASSERT_EQ(rowUIDs(), (std::vector<std::string>{"f0", "f1", "f2", "f3", "f4"}));
    screen->setEditingYES();
    // Moving row 3 to row 0 puts f3 on top and shifts f0 to f2 down one.
    ASSERT_TRUE(tn_test::moveRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(3, 0).get(),
                                 NSIndexPath::indexPathForRowInSection(0, 0).get()));
    EXPECT_EQ(rowUIDs(), (std::vector<std::string>{"f3", "f0", "f1", "f2", "f4"}));
    for (NSUInteger i = 0; i < 5; ++i)
        EXPECT_EQ(static_cast<Song*>(screen->songs()->objectAtIndex(i))->favOrderValue(), static_cast<int32_t>(i));
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->boolForKey(VTfavOrderChangedKey.get()));
    // The store, now sorting by favOrder, agrees.
    rt::Ref<NSArray> stored = Song::findAllFavoritesSongs();
    std::vector<std::string> order;
    for (NSObject* element : *stored) order.push_back(static_cast<Song*>(element)->uid()->utf8());
    EXPECT_EQ(order, (std::vector<std::string>{"f3", "f0", "f1", "f2", "f4"}));
}

TEST_F(FavoritesViewControllerTest, DeleteInEditModeRemovesTheSongAndItsFile) {
    addFavourites(3);
    showFavourites();
    screen->setEditingYES();
    // Waits for the star fade so cell alphas are final.
    advance(FavoritesViewController::kStarFade + 0.05);
    EXPECT_TRUE(screen->tableView()->isEditing());
    saveScreen("favourites-editing");
    // The stars are hidden while editing and the left button is the done item.
    for (const rt::Ref<UITableViewCell>& cell : screen->tableView()->visibleCells())
        EXPECT_EQ(static_cast<SongCell*>(cell.get())->cellIconView()->alpha(), 0);
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItem()->systemItem(), UIBarButtonSystemItemDone);

    const rt::Ref<NSIndexPath> second = NSIndexPath::indexPathForRowInSection(1, 0);
    // Tapping the edit control brings up the delete confirmation; the next tap confirms it.
    ASSERT_TRUE(tn_test::tapEditControl(screen->tableView(), second.get()));
    auto* cell = static_cast<SongCell*>(screen->tableView()->cellForRowAtIndexPath(second.get()));
    EXPECT_EQ(cell->cellState(), UITableViewCellStateShowingEditControlMask | UITableViewCellStateShowingDeleteConfirmationMask);
    ASSERT_TRUE(tn_test::tapDeleteConfirmation(screen->tableView(), second.get()));
    settle();
    EXPECT_EQ(rowUIDs(), (std::vector<std::string>{"f0", "f2"}));
    // Deleting the row removes the saved file too.
    EXPECT_FALSE(LocalStorage::sharedInstance()->hasSavedSongWithUID("f1"));
    // After the delayed reload the row count still matches the two songs.
    advance(FavoritesViewController::kReloadAfterDelete + 0.05);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);

    screen->setEditingNO();
    advance(FavoritesViewController::kStarFade + 0.05);
    for (const rt::Ref<UITableViewCell>& cell : screen->tableView()->visibleCells())
        EXPECT_EQ(static_cast<SongCell*>(cell.get())->cellIconView()->alpha(), 1);
}
