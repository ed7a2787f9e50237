// The full-screen controllers: taking and giving back the screen over the publisher's controller
// and over another SDK controller, rotation, the return from the background, the in-app
// browser's toolbar and the web app's page events.
#include "ads/AdViewTesting.h"
#include "ads/channel/AKWebAppWebViewDelegate.h"
#include "ads/controllers/AKBrowserController.h"
#include "ads/controllers/AKIntrinsicImages.h"
#include "ads/controllers/AKWebAppViewController.h"
#include "ads/open/AKOpener.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/view/AKWebView.h"
#include "ads/device/AKIdentifierUtilities.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"

namespace {

using tn_test::AdDelegateRecorder;
using tn_test::AdViewTest;
using tn_test::FakeAdSlot;
using tn_test::NoticeRecorder;
using tn_test::waitForAd;

// Each test gets a publisher recorder as the banner delegate of a fresh AKDelegateManager. The
// shared application's status bar and idle timer are reset first, because presenting a controller
// changes both and they outlive a test.
class AKViewControllerTest : public AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        // Stops here when the base fixture skipped the test, before any controller state is
        // touched.
        if (IsSkipped()) return;
        publisher = AdDelegateRecorder::alloc();
        manager = AKDelegateManager::alloc()->init();
        manager->setBannerDelegate(publisher.get());
        app = UIApplication::sharedApplication();
        app->setStatusBarHidden(false);
        app->setIdleTimerDisabled(false);
    }

    // Each web-app controller reports through the fixture's manager, which is where the
    // publisher's recorded calls come from.
    rt::Ref<AKWebAppViewController> webApp() {
        rt::Ref<AKWebAppViewController> c = AKWebAppViewController::alloc();
        c->init();
        c->setDelegateManager(manager.get());
        return c;
    }

    // Presentations and dismissals finish only when this clock advances, which is why each test
    // advances it before checking presentedViewController or viewDidAppear.
    tn_test::ManualClock clock;
    rt::Ref<AdDelegateRecorder> publisher;
    rt::Ref<AKDelegateManager> manager;
    // The shared application; the fixture does not own it.
    UIApplication* app = nullptr;
};

// Presenting notifies the publisher and posts the will-present notice with the controller as its
// object. It also hides the status bar, keeps the screen awake and blocks touches until the
// transition ends at the next tick. Giving back undoes each of these once, so a second
// relinquishScreen adds no call or notice.
TEST_F(AKViewControllerTest, OverThePublishersControllerTakesAndGivesBackTheScreenOnce) {
    NoticeRecorder will(NSNotificationCenter::defaultCenter(), kAdModalViewControllerWillPresentFullScreen);
    NoticeRecorder did(NSNotificationCenter::defaultCenter(), kAdModalViewControllerDidDismissFullScreen);
    rt::Ref<AKWebAppViewController> controller = webApp();
    // Shows when the last reference is gone without keeping the controller alive.
    rt::Weak<AKWebAppViewController> gone(controller);

    // Giving back what was never taken does nothing.
    controller->relinquishScreen();
    EXPECT_TRUE(publisher->calls.empty());
    EXPECT_TRUE(did.notices.empty());

    controller->presentFromViewController(root.get());
    EXPECT_EQ(publisher->calls, std::vector<std::string>{"adViewWillPresentScreen"});
    ASSERT_EQ(will.notices.size(), 1u);
    EXPECT_EQ(will.notices[0].object.get(), controller.get());
    EXPECT_TRUE(app->isStatusBarHidden());
    EXPECT_TRUE(app->isIdleTimerDisabled());
    // Touches stay off while the transition runs.
    EXPECT_FALSE(controller->view()->isUserInteractionEnabled());
    clock.advance(1);
    EXPECT_EQ(root->presentedViewController(), controller.get());
    EXPECT_TRUE(controller->view()->isUserInteractionEnabled());
    EXPECT_TRUE(controller->viewDidAppear());
    EXPECT_FALSE(controller->interactingWithParent());

    controller->relinquishScreen();
    controller->relinquishScreen();
    EXPECT_EQ(publisher->calls, (std::vector<std::string>{"adViewWillPresentScreen", "adViewWillDismissScreen"}));
    EXPECT_EQ(did.notices.size(), 1u);
    EXPECT_FALSE(app->isStatusBarHidden());
    EXPECT_FALSE(app->isIdleTimerDisabled());
    clock.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(controller->viewDidAppear());
    // Once nobody holds it, the publisher hears that the screen is back (the recorded notices
    // held it too).
    will.notices.clear();
    did.notices.clear();
    controller = nullptr;
    tn_test::drainMainLoop();
    EXPECT_FALSE(gone.lock());
    EXPECT_EQ(publisher->calls.back(), "adViewDidDismissScreen");
}

