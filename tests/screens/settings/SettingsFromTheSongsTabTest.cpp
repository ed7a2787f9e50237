// The settings screen as the user reaches it: the tab container on the content navigation
// controller, the songs tab's settings button, and the settings inside their navigation
// controller presented over the content. The local VK server, the manual clock and the stand-in
// player of the lists' fixture; the web sign-in and the movie in real web views where WebKit runs.
#include "ListsTesting.h"

#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/vk/VKServices.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/web/MPMoviePlayerController.h"
#include "platform/web/MPMoviePlayerViewController.h"
#include "screens/account/AccountScreens.h"
#include "screens/account/DefaultLoginController.h"
#include "screens/lists/SongsViewController.h"
#include "screens/settings/SettingsViewController.h"
#include "screens/tabs/TunorinTabsViewController.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using tn_test::runMainLoopUntil;

class SettingsFromTheSongsTabTest : public tn_test::ListsTest {
protected:
    SettingsFromTheSongsTabTest() {
        tabs = TunorinTabsViewController::alloc();
        tabs->init();
        show(tabs.get());
    }
    ~SettingsFromTheSongsTabTest() override {
        vk::VKServices::setWebSignInPresenter(nullptr);
        for (const rt::Ref<UIAlertView>& alert : UIAlertView::shownAlerts()) alert->dismissWithClickedButtonIndexAnimated(-1, false);
        if (UIViewController* shown = content()->presentedViewController()) shown->dismissViewControllerAnimatedCompletion(false, nullptr);
        advance(1.0);
        content()->setViewControllersAnimated({}, false);
        tabs = nullptr;
    }
    UINavigationController* content() { return appDelegate->contentNavigationController(); }
    // The songs tab's settings button, touched; answers the settings screen once it is up.
    SettingsViewController* openSettings() {
        auto* songsNav = static_cast<UINavigationController*>(tabs->controllers()->objectAtIndex(0));
        auto* songs = rt::as<SongsViewController>(songsNav->topViewController());
        UIBarButtonItem* item = songs ? songs->navigationItem()->rightBarButtonItem() : nullptr;
        if (!item || !tn_test::tapView(item->customView())) return nullptr;
        advance(1.0);
        auto* nav = rt::as<UINavigationController>(content()->presentedViewController());
        return nav ? rt::as<SettingsViewController>(nav->topViewController()) : nullptr;
    }
    // Below the fold: scrolled to first, as a finger would.
    void scrollTo(SettingsViewController* settings, NSInteger row, NSInteger section) {
        rt::Ref<NSIndexPath> path = NSIndexPath::indexPathForRowInSection(row, section);
        settings->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(path.get(), UITableViewScrollPositionMiddle, false);
        settle();
    }
    bool tapRow(SettingsViewController* settings, NSInteger row, NSInteger section) {
        scrollTo(settings, row, section);
        return tn_test::tapRow(settings->tableView(), NSIndexPath::indexPathForRowInSection(row, section).get());
    }

    rt::Ref<TunorinTabsViewController> tabs;
};

}  // namespace

// The movie of the "Как это работает" row ends once: its finish and its leaving full screen
// close the movie alone, and the settings stay over the tabs.
TEST_F(SettingsFromTheSongsTabTest, TheTutorialMovieEndsOnceAndTheSettingsStay) {
    rt::Ref<SettingsViewController> settings(openSettings());
    ASSERT_TRUE(settings);
    rt::Ref<UIViewController> settingsNav(content()->presentedViewController());
    ASSERT_TRUE(tapRow(settings.get(), 1, 3));
    auto* movie = rt::as<MPMoviePlayerViewController>(settingsNav->presentedViewController());
    ASSERT_TRUE(movie);
    rt::Ref<MPMoviePlayerController> player(movie->moviePlayer());
    advance(1.0);
    // Played to its end, unless it has ended already (a page that cannot play fails at once).
    player->raiseMovieEnded();
    EXPECT_TRUE(runMainLoopUntil([&] { return !player->isFullscreen(); }, 20));
    advance(1.0);
    EXPECT_EQ(settingsNav->presentedViewController(), nullptr) << "the movie is closed";
    EXPECT_EQ(content()->presentedViewController(), settingsNav.get()) << "the settings are still up";
    EXPECT_FALSE(settingsNav->isBeingDismissed());
    EXPECT_TRUE(settings->view()->window());
}

// The storage tells of a change on the thread that wrote: here the cover-art worker's artwork.
// The settings redraw their storage rows on the main thread, not on that worker.
TEST_F(SettingsFromTheSongsTabTest, AStorageChangeOnAWorkerIsShownOnTheMainThread) {
    rt::Ref<SettingsViewController> settings(openSettings());
    ASSERT_TRUE(settings);
    const std::string shown = settings->totalSizeLabel()->text();
    // A mark the screen's own redraw replaces.
    settings->totalSizeLabel()->setText("-");
    settings->totalCountLabel()->setText("-");
    std::thread coverWorker([] {
        rt::AutoreleasePool pool;
        const char png[] = "\x89PNG\r\n\x1a\n";
        LocalStorage::sharedInstance()->saveArtworkForSongWithUIDWithData(
            "4242", NSData::dataWithBytes(png, sizeof png - 1).get());
    });
    coverWorker.join();
    EXPECT_EQ(settings->totalSizeLabel()->text(), "-") << "nothing of the screen changed on the worker";
    EXPECT_EQ(settings->totalCountLabel()->text(), "-");
    settle();
    EXPECT_EQ(settings->totalSizeLabel()->text(), shown);
    EXPECT_EQ(settings->totalCountLabel()->text(), "0");
    LocalStorage::sharedInstance()->deleteAllArtworks();
}

// Turning the status switch on checks the token first; a stale session that the stored password
// no longer opens falls back to VK's own page. The settings are up on the content controller,
// so the page shows over them, and its Cancel ends the wait.
TEST_F(SettingsFromTheSongsTabTest, TheWebSignInShowsOverTheSettings) {
    AccountScreens::registerWebSignIn();
    rt::Ref<SettingsViewController> settings(openSettings());
    ASSERT_TRUE(settings);
    rt::Ref<UIViewController> settingsNav(content()->presentedViewController());
    TunorinSettings::sharedInstance()->saveAccessToken("stale");
    TunorinSettings::sharedInstance()->saveUserPassword("no longer the password");
    scrollTo(settings.get(), 1, 2);
    ASSERT_TRUE(tn_test::tapControl(settings->transferToStatusSwitch()));
    EXPECT_TRUE(settings->transferToStatusSwitch()->isOn());

    auto webSignIn = [&]() -> DefaultLoginController* {
        UIViewController* top = settingsNav.get();
        while (UIViewController* above = top->presentedViewController()) top = above;
        auto* nav = rt::as<UINavigationController>(top);
        return nav ? rt::as<DefaultLoginController>(nav->topViewController()) : nullptr;
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return webSignIn() != nullptr; }, 30)) << "VK's page is shown";
    advance(1.0);
    DefaultLoginController* page = webSignIn();
    ASSERT_TRUE(page && page->view()->window());
    EXPECT_EQ(content()->presentedViewController(), settingsNav.get());
    ASSERT_NE(appDelegate->window()->raiseTapOnAccessibilityLabel("Cancel"), nullptr);
    advance(1.0);
    EXPECT_EQ(webSignIn(), nullptr);
    EXPECT_EQ(content()->presentedViewController(), settingsNav.get()) << "the settings stay";
    EXPECT_TRUE(settings->view()->window());
}
