// The tab container, the root navigation controllers and the navigation categories.
#include "screens/tabs/TunorinTabsViewController.h"

#include "core/model/Song.h"
#include "core/playback/ScreenServices.h"
#include "core/storage/TunorinSettings.h"
#include "core/store/CoreStoreFixture.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/security/SecMemoryKeychain.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "screens/tabs/ContentNavigationController.h"
#include "screens/tabs/LightContentNVC.h"
#include "screens/tabs/NavigationCategories.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <thread>

// A tab's screen that writes down the appearance calls it gets.
class AppearanceRecorder : public UIViewController {
    TN_DECLARE_CLASS(AppearanceRecorder, UIViewController)
public:
    // Each override calls the base first and then records its call, so `calls` lists calls in the
    // order they were received.
    void viewWillAppear(bool animated) override {
        UIViewController::viewWillAppear(animated);
        calls.push_back("willAppear");
    }
    void viewWillDisappear(bool animated) override {
        UIViewController::viewWillDisappear(animated);
        calls.push_back("willDisappear");
    }
    std::vector<std::string> calls;
};

TN_DEFINE_CLASS(AppearanceRecorder) {}

namespace {

// `SetUp` swaps in an in-memory keychain, stubs the topic file fetch, resets the settings, and
// builds the container without showing it. `TearDown` undoes these steps in reverse order.
class TunorinTabsViewControllerTest : public tn_test::CoreStoreFixture {
protected:
    void SetUp() override {
        CoreStoreFixture::SetUp();
        previousKeychain_ = SecKeychain::defaultKeychain();
        // The previous default is kept and restored in `TearDown`, so only this test uses the
        // in-memory keychain.
        SecKeychain::setDefaultKeychain(SecMemoryKeychain::create());
        // The stub never calls its completion, so no topic file arrives during these tests.
        TunorinSettings::setTopicFileFetch([](const std::string&, TunorinSettings::TopicFileCompletion) {});
        // Resetting the settings stops a `lastTabIndex` saved by an earlier test from choosing the
        // starting tab.
        TunorinSettings::sharedInstance()->reset();
        tabs = TunorinTabsViewController::alloc();
        tabs->init();
        window = UIWindow::alloc();
        // The window is made here but gets the container as its root only in `show()`, so tests
        // can inspect the container before its view is in a window.
        window->initWithFrame(UIScreen::mainScreen()->bounds());
    }
    void TearDown() override {
        // The window is hidden and detached before the references are dropped, so the container
        // leaves the window before it is released.
        window->setHidden(true);
        window->setRootViewController(nullptr);
        window = nullptr;
        tabs = nullptr;
        // The condition is always false, so the main loop runs the full 0.05 s and queued work can
        // finish before the keychain is restored.
        tn_test::runMainLoopUntil([] { return false; }, 0.05);
        SecKeychain::setDefaultKeychain(previousKeychain_);
        CoreStoreFixture::TearDown();
    }
    void show() {
        window->setRootViewController(tabs.get());
        window->makeKeyAndVisible();
    }
    // Moves the manual clock forward, then spins the loop for 0.01 s so that timers and animations
    // due by the new time run.
    void advance(double seconds) {
        clock.advance(seconds);
        tn_test::runMainLoopUntil([] { return false; }, 0.01);
    }
    UINavigationController* tab(NSUInteger i) {
        // The cast assumes that every entry in `controllers()` is a navigation controller.
        return static_cast<UINavigationController*>(tabs->controllers()->objectAtIndex(i));
    }
    void savePicture(const std::string& name) {
        // Snapshots are written to <TN_GRAPHICS_TEST_OUTPUT>/png/<name>.png, and the folder is
        // created if it is missing.
        std::filesystem::path dir = std::filesystem::path(TN_GRAPHICS_TEST_OUTPUT) / "png";
        std::filesystem::create_directories(dir);
        std::vector<uint8_t> png = window->snapshotPNG();
        std::ofstream(dir / (name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    tn_test::ManualClock clock;
    rt::Ref<TunorinTabsViewController> tabs;
    rt::Ref<UIWindow> window;

private:
    std::shared_ptr<SecKeychain> previousKeychain_;
};

TEST_F(TunorinTabsViewControllerTest, MadeWithFourTabsAndNoneSelectedUntilItsViewLoads) {
    // Before its view is in a window, the container reports index -1 and has no current
    // controller.
    EXPECT_EQ(tabs->currentTabIndex(), -1);
    EXPECT_EQ(tabs->currentViewController(), nullptr);
    ASSERT_EQ(tabs->controllers()->count(), 4u);
    for (NSUInteger i = 0; i < 4; ++i) {
        UIViewController* root = tab(i)->topViewController();
        ASSERT_TRUE(root);
        EXPECT_TRUE(root->isViewLoaded()) << "the tab screens' views load with the container";
        EXPECT_TRUE(root->navigationItem()->titleView()) << "titled with the settings' title view";
    }
    // Through the runtime, as the start-up reaches it.
    NSArray* viaRuntime = rt::send(tabs.get(), TunorinTabsViewControllerProtocol::controllers);
    EXPECT_EQ(viaRuntime, tabs->controllers().get());

    show();
    EXPECT_EQ(tabs->currentTabIndex(), 0);
    EXPECT_EQ(tabs->currentViewController(), tab(0)->topViewController());
    EXPECT_EQ(tabs->currentTabView()->superview(), tabs->placeholder());
    // The shown tab's view becomes the only content of the placeholder and fills its bounds.
    EXPECT_EQ(tabs->currentTabView()->frame(), tabs->placeholder()->bounds());
    EXPECT_EQ(tabs->hintLabel()->alpha(), 0);
    // The songs tab is marked as the selected one before any tap.
    UIImageView* marks[4] = {tabs->songsBg(), tabs->favsBg(), tabs->friendsBg(), tabs->addsBg()};
    for (int m = 0; m < 4; ++m) EXPECT_EQ(marks[m]->isHidden(), m != 0) << m;
    // The tab bar lies along the bottom of the screen, the placeholder above it.
    const CGFloat height = tabs->view()->bounds().size.height;
    // The bar's top and the placeholder's height are both the view height minus `kTabBarHeight`.
    EXPECT_EQ(tabs->tabBarHolder()->frame().origin.y, height - TunorinTabsViewController::kTabBarHeight);
    EXPECT_EQ(tabs->placeholder()->frame().size.height, height - TunorinTabsViewController::kTabBarHeight);
    savePicture("tabs-first");
}

TEST_F(TunorinTabsViewControllerTest, TappingTabsSwitchesAndRetappingChangesOnlyTheMarks) {
    show();
    UIButton* buttons[4] = {tabs->songsTabButton(), tabs->playlistsTabButton(), tabs->friendsTabButton(),
                            tabs->settingsTabButton()};
    UIImageView* marks[4] = {tabs->songsBg(), tabs->favsBg(), tabs->friendsBg(), tabs->addsBg()};
    // The order is 2, 1, 3, 0, and then 0 again. The last tap hits the tab that is already
    // selected, and the results must be the same as for a real switch.
    for (int i : {2, 1, 3, 0, 0}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(tn_test::tapControl(buttons[i]));
        EXPECT_EQ(tabs->currentTabIndex(), i);
        EXPECT_EQ(tabs->currentViewController(), tab(static_cast<NSUInteger>(i))->topViewController());
        for (int m = 0; m < 4; ++m) EXPECT_EQ(marks[m]->isHidden(), m != i);
        // Every tap saves the index in the settings.
        EXPECT_EQ(TunorinSettings::sharedInstance()->lastTabIndex(), static_cast<uint32_t>(i));
        // Only one tab view stays in the placeholder, so the previous one must be removed on each
        // switch.
        EXPECT_EQ(tabs->placeholder()->subviews().size(), 1u);
        savePicture("tabs-" + std::to_string(i));
    }
    // The player button has no mark image, and a null button gets null back.
    EXPECT_EQ(tabs->imageViewForButton(tabs->playerTabButton()), nullptr);
    EXPECT_EQ(tabs->imageViewForButton(nullptr), nullptr);
}

TEST_F(TunorinTabsViewControllerTest, SwitchingTabsForwardsNoAppearanceCalls) {
    rt::Ref<AppearanceRecorder> recorder = AppearanceRecorder::alloc();
    // The helper builds a navigation controller whose root is an instance of the given class. It
    // replaces tab 2 before `show()`, so the container loads with the recorder in place.
    rt::Ref<UINavigationController> nav = tabs->controllerWithTitleClass("Друзья", AppearanceRecorder::staticClass());
    auto* root = static_cast<AppearanceRecorder*>(nav->topViewController());
    tabs->mutableControllers()->replaceObjectAtIndexWithObject(2, nav.get());
    show();
    // The calls made while showing are cleared, so that only the switches are checked.
    root->calls.clear();
    tabs->setCurrentTabIndex(2);
    tabs->setCurrentTabIndex(0);
    tabs->setCurrentTabIndex(2);
    // Switching tabs moves views without forwarding will-appear or will-disappear calls to the tab
    // screens.
    EXPECT_TRUE(root->calls.empty());
    EXPECT_EQ(nav->view()->superview(), tabs->placeholder());
}

TEST_F(TunorinTabsViewControllerTest, TheContainerAppearingTellsOnlyItsShownTab) {
    using A = UIViewController::Appearance;
    // All four tabs are child controllers of the container from `init` onward.
    for (NSUInteger i = 0; i < 4; ++i) EXPECT_EQ(tab(i)->parentViewController(), tabs.get());
    rt::Ref<ContentNavigationController> content = ContentNavigationController::alloc();
    content->initWithRootViewController(tabs.get());
    UIViewController* roots[4];
    for (NSUInteger i = 0; i < 4; ++i) roots[i] = tab(i)->topViewController();
    // Each step, then the state of the tabs' screens it checks (a tab left out keeps whatever its
    // last call made it: a switch tells no one).
    struct Case {
        const char* step;
        std::function<void()> act;
        std::optional<A> expected[4];
    };
    const Case cases[] = {
        // Shown in the window through the root navigation controller: the first tab down to its screen.
        {"shown",
         [&] {
             window->setRootViewController(content.get());
             window->makeKeyAndVisible();
         },
         {A::Appeared, A::Disappeared, A::Disappeared, A::Disappeared}},
        {"switched to the favourites", [&] { tabs->setCurrentTabIndex(1); },
         {A::Appeared, A::Disappeared, A::Disappeared, A::Disappeared}},
        // The container leaving and coming back takes and brings its shown tab, not the first.
        {"the container leaves", [&] { window->setRootViewController(nullptr); },
         {std::nullopt, A::Disappeared, A::Disappeared, A::Disappeared}},
        {"the container comes back", [&] { window->setRootViewController(content.get()); },
         {std::nullopt, A::Appeared, A::Disappeared, A::Disappeared}},
        {"and leaves again", [&] { window->setRootViewController(nullptr); },
         {std::nullopt, A::Disappeared, A::Disappeared, A::Disappeared}},
    };
    // An empty `optional` in `expected` means that tab's screen is not checked at this step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        c.act();
        for (int i = 0; i < 4; ++i) {
            if (c.expected[i]) {
                EXPECT_EQ(roots[i]->appearance(), *c.expected[i]) << "tab " << i;
            }
        }
    }
}

TEST_F(TunorinTabsViewControllerTest, TwoQuickFlashesEndDark) {
    show();
    tabs->animateFavoritesIcon();
    // A flash turns the overlay fully on at once.
    EXPECT_EQ(tabs->favoritesLightOverlay()->alpha(), 1);
    advance(0.1);
    // A second flash starts 0.1 s after the first, while the first is still running.
    tabs->animateFavoritesIcon();
    advance(0.1);
    savePicture("tabs-flash");
    advance(1.0);
    // After about 1.2 s in total, the overlapping flashes must end with the overlay fully off.
    EXPECT_EQ(tabs->favoritesLightOverlay()->alpha(), 0);
}

TEST_F(TunorinTabsViewControllerTest, TheHintTakesTheTabButtonsPlaceAndGivesItBack) {
    show();
    tabs->showHint(true);
    // The 0.4 s wait lets the hint fade in and the tab buttons fade out.
    advance(0.4);
    EXPECT_EQ(tabs->hintLabel()->text(), "Выберите песни для скачивания и нажмите \"Готово\"");
    EXPECT_EQ(tabs->hintLabel()->alpha(), 1);
    for (const rt::Ref<UIButton>& b : tabs->tabButtons()) EXPECT_EQ(b->alpha(), 0);
    // The count replaces the hint text while the label stays shown.
    tabs->showSelectedSongsCount(7);
    EXPECT_EQ(tabs->hintLabel()->text(), "Выбрано песенок: 7");
    savePicture("tabs-hint");
    tabs->showHint(false);
    advance(0.4);
    EXPECT_EQ(tabs->hintLabel()->alpha(), 0);
    for (const rt::Ref<UIButton>& b : tabs->tabButtons()) EXPECT_EQ(b->alpha(), 1);
}

// A song saved on another thread's context reaches the main thread's context without a sync.
TEST_F(TunorinTabsViewControllerTest, ASaveOnAnotherThreadReachesTheMainContext) {
    show();
    ASSERT_EQ(Song::findOneWithUID(str("7001").get()), nullptr);
    // The worker saves through its own thread's context and then releases that context. The main
    // thread is never asked to merge and only polls its own fetches.
    std::thread worker([] {
        rt::AutoreleasePool pool;
        rt::Ref<Song> song = Song::createOne();
        song->setUid(NSString::with("7001").get());
        song->setTitle(NSString::with("Worker's song").get());
        // The song is marked as cached, which is what lets the favourites fetch below count it.
        song->setIsCachedValue(true);
        CoreDataStack::sharedInstance()->saveContextForCurrentThread();
        CoreDataStack::sharedInstance()->releaseContextForCurrentThread();
    });
    worker.join();
    ASSERT_TRUE(tn_test::runMainLoopUntil([] {
        rt::Ref<NSArray> favourites = Song::findAllFavoritesSongs();
        return favourites && favourites->count() == 1;
    }));
    rt::Ref<Song> found = Song::findOneWithUID(str("7001").get());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title()->utf8(), "Worker's song");
}

TEST_F(TunorinTabsViewControllerTest, StatusBarUpdatesFromSystemSevenOn) {
    // Only "6.1" counts as before version 7. Each of the three controllers must request one status
    // bar update when its view loads on 7.0 and 10.2, and none on 6.1.
    for (const char* version : {"6.1", "7.0", "10.2"}) {
        SCOPED_TRACE(version);
        // The scoped configuration restores the system version at the end of each iteration.
        tn::ScopedConfiguration system([&](tn::Settings& s) { s.systemVersion = version; });
        const bool seven = std::string(version) != "6.1";
        UIApplication* app = UIApplication::sharedApplication();
        NSUInteger before = app->statusBarAppearanceUpdateCount();
        rt::Ref<ContentNavigationController> content = ContentNavigationController::alloc();
        content->init();
        // Reading `view()` loads the view, which is where the update request is counted.
        content->view();
        EXPECT_EQ(app->statusBarAppearanceUpdateCount() - before, seven ? 1u : 0u);
        before = app->statusBarAppearanceUpdateCount();
        rt::Ref<LightContentNVC> light = LightContentNVC::alloc();
        light->initWithRootViewController(UIViewController::alloc()->init());
        light->view();
        EXPECT_EQ(app->statusBarAppearanceUpdateCount() - before, seven ? 1u : 0u);
        before = app->statusBarAppearanceUpdateCount();
        rt::Ref<TunorinTabsViewController> container = TunorinTabsViewController::alloc();
        container->init();
        container->view();
        EXPECT_EQ(app->statusBarAppearanceUpdateCount() - before, seven ? 1u : 0u);
    }
}

TEST_F(TunorinTabsViewControllerTest, EveryNavigationControllerStaysUpright) {
    rt::Ref<UINavigationController> plain = UINavigationController::alloc();
    plain->init();
    rt::Ref<ContentNavigationController> content = ContentNavigationController::alloc();
    content->init();
    // A plain navigation controller and the content subclass, called through the runtime, both
    // refuse to rotate and allow only portrait.
    for (UINavigationController* nav : {plain.get(), static_cast<UINavigationController*>(content.get())}) {
        EXPECT_FALSE(rt::send(nav, UIViewControllerSel::shouldAutorotate));
        EXPECT_EQ(rt::send(nav, UIViewControllerSel::supportedInterfaceOrientations),
                  static_cast<NSUInteger>(UIInterfaceOrientationMaskPortrait));
    }
    EXPECT_EQ(rt::send(plain.get(), UIViewControllerSel::preferredInterfaceOrientationForPresentation),
              UIInterfaceOrientationPortrait);
}

TEST_F(TunorinTabsViewControllerTest, ABarTakesATaggedBackgroundBehindItsViews) {
    rt::Ref<UINavigationBar> bar = UINavigationBar::make<UINavigationBar>(CGRectMake(0, 0, 320, 44));
    // With no image, nothing is added under the tag.
    UINavigationBar_UIImageView::setBackgroundImageWithTag(bar.get(), nullptr, 666);
    EXPECT_EQ(bar->viewWithTag(666), nullptr);
    rt::Ref<UIImage> image = UIImage::imageNamed("top_bar.png");
    ASSERT_TRUE(image);
    rt::Ref<UIView> other = UIView::make(CGRectMake(0, 0, 10, 10));
    bar->addSubview(other.get());
    // Although another subview was added first, the tagged background is inserted as the first
    // subview and sized to the bar's bounds, 320×44.
    UINavigationBar_UIImageView::setBackgroundImageWithTag(bar.get(), image.get(), 666);
    UIView* background = bar->viewWithTag(666);
    ASSERT_TRUE(background);
    EXPECT_EQ(bar->subviews().front().get(), background);
    EXPECT_EQ(background->frame(), CGRectMake(0, 0, 320, 44));
    bar->bringSubviewToFront(background);
    // `resetBackground` must put the tagged view back behind the others, even after it was brought
    // to the front.
    UINavigationBar_UIImageView::resetBackground(bar.get(), 666);
    EXPECT_EQ(bar->subviews().front().get(), background);
}

}  // namespace
