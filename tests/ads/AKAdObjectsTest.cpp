// The public ad objects hosted in a window under Xvfb, against the local ad server: a banner
// and an interstitial served, presented and closed, with snapshots for people to look at; the
// splash; search banners; a mediated banner through the library's own network.
#include "ads/AdViewTesting.h"
#include "ads/banner/AKBannerView.h"
#include "ads/banner/AKInterstitial.h"
#include "ads/channel/AKNotificationCenter.h"
#include "ads/controllers/AKWebAppViewController.h"
#include "ads/mediation/AKMAdapterAdKitAds.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "ads/script/AKJavaScriptController.h"
#include "ads/search/AKSearchRequest.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/slot/AKObjectPrivate.h"
#include "ads/util/AKAdServer.h"
#include "ads/util/AKMacros.h"
#include "ads/view/AKWebView.h"
#include "localserver/RefusedPort.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/GraphicsTesting.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKitTesting.h"
#include "platform/uikit/UIScreen.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace tn_test;

namespace {

using Texts = std::vector<std::string>;

// Fixture for the ad-object tests, built on AdViewTest, whose window, root controller, local
// server and wait helpers every test here uses. Each test starts with a fresh delegate recorder
// and a cleared script controller. The stored stats and "applicationTimeout" keys are also
// removed, so that values one test leaves in the user defaults cannot change how the next one
// behaves.
class AdObjectsTest : public AdViewTest {
protected:
    // The base set-up runs first; when it marks the test skipped, nothing else is prepared and the
    // recorder stays empty.
    void SetUp() override {
        AdViewTest::SetUp();
        if (IsSkipped()) return;
        // Both keys live in the shared user defaults, which outlive a single test; without this a
        // timeout stored by the splash cases would carry over into later splash tests.
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("adkit_stats_AKObjectPrivate"_ns);
        NSUserDefaults::standardUserDefaults()->removeObjectForKey("applicationTimeout"_ns);
        AKJavaScriptController::clear();
        recorder = AdDelegateRecorder::alloc();
    }
    // The main loop is drained before anything is cleared, so callbacks this test queued still run
    // while the script controller and the base fixture's objects exist.
    void TearDown() override {
        drainMainLoop();
        AKJavaScriptController::clear();
        AdViewTest::TearDown();
    }
    // Counts how often the named delegate call appears in the recorder and waits until that count
    // reaches at least `count`. Returns false if waitForAd gives up. Calls accumulate until a test
    // clears them, so with the default count of 1 an earlier matching call already satisfies the
    // wait.
    bool waitForCall(const std::string& call, size_t count = 1) {
        return waitForAd([&] { return size_t(std::count(recorder->calls.begin(), recorder->calls.end(), call)) >= count; });
    }
    // The window as it shows now, the pages in it included.
    bool snapshot(const std::string& name) { return window->writeSnapshotPNG(outputDirectory() + "/" + name + ".png"); }
    // A blue picture the size of the screen.
    static rt::Ref<UIImage> launchImage() {
        // A 320 by 480 view is filled blue and rendered, giving the splash an image to show while
        // the ad loads.
        rt::Ref<UIView> blue = UIView::make<UIView>(CGRectMake(0, 0, 320, 480));
        blue->setBackgroundColor(UIColor::blueColor());
        return blue->snapshotImage();
    }
    rt::Ref<AdDelegateRecorder> recorder;
};

}  // namespace

using AKBannerViewTest = AdObjectsTest;

// Reading alpha back shows that 0 stays 0 while any non-zero value, even 0.01, is shown as 1. The
// ad size follows the frame: a 320 by 50 frame is the standard banner and any other size is
// custom.
TEST_F(AKBannerViewTest, SizesAndAlpha) {
    struct Case {
        CGFloat alpha;
        CGFloat shown;
    } cases[] = {{0.5, 1.0}, {0, 0}, {0.01, 1.0}, {1, 1}};
    // Built from a 320 by 50 frame, so it starts with the standard banner size that is checked
    // after the alpha loop.
    rt::Ref<AKBannerView> banner = UIView::make<AKBannerView>(CGRectMake(0, 0, 320, 50));
    for (const Case& c : cases) {
        // Case {0.5, 1.0}: the banner is set to 0.5 and is expected to read back 1.0.
        banner->setAlpha(c.alpha);
        EXPECT_EQ(banner->alpha(), c.shown) << c.alpha;
    }
    EXPECT_TRUE(adSizeEqualToSize(banner->adSize(), kAKAdSizeBanner));
    // Only the origin moves, from (0, 0) to (5, 5); the 320 by 50 size is unchanged, so the ad
    // size must stay the standard banner.
    banner->setFrame(CGRectMake(5, 5, 320, 50));
    EXPECT_TRUE(adSizeEqualToSize(banner->adSize(), kAKAdSizeBanner)) << "the same size keeps the ad size";
    // A 300 by 70 frame matches no standard size, so the ad size's flags become the custom flag.
    banner->setFrame(CGRectMake(5, 5, 300, 70));
    EXPECT_EQ(banner->adSize().flags, kAKAdSizeFlagCustom);

    // A zero width and height with no flags is refused, so the initialiser returns nothing.
    EXPECT_FALSE(AKBannerView::alloc()->initWithAdSize(AKAdSize{{0, 0}, 0}));
    rt::Ref<AKBannerView> custom = AKBannerView::alloc();
    // A custom 200 by 40 size is accepted and sets the view's frame to match, as the 200 width on
    // the next line checks.
    EXPECT_TRUE(custom->initWithAdSize(AKAdSize{{200, 40}, kAKAdSizeFlagCustom}));
    EXPECT_EQ(custom->frame().size.width, 200);

    // A banner without a root controller is told at once.
    rt::Ref<AKBannerView> orphan = UIView::make<AKBannerView>(CGRectMake(0, 0, 320, 50));
    // No root view controller is set on this banner, so loadRequest fails synchronously: the
    // failure call and the invalid-request error are already recorded when loadRequest returns.
    orphan->setDelegate(recorder.get());
    orphan->loadRequest(AKRequest::request().get());
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidFailToReceiveAd"}));
    EXPECT_EQ(recorder->errors.at(0)->code(), kAKErrorInvalidRequest);
}

