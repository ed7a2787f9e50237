// The opener: the "open" command's targets, handing URLs to the system, and the composers.
#include "ads/AdViewTesting.h"
#include "ads/channel/AKNotification.h"
#include "ads/channel/AKNotificationCenter.h"
#include "ads/channel/AKWebViewDelegate.h"
#include "ads/controllers/AKBrowserController.h"
#include "ads/controllers/AKWebAppViewController.h"
#include "ads/open/AKOpener.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/view/AKWebView.h"
#include "platform/uikit/MFMailComposeViewController.h"
#include "platform/uikit/SKStoreProductViewController.h"
#include "support/RunLoopTesting.h"

namespace {

using tn_test::AdDelegateRecorder;
using tn_test::AdViewTest;
using tn_test::FakeAdSlot;
using tn_test::waitForAd;

// Hears where the ad sent the user.
class OpenerEvents : public NSObject {
    TN_DECLARE_CLASS(OpenerEvents, NSObject)
public:
    // Records one entry per delegate callback, in order: "in" for each open inside the app and
    // "left" for each hand-over. Tests compare the whole sequence and clear it before each case.
    std::vector<std::string> events;
    void inApp() { events.push_back("in"); }
    void left() { events.push_back("left"); }
    OpenerEvents() noexcept = default;
};

// Binds the two recorder methods to the opener delegate's selectors, so the opener's messages to
// its delegate land in events.
TN_DEFINE_CLASS(OpenerEvents) {
    b.method<&OpenerEvents::inApp>(AKOpenerDelegate::didOpenInApplication);
    b.method<&OpenerEvents::left>(AKOpenerDelegate::didLeaveApplication);
}

// Wires one ad web view into a banner slot that presents from root, and an opener that shares
// root, the web view, the slot and its delegate manager. Tests retarget the opener's view
// controller per case.
class AKOpenerTest : public AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        // A skipped base fixture leaves nothing to wire up.
        if (IsSkipped()) return;
        view = makeAdWebView();
        pageDelegate = AKWebViewDelegate::alloc()->init();
        view->setDelegate(pageDelegate.get());
        slot = FakeAdSlot::banner(view.get());
        // The slot and the opener share root, so anything either presents shows up as root's
        // presented controller.
        slot->rootViewController_ = root.get();
        publisher = AdDelegateRecorder::alloc();
        // Registering the recorder as the banner delegate lets tests check publisher callbacks
        // such as adViewWillLeaveApplication.
        slot->delegateManager_->setBannerDelegate(publisher.get());
        events = OpenerEvents::alloc();
        opener = AKOpener::alloc();
        opener->setViewController(root.get());
        opener->setWebView(view.get());
        opener->setAdController(slot.get());
        opener->setDelegateManager(slot->delegateManager());
        opener->setDelegate(events.get());
    }
    void TearDown() override {
        // Whatever was presented goes, and so lets go of itself.
        if (root && root->presentedViewController()) {
            // An AKViewController must give up the screen itself, while any other presented
            // controller is dismissed directly. The clock advance and the drain then let the timed
            // dismissal finish before the base teardown runs.
            if (auto* sdk = rt::as<AKViewController>(root->presentedViewController())) sdk->relinquishScreen();
            else root->dismissViewControllerAnimatedCompletion(false, nullptr);
            clock.advance(1);
            tn_test::drainMainLoop();
        }
        AdViewTest::TearDown();
    }

    void open(const std::string& query) {
        rt::Ref<AKNotification> command = AKNotification::notificationFromURL(NSURL::URLWithString("akmsg://adkit/open?" + query).get());
        ASSERT_TRUE(command);
        opener->openNotification(command.get());
    }

    tn_test::ManualClock clock;
    rt::Ref<AKWebView> view;
    rt::Ref<AKWebViewDelegate> pageDelegate;
    rt::Ref<FakeAdSlot> slot;
    rt::Ref<AdDelegateRecorder> publisher;
    rt::Ref<OpenerEvents> events;
    rt::Ref<AKOpener> opener;
};

