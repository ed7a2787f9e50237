// The program's screens in its window, left alone: the sign-in form, then each tab of the demo
// account once signed in (songs, favourites, friends, extras), each given a minute of the
// program's clock after its loads have finished, compose no frame but the status bar's clock's
// (once, when the minute turns, for the bar alone); a change to one visible label composes one
// frame, of that label's part of the screen. The program is composed as its main composes it
// (the windowed screens, the bundled local VK server in this process), on the manual clock; the
// display runs on real time. One run per process.
#include "app/HeadlessProgram.h"

#include "DemoSignIn.h"
#include "HeadlessTesting.h"

#include "core/storage/TunorinSettings.h"
#include "core/store/CoreDataStack.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/window/WindowHost.h"
#include "mockvk/Server.h"
#include "screens/account/IntroViewController.h"
#include "screens/account/LoginViewController.h"
#include "screens/lists/FriendsViewController.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/SongsViewController.h"
#include "screens/tabs/TunorinTabsViewController.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

class ProgramWindowIdleTest : public tn_test::HeadlessProgramFixture {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "the window needs a display: run under xvfb-run (scripts/test does)";
    }

    // Until no frame is asked for and GTK has composed the last one asked for.
    bool framesSettle() {
        return tn_test::runMainLoopUntil([&] { return !host_->isFrameRequested(); }, 20);
    }

    struct Idle {
        int frames = 0;       // every frame composed
        int clockFrames = 0;  // of which those that composed the status bar alone
    };
    // A minute of the program's clock, a quarter second at a time, each frame asked for composed
    // and looked at before the next step.
    Idle idleMinute() {
        Idle idle;
        const CGRect bar = CGRectMake(0, 0, UIScreen::mainScreen()->bounds().size.width, kUIStatusBarHeight);
        for (int step = 0; step < 4 * 60; ++step) {
            uint64_t before = host_->framesComposed();
            clock_.advance(0.25);
            tn_test::runMainLoopUntil([] { return false; }, 0.002);
            if (host_->isFrameRequested()) EXPECT_TRUE(framesSettle());
            uint64_t made = host_->framesComposed() - before;
            idle.frames += int(made);
            if (made == 1 && CGRectEqualToRect(host_->lastComposedArea(), bar)) ++idle.clockFrames;
        }
        return idle;
    }
    // Once the screen's own loads have ended: no request on the wire, nothing animating, and what
    // came with the last answers (images, a list's scroll indicators) over.
    void settle(const std::function<bool()>& loaded) {
        ASSERT_TRUE(runUntil([&] {
            return loaded() && !NetworkActivityIndicator::isVisible() && !UIScreen::mainScreen()->hasRunningAnimations();
        }));
        runUntil([] { return false; }, 60);
        ASSERT_TRUE(runUntil([&] { return !NetworkActivityIndicator::isVisible(); }));
        ASSERT_TRUE(framesSettle());
    }

    desktop::WindowHost* host_ = nullptr;
};