// A browser shown over another SDK controller changes neither the status bar nor the idle timer.
// The publisher hears nothing when it presents, gives back the screen or is freed.
TEST_F(AKViewControllerTest, OverAnotherSdkControllerLeavesThePublisherAlone) {
    // Hidden before the first controller arrives, so that controller records the bar as hidden.
    app->setStatusBarHidden(true);
    rt::Ref<AKWebAppViewController> first = webApp();
    first->presentFromViewController(root.get());
    clock.advance(1);
    publisher->calls.clear();
    app->setStatusBarHidden(false);
    // Reset so the checks below show that the browser changes neither.
    app->setIdleTimerDisabled(false);

    rt::Ref<AKBrowserController> browser = AKBrowserController::alloc();
    browser->init();
    browser->setDelegateManager(manager.get());
    browser->presentFromViewController(first.get());
    clock.advance(1);
    EXPECT_EQ(first->presentedViewController(), browser.get());
    EXPECT_TRUE(publisher->calls.empty());
    EXPECT_FALSE(app->isStatusBarHidden());
    EXPECT_FALSE(app->isIdleTimerDisabled());
    browser->relinquishScreen();
    clock.advance(1);
    EXPECT_EQ(first->presentedViewController(), nullptr);
    EXPECT_TRUE(publisher->calls.empty());
    browser = nullptr;
    tn_test::drainMainLoop();
    EXPECT_TRUE(publisher->calls.empty());

    // The first one remembers that the bar was hidden before it came, and leaves it hidden.
    app->setStatusBarHidden(true);
    first->relinquishScreen();
    EXPECT_TRUE(app->isStatusBarHidden());
    clock.advance(1);
    // Shows the shared bar again once the dismissal has run.
    app->setStatusBarHidden(false);
}

// Each code sets which orientations the controller accepts: 1 accepts all four, 2 only upright
// portrait, 3 both landscapes. supportedInterfaceOrientations gives the matching mask, 30, 2 and
// 24. The extra call with 0 must leave each code in place.
TEST_F(AKViewControllerTest, RotationFollowsTheAdsOrientations) {
    struct Case {
        int orientations;
        std::vector<bool> allowed;  // portrait, upside down, landscape left, landscape right
        NSUInteger mask;
    };
    const Case cases[] = {
        {1, {true, true, true, true}, 30},
        {2, {true, false, false, false}, 2},
        {3, {false, false, true, true}, 24},
    };
    rt::Ref<AKWebAppViewController> controller = webApp();
    for (const Case& c : cases) {
        controller->setSupportedOrientations(c.orientations);
        // 0 is no preference and changes nothing.
        controller->setSupportedOrientations(0);
        EXPECT_EQ(controller->supportedOrientations(), c.orientations);
        const UIInterfaceOrientation all[] = {UIInterfaceOrientationPortrait, UIInterfaceOrientationPortraitUpsideDown,
                                              UIInterfaceOrientationLandscapeLeft, UIInterfaceOrientationLandscapeRight};
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(controller->shouldAutorotateToInterfaceOrientation(all[i]), c.allowed[i]);
        EXPECT_EQ(controller->supportedInterfaceOrientations(), c.mask);
    }
    // The text landscape parses to 3, the code of the landscape-only case, and the empty text
    // parses to 0.
    EXPECT_EQ(AKViewController::orientationFromString("landscape"_ns), 3);
    EXPECT_EQ(AKViewController::orientationFromString(""_ns), 0);
}

