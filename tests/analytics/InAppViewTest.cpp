// The message views with real pages: WebKit under Xvfb, the local collector serving the rules and
// creatives, the manual clock pacing the animations. WebKit runs on real time: every wait for
// the page is bounded.
#include "analytics/InAppView.h"

#include "analytics/AnalyticsTesting.h"
#include "analytics/InAppDatabase.h"
#include "analytics/InAppTestModeController.h"
#include "analytics/InAppTesting.h"
#include "analytics/InAppZip.h"
#include "analytics/MetricsInAppSession.h"
#include "analytics/MetricsUploader.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/foundation/NSIndexPath.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIKitTesting.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/web/UIWebView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace tn_test;
namespace fs = std::filesystem;

// Bound, in seconds of real time, for each wait on WebKit, whose loading does not follow the
// manual clock.
constexpr double kWebWait = 30.0;
// Rules are built to expire a day after this time, and the conversion expiry checks assume the
// clock is close to it.
constexpr long long kStart = 1'300'000'000;

// Records what the views tell the session's delegate.
class MessageRecorder : public NSObject {
    // The tests compare calls in arrival order. showFor waits for two entries and the hide paths
    // wait for three.
    TN_DECLARE_CLASS(MessageRecorder, NSObject)
public:
    void willDisplay() { calls.push_back("will display"); }
    void didDisplay() { calls.push_back("did display"); }
    void willHide() { calls.push_back("will hide"); }
    void didHide() { calls.push_back("did hide"); }
    std::vector<std::string> calls;
};

// Counts the touch-ups inside a control.
class TouchUpCounter : public NSObject {
    // A counting target for touch-up-inside actions. It stays at 0 when a gesture recogniser takes
    // the tap away from the control.
    TN_DECLARE_CLASS(TouchUpCounter, NSObject)
public:
    static const rt::Sel<void(NSObject*)> upInside;
    void onUpInside(NSObject*) { ++count; }
    int count = 0;
};
// Bound to onUpInside in the class definition below, which lets the counter serve as a
// target-action target.
const rt::Sel<void(NSObject*)> TouchUpCounter::upInside("upInside:");

}  // namespace

TN_DEFINE_CLASS(TouchUpCounter) { b.method<&TouchUpCounter::onUpInside>(TouchUpCounter::upInside); }

// Adopts the session delegate protocol and maps each of its four callbacks onto a recorder method,
// so every delegate call lands in calls.
TN_DEFINE_CLASS(MessageRecorder) {
    b.adopt(MetricsInAppSessionDelegate::protocol());
    b.method<&MessageRecorder::willDisplay>(MetricsInAppSessionDelegate::metricsWillDisplayInAppMessage);
    b.method<&MessageRecorder::didDisplay>(MetricsInAppSessionDelegate::metricsDidDisplayInAppMessage);
    b.method<&MessageRecorder::willHide>(MetricsInAppSessionDelegate::metricsWillHideInAppMessage);
    b.method<&MessageRecorder::didHide>(MetricsInAppSessionDelegate::metricsDidHideInAppMessage);
}

namespace {

// The location argument becomes phone_location, the creative's address, and type becomes the
// location member. The rule name is "rule <campaign>", which the control panel lists. Both
// expirations fall a day after kStart.
std::string ruleJson(int campaign, const std::string& location, const std::string& type, const std::string& extra = "") {
    return R"({"campaign_id":)" + std::to_string(campaign) + R"(,"rule_name":"rule )" + std::to_string(campaign) +
           R"(","display_events":["Buy"],"location":")" + type + R"(","expiration":)" + std::to_string(kStart + 86400) +
           R"(,"ttl_expiration":)" + std::to_string(kStart + 86400) + R"(,"version":1,"devices":"phone","phone_location":")" +
           location + "\"" + extra + "}";
}

// Each test starts with a visible key app window and a session whose in-app delegate is the
// recorder. TearDown brings down any shared view still up, so the next test finds the views free.
class InAppViewTest : public ::testing::Test {
protected:
    AnalyticsFixture fixture;
    rt::Ref<MetricsInAppSession> session = rt::static_ref_cast<MetricsInAppSession>(fixture.makeSession());
    rt::Ref<UIWindow> appWindow = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
    rt::Ref<MessageRecorder> recorder = MessageRecorder::alloc();

    // Settling after startSession means the session's queued start-up work is done before any test
    // tags an event.
    void SetUp() override {
        appWindow->makeKeyAndVisible();
        session->setInAppDelegate(recorder.get());
        session->startSession(std::string(kAnalyticsKey));
        ASSERT_TRUE(settle(session.get()));
    }
    void TearDown() override {
        // All three shared views are visited, because each persists beyond a single test.
        for (InAppView* view : {InAppView::sharedView(), static_cast<InAppView*>(InAppBannerView::sharedView()),
                                static_cast<InAppView*>(InAppFullView::sharedView())}) {
            if (view->isVisible()) view->dismiss();
            // A condition that never holds just turns the main loop for 0.05 s of real time. The
            // clock advance and the bounded wait then let the view finish hiding.
            runMainLoopUntil([] { return false; }, 0.05);
            fixture.clock().advance(1.0);
            runMainLoopUntil([view] { return !view->isShowing(); }, 5.0);
        }
        appWindow->setHidden(true);
    }

