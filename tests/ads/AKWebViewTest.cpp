// The ad web view on a real page: the page's orientation, SDK events, touches, the view lent to
// a full-screen controller, the pages it registers, the debug dialog and the bad-ad report.
#include "ads/AdViewTesting.h"
#include "ads/channel/AKNotificationCenter.h"
#include "ads/channel/AKWebViewDelegate.h"
#include "ads/net/AKAdURLStash.h"
#include "ads/net/AKURLConnection.h"
#include "ads/view/AKBadAdUtil.h"
#include "ads/view/AKViewUtilities.h"
#include "ads/overlay/AKActivationView.h"
#include "ads/view/AKWebView.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIKitTesting.h"

#include <algorithm>

namespace {

using tn_test::AdViewTest;
using tn_test::waitForAd;

// A page that keeps what it hears: its orientation events and the library's messages.
const char* kListeningPage =
    "<html><head><script>"
    "var turns = 0; var heard = [];"
    "window.addEventListener('orientationchange', function(){ turns++; });"
    "function ADKIT_ReceiveMessage(name, info){ heard.push(name + (info === undefined ? '' : ' ' + JSON.stringify(info))); }"
    "</script></head><body>ad</body></html>";

// Fixture giving each test a new ad web view from makeAdWebView with a plain AKWebViewDelegate
// attached; root, window, server and helpers such as loadAdHTML, tap and requestsFor come from
// AdViewTest.
class AKWebViewTest : public AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        // When the base setup skipped the test, view and delegate stay null and nothing else is
        // built.
        if (IsSkipped()) return;
        view = makeAdWebView();
        // Kept as a field so tests can compare view->delegate() with it, as the saved-state test
        // does after swapping in another delegate.
        delegate = AKWebViewDelegate::alloc()->init();
        view->setDelegate(delegate.get());
    }

    // Reads the page's heard array joined by '|'; only pages that define heard, such as
    // kListeningPage, give a result.
    std::string heard() { return view->stringByEvaluatingJavaScriptFromString("heard.join('|')"); }

    rt::Ref<AKWebView> view;
    rt::Ref<AKWebViewDelegate> delegate;
};

TEST_F(AKWebViewTest, OrientationGoesIntoThePageOnceAndOnlyForTheFourOrientations) {
    ASSERT_TRUE(loadAdHTML(view.get(), kListeningPage, secureAddress("/ad")));
    // The finished load pushed the status bar's orientation (portrait) with its event.
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.orientation + ' ' + turns"), "0 1");
    struct Step {
        int orientation;
        bool fire;
        const char* after;  // window.orientation and the events so far
    };
    // Worked values: 3 gives 90, 4 gives -90, 2 gives 180 and 1 gives 0; 0 and 5 change neither
    // angle nor count, a repeated 3 counts once, and fire=false moves the angle without adding to
    // turns.
    const Step steps[] = {
        {0, true, "0 1"}, {5, true, "0 1"},       // not orientations: nothing runs
        {3, true, "90 2"}, {3, true, "90 2"},     // the same twice: once
        {4, false, "-90 2"}, {2, true, "180 3"},  // without its event; upside down
        {1, true, "0 4"},
    };
    for (const Step& s : steps) {
        view->setHtmlWindowWithOrientationAndFireEvent(s.orientation, s.fire);
        EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.orientation + ' ' + turns"), s.after) << s.orientation;
    }
    // From system 5.0 on the page's own event fires after a rotation.
    view->didRotateToOrientation(3);
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.orientation + ' ' + turns"), "90 4");
    // Unlike didRotateToOrientation, forcing a rotation also fires the event: turns goes from 4 to
    // 5 as the angle becomes -90.
    view->forceRotateToOrientation(4);
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.orientation + ' ' + turns"), "-90 5");
}

TEST_F(AKWebViewTest, SdkEventsGoOnlyIntoALoadedPage) {
    ASSERT_TRUE(loadAdHTML(view.get(), kListeningPage, secureAddress("/ad")));
    // With the load flag cleared, notifyOfSdkEvent drops onshow and heard stays empty.
    view->setDidReceiveLoadEvent(false);
    view->notifyOfSdkEvent(AKPageMessage::onshow);
    EXPECT_EQ(heard(), "");
    view->setDidReceiveLoadEvent(true);
    view->notifyOfSdkEvent(AKPageMessage::expanding);
    std::string text = heard();
    // Only the leading version key and the presence of a device key are checked in the expanding
    // message's info object.
    EXPECT_EQ(text.rfind("expanding {\"version\":\"", 0), 0u) << text;
    EXPECT_NE(text.find("\"device\":\""), std::string::npos) << text;
    // A new load forgets the event until it has finished.
    view->loadHTMLStringBaseURL(kListeningPage, NSURL::URLWithString(secureAddress("/ad2")).get());
    // Starting a load clears didReceiveLoadEvent at once, so an event sent before the new page
    // finishes would be dropped.
    EXPECT_FALSE(view->didReceiveLoadEvent());
    ASSERT_TRUE(waitForAd([&] { return view->didReceiveLoadEvent(); }));
    view->notifyOfSdkEvent(AKPageMessage::onhide);
    EXPECT_EQ(heard().rfind("onhide {", 0), 0u);
}

