// The tab container with its real list screens: what reaches the favourites tab from the task
// threads, and what the shown tab hears when the container appears.
#include "ListsTesting.h"

#include "core/store/CoreDataStack.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/HeadlessDriver.h"
#include "screens/lists/FavoritesViewController.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/SongsViewController.h"
#include "screens/tabs/TunorinTabsViewController.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class TunorinTabsViewControllerTest : public tn_test::ListsTest {
protected:
    TunorinTabsViewControllerTest() {
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(VTfavOrderChangedKey.get());
        tabs = TunorinTabsViewController::alloc();
        tabs->init();
        show(tabs.get());
    }
    ~TunorinTabsViewControllerTest() override {
        appDelegate->content->setViewControllersAnimated({}, false);
        tabs = nullptr;
    }
    FavoritesViewController* favourites() {
        auto* nav = static_cast<UINavigationController*>(tabs->controllers()->objectAtIndex(1));
        return rt::as<FavoritesViewController>(nav->topViewController());
    }
    std::vector<std::string> shownTitles() {
        std::vector<std::string> titles;
        UITableView* table = favourites()->tableView();
        for (NSInteger row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto* cell = rt::as<SongCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0).get()));
            titles.push_back(cell ? cell->titleLabel()->text() : "<no cell>");
        }
        return titles;
    }

    rt::Ref<TunorinTabsViewController> tabs;
};

TEST_F(TunorinTabsViewControllerTest, TheTabsAreTheListScreensAndTheFirstHearsTheContainerAppear) {
    auto* songsNav = static_cast<UINavigationController*>(tabs->controllers()->objectAtIndex(0));
    auto* songs = rt::as<SongsViewController>(songsNav->topViewController());
    ASSERT_TRUE(songs);
    ASSERT_TRUE(favourites());
    EXPECT_EQ(songs->appearance(), UIViewController::Appearance::Appeared);
    EXPECT_EQ(favourites()->appearance(), UIViewController::Appearance::Disappeared);
    // Shown through the container's appearance, the favourites take their own edit button in
    // place of the system's.
    ASSERT_TRUE(tn_test::tapControl(tabs->playlistsTabButton()));
    EXPECT_EQ(favourites()->appearance(), UIViewController::Appearance::Disappeared);
    // Covered by another screen and uncovered again: the container goes and comes back.
    rt::Ref<UIViewController> cover = UIViewController::alloc();
    cover->init();
    appDelegate->content->pushViewControllerAnimated(cover.get(), false);
    settle();
    EXPECT_EQ(songs->appearance(), UIViewController::Appearance::Appeared) << "hidden by the switch, told nothing";
    appDelegate->content->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(favourites()->appearance(), UIViewController::Appearance::Appeared);
    UIBarButtonItem* edit = favourites()->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->customView()) << "the list's own edit button, not the system's titled item";
    saveScreen("tabs-lists-favourites");
}

TEST_F(TunorinTabsViewControllerTest, ASaveOnAWorkerThreadShowsInTheFavouritesListWithoutASync) {
    addSong({.uid = "w1", .title = "Worker's favourite", .order = 0});
    ASSERT_TRUE(tn_test::tapControl(tabs->playlistsTabButton()));
    ASSERT_TRUE(favourites());
    EXPECT_EQ(favourites()->songs()->count(), 0u);

    std::thread worker([] {
        rt::AutoreleasePool pool;
        Song::addToFavoritesSongWithUID(NSString::with("w1").get());
        CoreDataStack::sharedInstance()->releaseContextForCurrentThread();
    });
    worker.join();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return favourites()->songs()->count() == 1; }));
    settle();
    EXPECT_EQ(shownTitles(), std::vector<std::string>{"Worker's favourite"});
    saveScreen("tabs-lists-worker-favourite");
}

}  // namespace