    // Delivers rules as if the collector had answered an upload. The list is wrapped as
    // {"amp":[...]} under the response body key and passed to uploadCallback on the session's
    // queue.
    void receive(const std::string& rulesJson) {
        rt::Ref<NSDictionary> reply = NSDictionary::with(
            {{NSString::with(kMetricsResponseBodyKey), NSData::dataWithBytes(R"({"amp":[)" + rulesJson + "]}")}});
        onQueue(session.get(), [&] { session->uploadCallback(reply.get()); });
    }
    // Tags the event and waits until the view's page has loaded and the message came on screen.
    bool showFor(InAppView* view, const NSDictionary* attributes = nullptr) {
        // The event is Buy, the only display event in ruleJson's rules.
        session->tagEvent(std::string("Buy"), attributes);
        if (!settle(session.get())) return false;
        // isVisible turns true once the page has loaded. Advancing the clock 0.4 s then lets the
        // display finish, after which both display callbacks should be recorded.
        if (!runMainLoopUntil([view] { return view->isVisible(); }, kWebWait)) return false;
        fixture.clock().advance(0.4);
        return runMainLoopUntil([&] { return recorder->calls.size() >= 2; }, 5.0);
    }
    // Returns the session database's pending upload text, read on the session's queue after
    // settling. An empty string also means that settling failed.
    std::string events() {
        std::string body;
        if (!settle(session.get())) return body;
        onQueue(session.get(), [&] { body = session->db()->uploadBlobString(); });
        return body;
    }
    // Overlapping matches count too, because each search resumes one character after the last hit.
    // For example, "aaa" holds "aa" twice.
    static size_t occurrences(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(InAppViewTest, CentreMessageFromTheCollectorShowsTagsItsActionAndGoes) {
    // A zip creative made of an HTML page, an empty directory entry "img/" and the SVG the page
    // references, served by the local collector.
    fixture.collector().setCreative(
        "c.zip", makeZip({{"index.html", "<html><head></head><body style=\"background:#fff\"><p id=\"t\">Купить сейчас</p>"
                                       "<img src=\"img/dot.svg\"></body></html>"},
                         {"img/", ""},
                         {"img/dot.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                                         "<circle cx=\"20\" cy=\"20\" r=\"18\" fill=\"#e33\"/></svg>"}}), "application/zip");
    // Campaign 42 with ab B. Both come back at the end in the conversion stamp "42-B".
    receive(ruleJson(42, fixture.collector().creativeUrl("c.zip"), "center", R"(,"ab":"B")"));
    InAppView* view = InAppView::sharedView();
    // The sku attribute tagged with Buy must reach the page as metrics.attributes.sku.
    ASSERT_TRUE(showFor(view, textAttributes({{"sku", "A1"}}).get()));
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"will display", "did display"}));
    // The overlay window is key while the message shows. After the close, the app window must be
    // key again.
    EXPECT_TRUE(view->overlayWindow()->isKeyWindow());
    UIWebView* web = view->currentWebView();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementById('t').textContent"), "Купить сейчас");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("metrics.attributes.sku"), "A1");
    // The viewport meta tag with id metatag is written for the 300 × 250 creative size, the
    // default for a phone rule without sizes.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.getElementById('metatag').content"),
              "width=300.000000, height=250.000000, user-scalable=no, minimum-scale=.25, maximum-scale=1");
    // basePath is where the zip was unpacked. Both it and its .zip file must be gone after the
    // close.
    fs::path base = textAt(view->ruleDictionary(), "basePath");
    ASSERT_TRUE(fs::exists(base / "index.html"));
    // For people to look at: the message over the dimmed screen.
    std::vector<uint8_t> png = view->window()->snapshotPNG();
    EXPECT_FALSE(png.empty());
    // The picture is only written out for inspection; nothing compares it.
    fs::create_directories(fs::path(TN_INAPP_TEST_OUTPUT) / "png");
    std::ofstream(fs::path(TN_INAPP_TEST_OUTPUT) / "png" / "inapp-center.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

    // The page tags an event: recorded, and its first bridge call is the message's action.
    web->stringByEvaluatingJavaScriptFromString("metrics.tagEvent('Купить', {sku: 'A1'})");
    // Each events() call settles the session first, so polling it picks up the page's asynchronous
    // tagEvent.
    ASSERT_TRUE(runMainLoopUntil([&] { return events().find("Купить") != std::string::npos; }, kWebWait));
    std::string recorded = events();
    EXPECT_NE(recorded.find(R"("sku":"A1")"), std::string::npos) << recorded;
    // Exactly one inAppView event, carrying the click action and the rule's ab value B.
    EXPECT_EQ(occurrences(recorded, "\"inAppView\""), 1u);
    EXPECT_NE(recorded.find(R"("inAppAction":"click")"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(R"("inAppAB":"B")"), std::string::npos) << recorded;

    // The page closes the message: "X" is not tagged again, the files go, the key window returns.
    web->stringByEvaluatingJavaScriptFromString("metrics.close()");
    // Closing happens in stages: the view first stops being visible, then the hide callbacks
    // arrive, and the clock advance ends the hiding so isShowing falls.
    ASSERT_TRUE(runMainLoopUntil([&] { return !view->isVisible(); }, kWebWait));
    runMainLoopUntil([&] { return recorder->calls.size() >= 3; }, 5.0);
    fixture.clock().advance(0.4);
    ASSERT_TRUE(runMainLoopUntil([&] { return !view->isShowing(); }, 5.0));
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"will display", "did display", "will hide", "did hide"}));
    // Still one inAppView event: closing from the page adds no X action after the click.
    EXPECT_EQ(occurrences(events(), "\"inAppView\""), 1u);
    EXPECT_FALSE(fs::exists(base));
    EXPECT_FALSE(fs::exists(base.string() + ".zip"));
    EXPECT_TRUE(appWindow->isKeyWindow());
    std::optional<std::string> stamp;
    int64_t expiry = 0;
    // Both values are read on the session's queue, where the databases are used.
    onQueue(session.get(), [&] {
        stamp = session->db()->customDimension(3);
        expiry = session->inAppDb()->conversionExpirationForCampaign(42);
    });
    // Dimension 3 holds the campaign and ab joined by a dash. Without ab it is the campaign alone,
    // as "12" and "43" show elsewhere.
    EXPECT_EQ(stamp, "42-B");
    // The expiry is 2592000 s (30 × 86400) after the action, with up to 5 s allowed for the clock
    // having moved since kStart.
    EXPECT_GE(expiry, kStart + 2592000);
    EXPECT_LE(expiry, kStart + 2592000 + 5);
}