TEST_F(AKWebViewTest, OnlyAHitInsideTheViewTouchesIt) {
    rt::Ref<UIView> beside = UIView::make(CGRectMake(0, 200, 320, 50));
    root->view()->addSubview(beside.get());
    // A tap on a sibling view outside the ad sets neither touched nor the user tap.
    ASSERT_TRUE(tap(beside.get()));
    EXPECT_FALSE(view->touched());
    EXPECT_FALSE(view->hasUserTap());
    // A hit test for a point outside passes it on: no touch of this ad.
    rt::Ref<UITouch> touch = UITouch::alloc();
    touch->beginAt(window.get(), CGPointMake(10, 300), 1);
    rt::Ref<UIEvent> touches = UIEvent::touchEvent({touch});
    // A nullptr result passes the point on; such a hit test must also leave touched false.
    EXPECT_EQ(view->hitTestWithEvent(CGPointMake(10, 300), touches.get()), nullptr);
    EXPECT_FALSE(view->touched());
    // Another kind of event is no touch either.
    rt::Ref<UIEvent> remote = UIEvent::remoteControlEvent(UIEventSubtypeRemoteControlPlay);
    // A remote-control event still hit-tests to a view but does not count as a touch.
    EXPECT_NE(view->hitTestWithEvent(CGPointMake(10, 10), remote.get()), nullptr);
    EXPECT_FALSE(view->touched());

    tn_test::ManualClock clock;
    ASSERT_TRUE(tap(view.get()));
    EXPECT_TRUE(view->touched());
    EXPECT_TRUE(view->hasUserTap());
    // The ManualClock moves time: hasUserTap holds through exactly kUserTapSeconds and lapses 0.01
    // s later, while touched stays true.
    clock.advance(AKWebView::kUserTapSeconds);
    EXPECT_TRUE(view->hasUserTap());
    clock.advance(0.01);
    EXPECT_FALSE(view->hasUserTap());
    EXPECT_TRUE(view->touched());
    ASSERT_TRUE(tap(view.get()));
    // spendUserTap clears a fresh tap before its time has run out.
    view->spendUserTap();
    EXPECT_FALSE(view->hasUserTap());
}

TEST_F(AKWebViewTest, SavedStateComesBackAndNothingWithoutIt) {
    CGRect home = view->frame();
    // Without an earlier saveState, restoreState leaves superview, frame and delegate as set up.
    view->restoreState();
    EXPECT_EQ(view->superview(), root->view());
    EXPECT_TRUE(CGRectEqualToRect(view->frame(), home));
    EXPECT_EQ(view->delegate(), delegate.get());

    // After saving, the view is moved to another superview, resized and given another delegate, so
    // each of the three restored values is checked.
    view->saveState();
    rt::Ref<UIView> elsewhere = UIView::make(CGRectMake(0, 0, 320, 480));
    elsewhere->addSubview(view.get());
    view->setFrame(elsewhere->bounds());
    rt::Ref<AKWebViewDelegate> other = AKWebViewDelegate::alloc()->init();
    view->setDelegate(other.get());
    view->restoreState();
    EXPECT_EQ(view->superview(), root->view());
    EXPECT_TRUE(CGRectEqualToRect(view->frame(), home));
    EXPECT_EQ(view->delegate(), delegate.get());
    // Restoring clears the saved fields, leaving a later restoreState with nothing to apply, as in
    // the first restore above.
    EXPECT_FALSE(view->vars()->savedState);
    EXPECT_FALSE(view->vars()->savedSuperview);
}