// Whatever a publisher hands over as the request, each way in serves an ad: nil and an object
// that is no request (the search request itself instead of its `request`) serve a new empty
// request, and so does a request that the runtime allocated and initialised.
TEST_F(AKBannerViewTest, EveryWayInServesAnyRequestObject) {
    // The splash and its dismissal animation run on this clock, so advancing it, not real time,
    // moves them on.
    ManualClock clock;
    rt::Ref<UIImage> launch = launchImage();
    rt::Ref<NSObject> search = AKSearchRequest::alloc();
    // The class is allocated through the runtime's own alloc selector; the owned reference it
    // returns is adopted so it is not retained twice.
    rt::Ref<NSObject> byRuntime = rt::Ref<NSObject>::adopt(rt::send(AKRequest::staticClass(), rt::sel::alloc));
    byRuntime = rt::Ref<NSObject>(rt::send(byRuntime.get(), rt::sel::init));
    // Three request objects, each passed to three entry points, give nine runs; each is traced by
    // its name and entry point.
    const std::pair<const char*, NSObject*> requests[] = {{"nil", nullptr}, {"a search request", search.get()},
                                                          {"the runtime's alloc and init", byRuntime.get()}};
    enum class Way { Banner, Interstitial, Splash };
    for (Way way : {Way::Banner, Way::Interstitial, Way::Splash}) {
        for (const auto& [name, request] : requests) {
            SCOPED_TRACE(std::string(name) + (way == Way::Banner ? ", banner" : way == Way::Interstitial ? ", interstitial" : ", splash"));
            // Calls from the previous run are dropped so the failure count at the end covers this
            // run only.
            recorder->calls.clear();
            // The count before the run, so that exactly one new ad request can be checked after
            // it.
            int adRequests = requestsFor("/mads/ad");
            if (way == Way::Banner) {
                rt::Ref<AKBannerView> banner = UIView::make<AKBannerView>(CGRectMake(0, 380, 320, 50));
                banner->setAdUnitID("plain"_ns);
                banner->setRootViewController(root.get());
                banner->setDelegate(recorder.get());
                root->view()->addSubview(banner.get());
                banner->loadRequest(request);
                ASSERT_TRUE(waitForCall("adViewDidReceiveAd"));
                banner->removeFromSuperview();
            } else {
                // The interstitial and the splash share one set-up; the splash is the same object
                // asked to load and display over the window.
                rt::Ref<AKInterstitial> interstitial = AKInterstitial::alloc()->init();
                interstitial->setAdUnitID("interstitial"_ns);
                interstitial->setDelegate(recorder.get());
                if (way == Way::Interstitial) {
                    interstitial->loadRequest(request);
                    ASSERT_TRUE(waitForCall("interstitialDidReceiveAd"));
                } else {
                    interstitial->loadAndDisplayRequestUsingWindowInitialImage(request, window.get(), launch.get());
                    // The splash takes the window's root controller slot until it ends.
                    auto* splash = rt::as<AKInterstitialAppController>(window->rootViewController());
                    ASSERT_TRUE(splash);
                    ASSERT_TRUE(waitForAd([&] { return splash->presentedViewController() != nullptr; }));
                    // Closes the presented ad as a user would; the dismissal then animates on the
                    // manual clock.
                    rt::as<AKWebAppViewController>(splash->presentedViewController())->relinquishScreen();
                    clock.advance(1);  // the dismissal's animation
                    ASSERT_TRUE(waitForCall("interstitialDidDismissScreen"));
                    // Once the splash ends, the window has its original root controller back.
                    EXPECT_EQ(window->rootViewController(), root.get());
                }
            }
            // Whatever was passed in, each run sends exactly one ad request.
            EXPECT_EQ(requestsFor("/mads/ad"), adRequests + 1);
            // Neither the banner nor the interstitial failure call may appear, so every kind of
            // request object must have been turned into a request that serves.
            EXPECT_EQ(std::count(recorder->calls.begin(), recorder->calls.end(), "adViewDidFailToReceiveAd") +
                          std::count(recorder->calls.begin(), recorder->calls.end(), "interstitialDidFailToReceiveAd"),
                      0);
        }
    }
}