TEST_F(InAppViewTest, CloseButtonTagsXOnceAndAFailedLoadFreesTheView) {
    // A plain HTML page as the creative, rather than a zip.
    fixture.collector().setCreative("p.html", "<html><head></head><body><p>page</p></body></html>");
    receive(ruleJson(7, fixture.collector().creativeUrl("p.html"), "center"));
    InAppView* view = InAppView::sharedView();
    ASSERT_TRUE(showFor(view));
    // The page creative's own first load was neither tagged nor taken for a click.
    EXPECT_EQ(occurrences(events(), "\"inAppView\""), 0u);
    UIButton* close = view->currentDismissButton();
    ASSERT_NE(close, nullptr);
    // The button is pressed twice, yet the recorded events must hold only one X action.
    close->sendActionsForControlEvents(UIControlEventTouchUpInside);
    close->sendActionsForControlEvents(UIControlEventTouchUpInside);
    runMainLoopUntil([&] { return recorder->calls.size() >= 3; }, 5.0);
    fixture.clock().advance(0.4);
    ASSERT_TRUE(runMainLoopUntil([&] { return !view->isShowing(); }, 5.0));
    std::string recorded = events();
    EXPECT_EQ(occurrences(recorded, "\"inAppView\""), 1u);
    EXPECT_NE(recorded.find(R"("inAppAction":"X")"), std::string::npos) << recorded;
    EXPECT_TRUE(appWindow->isKeyWindow());

    // A creative whose load fails releases the view and its window: the next message shows.
    receive(ruleJson(8, fixture.collector().creativeUrl("p.html"), "center"));
    session->tagEvent(std::string("Buy"));
    ASSERT_TRUE(settle(session.get()));
    // isShowing turns true as soon as the view takes the message, while isVisible stays false
    // until the page loads. The failure is injected in that gap.
    ASSERT_TRUE(runMainLoopUntil([&] { return view->isShowing(); }, 5.0));
    ASSERT_FALSE(view->isVisible());
    rt::Ref<NSError> failure = NSError::errorWithDomain("NSURLErrorDomain", -1004, "could not connect");
    // Calls the web view delegate's failure method directly. The view must stop showing and give
    // the key window back at once, without the main loop running.
    view->webViewDidFailLoadWithError(view->currentWebView(), failure.get());
    EXPECT_FALSE(view->isShowing());
    EXPECT_TRUE(appWindow->isKeyWindow());
    receive(ruleJson(9, fixture.collector().creativeUrl("p.html"), "center"));
    recorder->calls.clear();
    // Showing campaign 9 proves the failed display left the shared view free. textAt gives the
    // number's description, "9".
    ASSERT_TRUE(showFor(view));
    EXPECT_EQ(textAt(view->ruleDictionary(), "campaign_id"), "9");
}

TEST_F(InAppViewTest, ValuesReachThePageIntactAndRunNoCode) {
    fixture.collector().setCreative("p.html", "<html><head></head><body>x</body></html>");
    receive(ruleJson(10, fixture.collector().creativeUrl("p.html"), "center"));
    // The identifier and dimension values hold quotes, backslashes, a closing script tag, newlines
    // and U+2028. Pasted raw into script, any of these could end a string early.
    session->setValueForIdentifier("customer_name", std::string("Иван \"\\' </script>"));
    session->setCustomDimension(1, std::string("line\nbreak\u2028sep"));
    // Each attribute aims at a different way of breaking out of a script string literal.
    rt::Ref<NSDictionary> attributes = textAttributes({{"quote", "\"};window.x=1;//"},
                                                       {"slash", "back\\slash"},
                                                       {"apostrophe", "it's"},
                                                       {"newline", "a\r\nb"},
                                                       {"separators", "\u2028\u2029"},
                                                       {"script", "</script><script>window.x=2</script>"},
                                                       {"cyrillic", "Купить"}});
    InAppView* view = InAppView::sharedView();
    ASSERT_TRUE(showFor(view, attributes.get()));
    UIWebView* web = view->currentWebView();
    // window.x would only be set if one of the values ran as code.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("typeof window.x"), "undefined");
    // The attributes must come back equal after a JSON round trip through the page.
    rt::Ref<NSObject> back = decoded(web->stringByEvaluatingJavaScriptFromString("JSON.stringify(metrics.attributes)"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEqual(attributes.get())) << back->description();
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("metrics.identifers.customer_name"), "Иван \"\\' </script>");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("metrics.customDimensions.c1"), "line\nbreak\u2028sep");
    // An attribute value holding "=" makes the attributes unreadable; the event is still tagged.
    web->stringByEvaluatingJavaScriptFromString("metrics.tagEvent('Eq', {a: 'x=y'})");
    // The later wait on dimension 5 shows that this call also went through.
    web->stringByEvaluatingJavaScriptFromString("metrics.setCustomDimension(5, 'five')");
    ASSERT_TRUE(runMainLoopUntil([&] { return events().find("\"Eq\"") != std::string::npos; }, kWebWait));
    std::optional<std::string> five;
    // The bridge calls are asynchronous, so dimension 5 is polled on the session's queue until it
    // arrives.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            onQueue(session.get(), [&] { five = session->db()->customDimension(5); });
            return five.has_value();
        },
        kWebWait));
    EXPECT_EQ(five, "five");
    std::string recorded = events();
    // Takes the text from "Eq" to the next newline as that event's record, and checks that it has
    // no attrs member.
    size_t eq = recorded.find("\"Eq\"");
    size_t lineEnd = recorded.find('\n', eq);
    EXPECT_EQ(recorded.substr(eq, lineEnd - eq).find("attrs"), std::string::npos) << recorded.substr(eq, lineEnd - eq);
}