TEST_F(AKWebViewTest, TheAdsPageIsRegisteredAndAFrameInsideItIsNot) {
    std::string base = secureAddress("/mads/ad?slotname=framed");
    std::string frame = secureAddress("/mads/landing?frame=1");
    ASSERT_TRUE(loadAdHTML(view.get(), "<html><body><iframe src='" + frame + "'></iframe></body></html>", base));
    // Waiting for the iframe's own address ensures its load has passed through the delegate before
    // the stash is checked.
    ASSERT_TRUE(waitForAd([&] { return view->stringByEvaluatingJavaScriptFromString(
                                            "document.querySelector('iframe').contentWindow.location.href") == frame; }));
    // The stash maps the top-level page's address to this view; the iframe's address gets no entry
    // and vars()->url() keeps the base address.
    EXPECT_EQ(AKAdURLStash::viewForURL(NSURL::URLWithString(base).get()).get(), view.get());
    EXPECT_FALSE(AKAdURLStash::viewForURL(NSURL::URLWithString(frame).get()));
    EXPECT_EQ(view->vars()->url()->absoluteString()->utf8(), base);

    // The page itself moving on (the decision allows it) registers the new page in its place.
    std::string next = secureAddress("/mads/landing?page=2");
    // The flag is cleared first so the wait below ends only when the new page has finished
    // loading.
    view->setDidReceiveLoadEvent(false);
    view->stringByEvaluatingJavaScriptFromString("location.href = '" + next + "'");
    ASSERT_TRUE(waitForAd([&] { return view->didReceiveLoadEvent(); }));
    EXPECT_EQ(AKAdURLStash::viewForURL(NSURL::URLWithString(next).get()).get(), view.get());
    // The old base address leaves the stash when the new page is registered.
    EXPECT_FALSE(AKAdURLStash::viewForURL(NSURL::URLWithString(base).get()));
}

TEST_F(AKWebViewTest, DebugDialogShowsTheAdsTextAndItsButtonsWork) {
    struct Case {
        const char* text;  // nullptr: none
        const char* message;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {nullptr, "Creative information is not available", {"OK"}},
        {"", "Creative information is not available", {"OK"}},
        {"debug-42", "debug-42", {"OK", "Copy", "Report"}},
    };
    for (const Case& c : cases) {
        // Null and empty text both give the fallback message with only OK; non-empty text shows
        // the text with OK, Copy and Report.
        view->setAdDebugDialog(c.text ? NSString::with(c.text).get() : nullptr);
        // A null recognizer is enough to open the dialog.
        view->handleGesture(nullptr);
        auto alerts = UIAlertView::shownAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        UIAlertView* alert = alerts[0].get();
        EXPECT_EQ(alert->title(), "Creative Info");
        EXPECT_EQ(alert->message(), c.message);
        std::vector<std::string> buttons;
        for (NSInteger i = 0; i < alert->numberOfButtons(); ++i) buttons.push_back(alert->buttonTitleAtIndex(i));
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(view->alertView(), alert);
        // A tapped alert goes away with its animation.
        auto closed = [] { return waitForAd([] { return UIAlertView::shownAlerts().empty(); }); };
        // Single-button dialogs are just dismissed; the rest go on to test Copy and Report.
        if (c.buttons.size() == 1) {
            ASSERT_TRUE(alert->raiseButtonTap(0));
            ASSERT_TRUE(closed());
            continue;
        }
        // Button 1 copies the dialog's text to the general pasteboard.
        ASSERT_TRUE(alert->raiseButtonTap(1));
        EXPECT_EQ(UIPasteboard::generalPasteboard()->string()->utf8(), "debug-42");
        ASSERT_TRUE(closed());
        view->handleGesture(nullptr);
        // Button 2 of a reopened dialog posts the debug text as debugHeader JSON to the report
        // endpoint.
        ASSERT_TRUE(UIAlertView::shownAlerts().back()->raiseButtonTap(2));
        ASSERT_TRUE(waitForAd([&] { return requestsFor("/s/reportAd") == 1; }));
        EXPECT_EQ(server->requests().last("/s/reportAd")->body, "{\"debugHeader\":\"debug-42\"}");
        ASSERT_TRUE(closed());
    }
    // With the dialog off (the in-app browser), the gesture shows nothing.
    view->setShowDebug(false);
    // With showDebug off, the same gesture opens no alert.
    view->handleGesture(nullptr);
    EXPECT_TRUE(UIAlertView::shownAlerts().empty());
}

TEST_F(AKWebViewTest, PositionOnScreenAndWhetherAnyOfItShows) {
    view->setFrame(CGRectMake(10, 20, 320, 50));
    rt::Ref<NSDictionary> at = AKViewUtilities::positionOfIn(view.get(), UIScreen::mainScreen());
    ASSERT_TRUE(at);
    // Expected x and y are the frame in window coordinates, so they include the root view's
    // offset; width and height stay 320 and 50.
    CGRect inWindow = root->view()->convertRectToView(view->frame(), nullptr);
    EXPECT_EQ(tn_test::renderAdValue(at.get()),
              R"({"x":)" + std::to_string(int(inWindow.origin.x)) + R"(,"y":)" + std::to_string(int(inWindow.origin.y)) +
                  R"(,"width":320,"height":50,"visible":true})");
    // Scrolled fully off the left edge: not visible, still where it is.
    view->setFrame(CGRectMake(-400, 20, 320, 50));
    at = AKViewUtilities::positionOfIn(view.get(), UIScreen::mainScreen());
    EXPECT_EQ(tn_test::renderAdValue(at->objectForKey("visible"_ns)), "false");
    // Moving the frame from x 10 to x -400 shifts the window x by 410; the position is still
    // reported, now with visible false.
    EXPECT_EQ(tn_test::renderAdValue(at->objectForKey("x"_ns)), std::to_string(int(inWindow.origin.x) - 410));
    view->removeFromSuperview();
    // A view outside any hierarchy gives no position at all.
    EXPECT_FALSE(AKViewUtilities::positionOfIn(view.get(), UIScreen::mainScreen()));
}