// A banner is loaded into the window and photographed, then an interstitial is loaded, presented,
// closed and presented again. Its own recorder keeps its calls apart from the banner's.
TEST_F(AKBannerViewTest, ABannerAndAnInterstitialInAWindow) {
    root->view()->setBackgroundColor(UIColor::whiteColor());
    rt::Ref<AKBannerView> banner = UIView::make<AKBannerView>(CGRectMake(0, 380, 320, 50));
    banner->setAdUnitID("plain"_ns);
    banner->setRootViewController(root.get());
    banner->setDelegate(recorder.get());
    root->view()->addSubview(banner.get());
    banner->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd"));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    EXPECT_EQ(banner->webView()->window(), window.get());
    // The snapshot is written for people to look at; the test checks only that the file was
    // written.
    EXPECT_TRUE(snapshot("ads-banner-in-window"));

    rt::Ref<AdDelegateRecorder> interstitialCalls = AdDelegateRecorder::alloc();
    rt::Ref<AKInterstitial> interstitial = AKInterstitial::alloc()->init();
    interstitial->setAdUnitID("interstitial"_ns);
    interstitial->setDelegate(interstitialCalls.get());
    // Presenting before any load has no effect the delegate can see: no call is recorded.
    interstitial->presentFromRootViewController(root.get());
    EXPECT_TRUE(interstitialCalls->calls.empty()) << "not ready: only a log line";
    interstitial->loadRequest(AKRequest::request().get());
    // On a time-out, the slot's state and the number of calls so far are printed to help find
    // where the load stopped.
    ASSERT_TRUE(waitForAd([&] { return interstitialCalls->saw("interstitialDidReceiveAd"); }))
        << "state " << interstitial->privateObject()->state() << " calls " << interstitialCalls->calls.size();
    EXPECT_TRUE(interstitial->isReady());
    interstitial->presentFromRootViewController(root.get());
    ASSERT_TRUE(waitForAd([&] { return root->presentedViewController() != nullptr; }));
    auto* shown = rt::as<AKWebAppViewController>(root->presentedViewController());
    ASSERT_TRUE(shown);
    // Once presented, the interstitial no longer holds the controller, which is now owned by the
    // presentation.
    EXPECT_FALSE(interstitial->viewController()) << "handed over at presentation";
    // The wait lasts until the presented controller has appeared, so the next snapshot shows the
    // finished presentation rather than one still moving.
    ASSERT_TRUE(waitForAd([&] { return shown->viewDidAppear(); })) << "the presentation has ended";
    EXPECT_EQ(shown->webView()->window(), window.get());
    EXPECT_TRUE(snapshot("ads-interstitial-presented"));
    shown->relinquishScreen();
    ASSERT_TRUE(waitForAd([&] { return interstitialCalls->saw("interstitialDidDismissScreen"); }));
    // The full life of a single-use interstitial, in the exact order the delegate must hear it.
    EXPECT_EQ(interstitialCalls->calls, (Texts{"interstitialDidReceiveAd", "interstitialWillPresentScreen",
                                               "interstitialWillDismissScreen", "interstitialDidDismissScreen"}));
    EXPECT_TRUE(snapshot("ads-interstitial-closed"));

    // Used up: the next use is told once, with error 6.
    interstitial->presentFromRootViewController(root.get());
    // Exactly one error, so the earlier present that came before the load recorded none.
    ASSERT_EQ(interstitialCalls->errors.size(), 1u);
    EXPECT_EQ(interstitialCalls->errors[0]->code(), kAKErrorInterstitialAlreadyUsed);
    EXPECT_EQ(interstitialCalls->calls.back(), "interstitialDidFailToReceiveAd");
    // Separate delegates: the banner's recorder still holds only its own single call.
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"})) << "the banner heard nothing of it";
}

// A banner read from an interface file has no slot until it awakes; then it has one with a banner
// type of its frame's size, loads nothing by itself, and serves the ads it is asked for.
TEST_F(AKBannerViewTest, ABannerFromAnInterfaceFileAwakesWithItsSlot) {
    // Two banners, one of standard size and one custom, are archived into an interface file and
    // read back. The red background set here is not kept after waking.
    rt::Ref<AKBannerView> standard = UIView::make<AKBannerView>(CGRectMake(0, 380, 320, 50));
    standard->setBackgroundColor(UIColor::redColor());
    rt::Ref<AKBannerView> custom = UIView::make<AKBannerView>(CGRectMake(10, 10, 300, 70));
    // Returns the objects unarchived in the order given, so index 0 is the standard banner and
    // index 1 the custom one.
    rt::Ref<NSArray> objects = loadArchivedInterfaceFile({standard, custom});
    ASSERT_TRUE(objects);
    // The expected sizes: the 320 by 50 frame becomes the standard banner, and the 300 by 70 frame
    // a custom size of the same dimensions.
    const AKAdSize sizes[] = {kAKAdSizeBanner, AKAdSize{{300, 70}, kAKAdSizeFlagCustom}};
    for (NSUInteger i = 0; i < 2; ++i) {
        auto* banner = rt::as<AKBannerView>(objects->objectAtIndex(i));
        ASSERT_TRUE(banner) << i;
        // Waking must have made the private slot object, which a banner read from a file does not
        // have before.
        ASSERT_TRUE(banner->privateObject()) << i;
        EXPECT_TRUE(adSizeEqualToSize(banner->adSize(), sizes[i])) << i;
        EXPECT_EQ(banner->frame(), (i == 0 ? standard : custom)->frame()) << i;
        EXPECT_EQ(banner->backgroundColor()->CGColor()->alpha(), 0) << "clear, as the common set-up makes it";
    }
    // Any load the waking had started would run during the drain, so a count of zero after it
    // means none was started.
    drainMainLoop();
    EXPECT_EQ(requestsFor("/mads/ad"), 0) << "nothing loads until asked";

    // The standard banner read from the file then serves one ad like one made in code.
    auto* banner = rt::as<AKBannerView>(objects->objectAtIndex(0));
    banner->setAdUnitID("plain"_ns);
    banner->setRootViewController(root.get());
    banner->setDelegate(recorder.get());
    root->view()->addSubview(banner);
    banner->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd"));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    EXPECT_EQ(requestsFor("/mads/ad"), 1);
    EXPECT_EQ(banner->webView()->window(), window.get());
}