// metrics.setCustomDimension without a value (or an index) sends nothing: "undefined" is stored
// nowhere, the conversion dimension included, and the call is no action of the message.
TEST_F(InAppViewTest, ADimensionWithoutAValueStoresNothing) {
    // Campaign 12 has no ab, so its conversion stamp is the campaign alone.
    fixture.collector().setCreative("p.html", "<html><head></head><body>x</body></html>");
    receive(ruleJson(12, fixture.collector().creativeUrl("p.html"), "center"));
    InAppView* view = InAppView::sharedView();
    ASSERT_TRUE(showFor(view));
    UIWebView* web = view->currentWebView();
    // Each of these calls lacks either the index or the value.
    for (const char* call : {"metrics.setCustomDimension(3)", "metrics.setCustomDimension(4, undefined)",
                             "metrics.setCustomDimension(6, null)", "metrics.setCustomDimension(undefined, 'x')",
                             "metrics.setCustomDimension(null, 'x')"}) {
        web->stringByEvaluatingJavaScriptFromString(call);
    }
    web->stringByEvaluatingJavaScriptFromString("metrics.setCustomDimension(5, 'five')");
    // Indexes 0 to 9 are read, and an absent dimension reads as an empty optional.
    std::optional<std::string> dimensions[10];
    auto read = [&] {
        onQueue(session.get(), [&] {
            for (int i = 0; i < 10; ++i) dimensions[i] = session->db()->customDimension(i);
        });
    };
    // Dimension 5 is sent after the five incomplete calls. Waiting for it and then settling means
    // none of the earlier calls is still on its way.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            read();
            return dimensions[5].has_value();
        },
        kWebWait));
    ASSERT_TRUE(settle(session.get()));
    read();
    EXPECT_EQ(dimensions[5], "five");
    // The one call that went out was the message's first action: the conversion stamp.
    EXPECT_EQ(dimensions[3], "12");
    // Every other index, including 4 and 6 from the incomplete calls, stays unset.
    for (int i : {0, 1, 2, 4, 6, 7, 8, 9}) EXPECT_FALSE(dimensions[i].has_value()) << i << ": " << *dimensions[i];
}

TEST_F(InAppViewTest, BannerFramesForEachOrientationAndDock) {
    InAppBannerView* banner = InAppBannerView::sharedView();
    struct Case {
        UIInterfaceOrientation orientation;
        bool top;
        CGRect frame;
    };
    // 320 × 480 screen, 20-point status bar, a 320 × 50 creative.
    const Case cases[] = {
        {UIInterfaceOrientationPortrait, true, {{0, 20}, {320, 50}}},
        {UIInterfaceOrientationPortrait, false, {{0, 430}, {320, 50}}},
        {UIInterfaceOrientationPortraitUpsideDown, true, {{0, 410}, {320, 50}}},
        {UIInterfaceOrientationPortraitUpsideDown, false, {{0, 0}, {320, 50}}},
        {UIInterfaceOrientationLandscapeLeft, true, {{20, 80}, {50, 320}}},
        {UIInterfaceOrientationLandscapeLeft, false, {{270, 80}, {50, 320}}},
        {UIInterfaceOrientationLandscapeRight, true, {{250, 80}, {50, 320}}},
        {UIInterfaceOrientationLandscapeRight, false, {{0, 80}, {50, 320}}},
    };
    // A minimal top banner. Only the frame computation is checked, so no page is loaded.
    rt::Ref<NSDictionary> message = decodedObject(R"({"campaign_id":1,"rule_name":"b","location":"top"})");
    banner->setSession(session.get());
    banner->showWithDictionary(message.get());
    banner->webView();
    for (const Case& c : cases) {
        // For each case, the status bar orientation is raised, the dock is chosen, and
        // positionInAppMessage lays the banner out again.
        UIApplication::sharedApplication()->raiseStatusBarOrientationChange(c.orientation);
        CGRect bar = UIApplication::sharedApplication()->statusBarFrame();
        banner->setTopDocked(c.top);
        banner->positionInAppMessage(nullptr);
        CGRect f = banner->frame();
        CGFloat sw = bar.size.width, sh = bar.size.height;
        // The status bar's frame follows the orientation: the expectations read it as the
        // layout does.
        CGRect expected = c.frame;
        // Only the top-docked cases depend on the bar, and the table's values assume a 20-point
        // bar. Portrait top is at y = 20 and upside-down top at 480 − 50 − 20 = 410.
        // Landscape-left top is at x = 20 and landscape-right top at 320 − 20 − 50 = 250.
        if (c.orientation == UIInterfaceOrientationLandscapeLeft && c.top) expected.origin.x = sw;
        if (c.orientation == UIInterfaceOrientationLandscapeRight && c.top) expected.origin.x = 320 - sw - 50;
        if (c.orientation == UIInterfaceOrientationPortrait && c.top) expected.origin.y = sh;
        if (c.orientation == UIInterfaceOrientationPortraitUpsideDown && c.top) expected.origin.y = 480 - 50 - sh;
        EXPECT_NEAR(f.origin.x, expected.origin.x, 0.01) << c.orientation << " " << c.top;
        EXPECT_NEAR(f.origin.y, expected.origin.y, 0.01) << c.orientation << " " << c.top;
        EXPECT_NEAR(f.size.width, expected.size.width, 0.01) << c.orientation << " " << c.top;
        EXPECT_NEAR(f.size.height, expected.size.height, 0.01) << c.orientation << " " << c.top;
    }
    // The orientation is set back to portrait, an injected load failure ends the banner's display,
    // and the transform left by the cases is reset.
    UIApplication::sharedApplication()->raiseStatusBarOrientationChange(UIInterfaceOrientationPortrait);
    rt::Ref<NSError> failure = NSError::errorWithDomain("NSURLErrorDomain", -1004, "stop");
    banner->webViewDidFailLoadWithError(banner->currentWebView(), failure.get());
    banner->setTransform(CGAffineTransformIdentity);
    EXPECT_FALSE(banner->isShowing());
}