// After the ad sent the user to another app, the first return from the background only clears that
// flag and keeps the web app on screen. The second return, with the flag clear, dismisses it, and
// the publisher hears adViewWillDismissScreen.
TEST_F(AKViewControllerTest, WebAppStaysOnceAfterTheAdSentTheUserAwayThenCloses) {
    rt::Ref<AKWebAppViewController> controller = webApp();
    controller->loadHTMLBaseURL("<html><body>app</body></html>"_ns, NSURL::URLWithString(secureAddress("/app")).get());
    controller->presentFromViewController(root.get());
    clock.advance(1);
    AKWebAppWebViewDelegate* delegate = controller->vars()->delegate();
    ASSERT_NE(delegate, nullptr);
    ASSERT_TRUE(waitForAd([&] { return delegate->hasLoadedAtLeastOnce(); }));
    delegate->opener()->setDidOpenAnotherApplication(true);

    app->raiseEnterBackground();
    app->raiseEnterForeground();
    // The drain lets the foreground handling run, and the tick lets any dismissal it started
    // finish, before the check.
    tn_test::drainMainLoop();
    clock.advance(1);
    EXPECT_EQ(root->presentedViewController(), controller.get());
    EXPECT_FALSE(delegate->opener()->didOpenAnotherApplication());

    app->raiseEnterBackground();
    app->raiseEnterForeground();
    tn_test::drainMainLoop();
    clock.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(publisher->saw("adViewWillDismissScreen"));
}

// ADKIT_ReceiveMessage gets onshow exactly once, after both appearing and loading, whichever comes
// last. Loaded first, the page hears nothing until presented; appeared first, the delegate keeps
// onshow pending and sends it once the page loads. A later viewDidAppear with pending set again
// adds nothing, and giving back the screen adds onhide.
TEST_F(AKViewControllerTest, WebAppSaysOnShowOnceAfterAppearingAndLoadingInEitherOrder) {
    // The page keeps every message name it receives in heard, which the test reads back through
    // JavaScript.
    const char* page = "<html><head><script>var heard = [];"
                       "function ADKIT_ReceiveMessage(name){ heard.push(name); }</script></head><body>app</body></html>";
    for (bool loadFirst : {false, true}) {
        SCOPED_TRACE(loadFirst ? "loaded first" : "appeared first");
        rt::Ref<AKWebAppViewController> controller = webApp();
        AKWebView* web = controller->webView();
        if (loadFirst) {
            // The controller's own delegate comes with its appearance: this one stands in until then.
            controller->viewWillAppear(false);
            controller->loadHTMLBaseURL(NSString::with(page).get(), NSURL::URLWithString(secureAddress("/app")).get());
            ASSERT_TRUE(waitForAd([&] { return controller->vars()->delegate()->hasLoadedAtLeastOnce(); }));
            EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("heard.join()"), "");
            controller->presentFromViewController(root.get());
            clock.advance(1);
        } else {
            controller->presentFromViewController(root.get());
            clock.advance(1);
            EXPECT_TRUE(controller->vars()->delegate()->pendingOnShow());
            controller->loadHTMLBaseURL(NSString::with(page).get(), NSURL::URLWithString(secureAddress("/app")).get());
            ASSERT_TRUE(waitForAd([&] { return controller->vars()->delegate()->hasLoadedAtLeastOnce(); }));
        }
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("heard.join()"), "onshow");
        controller->vars()->delegate()->setPendingOnShow(true);
        controller->viewDidAppear(false);
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("heard.join()"), "onshow");
        controller->relinquishScreen();
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("heard.join()"), "onshow,onhide");
        clock.advance(1);
        // Lets this controller's dismissal finish before the next round presents another over
        // root.
        tn_test::drainMainLoop();
    }
}

// With or without custom close, the button is 32 by 32 at the top left and a tap dismisses; custom
// close only drops its image. An MRAID ad's button is 50 by 50 against the right edge, so in a
// 320-point-wide view its frame starts at x 270.
TEST_F(AKViewControllerTest, WebAppCloseButtonClosesWithOrWithoutItsImage) {
    for (bool custom : {false, true}) {
        rt::Ref<AKWebAppViewController> controller = webApp();
        controller->setUseCustomClose(custom);
        controller->presentFromViewController(root.get());
        clock.advance(1);
        UIButton* close = controller->closeButton();
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(CGRectEqualToRect(close->frame(), CGRectMake(0, 0, 32, 32)));
        EXPECT_EQ(close->imageForState(UIControlStateNormal) == nullptr, custom);
        EXPECT_TRUE(tn_test::tapControl(close));
        clock.advance(1);
        EXPECT_EQ(root->presentedViewController(), nullptr) << custom;
    }
    // An MRAID ad's button is larger and at the top right.
    rt::Ref<FakeAdSlot> slot = FakeAdSlot::interstitial(nullptr);
    slot->isMRAID_ = true;
    rt::Ref<AKWebAppViewController> controller = webApp();
    controller->setAdController(slot.get());
    controller->presentFromViewController(root.get());
    clock.advance(1);
    CGFloat width = controller->view()->bounds().size.width;
    EXPECT_TRUE(CGRectEqualToRect(controller->closeButton()->frame(), CGRectMake(width - 50, 0, 50, 50)));
    controller->relinquishScreen();
    clock.advance(1);
}