// The mediation unit sends the banner through the library's own network, which shows a second,
// nested banner inside the first. The nested request and the impression ping carry the values
// checked below.
TEST_F(AKBannerViewTest, AMediatedBannerThroughTheLibrarysOwnNetwork) {
    // The network's 2.5 s to answer are the manual clock's: on a busy machine the nested ad's
    // web view alone may take longer in real time.
    ManualClock clock;
    rt::Ref<AKBannerView> banner = UIView::make<AKBannerView>(CGRectMake(0, 0, 320, 50));
    banner->setAdUnitID("mediation"_ns);
    banner->setRootViewController(root.get());
    banner->setDelegate(recorder.get());
    root->view()->addSubview(banner.get());
    banner->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd"));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    // The mediated view is itself a banner of this library, added as a subview of the outer
    // banner.
    UIView* mediated = banner->mediatedAdView();
    ASSERT_TRUE(rt::as<AKBannerView>(mediated)) << "the library's own network shows its own banner";
    EXPECT_EQ(mediated->superview(), banner.get());
    // The nested request: the publisher's network extras with "gw" and the network's "mad_hac".
    auto nested = server->requests().last("/mads/ad");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->param("slotname").value_or(""), "plain");
    std::string extras = nested->param("extras").value_or("");
    EXPECT_NE(extras.find("\"gw\":\"1\""), std::string::npos) << extras;
    EXPECT_NE(extras.find("\"mad_hac\":\"1\""), std::string::npos) << extras;
    // The impression ping is sent after the ad is shown, so it is waited for rather than expected
    // at once.
    ASSERT_TRUE(waitForAd([&] { return requestsFor("/mads/ping/mediation") >= 1; }));
    auto imp = server->requests().last("/mads/ping/mediation");
    // Network id 1 and the "q-demo" query data are expected on the impression, together with the
    // kind "imp".
    EXPECT_EQ(imp->param("kind").value_or(""), "imp");
    EXPECT_EQ(imp->param("nid").value_or(""), "1");
    EXPECT_EQ(imp->param("q").value_or(""), "q-demo");
}

// The server's mediation reply declares an interstitial while the object asking is a banner. The
// load stops with an invalid-size error before any network is tried.
TEST_F(AKBannerViewTest, ABannerAgainstAnInterstitialConfigurationIsRefused) {
    // The X-Adkit-Mediation header marks the JSON body as a mediation configuration; its "ad_type"
    // is what does not match a banner.
    server->ads().set("med-inter", mockads::AdReply{.contentType = "application/json",
                                                    .body = R"({"ad_type":"interstitial","ad_networks":[
        {"id":"1","adapters":["AKMAdapterAdKitAds"],"data":{"pubid":"plain"}}]})",
                                                    .headers = {{"X-Adkit-Mediation", "true"}}});
    rt::Ref<AKBannerView> banner = UIView::make<AKBannerView>(CGRectMake(0, 0, 320, 50));
    banner->setAdUnitID("med-inter"_ns);
    banner->setRootViewController(root.get());
    banner->setDelegate(recorder.get());
    root->view()->addSubview(banner.get());
    banner->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForCall("adViewDidFailToReceiveAd"));
    // The mismatch is reported as a mediation ad-size error, and the slot is left in the failed
    // state.
    EXPECT_EQ(recorder->errors.at(0)->code(), kAKErrorMediationInvalidAdSize);
    EXPECT_EQ(banner->privateObject()->state(), AKObjectStateFailed);
    drainMainLoop();
    // The single request is the configuration fetch itself; no nested request for the network's
    // "plain" unit followed.
    EXPECT_EQ(requestsFor("/mads/ad"), 1) << "no network was asked";
}

// The splash

using AKInterstitialAppControllerTest = AdObjectsTest;