TEST_F(InAppViewTest, SizesContainerAndCloseButton) {
    // A separate view, not the shared one, so the sizes and layout start from a known state.
    rt::Ref<InAppView> view = InAppView::alloc();
    view->initWithFrame(UIScreen::mainScreen()->bounds());
    view->setSession(session.get());
    struct Case {
        const char* rule;
        bool banner;
        CGSize size;
    };
    // A phone centre creative defaults to 300 × 250 and a phone banner to 320 × 50. A universal
    // rule's tablet size is scaled to fit, so 1000 × 500 becomes 300 × 150 centred, or 320 × 160
    // as a banner. Phone sizes up to 300 wide are kept, and 600 × 300 is scaled to 300 × 150.
    const Case cases[] = {
        {R"({"devices":"phone"})", false, {300, 250}},
        {R"({"devices":"phone"})", true, {320, 50}},
        {R"({"devices":"universal","tablet_size_width":1000,"tablet_size_height":500})", false, {300, 150}},
        {R"({"devices":"universal","tablet_size_width":1000,"tablet_size_height":500})", true, {320, 160}},
        {R"({"devices":"phone","phone_size_width":200,"phone_size_height":100})", false, {200, 100}},
        {R"({"devices":"phone","phone_size_width":600,"phone_size_height":300})", false, {300, 150}},
    };
    for (const Case& c : cases) {
        InAppView* target = c.banner ? static_cast<InAppView*>(InAppBannerView::sharedView()) : view.get();
        target->setSession(session.get());
        target->showWithDictionary(decodedObject(c.rule).get());
        CGSize size = target->creativeSize();
        EXPECT_NEAR(size.width, c.size.width, 0.01) << c.rule << c.banner;
        EXPECT_NEAR(size.height, c.size.height, 0.01) << c.rule << c.banner;
        // The shared banner is detached after each case.
        if (c.banner) target->removeFromSuperview();
    }
    // A "center" creative of 300 × 250 with a 25-point button on the 320-wide screen.
    view->showWithDictionary(decodedObject(R"({"devices":"phone"})").get());
    // The container is 320 × 274, which is 250 of creative plus 24. The web view sits at (10, 12)
    // inside it and the close button is 25 wide.
    UIView* container = view->inAppMessageView();
    EXPECT_EQ(container->frame().size.width, 320);
    EXPECT_EQ(container->frame().size.height, 274);
    EXPECT_EQ(view->currentWebView()->frame().origin.x, 10);
    EXPECT_EQ(view->currentWebView()->frame().origin.y, 12);
    EXPECT_EQ(view->currentDismissButton()->frame().size.width, 25);
    // Turning the interface re-centres and turns the message at once.
    UIApplication::sharedApplication()->raiseStatusBarOrientationChange(UIInterfaceOrientationLandscapeLeft);
    // In landscape the container is centred at (240, 160), the middle of 480 × 320. A transform b
    // of −1 is a rotation of −90 degrees.
    runMainLoopUntil([] { return false; }, 0.05);
    EXPECT_EQ(container->center().x, 240);
    EXPECT_EQ(container->center().y, 160);
    EXPECT_NEAR(container->transform().b, -1.0, 1e-9) << "a quarter turn back";
    UIApplication::sharedApplication()->raiseStatusBarOrientationChange(UIInterfaceOrientationPortrait);
    runMainLoopUntil([] { return false; }, 0.05);
    EXPECT_EQ(container->center().x, 160);
    EXPECT_NEAR(container->transform().a, 1.0, 1e-9);

    // The close button: a white cross in the middle of a dark disc.
    rt::Ref<MetricsCloseButton> button = MetricsCloseButton::button();
    button->setFrame(CGRectMake(0, 0, 25, 25));
    rt::Ref<UIImage> image = button->snapshotImage();
    ASSERT_NE(image, nullptr);
    CGImage* bitmap = image->CGImage();
    // The snapshot may have more pixels than points, so point coordinates are multiplied by bitmap
    // width / 25.
    double scale = static_cast<double>(bitmap->width()) / 25.0;
    auto at = [&](double x, double y) {
        uint32_t p = bitmap->pixelAt(static_cast<size_t>(x * scale), static_cast<size_t>(y * scale));
        // Reads the colour channels from bits 16, 8 and 0, and alpha from the top byte.
        return std::array<int, 4>{int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255), int(p >> 24)};
    };
    // (12.5, 11.75) lies on the cross and (5.5, 11.75) on the disc beside it. The corner (0.5,
    // 24.5) falls outside the round disc.
    std::array<int, 4> centre = at(12.5, 11.75);
    EXPECT_GT(centre[0], 240) << "white cross";
    EXPECT_EQ(centre[3], 255);
    std::array<int, 4> disc = at(5.5, 11.75);
    EXPECT_NEAR(disc[0], 50, 25) << "dark disc";
    EXPECT_EQ(disc[3], 255);
    std::array<int, 4> corner = at(0.5, 24.5);
    EXPECT_LT(corner[3], 60) << "outside the disc";
    rt::Ref<NSError> failure = NSError::errorWithDomain("NSURLErrorDomain", -1004, "stop");
    // Ends the view's display the way a failed load would.
    view->webViewDidFailLoadWithError(view->currentWebView(), failure.get());
}