// Reuses AdViewTest only for its server, defaults and request helpers.
class AKBadAdUtilTest : public AdViewTest {};

TEST_F(AKBadAdUtilTest, ReportsGoToTheAdServerOverHttpsOnly) {
    struct Case {
        std::string stored;  // "bad_ad_report_path"; empty: none
        std::string path;    // where the report arrives
    };
    // A stored https address on the ad server is used as given; plain http or another host falls
    // back to /s/reportAd, and every case must arrive over TLS.
    const Case cases[] = {
        {"", "/s/reportAd"},
        {secureAddress("/s/reportAd2"), "/s/reportAd2"},
        // Plain http, or another host: the built-in endpoint.
        {address("/s/reportAd3"), "/s/reportAd"},
        {"https://reports.invalid/s/reportAd4", "/s/reportAd"},
    };
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Clearing the log lets the size check count only this case's request.
        server->requests().clear();
        if (c.stored.empty()) defaults->removeObjectForKey("bad_ad_report_path"_ns);
        else defaults->setObjectForKey(NSString::with(c.stored).get(), "bad_ad_report_path"_ns);
        // A null debug text is sent as debugHeader null in a JSON POST.
        AKBadAdUtil::sharedInstance()->reportBadAd(nullptr);
        ASSERT_TRUE(waitForAd([&] { return server->requests().total() > 0; }));
        auto all = server->requests().all();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].method, "POST");
        EXPECT_EQ(all[0].path, c.path);
        EXPECT_TRUE(all[0].tls);
        EXPECT_EQ(all[0].body, "{\"debugHeader\":null}");
        EXPECT_EQ(all[0].header("Content-Type").value_or(""), "application/json");
    }
    // Removing the key leaves later tests on the built-in endpoint.
    defaults->removeObjectForKey("bad_ad_report_path"_ns);
}

TEST_F(AKBadAdUtilTest, ANewReportTakesThePlaceOfTheOneInFlight) {
    NSUserDefaults::standardUserDefaults()->removeObjectForKey("bad_ad_report_path"_ns);
    AKBadAdUtil* util = AKBadAdUtil::sharedInstance();
    // Holding the endpoint keeps the first report in flight while the second is made.
    server->holds().hold("/s/reportAd");
    util->reportBadAd("first"_ns);
    rt::Ref<AKURLConnection> first(util->connection());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->delegate(), util);
    ASSERT_TRUE(waitForAd([&] { return server->holds().waiting("/s/reportAd") == 1; }));
    // The second report takes the util's connection slot and clears the first connection's
    // delegate, so its late completion reaches nothing.
    util->reportBadAd("second"_ns);
    rt::Ref<AKURLConnection> second(util->connection());
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(first->delegate(), nullptr) << "the report it replaced tells the util nothing more";
    EXPECT_EQ(second->delegate(), util);
    // Each report has a connection of its own.
    rt::Ref<AKURLConnection> spare = util->urlConnection();
    EXPECT_NE(spare.get(), second.get());
    EXPECT_FALSE(spare->isInProgress());
    server->holds().release("/s/reportAd");
    // Both held and new requests reach the server; only the presence of the second body is
    // checked, since arrival order is not fixed.
    ASSERT_TRUE(waitForAd([&] { return server->requests().count("/s/reportAd") == 2; }));
    auto all = server->requests().all();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& r) { return r.body == "{\"debugHeader\":\"second\"}"; }));
    // Waiting for the second report to finish keeps its connection from running past the test.
    ASSERT_TRUE(waitForAd([&] { return !second->isInProgress(); }));
}

}  // namespace

// An ad's web view and its overlay are made by the slot: an archive holding one is refused.
TEST(AKWebViewCodingTest, RefusedByArchives) {
    // Archiving an instance of either class must be refused.
    tn_test::expectRefusedByArchives({AKWebView::staticClass(), AKActivationView::staticClass()});
}