// Each stored "applicationTimeout" either keeps the splash away or sets its timer, and the ad
// request is held so the timer always wins. Cases: nothing stored gives 5 s; 0 shows no splash;
// 2.9 gives 2 s; 0.5 gives a timer of 0 s that still shows.
TEST_F(AKInterstitialAppControllerTest, TheWindowComesBackInEveryEnding) {
    struct Case {
        std::optional<double> stored;  // "applicationTimeout"
        bool shows;
        int32_t seconds;
    } cases[] = {{std::nullopt, true, 5}, {0.0, false, 0}, {2.9, true, 2}, {0.5, true, 0}};
    ManualClock clock;
    rt::Ref<UIImage> launch = launchImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none");
        NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
        // Stored as a float, as the splash reads it; with no value the key is removed so the 5 s
        // default applies.
        if (c.stored) defaults->setFloatForKey(float(*c.stored), "applicationTimeout"_ns);
        else defaults->removeObjectForKey("applicationTimeout"_ns);
        // A view of the host's own in the window, to check that the splash puts it away and puts
        // it back.
        rt::Ref<UIView> userView = UIView::make<UIView>(CGRectMake(0, 0, 10, 10));
        window->addSubview(userView.get());
        // Shown at the start, so that hiding it while the splash is up can be observed.
        UIApplication::sharedApplication()->setStatusBarHidden(false);
        recorder->calls.clear();
        recorder->errors.clear();

        rt::Ref<AKInterstitial> interstitial = AKInterstitial::alloc()->init();
        interstitial->setAdUnitID("interstitial"_ns);
        interstitial->setDelegate(recorder.get());
        // The held ad request never answers, so the only way the splash can end is its timer.
        server->holds().hold("/mads/ad");
        interstitial->loadAndDisplayRequestUsingWindowInitialImage(AKRequest::request().get(), window.get(), launch.get());
        // A stored 0 turns the splash off: the window, the status bar and the delegate are all
        // untouched.
        if (!c.shows) {
            EXPECT_EQ(window->rootViewController(), root.get());
            EXPECT_FALSE(UIApplication::sharedApplication()->isStatusBarHidden());
            EXPECT_TRUE(recorder->calls.empty());
            // The hold is released so the pending request can finish before the next case starts.
            server->holds().release("/mads/ad");
            userView->removeFromSuperview();
            continue;
        }
        auto* splash = rt::as<AKInterstitialAppController>(window->rootViewController());
        ASSERT_TRUE(splash);
        EXPECT_TRUE(UIApplication::sharedApplication()->isStatusBarHidden());
        EXPECT_FALSE(userView->superview()) << "the window's views are put away";
        // A timer of no time at all is the platform's shortest one.
        EXPECT_NEAR(splash->timer()->timeInterval(), c.seconds, 0.001);
        if (c.seconds > 0) {
            // For 2 s, advancing 1.99 s leaves the splash up; the further 0.011 s below passes the
            // deadline.
            clock.advance(c.seconds - 0.01);
            EXPECT_EQ(window->rootViewController(), splash) << "the splash waits for its time";
        }
        // For 0 s, this step alone fires the timer.
        clock.advance(0.011);
        EXPECT_EQ(window->rootViewController(), root.get()) << "the time-out restores the window";
        EXPECT_EQ(userView->superview(), window.get());
        EXPECT_FALSE(UIApplication::sharedApplication()->isStatusBarHidden());
        // Ending by time-out reports exactly one timeout error to the delegate.
        ASSERT_EQ(recorder->errors.size(), 1u);
        EXPECT_EQ(recorder->errors[0]->code(), kAKErrorTimeout);
        server->holds().release("/mads/ad");
        // The released request finishes during this drain, before the next case begins.
        drainMainLoop();
        userView->removeFromSuperview();
    }
}

// The splash ends three ways: a blank unit's no-fill, an ad shown and closed over it, and an
// interstitial already used refusing to start it.
TEST_F(AKInterstitialAppControllerTest, NoFillAndAUsedInterstitial) {
    // The splash's 5 s are the manual clock's: a busy machine may take longer in real time to
    // answer. The screens' animations then run as the clock is moved on.
    ManualClock clock;
    // Shown at first, so the splash's hiding and restoring of the status bar can be checked.
    UIApplication::sharedApplication()->setStatusBarHidden(false);
    rt::Ref<UIImage> launch = launchImage();
    rt::Ref<AKInterstitial> interstitial = AKInterstitial::alloc()->init();
    // The "blank" unit gets no ad, so the splash ends on the no-fill error instead of waiting out
    // its timer.
    interstitial->setAdUnitID("blank"_ns);
    interstitial->setDelegate(recorder.get());
    interstitial->loadAndDisplayRequestUsingWindowInitialImage(AKRequest::request().get(), window.get(), launch.get());
    // The splash is up at once, before any reply arrives.
    EXPECT_TRUE(rt::as<AKInterstitialAppController>(window->rootViewController()));
    ASSERT_TRUE(waitForCall("interstitialDidFailToReceiveAd"));
    EXPECT_EQ(recorder->errors.at(0)->code(), kAKErrorNoFill);
    EXPECT_EQ(window->rootViewController(), root.get()) << "no fill restores the window at once";
    EXPECT_FALSE(UIApplication::sharedApplication()->isStatusBarHidden());

    // An ad over the splash: the window comes back when the ad goes.
    recorder->calls.clear();
    recorder->errors.clear();
    rt::Ref<AKInterstitial> splashAd = AKInterstitial::alloc()->init();
    splashAd->setAdUnitID("interstitial"_ns);
    splashAd->setDelegate(recorder.get());
    splashAd->loadAndDisplayRequestUsingWindowInitialImage(AKRequest::request().get(), window.get(), launch.get());
    // A new interstitial is used, since the first one failed with no fill.
    auto* splash = rt::as<AKInterstitialAppController>(window->rootViewController());
    ASSERT_TRUE(splash);
    ASSERT_TRUE(waitForAd([&] { return splash->presentedViewController() != nullptr; })) << "presented over the splash";
    EXPECT_TRUE(UIApplication::sharedApplication()->isStatusBarHidden());
    rt::as<AKWebAppViewController>(splash->presentedViewController())->relinquishScreen();
    // The dismissal's animation runs on the manual clock and needs this step to finish.
    clock.advance(1);
    ASSERT_TRUE(waitForCall("interstitialDidDismissScreen"));
    EXPECT_EQ(window->rootViewController(), root.get());
    EXPECT_FALSE(UIApplication::sharedApplication()->isStatusBarHidden());
    // The splash hears of the ad before the publisher does and presents it at once, so the
    // publisher's delegate hears of the presentation first.
    EXPECT_EQ(recorder->calls, (Texts{"interstitialWillPresentScreen", "interstitialDidReceiveAd",
                                      "interstitialWillDismissScreen", "interstitialDidDismissScreen"}));

    // A used interstitial stops at the usage error: no splash, no load.
    rt::Ref<AKInterstitial> used = AKInterstitial::alloc()->init();
    used->setAdUnitID("interstitial"_ns);
    used->setDelegate(recorder.get());
    used->loadRequest(AKRequest::request().get());
    // Cleared after loadRequest returns: the receive call comes later, through the loop, and is
    // waited for below.
    recorder->calls.clear();
    recorder->errors.clear();
    ASSERT_TRUE(waitForCall("interstitialDidReceiveAd"));
    used->presentFromRootViewController(root.get());
    ASSERT_TRUE(waitForAd([&] { return root->presentedViewController() != nullptr; }));
    rt::as<AKWebAppViewController>(root->presentedViewController())->relinquishScreen();
    clock.advance(1);
    ASSERT_TRUE(waitForCall("interstitialDidDismissScreen"));
    // The ad-request count once the interstitial is used, to show the splash attempt adds none.
    int adRequests = requestsFor("/mads/ad");
    // A used interstitial fails synchronously with the already-used error; the window root is
    // never replaced.
    used->loadAndDisplayRequestUsingWindowInitialImage(AKRequest::request().get(), window.get(), launch.get());
    EXPECT_EQ(window->rootViewController(), root.get());
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0]->code(), kAKErrorInterstitialAlreadyUsed);
    // Any request the attempt had queued would go out during the drain; the count must stay as it
    // was.
    drainMainLoop();
    EXPECT_EQ(requestsFor("/mads/ad"), adRequests);
}