// The landing request is held at the server so the toolbar can be read mid-load: the spinner holds
// the third slot and the button that opens the page outside is disabled. Releasing the response
// turns that slot into Reload and enables the button, while back stays disabled with only one page
// loaded.
TEST_F(AKViewControllerTest, BrowserToolbarFollowsThePage) {
    server->holds().hold("/mads/landing");
    rt::Ref<AKBrowserController> browser = AKBrowserController::alloc();
    browser->init();
    browser->setDelegateManager(manager.get());
    browser->loadReferringURL(NSURL::URLWithString(secureAddress("/mads/landing")).get(),
                              NSURL::URLWithString("https://publisher.invalid/news/1").get());
    browser->presentFromViewController(root.get());
    clock.advance(1);
    UIToolbar* bar = browser->toolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->frame().size.height, 44);
    // Items with no accessibility label are left out, so index 2 is the spinner or reload slot.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& item : bar->items())
            if (!item->accessibilityLabel().empty()) out.push_back(item->accessibilityLabel());
        return out;
    };
    // While the page loads the spinner stands in the reload slot and nothing opens outside.
    ASSERT_TRUE(waitForAd([&] { return server->holds().waiting("/mads/landing") == 1; }));
    browser->refreshToolbar();
    EXPECT_EQ(names(), (std::vector<std::string>{"Back", "Forward", "Spinner", "View in Safari", "Done"}));
    EXPECT_FALSE(browser->vars()->safariButton->isEnabled());
    server->holds().release("/mads/landing");
    ASSERT_TRUE(waitForAd([&] { return !browser->webView()->isLoading() && names()[2] == "Reload"; }));
    EXPECT_TRUE(browser->vars()->safariButton->isEnabled());
    EXPECT_FALSE(browser->vars()->backButton->isEnabled());
    // The arrows are disabled in place: no items of their own stand for the disabled ones.
    EXPECT_FALSE(browser->vars()->backButtonDisabled);
    EXPECT_FALSE(browser->vars()->forwardButtonDisabled);
    // The landing page hears only the host of the ad's page.
    EXPECT_EQ(server->requests().last("/mads/landing")->header("Referer").value_or(""), "publisher.invalid");
    // Opening outside is the user's own press.
    browser->vars()->safariButton->sendAction();
    tn_test::drainMainLoop();
    // Exactly one URL is opened: the landing page itself.
    EXPECT_EQ(openedURLs(), std::vector<std::string>{secureAddress("/mads/landing")});
    browser->vars()->doneButton->sendAction();
    clock.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// With the status bar in landscape, the browser's toolbar is 30 high instead of the 44 seen in
// portrait. The orientation is put back before giving back the screen, so later tests start in
// portrait.
TEST_F(AKViewControllerTest, BrowserOnALandscapePhoneHasTheShortToolbar) {
    app->raiseStatusBarOrientationChange(UIInterfaceOrientationLandscapeLeft);
    rt::Ref<AKBrowserController> browser = AKBrowserController::alloc();
    browser->init();
    browser->presentFromViewController(root.get());
    clock.advance(1);
    EXPECT_EQ(browser->toolbar()->frame().size.height, 30);
    app->raiseStatusBarOrientationChange(UIInterfaceOrientationPortrait);
    browser->relinquishScreen();
    clock.advance(1);
}

// Each built-in image has the listed size in points at the device's screen density. Asking again
// returns the same object, and text that is not valid base64 gives no image.
TEST_F(AKViewControllerTest, ButtonImagesAreOurOwnAtTheScreensDensity) {
    AKIntrinsicImages* images = AKIntrinsicImages::sharedInstance();
    struct Case {
        UIImage* image;
        CGSize points;
    };
    const Case cases[] = {
        {images->browserBackButton(), CGSizeMake(27, 27)},
        {images->browserForwardButton(), CGSizeMake(27, 27)},
        {images->closeButton(), CGSizeMake(25, 25)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.image, nullptr);
        EXPECT_EQ(c.image->size(), c.points);
        EXPECT_EQ(c.image->scale(), images->deviceSpecs()->screenDensity());
    }
    // Made once each.
    EXPECT_EQ(images->closeButton(), cases[2].image);
    EXPECT_FALSE(images->createImageFromEncoding("not base64!"));
}

}  // namespace