TEST_F(InAppViewTest, NavigationDecisions) {
    // Advertising tracking is turned on so the session has an identifier for the view to add to
    // links.
    tn::Settings settings = tn::Configuration::current();
    settings.advertisingTrackingEnabled = true;
    tn::Configuration::set(settings);
    std::optional<std::string> adid = session->advertisingIdentifier();
    ASSERT_TRUE(adid.has_value());
    rt::Ref<InAppView> view = InAppView::alloc();
    view->initWithFrame(UIScreen::mainScreen()->bounds());
    view->setSession(session.get());
    view->showWithDictionary(decodedObject(R"({"campaign_id":42,"rule_name":"n","ab":"B","location":"center"})").get());
    UIApplication* app = UIApplication::sharedApplication();
    size_t opened = app->openedURLs().size();
    // Asks the view whether the web view may start loading the URL, as a navigation of type other.
    auto ask = [&](const std::string& url) {
        return view->webViewShouldStartLoadWithRequestNavigationType(
            nullptr, NSURLRequest::requestWithURL(NSURL::URLWithString(url).get()).get(), UIWebViewNavigationTypeOther);
    };
    EXPECT_TRUE(ask("file:///tmp/creative/index.html"));
    EXPECT_FALSE(view->hasUploadedViewEvent()) << "local files tag nothing";
    // An http link without adid is refused so it can be loaded again with the identifier. With the
    // session's adid it loads.
    EXPECT_FALSE(ask("http://x/p")) << "rebuilt with the identifier";
    EXPECT_TRUE(ask("http://x/p?adid=" + *adid));
    auto rebuilt = [&](const std::string& url) {
        rt::Ref<NSURL> r = view->urlWithAdvertisingInfo(NSURL::URLWithString(url).get());
        return r ? r->absoluteString()->utf8() : std::string();
    };
    // adid is added to the query, ahead of the fragment.
    EXPECT_EQ(rebuilt("http://x/p#s"), "http://x/p?adid=" + *adid + "#s") << "before the fragment";
    // A URL that already carries adid gives nil, shown here as an empty string, so a link is
    // rebuilt at most once.
    EXPECT_EQ(rebuilt("http://x/p?adid=" + *adid + "#s"), "") << "rebuilt once";
    EXPECT_FALSE(view->hasUploadedViewEvent()) << "plain http tags nothing";
    // inAppExternalOpen=TRUE hands the URL to the application instead of loading it. It is not
    // rebuilt, because any adid value counts as present.
    EXPECT_FALSE(ask("http://x/p?adid=1&inAppExternalOpen=TRUE"));
    ASSERT_EQ(app->openedURLs().size(), opened + 1);
    EXPECT_EQ(app->openedURLs().back()->absoluteString()->utf8(), "http://x/p?adid=1&inAppExternalOpen=TRUE");
    // https loads and is the message's first action, so it tags click.
    EXPECT_TRUE(ask("https://x/p?adid=1"));
    EXPECT_TRUE(view->hasUploadedViewEvent()) << "https tags click";
    // A handler that accepts only the known scheme decides which custom URLs go to the
    // application. A scheme no handler accepts is loaded by the web view.
    app->setCanOpenURLHandler([](NSURL* url) { return url->scheme()->utf8() == "known"; });
    EXPECT_FALSE(ask("known://thing"));
    EXPECT_EQ(app->openedURLs().back()->absoluteString()->utf8(), "known://thing");
    EXPECT_TRUE(ask("unknown://thing")) << "nothing takes it: loaded";
    EXPECT_TRUE(ask("METRICS://close")) << "the bridge's scheme is compared exactly";
    app->setCanOpenURLHandler(nullptr);
    std::string recorded = events();
    // Of all these navigations, only the https one tagged an event.
    EXPECT_EQ(occurrences(recorded, "\"inAppView\""), 1u) << "one action per display";
    EXPECT_NE(recorded.find(R"("inAppAction":"click")"), std::string::npos) << recorded;
    std::optional<std::string> stamp;
    onQueue(session.get(), [&] { stamp = session->db()->customDimension(3); });
    EXPECT_EQ(stamp, "42-B");

    // In test mode the event is not tagged, but the stamp and expiry are set.
    InAppTestModeController::setTestModeEnabled(true, session.get());
    // Campaign 43 has no ab, so the stamp becomes "43". The app-scheme link still loads.
    view->showWithDictionary(decodedObject(R"({"campaign_id":43,"rule_name":"t","location":"center"})").get());
    EXPECT_TRUE(ask("x-app://go?inAppAction=buy"));
    InAppTestModeController::setTestModeEnabled(false, session.get());
    onQueue(session.get(), [&] { stamp = session->db()->customDimension(3); });
    EXPECT_EQ(stamp, "43");
    // The test-mode action added no inAppView event, so the count is still one.
    EXPECT_EQ(occurrences(events(), "\"inAppView\""), 1u);
    view->removeFromSuperview();
}

}  // namespace