// Each case runs open and then checks what root presents: the class name, its
// supportedOrientations and exactly one "in" event. Here o=p gives 2, o=l gives 3, and an unknown
// o=x or no o gives 1. The video action also presents the browser controller. A case with no u and
// no html, or an unknown action, presents nothing and raises no event.
TEST_F(AKOpenerTest, OpenCommandChoosesItsTarget) {
    std::string landing = secureAddress("/mads/landing");
    struct Case {
        std::string query;
        const char* presented;  // the class presented over the publisher's controller, or ""
        int orientations;
    };
    const Case cases[] = {
        {"a=browser", "", 0},
        {"a=browser&u=" + landing + "&o=p", "AKBrowserController", 2},
        {"a=video&u=" + landing + "&o=l", "AKBrowserController", 3},
        {"a=browser&u=" + landing + "&o=x", "AKBrowserController", 1},
        {"a=webapp", "", 0},
        {"a=webapp&html=%3Cp%3Efull%3C%2Fp%3E", "AKWebAppViewController", 1},
        {"a=webapp&u=" + landing + "&o=l&custom_close=1", "AKWebAppViewController", 3},
        {"a=unknown", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // Cleared per case so that the single "in" check sees only this case's events.
        events->events.clear();
        open(c.query);
        UIViewController* shown = root->presentedViewController();
        // An empty presented name marks a case that must show nothing.
        if (!*c.presented) {
            EXPECT_EQ(shown, nullptr);
            EXPECT_TRUE(events->events.empty());
            continue;
        }
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getClass()->name(), c.presented);
        auto* sdk = rt::as<AKViewController>(shown);
        EXPECT_EQ(sdk->supportedOrientations(), c.orientations);
        EXPECT_EQ(events->events, std::vector<std::string>{"in"});
        // One second lets the presentation settle before the page is inspected.
        clock.advance(1);
        // Only the html= case carries inline content, so only that case waits until the page's
        // body text reads "full".
        if (auto* webApp = rt::as<AKWebAppViewController>(shown); webApp && c.query.find("html=") != std::string::npos) {
            ASSERT_TRUE(waitForAd([&] { return webApp->webView()->stringByEvaluatingJavaScriptFromString(
                                                   "document.body ? document.body.textContent : ''") == "full"; }));
        }
        if (auto* webApp = rt::as<AKWebAppViewController>(shown)) {
            // useCustomClose must be true exactly when the query carries custom_close=1.
            EXPECT_EQ(webApp->useCustomClose(), c.query.find("custom_close=1") != std::string::npos);
        }
        // Each case gives the screen back and must leave root with nothing presented, so the next
        // case starts clean.
        sdk->relinquishScreen();
        clock.advance(1);
        tn_test::drainMainLoop();
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

// Expand moves the ad's own web view into a web-app controller over root. When the opener's view
// controller is itself an AKWebAppViewController, expand presents nothing and raises no event.
TEST_F(AKOpenerTest, ExpandShowsTheAdItselfButNotInsideAnSdkController) {
    // The ad is loaded first because expand reparents its view.
    ASSERT_TRUE(loadAdHTML(view.get(), "<html><body>banner</body></html>", secureAddress("/mads/ad?slotname=plain")));
    rt::Ref<AKWebAppViewController> inside = AKWebAppViewController::alloc();
    inside->init();
    opener->setViewController(inside.get());
    open("a=expand");
    EXPECT_EQ(inside->presentedViewController(), nullptr);
    EXPECT_TRUE(events->events.empty());

    opener->setViewController(root.get());
    open("a=expand&o=l");
    auto* expanded = rt::as<AKWebAppViewController>(root->presentedViewController());
    ASSERT_NE(expanded, nullptr);
    clock.advance(1);
    // The expanded controller hosts the very same web view as a subview of its own view, not a new
    // one.
    EXPECT_EQ(expanded->webView(), view.get());
    EXPECT_EQ(view->superview(), expanded->view());
    // A picture of the ad holds its place in the banner meanwhile.
    auto* picture = rt::as<UIImageView>(root->view()->subviews().back().get());
    ASSERT_NE(picture, nullptr);
    // The picture keeps the banner's 320x50 frame at the origin.
    EXPECT_TRUE(CGRectEqualToRect(picture->frame(), CGRectMake(0, 0, 320, 50)));
    expanded->relinquishScreen();
    clock.advance(1);
    // Relinquishing puts the web view back under root's view with its banner frame.
    EXPECT_EQ(view->superview(), root->view());
    EXPECT_TRUE(CGRectEqualToRect(view->frame(), CGRectMake(0, 0, 320, 50)));
}

// openApp hands a URL to the system only when three things hold: the view has a fresh user tap,
// the opener has a view controller, and the scheme is allowed. tel and the store scheme pass,
// while file, javascript, data, about and blob are refused even with a tap.
TEST_F(AKOpenerTest, HandingOverNeedsTheUsersTapAPresentedAdAndAHarmlessScheme) {
    struct Case {
        const char* url;
        bool controller;
        bool tap;
        bool opened;
    };
    const Case cases[] = {
        {"tel:+70001112233", true, true, true},
        {"tel:+70001112233", true, false, false},
        {"tel:+70001112233", false, true, false},
        {"file:///etc/passwd", true, true, false},
        {"javascript:alert(1)", true, true, false},
        {"data:text/html,hi", true, true, false},
        {"about:blank", true, true, false},
        {"blob:https://ads.example/1", true, true, false},
        {"tunorin-store://app/1", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        publisher->calls.clear();
        events->events.clear();
        opener->setViewController(c.controller ? root.get() : nullptr);
        // Without a tap the case spends any leftover tap, so the opener sees none.
        if (c.tap) ASSERT_TRUE(tap(view.get()));
        else view->spendUserTap();
        // Counting from here isolates this case's hand-over from earlier ones.
        size_t before = openedURLs().size();
        opener->openApp(NSURL::URLWithString(c.url).get());
        // Not during the call: on the next turn.
        EXPECT_EQ(openedURLs().size(), before);
        tn_test::drainMainLoop();
        // A hand-over adds exactly one URL, notifies both the publisher and the opener delegate,
        // and sets didOpenAnotherApplication.
        EXPECT_EQ(openedURLs().size(), before + (c.opened ? 1 : 0));
        EXPECT_EQ(publisher->saw("adViewWillLeaveApplication"), c.opened);
        EXPECT_EQ(events->events, c.opened ? std::vector<std::string>{"left"} : std::vector<std::string>{});
        EXPECT_EQ(opener->didOpenAnotherApplication(), c.opened);
        // Resetting the flag lets the next case start from false.
        opener->setDidOpenAnotherApplication(false);
    }
    // One tap, one hand-over.
    ASSERT_TRUE(tap(view.get()));
    opener->openApp(NSURL::URLWithString("tel:1").get());
    // The second call finds the tap already spent, so only tel:1 reaches the system.
    opener->openApp(NSURL::URLWithString("tel:2").get());
    tn_test::drainMainLoop();
    EXPECT_EQ(openedURLs().back(), "tel:1");
    // A tap goes stale after a second.
    ASSERT_TRUE(tap(view.get()));
    // 1.5 seconds is past the one-second limit, so tel:3 is refused and the last opened URL stays
    // tel:1.
    clock.advance(1.5);
    opener->openApp(NSURL::URLWithString("tel:3").get());
    tn_test::drainMainLoop();
    EXPECT_EQ(openedURLs().back(), "tel:1");
}

TEST_F(AKOpenerTest, CallFromTheOpenCommandLeavesTheApplicationAndPingsTheClicks) {
    slot->clickURLs = {address("/mads/ping/click-1")};
    ASSERT_TRUE(tap(view.get()));
    // The call action carries a percent-encoded tel URL in u. It is handed over decoded, it tells
    // the publisher, and it fetches each of the slot's click URLs.
    open("a=call&u=tel%3A%2B70001112233");
    tn_test::drainMainLoop();
    EXPECT_EQ(openedURLs(), std::vector<std::string>{"tel:+70001112233"});
    EXPECT_TRUE(publisher->saw("adViewWillLeaveApplication"));
    // The click ping arrives asynchronously, so the test polls the server's request count.
    ASSERT_TRUE(waitForAd([&] { return requestsFor("/mads/ping/click-1") == 1; }));
}

// A store link asks the product sheet first; the desktop's sheet finds no store, and the link's
// own address goes to the system once it has said so.
TEST_F(AKOpenerTest, StoreLinkTriesTheProductSheetThenItsFallback) {
    // Store support is reported as available, so the store action goes through the product sheet
    // before any fallback.
    EXPECT_TRUE(AKOpener::isInAppStoreSupported());
    struct Case {
        std::string query;
        const char* opened;  // handed to the system, or ""
    };
    // The fallback u is opened whether or not product_id is present. product_id alone leaves
    // nothing to open.
    const Case cases[] = {
        {"a=in_app_store&product_id=123&u=tunorin-store%3A%2F%2Fapp%2F123", "tunorin-store://app/123"},
        {"a=in_app_store&product_id=123", ""},
        {"a=in_app_store&u=tunorin-store%3A%2F%2Fapp%2F7", "tunorin-store://app/7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        publisher->calls.clear();
        events->events.clear();
        ASSERT_TRUE(tap(view.get()));
        size_t before = openedURLs().size();
        open(c.query);
        // The sheet is loading: nobody has left yet.
        EXPECT_TRUE(events->events.empty());
        EXPECT_FALSE(publisher->saw("adViewWillLeaveApplication"));
        // The sheet answers on the next turn; the system opens the fallback on the one after.
        tn_test::drainMainLoop();
        tn_test::drainMainLoop();
        EXPECT_EQ(root->presentedViewController(), nullptr) << "a sheet without its product is never shown";
        // Only an actual fallback counts as leaving the app: exactly one "left" event and
        // adViewWillLeaveApplication, and neither when nothing was opened.
        bool opened = *c.opened;
        ASSERT_EQ(openedURLs().size(), before + (opened ? 1 : 0));
        if (opened) EXPECT_EQ(openedURLs().back(), c.opened);
        EXPECT_EQ(events->events, opened ? std::vector<std::string>{"left"} : std::vector<std::string>{});
        EXPECT_EQ(publisher->saw("adViewWillLeaveApplication"), opened);
        // Spending the tap keeps a leftover tap from reaching the next case.
        view->spendUserTap();
    }
}

TEST_F(AKOpenerTest, ProductSheetsDoneTakesItAway) {
    // A sheet the opener showed over the publisher's controller.
    rt::Ref<SKStoreProductViewController> sheet = SKStoreProductViewController::alloc();
    sheet->init();
    // The opener is the sheet's delegate. When the sheet reports it has finished, the opener
    // dismisses it from root and raises no delegate event.
    sheet->setDelegate(opener.get());
    root->presentViewControllerAnimatedCompletion(sheet.get(), true, nullptr);
    clock.advance(1);
    ASSERT_EQ(root->presentedViewController(), sheet.get());
    sheet->raiseFinish();
    clock.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(events->events.empty());
}

TEST_F(AKOpenerTest, MailLinkFillsTheComposerWithLowerCasedKeys) {
    // Query keys match after lower-casing, so CC and Subject fill cc and subject. The
    // comma-separated CC list becomes two recipients, the mailto address becomes the only To
    // recipient, and bcc stays empty.
    opener->openEmailComposer(NSURL::URLWithString("mailto:ads@tunorin.invalid?CC=a@x.invalid,b@x.invalid&Subject=Hi&body=Text").get());
    auto* composer = rt::as<MFMailComposeViewController>(root->presentedViewController());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"ads@tunorin.invalid"});
    EXPECT_EQ(composer->ccRecipients(), (std::vector<std::string>{"a@x.invalid", "b@x.invalid"}));
    EXPECT_TRUE(composer->bccRecipients().empty());
    EXPECT_EQ(composer->subject(), "Hi");
    EXPECT_EQ(composer->messageBody(), "Text");
    // Showing the composer counts as leaving, so it raises one "left" event.
    EXPECT_EQ(events->events, std::vector<std::string>{"left"});
    clock.advance(1);
    composer->cancel();
    clock.advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(AKOpenerTest, ComposerWaitsForAnSdkControllerStillAppearing) {
    // An AKWebAppViewController that has only just been presented has not appeared yet, so the
    // composer cannot go over it at once.
    rt::Ref<AKWebAppViewController> webApp = opener->overlayWithWebViewOrientationsUsingCustomClose(nullptr, 1, false);
    webApp->presentFromViewController(root.get());
    opener->setViewController(webApp.get());
    opener->openEmailComposer(NSURL::URLWithString("mailto:ads@tunorin.invalid").get());
    EXPECT_EQ(webApp->presentedViewController(), nullptr);
    EXPECT_TRUE(events->events.empty());
    // Tried again every quarter of a second until the controller has appeared.
    int waited = 0;
    // The cap of 20 ticks, five seconds in all, keeps a retry that never succeeds from looping
    // forever.
    while (!webApp->presentedViewController() && waited < 20) {
        clock.advance(0.25);
        ++waited;
    }
    ASSERT_NE(webApp->presentedViewController(), nullptr);
    EXPECT_TRUE(webApp->viewDidAppear());
    // At least two ticks shows that the early attempts were deferred rather than presented
    // immediately.
    EXPECT_GE(waited, 2);
    EXPECT_EQ(events->events, std::vector<std::string>{"left"});
    // An opener that has gone leaves a pending retry with nothing to do.
    rt::Ref<AKOpener> other = AKOpener::alloc();
    rt::Ref<AKWebAppViewController> second = other->overlayWithWebViewOrientationsUsingCustomClose(nullptr, 1, false);
    other->setViewController(second.get());
    other->openEmailComposer(NSURL::URLWithString("mailto:x@tunorin.invalid").get());
    // Releasing the test's reference to the opener before its retry fires. Two retry periods
    // later, second must still present nothing.
    other = nullptr;
    clock.advance(0.5);
    EXPECT_EQ(second->presentedViewController(), nullptr);
    root->presentedViewController()->dismissViewControllerAnimatedCompletion(false, nullptr);
}

}  // namespace