TEST_F(ProgramWindowIdleTest, IdleScreensComposeNoFrameAndALabelsChangeOne) {
    UIApplication* application = UIApplication::sharedApplication();
    desktop::WindowHost host;
    ASSERT_TRUE(host.start(application));
    host_ = &host;
    app::ProgramOptions programOptions = options();
    programOptions.hasWindow = [] { return true; };
    app::HeadlessProgram program(programOptions);
    std::string store = sandbox_.sandboxRoot() + "/Documents/" + CoreDataStack::StoreFileName;
    CoreDataStack::setSharedInstance(CoreDataStack::alloc()->initWithStorePath(store).get());
    rt::Ref<TunorinAppDelegate> delegate = program.makeDelegate();
    application->setDelegate(delegate.get());
    application->finishLaunchingWithOptions(nullptr);
    program.launched(delegate.get());
    ASSERT_TRUE(program.isWindowed());

    auto presented = [&]() -> UIViewController* {
        UINavigationController* content = delegate->contentNavigationController();
        return content ? content->presentedViewController() : nullptr;
    };
    auto shown = [](UIViewController* c) { return c && c->view()->window() != nullptr; };
    std::string screen;
    auto expectIdle = [&] {
        Idle idle = idleMinute();
        EXPECT_EQ(idle.frames, idle.clockFrames) << screen << ": frames beside the clock's";
        EXPECT_LE(idle.clockFrames, 1) << screen;
    };

    // The sign-in form, before anything is typed.
    screen = "sign-in";
    settle([&] { return shown(rt::as<LoginViewController>(presented())); });
    expectIdle();

    // The demo account typed in; the intro after the first synchronisation, closed.
    ASSERT_TRUE(tn_test::typeDemoAccount(rt::as<LoginViewController>(presented())));
    ASSERT_TRUE(runUntil([&] {
        auto* nav = rt::as<UINavigationController>(presented());
        return nav && rt::as<IntroViewController>(nav->topViewController()) && !UIScreen::mainScreen()->hasRunningAnimations();
    }));
    rt::as<IntroViewController>(rt::as<UINavigationController>(presented())->topViewController())->doneButtonTapped(nullptr);
    auto* tabs = rt::as<TunorinTabsViewController>(delegate->tabsViewController());
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(runUntil([&] { return TunorinSettings::sharedInstance()->isSynchronized() && !presented(); }));

    // Each tab, its loads ended.
    auto top = [&](NSUInteger i) {
        return rt::as<UINavigationController>(tabs->controllers()->objectAtIndex(i))->topViewController();
    };
    struct Tab {
        const char* name;
        UIButton* button;
        std::function<bool()> loaded;
    };
    const Tab visits[] = {
        {"favourites", tabs->playlistsTabButton(), [&] { return shown(top(1)); }},
        {"friends", tabs->friendsTabButton(),
         [&] {
             auto* friends = rt::as<FriendsViewController>(top(2));
             return shown(friends) && friends->friendsArray()->count() > 0;
         }},
        {"extras", tabs->settingsTabButton(), [&] { return shown(top(3)); }},
        {"songs", tabs->songsTabButton(),
         [&] {
             auto* songs = rt::as<SongsViewController>(top(0));
             return shown(songs) && songs->tableView()->numberOfRowsInSection(0) > 3;
         }},
    };
    for (const Tab& tab : visits) {
        screen = tab.name;
        ASSERT_TRUE(tn_test::tapControl(tab.button)) << screen;
        settle(tab.loaded);
        expectIdle();
    }

    // One visible label changed: one frame, of that label's part of the screen.
    SongCell* cell = nullptr;
    for (const rt::Ref<UITableViewCell>& visible : rt::as<SongsViewController>(top(0))->tableView()->visibleCells())
        if ((cell = rt::as<SongCell>(visible.get()))) break;
    ASSERT_TRUE(cell);
    UILabel* title = cell->titleLabel();
    uint64_t before = host.framesComposed();
    title->setText(title->text() + " (живьём)");
    EXPECT_TRUE(host.isFrameRequested());
    ASSERT_TRUE(framesSettle());
    EXPECT_EQ(host.framesComposed(), before + 1);
    // The label's place on the screen, out to whole pixels.
    CGRect part = title->convertRectToView(title->bounds(), nullptr);
    CGFloat scale = host.scale();
    CGFloat x0 = std::floor(CGRectGetMinX(part) * scale) / scale, y0 = std::floor(CGRectGetMinY(part) * scale) / scale;
    part = CGRectMake(x0, y0, std::ceil(CGRectGetMaxX(part) * scale) / scale - x0,
                      std::ceil(CGRectGetMaxY(part) * scale) / scale - y0);
    EXPECT_TRUE(CGRectEqualToRect(host.lastComposedArea(), part))
        << host.lastComposedArea().origin.x << "," << host.lastComposedArea().origin.y << " "
        << host.lastComposedArea().size.width << "x" << host.lastComposedArea().size.height;

    application->setDelegate(nullptr);
    delegate->window()->setRootViewController(nullptr);
    delegate->window()->setHidden(true);
    host.stop();
    CoreDataStack::setSharedInstance(nullptr);
}

}  // namespace