namespace {

TEST_F(InAppViewTest, TestModeButtonPanelAndRuleList) {
    rt::Ref<UIViewController> root = UIViewController::alloc();
    root->init();
    appWindow->setRootViewController(root.get());
    root->view()->setFrame(CGRectMake(0, 0, 320, 480));
    fixture.collector().setCreative("p.html", "<html><head></head><body><p>test mode</p></body></html>");
    std::string rules;
    // Fifteen rules, campaigns 31 to 45, go into the collector's amp reply. The panel downloads
    // them itself, not through receive().
    for (int campaign = 31; campaign <= 45; ++campaign) {
        if (!rules.empty()) rules += ",";
        rules += ruleJson(campaign, fixture.collector().creativeUrl("p.html"), "center");
    }
    fixture.collector().setAmpReply({200, R"({"amp":[)" + rules + "]}"});

    InAppTestModeController::setTestModeEnabled(true, session.get());
    // The button appears one second after test mode is enabled, measured on the manual clock.
    EXPECT_EQ(InAppTestModeController::testModeButton(), nullptr) << "a second later";
    fixture.clock().advance(1.0);
    ASSERT_TRUE(runMainLoopUntil([] { return InAppTestModeController::testModeButton() != nullptr; }, 5.0));
    rt::Ref<MetricsTestButton> button(InAppTestModeController::testModeButton());
    EXPECT_EQ(button->superview(), root->view());
    // After 0.3 s more, the button rests at (−3, 85) in the root view.
    fixture.clock().advance(0.3);
    EXPECT_EQ(button->frame().origin.x, -3);
    EXPECT_EQ(button->frame().origin.y, 85);
    InAppTestModeController::setTestModeEnabled(true, session.get());
    EXPECT_EQ(InAppTestModeController::testModeButton(), button.get()) << "enabling twice changes nothing";

    // Dragged up within itself, step by step, the button's centre stops at 0.15 of the 480
    // points of the root view.
    auto inWindow = [&](CGFloat y) { return root->view()->convertPointToView(CGPointMake(30, y), nullptr); };
    rt::Ref<UITouch> touch = appWindow->raiseTouchBegan(inWindow(button->center().y));
    for (CGFloat y : {100.0, 80.0, 60.0, 40.0}) {
        // Each move is kept 2 points below the button's current top, so the touch stays on the
        // button as it rises.
        appWindow->raiseTouchMoved(touch.get(), inWindow(std::max<CGFloat>(y, button->frame().origin.y + 2)));
    }
    appWindow->raiseTouchEnded(touch.get(), inWindow(button->center().y));
    EXPECT_EQ(root->view()->bounds().size.height, 480);
    // Only y was dragged, yet the centre's x also settles, at 32.
    EXPECT_EQ(button->center().y, 72);
    EXPECT_EQ(button->center().x, 32);

    // A tap opens the panel, which downloads the rules and lists them.
    ASSERT_NE(button->singleTap(), nullptr);
    // tap drives the single-tap recogniser directly. The panel comes up as the top of a navigation
    // controller presented on the root.
    button->tap(button->singleTap());
    auto* navigation = rt::as<UINavigationController>(root->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto* panel = rt::as<InAppControlPanel>(navigation->topViewController());
    ASSERT_NE(panel, nullptr);
    // Loading the view and calling viewWillAppear starts the download. The resulting amp request
    // carries In-App-Test-Mode: 1.
    panel->view();
    panel->viewWillAppear(false);
    ASSERT_TRUE(settle(session.get()));
    ASSERT_TRUE(runMainLoopUntil([&] { return panel->rules() && panel->rules()->count() == 15; }, 10.0));
    EXPECT_EQ(fixture.collector().ampRequests().back().header("In-App-Test-Mode"), "1");
    UITableView* table = panel->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(0), 15);
    rt::Ref<NSIndexPath> last = NSIndexPath::indexPathForRowInSection(14, 0);
    UITableViewCell* cell = panel->tableViewCellForRowAtIndexPath(table, last.get());
    EXPECT_EQ(cell->textLabel()->text(), "rule 45");
    EXPECT_EQ(cell->detailTextLabel()->text(), "Campaign ID: 45");
    // The last row shows rule 45 with its campaign id, and every row is 70 points high.
    EXPECT_EQ(panel->tableViewHeightForRowAtIndexPath(table, last.get()), 70);

    // A row shows its message at once, without conditions and without marking it shown.
    panel->tableViewDidSelectRowAtIndexPath(table, last.get());
    // The selected row shows at once, even though the rule was never linked to an event in the
    // store.
    InAppView* view = InAppView::sharedView();
    ASSERT_TRUE(runMainLoopUntil([&] { return view->isVisible(); }, kWebWait));
    EXPECT_EQ(textAt(view->ruleDictionary(), "campaign_id"), "45");
    int64_t shown = -1;
    // did_display stays 0 for campaign 45 after the panel has shown it.
    onQueue(session.get(), [&] { session->inAppDb()->ruleIdWithCampaignId(45, nullptr, &shown); });
    EXPECT_EQ(shown, 0);

    // "Disable Test Mode" leaves test mode and removes the button.
    panel->actionSheetClickedButtonAtIndex(nullptr, 0);
    // Index 0 of the panel's action sheet is Disable Test Mode. The button leaves its superview
    // when test mode ends.
    ASSERT_TRUE(runMainLoopUntil([] { return InAppTestModeController::testModeButton() == nullptr; }, 5.0));
    EXPECT_FALSE(InAppTestModeController::testModeEnabled());
    EXPECT_EQ(button->superview(), nullptr);
    // The clock advance and short loop let pending animations end before the root is cleared.
    fixture.clock().advance(1.0);
    runMainLoopUntil([] { return false; }, 0.1);
    appWindow->setRootViewController(nullptr);
}

// The button opens the panel on a real tap, its recogniser taking the touch from the button; the
// panel's action sheet comes up from the bottom of the screen on the phone, and as a popover
// from its bar button on the tablet, where a tap outside it is its cancel and the bar's own
// buttons keep working.
TEST_F(InAppViewTest, TestModePanelFromARealTapAndItsSheetOnPhoneAndTablet) {
    rt::Ref<UIViewController> root = UIViewController::alloc();
    root->init();
    appWindow->setRootViewController(root.get());
    root->view()->setFrame(CGRectMake(0, 0, 320, 480));
    // An empty rule list is enough, since only the panel's controls are used.
    fixture.collector().setAmpReply({200, R"({"amp":[]})"});
    InAppTestModeController::setTestModeEnabled(true, session.get());
    fixture.clock().advance(1.0);
    ASSERT_TRUE(runMainLoopUntil([] { return InAppTestModeController::testModeButton() != nullptr; }, 5.0));
    rt::Ref<MetricsTestButton> button(InAppTestModeController::testModeButton());
    fixture.clock().advance(0.3);
    ASSERT_TRUE(button->singleTap());
    // The recogniser needs one tap and delays touch ends, which keeps the button's own
    // touch-up-inside from firing.
    EXPECT_EQ(button->singleTap()->numberOfTapsRequired(), 1u);
    EXPECT_TRUE(button->singleTap()->delaysTouchesEnded());
    rt::Ref<TouchUpCounter> ups = TouchUpCounter::alloc();
    // Counts the button's own touch-up-inside actions, which must stay at 0.
    button->addTargetActionForControlEvents(ups.get(), TouchUpCounter::upInside.sel(), UIControlEventTouchUpInside);

    // The middle of a sheet's button, in the window.
    auto buttonMiddle = [&](UIActionSheet* sheet, NSInteger index) {
        CGRect frame = sheet->buttonFrameAtIndex(index);
        return sheet->convertPointToView(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)), appWindow.get());
    };
    // raiseTap returns the view that was hit, which must be the button itself.
    ASSERT_EQ(appWindow->raiseTap(centreInWindow(button.get())), button.get());
    EXPECT_EQ(ups->count, 0) << "the tap is the recogniser's";
    auto* navigation = rt::as<UINavigationController>(root->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto* panel = rt::as<InAppControlPanel>(navigation->topViewController());
    ASSERT_NE(panel, nullptr);
    fixture.clock().advance(0.5);
    ASSERT_TRUE(settle(session.get()));
    UINavigationBar* bar = navigation->navigationBar();
    // The right bar button opens the action sheet. Its frame in the window places the popover
    // later on.
    UIView* action = bar->rightButtonView();
    ASSERT_NE(action, nullptr);
    CGRect actionInWindow = action->convertRectToView(action->bounds(), appWindow.get());
    // The first shown action sheet, or nil when none is up.
    auto sheet = []() -> rt::Ref<UIActionSheet> {
        auto shown = UIActionSheet::shownActionSheets();
        if (shown.empty()) return nullptr;
        return shown.front();
    };

    // The phone: from the bottom of the screen, cancel button and all.
    appWindow->raiseTap(centreInWindow(action));
    // On the phone the sheet is not a popover, and after 0.3 s its bottom edge meets the window's.
    ASSERT_TRUE(sheet());
    EXPECT_FALSE(sheet()->isInPopover());
    fixture.clock().advance(0.3);
    EXPECT_EQ(CGRectGetMaxY(sheet()->frame()), appWindow->bounds().size.height);
    // Index 2 is Cancel, and tapping the middle of its frame closes the sheet.
    ASSERT_EQ(sheet()->buttonTitleAtIndex(2), "Cancel");
    EXPECT_FALSE(CGRectIsEmpty(sheet()->buttonFrameAtIndex(2)));
    appWindow->raiseTap(buttonMiddle(sheet().get(), 2));
    fixture.clock().advance(0.3);
    EXPECT_FALSE(sheet());

    // The tablet: a popover under its bar button, without the cancel button.
    tn::Settings tablet = tn::Configuration::current();
    // Switching the configuration to the tablet idiom makes the next sheet a popover.
    tablet.tabletIdiom = true;
    tn::Configuration::set(tablet);
    appWindow->raiseTap(centreInWindow(action));
    ASSERT_TRUE(sheet());
    rt::Ref<UIActionSheet> popover = sheet();
    EXPECT_TRUE(popover->isInPopover());
    fixture.clock().advance(0.2);
    CGRect panelFrame = popover->frame();
    // The popover's top lies less than 20 points below the bar button, it fits inside the window,
    // and it is narrower than the window.
    EXPECT_GE(panelFrame.origin.y, CGRectGetMaxY(actionInWindow)) << "below its button";
    EXPECT_LT(panelFrame.origin.y, CGRectGetMaxY(actionInWindow) + 20);
    EXPECT_TRUE(CGRectContainsRect(appWindow->bounds(), panelFrame));
    EXPECT_LT(panelFrame.size.width, appWindow->bounds().size.width);
    // The cancel button has an empty frame in the popover.
    EXPECT_TRUE(CGRectIsEmpty(popover->buttonFrameAtIndex(popover->cancelButtonIndex())));
    // "Refresh" asks the collector for the rules again.
    size_t asked = fixture.collector().ampRequests().size();
    // Refresh sends exactly one more amp request and closes the popover.
    ASSERT_EQ(popover->buttonTitleAtIndex(1), "Refresh");
    appWindow->raiseTap(buttonMiddle(popover.get(), 1));
    ASSERT_TRUE(settle(session.get()));
    EXPECT_EQ(fixture.collector().ampRequests().size(), asked + 1);
    fixture.clock().advance(0.2);
    EXPECT_FALSE(sheet());
    EXPECT_EQ(popover->superview(), nullptr);

    // A tap outside is the cancel: the sheet goes, test mode and the panel stay.
    appWindow->raiseTap(centreInWindow(action));
    fixture.clock().advance(0.2);
    ASSERT_TRUE(sheet());
    // (160, 420) lies low in the window, away from the popover under the bar button.
    appWindow->raiseTap(CGPointMake(160, 420));
    fixture.clock().advance(0.2);
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(InAppTestModeController::testModeEnabled());
    EXPECT_EQ(root->presentedViewController(), navigation);

    // The bar stays live under the popover: "Close" closes the panel and the sheet with it.
    appWindow->raiseTap(centreInWindow(action));
    fixture.clock().advance(0.2);
    ASSERT_TRUE(sheet());
    // The left bar button is Close, and it dismisses the panel together with its popover.
    appWindow->raiseTap(centreInWindow(bar->leftButtonView()));
    fixture.clock().advance(0.5);
    EXPECT_FALSE(sheet());
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // Test mode is switched off so the button goes before the next test starts.
    InAppTestModeController::setTestModeEnabled(false, session.get());
    ASSERT_TRUE(runMainLoopUntil([] { return InAppTestModeController::testModeButton() == nullptr; }, 5.0));
    fixture.clock().advance(1.0);
    runMainLoopUntil([] { return false; }, 0.1);
    appWindow->setRootViewController(nullptr);
}

}  // namespace

// The analytics library makes its views itself: an archive holding one is refused.
TEST(InAppViewCodingTest, ViewsMadeInCodeOnlyAreRefusedByArchives) {
    // Each listed class must be refused when an archive tries to create it.
    tn_test::expectRefusedByArchives({InAppView::staticClass(), InAppBannerView::staticClass(),
                                      InAppFullView::staticClass(), MetricsTestButton::staticClass()});
}
