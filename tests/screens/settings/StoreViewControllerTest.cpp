/*
 * Checks the store menu screen, which sits as the root of a navigation controller inside the
 * shared test window. The tests cover the one row the table shows, the rows still reachable by
 * index path, what cancel does, and the wish sheet that posts to a board topic on the mock server.
 * The fixture sets a no-op event listener for the extras panels when it is built and clears it
 * when it is destroyed, so no test leaves a listener behind.
 */
#include "screens/settings/StoreViewController.h"

#include "platform/uikit/HeadlessDriver.h"
#include "screens/settings/AllDownloadController.h"
#include "screens/settings/ExtrasPanels.h"
#include "screens/settings/LyricsViewController.h"
#include "screens/settings/SettingsTesting.h"
#include "support/widgets/compose/ComposeViewController.h"

#include <gtest/gtest.h>

namespace {

using tn_test::runMainLoopUntil;

class StoreViewControllerTest : public tn_test::SettingsScreenTest {
protected:
    StoreViewControllerTest() {
        // The listener ignores every event, so the panels the menu opens report into nothing for
        // the test's lifetime; the destructor sets it back to nullptr.
        ExtrasPanels::setEventListener([](const std::string&, const NSDictionary*) {});
        menu = StoreViewController::alloc();
        menu->init();
        tab = UINavigationController::alloc();
        tab->initWithRootViewController(menu.get());
        // `window` comes from the settings screen base fixture, and the menu is initialised before
        // it becomes the navigation root.
        window->setRootViewController(tab.get());
    }
    ~StoreViewControllerTest() override { ExtrasPanels::setEventListener(nullptr); }

    rt::Ref<StoreViewController> menu;
    rt::Ref<UINavigationController> tab;
};

TEST_F(StoreViewControllerTest, TheMenuShowsOneRowThatPushesTheLyricsScreen) {
    UITableView* table = menu->tableView();
    table->layoutIfNeeded();
    // The data source and the laid-out table must agree on one row, even though rows 1 and 2 still
    // answer when asked directly, as the next test shows.
    EXPECT_EQ(menu->tableViewNumberOfRowsInSection(table, 0), 1);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    rt::Ref<NSIndexPath> first = NSIndexPath::indexPathForRowInSection(0, 0);
    // The delegate's height and the height the table actually lays out must both be 87.
    EXPECT_EQ(menu->tableViewHeightForRowAtIndexPath(table, first.get()), 87);
    EXPECT_EQ(table->rectForRowAtIndexPath(first.get()).size.height, 87);
    saveScreen(tab->view(), "StoreViewController");
    ASSERT_TRUE(tn_test::tapRow(table, first.get()));
    // The push only becomes visible after the main loop runs, so the check polls for up to 5
    // seconds.
    ASSERT_TRUE(runMainLoopUntil([&] { return rt::as<LyricsViewController>(tab->topViewController()) != nullptr; }, 5.0));
}

TEST_F(StoreViewControllerTest, TheHiddenRowsStillWork) {
    UITableView* table = menu->tableView();
    rt::Ref<NSIndexPath> second = NSIndexPath::indexPathForRowInSection(1, 0);
    // Row 1 is not counted by the table, yet the data source still returns the menu's own
    // all-download cell for it.
    EXPECT_EQ(menu->tableViewCellForRowAtIndexPath(table, second.get()), menu->allDownloadCell());
    rt::Ref<NSIndexPath> outside = NSIndexPath::indexPathForRowInSection(3, 0);
    // Row 3 is past every row the menu handles: it gets no cell, and selecting it must leave the
    // menu on top.
    EXPECT_EQ(menu->tableViewCellForRowAtIndexPath(table, outside.get()), nullptr);
    menu->tableViewDidSelectRowAtIndexPath(table, outside.get());
    EXPECT_EQ(tab->topViewController(), menu.get());
    menu->tableViewDidSelectRowAtIndexPath(table, second.get());
    ASSERT_TRUE(runMainLoopUntil([&] { return rt::as<AllDownloadController>(tab->topViewController()) != nullptr; }, 5.0));
}

TEST_F(StoreViewControllerTest, CancelDismissesWhatTheRootPresents) {
    rt::Ref<UIViewController> shown = UIViewController::alloc();
    shown->init();
    app->content->presentViewControllerAnimatedCompletion(shown.get(), false, nullptr);
    // Cancel must dismiss what the app's content controller presents, not something the menu
    // presented itself, and it also raises the stop flag.
    menu->cancelTapped();
    EXPECT_TRUE(menu->needToStop());
    EXPECT_TRUE(runMainLoopUntil([&] { return app->content->presentedViewController() == nullptr; }, 5.0));
}

TEST_F(StoreViewControllerTest, TheWishSheetPostsToTheWishTopic) {
    rt::Ref<NSIndexPath> wish = NSIndexPath::indexPathForRowInSection(2, 0);
    menu->tableViewDidSelectRowAtIndexPath(menu->tableView(), wish.get());
    auto* sheet = rt::as<ComposeViewController>(menu->presentedViewController());
    ASSERT_TRUE(sheet);
    // The sheet opens with a fixed prefix, and the user's words are appended after its newline.
    EXPECT_EQ(sheet->text(), "Пожелание от VIP тунорина:\n");
    // The ampersand in the added text checks that the comment reaches the server exactly as typed.
    sheet->setText(sheet->text() + "тёмная тема & виджет");
    sheet->postButtonPressed();
    ASSERT_TRUE(runMainLoopUntil([&] { return !server.state().comments().empty(); }, 20.0));
    mockvk::Comment comment = server.state().comments().back();
    EXPECT_EQ(comment.kind, "board");
    // The board's owner and topic both come from the current configuration.
    EXPECT_EQ(comment.ownerId, tn::Configuration::current().makerBoardGroupId);
    EXPECT_EQ(comment.topicId, tn::Configuration::current().makerWishTopicId);
    EXPECT_EQ(comment.text, "Пожелание от VIP тунорина:\nтёмная тема & виджет");
    // After a successful post an alert appears, and tapping its first button must open exactly one
    // URL.
    ASSERT_TRUE(runMainLoopUntil([] { return !UIAlertView::shownAlerts().empty(); }, 20.0));
    size_t opened = UIApplication::sharedApplication()->openedURLs().size();
    ASSERT_TRUE(UIAlertView::shownAlerts()[0]->raiseButtonTap(0));
    ASSERT_EQ(UIApplication::sharedApplication()->openedURLs().size(), opened + 1);
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().back()->absoluteString()->utf8(),
              "https://vk.com/topic-73217205_28716144");
}

}  // namespace