// The splash, as a window's root controller, allows portrait only. When the original root is
// changed while it is up, it puts back that new controller.
TEST_F(AKInterstitialAppControllerTest, TheSplashStaysUprightAndPutsBackTheRootItHolds) {
    ManualClock clock;
    rt::Ref<AKInterstitial> interstitial = AKInterstitial::alloc()->init();
    interstitial->setAdUnitID("interstitial"_ns);
    interstitial->setDelegate(recorder.get());
    server->holds().hold("/mads/ad");
    interstitial->loadAndDisplayRequestUsingWindowInitialImage(AKRequest::request().get(), window.get(), launchImage().get());
    auto* splash = rt::as<AKInterstitialAppController>(window->rootViewController());
    ASSERT_TRUE(splash);
    // Asked as the system asks a window's root controller: it may turn, to portrait only.
    EXPECT_TRUE(rt::send(splash, UIViewControllerSel::shouldAutorotate));
    EXPECT_EQ(rt::send(splash, UIViewControllerSel::supportedInterfaceOrientations), NSUInteger(UIInterfaceOrientationMaskPortrait));
    // Of the four orientations, only plain portrait is accepted.
    for (UIInterfaceOrientation o : {UIInterfaceOrientationPortrait, UIInterfaceOrientationPortraitUpsideDown,
                                     UIInterfaceOrientationLandscapeLeft, UIInterfaceOrientationLandscapeRight})
        EXPECT_EQ(rt::send(splash, UIViewControllerSel::shouldAutorotateToInterfaceOrientation, o),
                  o == UIInterfaceOrientationPortrait);
    // The splash keeps the window's root controller it replaced.
    EXPECT_EQ(splash->originalRootViewController(), root.get());
    // The host settles on another root controller while the splash is up: that one comes back.
    rt::Ref<UIViewController> other = UIViewController::alloc();
    other->init();
    splash->setOriginalRootViewController(other.get());
    // No timeout is stored, since the fixture removed it, so the default 5 s ends the splash with
    // the request still held.
    clock.advance(5);
    EXPECT_EQ(window->rootViewController(), other.get());
    EXPECT_EQ(recorder->calls, (Texts{"interstitialDidFailToReceiveAd"}));
    // The fixture's root is put back by hand, since the splash restored the other controller.
    window->setRootViewController(root.get());
    server->holds().release("/mads/ad");
    drainMainLoop();
}

