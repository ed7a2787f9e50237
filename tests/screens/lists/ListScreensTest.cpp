/*
 * Checks the settings button on the songs and friends screens: it presents whatever screen the
 * registered maker returns, inside a navigation controller with a black bar. With no maker
 * registered, it presents nothing. Also checks the shared builders for folder, message and loading
 * cells. The fixture clears the maker after each test, so a maker that captured one test's local
 * variable is never called from another test.
 */
#include "ListsTesting.h"

#include "platform/uikit/HeadlessDriver.h"
#include "screens/common/ScreenMakers.h"
#include "screens/lists/FriendsViewController.h"
#include "screens/lists/SongsViewController.h"
#include "screens/lists/UITableViewControllerUtils.h"

#include <gtest/gtest.h>

namespace {

class ListScreensTest : public tn_test::ListsTest {
protected:
    // The maker captures a test's local variable by reference, so it must not outlive the test.
    ~ListScreensTest() override { ScreenMakers::setSettingsScreenMaker(nullptr); }

    // The settings button's inner button (a touch-down item).
    static UIButton* settingsButton(UIViewController* screen) {
        UIBarButtonItem* item = screen->navigationItem()->rightBarButtonItem();
        // Null if the item, its custom view or that view's first subview is missing, or if that
        // subview is not a UIButton.
        if (!item || !item->customView() || item->customView()->subviews().empty()) return nullptr;
        return dynamic_cast<UIButton*>(item->customView()->subviews().front().get());
    }
};

}  // namespace

TEST_F(ListScreensTest, SettingsButtonPresentsTheRegisteredSettingsScreen) {
    rt::Ref<UIViewController> made;
    // Each call keeps the new screen in `made`, so the test can match it against the presented
    // stack.
    ScreenMakers::setSettingsScreenMaker([&made] {
        made = UIViewController::alloc();
        made->init();
        return made;
    });
    rt::Ref<SongsViewController> songs = SongsViewController::alloc();
    songs->init();
    rt::Ref<FriendsViewController> friends = FriendsViewController::alloc();
    friends->init();
    for (UIViewController* screen : {static_cast<UIViewController*>(songs.get()), static_cast<UIViewController*>(friends.get())}) {
        show(screen);
        UIButton* button = settingsButton(screen);
        ASSERT_TRUE(button);
        // A real touch through the window at the button's centre, pressed down here and released
        // by lift().
        tn_test::Finger finger(appDelegate->window(), tn_test::centreInWindow(button));
        finger.lift();
        // Gives the presentation time to finish on the manual clock.
        advance(1.0);
        auto* presented = dynamic_cast<UINavigationController*>(appDelegate->contentNavigationController()->presentedViewController());
        ASSERT_TRUE(presented);
        EXPECT_EQ(presented->topViewController(), made.get());
        EXPECT_EQ(presented->navigationBar()->barStyle(), UIBarStyleBlack);
        EXPECT_TRUE(made->navigationItem()->titleView());
        saveScreen("settings-from-lists");
        // Dismissed without animation so the next screen in the loop starts with nothing
        // presented.
        presented->dismissViewControllerAnimatedCompletion(false, nullptr);
        advance(1.0);
    }
}

TEST_F(ListScreensTest, WithoutASettingsScreenTheButtonShowsNothing) {
    rt::Ref<SongsViewController> songs = SongsViewController::alloc();
    songs->init();
    show(songs.get());
    // Calls the handler directly. No maker is registered, because the previous fixture cleared it.
    songs->settingsButtonTapped();
    advance(1.0);
    EXPECT_FALSE(appDelegate->contentNavigationController()->presentedViewController());
}

TEST_F(ListScreensTest, GenericFolderAndMessageRows) {
    rt::Ref<UITableView> table = UIView::make<UITableView>(CGRectMake(0, 0, 320, 400));
    rt::Ref<UITableViewCell> folder = UITableViewControllerUtils::tableViewCellForFolder(table.get(), "Музыка");
    EXPECT_EQ(folder->reuseIdentifier(), "DSFolderCell");
    EXPECT_EQ(folder->style(), UITableViewCellStyleSubtitle);
    EXPECT_EQ(folder->accessoryType(), UITableViewCellAccessoryDisclosureIndicator);
    EXPECT_EQ(folder->imageView()->image(), UITableViewControllerUtils::folderIcon().get());
    EXPECT_EQ(folder->textLabel()->text(), "Музыка");
    rt::Ref<UITableViewCell> message = UITableViewControllerUtils::tableViewCellForMessage(table.get(), "Пусто");
    EXPECT_EQ(message->reuseIdentifier(), "DSMessageCell");
    EXPECT_EQ(message->textLabel()->text(), "Пусто");
    EXPECT_EQ(message->detailTextLabel()->text(), "");
    EXPECT_TRUE(UITableViewControllerUtils::fileIcon());
    // Row 2 of a loading list is the progress row.
    rt::Ref<UITableViewCell> loading = UITableViewControllerUtils::tableViewCellForRowAtIndexPathLoading(
        table.get(), NSIndexPath::indexPathForRowInSection(2, 0).get(), true);
    EXPECT_EQ(loading->reuseIdentifier(), "ProgressViewCellIdentifier");
    EXPECT_EQ(loading->selectionStyle(), UITableViewCellSelectionStyleNone);
}