// The splash times out while its creative is still loading, which shuts the slot down. The page's
// later navigation fails, and none of that reaches the delegate or reopens the slot.
TEST_F(AKInterstitialAppControllerTest, AnInterstitialShutDownByTheTimeOutStaysDown) {
    ManualClock clock;
    // Gives an address whose connections are refused; the creative redirects there, so the page's
    // later load fails.
    localserver::RefusedPort refused;
    // A creative still loading when the splash gives up: its picture waits on the server, and
    // once it is in, the page sends its own frame elsewhere, where the load fails.
    server->ads().set("redirector",
                      mockads::AdReply{.body = "<!DOCTYPE html><html><body><img src=\"__ORIGIN__/mads/ping/gate\" "
                                               "onload=\"location.replace('" + refused.url() + "/gone')\"></body></html>"});
    // The held ping is the creative's image; while it waits, the page cannot finish and the slot
    // stays in the HTML-loading state.
    server->holds().hold("/mads/ping/gate");
    rt::Ref<AKInterstitial> interstitial = AKInterstitial::alloc()->init();
    interstitial->setAdUnitID("redirector"_ns);
    interstitial->setDelegate(recorder.get());
    interstitial->loadAndDisplayRequestUsingWindowInitialImage(AKRequest::request().get(), window.get(), launchImage().get());
    // Strong references keep the slot and its web view alive after the time-out, so their state
    // and notices can be checked afterwards.
    rt::Ref<AKObjectPrivate> slot(interstitial->privateObject());
    rt::Ref<AKWebView> page(slot->webView());
    ASSERT_TRUE(waitForAd([&] { return server->holds().waiting("/mads/ping/gate") == 1; }));
    EXPECT_EQ(slot->state(), AKObjectStateLoadingHTML);
    // The default 5 s of the splash pass with the creative still loading.
    clock.advance(5);
    EXPECT_EQ(window->rootViewController(), root.get());
    EXPECT_EQ(recorder->calls, (Texts{"interstitialDidFailToReceiveAd"}));
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0]->code(), kAKErrorTimeout);
    // Shut down, not just failed: the time-out closes the slot for good.
    EXPECT_EQ(slot->state(), AKObjectStateShutDown);

    // Listening starts only now, so the failures recorded are those that follow the release.
    NoticeRecorder failedLoads(AKNotificationCenter::defaultCenter(), AKWebViewDidFailLoadNotification);
    server->holds().release("/mads/ping/gate");
    // Only failures from this slot's page count; other web views may post the same notification.
    ASSERT_TRUE(waitForAd([&] {
        return std::any_of(failedLoads.notices.begin(), failedLoads.notices.end(),
                           [&](const NoticeRecorder::Notice& n) { return n.object.get() == page.get(); });
    })) << "the page left for an address that refuses it";
    drainMainLoop();
    // The page's failed load after shutdown adds nothing to the delegate's calls.
    EXPECT_EQ(recorder->calls, (Texts{"interstitialDidFailToReceiveAd"})) << "the publisher heard of the time-out only";
    EXPECT_EQ(slot->state(), AKObjectStateShutDown);
    int adRequests = requestsFor("/mads/ad");
    // A shut-down slot ignores a new load: the state stays the same and no ad request is sent.
    interstitial->loadRequest(AKRequest::request().get());
    EXPECT_EQ(slot->state(), AKObjectStateShutDown) << "no load is taken";
    drainMainLoop();
    EXPECT_EQ(requestsFor("/mads/ad"), adRequests);
}

// Search ads

using AKSearchRequestTest = AdObjectsTest;

// Colours become "#rrggbb" strings, and a nil colour gives none. The search settings are written
// as a dictionary of extra parameters on the request; settings left unset are absent or take
// default values.
TEST_F(AKSearchRequestTest, ColoursAndTheSearchDictionary) {
    EXPECT_EQ(AKSearchRequest::hexStringFromColor(UIColor::redColor())->utf8(), "#ff0000");
    // A white of 0.5 gives 127.5 per channel, written as 7f, so the fraction is dropped rather
    // than rounded.
    EXPECT_EQ(AKSearchRequest::hexStringFromColor(UIColor::colorWithWhiteAlpha(0.5, 1).get())->utf8(), "#7f7f7f");
    EXPECT_FALSE(AKSearchRequest::hexStringFromColor(nullptr));

    rt::Ref<AKSearchRequest> fresh = AKSearchRequest::alloc();
    // Allocating the public class gives an object of the private class.
    EXPECT_TRUE(rt::as<AKSearchRequestPrivate>(fresh.get()));
    // The defaults are written even for a request where nothing was set: size 0, no border,
    // thickness 0, light call button.
    EXPECT_EQ(renderAdValue(fresh->request()->additionalParameters()),
              R"({"headersize":"0","btype":"none","bthick":"0","callbuttoncolor":"light"})");

    rt::Ref<AKSearchRequest> styled = AKSearchRequest::alloc();
    styled->setQuery("песни"_ns);
    styled->setBackgroundSolid(UIColor::redColor());
    // A gradient with no end colour is not taken, so the earlier solid colour remains.
    styled->setBackgroundGradientFromToColor(UIColor::blueColor(), nullptr);
    EXPECT_TRUE(styled->backgroundColor()) << "a gradient needs both colours";
    styled->setBackgroundGradientFromToColor(UIColor::blueColor(), UIColor::greenColor());
    // Border type 7 puts no "btype" in the dictionary, and the solid background is replaced by the
    // gradient's two colours.
    styled->setBorderType(7);
    // Call button colour 2 is written as "dark"; header size 14 as "14".
    styled->setCallButtonColor(2);
    styled->setHeaderTextSize(14);
    EXPECT_EQ(renderAdValue(styled->request()->additionalParameters()),
              R"({"q":"песни","gradientfrom":"#0000ff","gradientto":"#00ff00","headersize":"14","bthick":"0",)"
              R"("callbuttoncolor":"dark"})");
}

// A host that allocates the class by name through the runtime gets a request that holds its
// values, as one from the class's own alloc.
TEST_F(AKSearchRequestTest, TheRuntimesAllocationHoldsTheValues) {
    // Looked up by name, the way a host without the header would find the class.
    rt::Class* cls = rt::Class::named("AKSearchRequest");
    ASSERT_NE(cls, nullptr);
    rt::Ref<NSObject> made = rt::Ref<NSObject>::adopt(rt::send(cls, rt::sel::alloc));
    // The runtime's alloc on the public class also makes the private class.
    EXPECT_TRUE(made->isMemberOfClass(AKSearchRequestPrivate::staticClass()));
    auto* search = rt::as<AKSearchRequest>(rt::send(made.get(), rt::sel::init));
    // Init returns the same object, so no reference is lost between alloc and init.
    ASSERT_EQ(search, made.get());
    search->setQuery("джаз"_ns);
    search->setBackgroundSolid(UIColor::redColor());
    // Border type 3 is written as "solid", as the expected dictionary shows.
    search->setBorderType(3);
    EXPECT_EQ(renderAdValue(search->request()->additionalParameters()),
              R"({"q":"джаз","bgcolor":"#ff0000","headersize":"0","btype":"solid","bthick":"0","callbuttoncolor":"light"})");
    // The private class is made as itself.
    rt::Ref<NSObject> direct = rt::Ref<NSObject>::adopt(rt::send(AKSearchRequestPrivate::staticClass(), rt::sel::alloc));
    EXPECT_TRUE(direct->isMemberOfClass(AKSearchRequestPrivate::staticClass()));
}

// A search banner given a search request loads the search script and not the builder script. The
// query reaches the server in the ad request's extras.
TEST_F(AKSearchRequestTest, ASearchBannerRunsTheSearchScript) {
    rt::Ref<AKSearchBannerView> banner = UIView::make<AKSearchBannerView>(CGRectMake(0, 0, 320, 50));
    banner->setAdUnitID("plain"_ns);
    banner->setRootViewController(root.get());
    banner->setDelegate(recorder.get());
    root->view()->addSubview(banner.get());
    rt::Ref<AKSearchRequest> search = AKSearchRequest::alloc();
    search->setQuery("rock"_ns);
    // The banner is given the request that the search request builds, not the search request
    // itself.
    banner->loadRequest(search->request().get());
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd"));
    // Exactly one fetch of the search script, and none of the builder script.
    EXPECT_EQ(requestsFor(std::string(AKAdServer::kSearchScriptPath)), 1);
    EXPECT_EQ(requestsFor(std::string(AKAdServer::kBuilderScriptPath)), 0);
    std::string extras = server->requests().last("/mads/ad")->param("extras").value_or("");
    EXPECT_NE(extras.find("\"q\":\"rock\""), std::string::npos) << extras;
}

using AKInterstitialTest = AdObjectsTest;

// A mediated interstitial through the library's own network is held as the network's interstitial.
// It is presented and closed like a direct one, and reports its impression with the network id and
// query data.
TEST_F(AKInterstitialTest, AMediatedInterstitialIsPresentedAndClosedByItsNetwork) {
    // Network id 4 and the query data "q-i" from this configuration are what the impression ping
    // must carry.
    server->ads().set("med-interstitial",
                      mockads::AdReply{.contentType = "application/json",
                                       .body = R"({"ad_type":"interstitial","qdata":"q-i","ad_networks":[
        {"id":"4","adapters":["AKMAdapterAdKitAds"],"data":{"pubid":"interstitial"}}]})",
                                       .headers = {{"X-Adkit-Mediation", "true"}}});
    rt::Ref<AKInterstitial> interstitial = AKInterstitial::alloc()->init();
    interstitial->setAdUnitID("med-interstitial"_ns);
    interstitial->setDelegate(recorder.get());
    interstitial->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForCall("interstitialDidReceiveAd"));
    EXPECT_TRUE(interstitial->isReady());
    // The slot holds the interstitial of the network as well as its own state.
    ASSERT_TRUE(interstitial->privateObject()->mediatedInterstitial()) << "the network's own interstitial is held";
    interstitial->presentFromRootViewController(root.get());
    ASSERT_TRUE(waitForAd([&] { return root->presentedViewController() != nullptr; }));
    auto* shown = rt::as<AKWebAppViewController>(root->presentedViewController());
    ASSERT_TRUE(shown);
    ASSERT_TRUE(waitForAd([&] { return shown->viewDidAppear(); }));
    shown->relinquishScreen();
    ASSERT_TRUE(waitForCall("interstitialDidDismissScreen"));
    // The delegate hears the same four calls, in the same order, as for an interstitial served
    // directly.
    EXPECT_EQ(recorder->calls, (Texts{"interstitialDidReceiveAd", "interstitialWillPresentScreen",
                                      "interstitialWillDismissScreen", "interstitialDidDismissScreen"}));
    // The impression is sent as the ad is presented; it is counted once, with an aec of 0.
    ASSERT_TRUE(waitForAd([&] { return requestsFor("/mads/ping/gw/imp") == 1; })) << "the impression as it is presented";
    auto imp = server->requests().last("/mads/ping/gw/imp");
    EXPECT_EQ(imp->param("ad_network_id").value_or(""), "4");
    EXPECT_EQ(imp->param("aec").value_or(""), "0");
    EXPECT_EQ(imp->param("qdata").value_or(""), "q-i");
    // Presenting again after closing gives the single already-used error, as for a direct
    // interstitial.
    interstitial->presentFromRootViewController(root.get());
    EXPECT_EQ(recorder->errors.size(), 1u) << "used up";
}
