// The activation overlay of a swipeable banner: its one command and the opener's events.
#include "ads/AdViewTesting.h"
#include "ads/overlay/AKActivationView.h"
#include "ads/overlay/AKActivationViewDelegate.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/view/AKWebView.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "support/RunLoopTesting.h"

namespace {

using tn_test::AdDelegateRecorder;
using tn_test::AdViewTest;
using tn_test::FakeAdSlot;
using tn_test::waitForAd;

// Each test starts with a 320-by-50 banner in the root view and a fake banner slot whose delegate
// manager reports to a recording swipe delegate. A 44-wide overlay sits on the banner's right
// edge, and its delegate, the object under test, acts for the slot.
class AKActivationViewDelegateTest : public AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        // Nothing is built when the base set-up skips the test.
        if (IsSkipped()) return;
        banner = UIView::make(CGRectMake(0, 0, 320, 50));
        root->view()->addSubview(banner.get());
        slot = FakeAdSlot::banner(nullptr);
        slot->adView_ = banner.get();
        swipe = AdDelegateRecorder::alloc();
        slot->delegateManager_->setSwipeDelegate(swipe.get());
        slot->delegateManager_->setAdView(banner.get());
        overlay = UIView::make<AKActivationView>(CGRectMake(276, 0, 44, 50));
        banner->addSubview(overlay.get());
        slot->activationView_ = overlay;
        delegate = AKActivationViewDelegate::alloc();
        delegate->setAdController(slot.get());
        overlay->setDelegate(delegate.get());
    }

    // The overlay page asks; answers whether the navigation may go on.
    bool ask(const std::string& url, UIWebView* from = nullptr) {
        // The request is sent as an Other navigation from the overlay unless another web view is
        // given.
        rt::Ref<NSURLRequest> request = NSURLRequest::requestWithURL(NSURL::URLWithString(url).get());
        return delegate->webViewShouldStartLoadWithRequestNavigationType(from ? from : overlay.get(), request.get(),
                                                                         UIWebViewNavigationTypeOther);
    }

    rt::Ref<UIView> banner;
    rt::Ref<FakeAdSlot> slot;
    rt::Ref<AdDelegateRecorder> swipe;
    rt::Ref<AKActivationView> overlay;
    rt::Ref<AKActivationViewDelegate> delegate;
};

TEST_F(AKActivationViewDelegateTest, CommandMovesTheOverlayOnTheNextTurn) {
    struct Case {
        std::string query;
        CGRect frame;  // after the next turn
        const char* swipe;
    };
    // The cases run in turn on one overlay, so each keeps what the ones before it set. x=10 keeps
    // the 320 by 50 of the first case, and the last case changes only y. There, a=2 neither
    // activates nor deactivates.
    const Case cases[] = {
        // Activated, with no place given: it covers the banner.
        {"a=1", CGRectMake(0, 0, 320, 50), "adViewDidActivateAd"},
        {"x=10", CGRectMake(10, 0, 320, 50), ""},
        {"a=0&w=100&h=20", CGRectMake(10, 0, 100, 20), "adViewDidDeactivateAd"},
        // Whole numbers as the platform reads them: leading digits, else 0.
        {"w=abc", CGRectMake(10, 0, 0, 20), ""},
        {"y=7.9px&a=2", CGRectMake(10, 7, 0, 20), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        swipe->calls.clear();
        CGRect before = overlay->frame();
        // The command is never let through as a navigation, and the frame waits for the next
        // main-loop turn.
        EXPECT_FALSE(ask("akmsg://adkit/setNativeActivationOverlay?" + c.query));
        EXPECT_TRUE(CGRectEqualToRect(overlay->frame(), before));
        tn_test::drainMainLoop();
        EXPECT_TRUE(CGRectEqualToRect(overlay->frame(), c.frame));
        // An empty name means the swipe delegate heard nothing.
        EXPECT_EQ(swipe->calls, *c.swipe ? std::vector<std::string>{c.swipe} : std::vector<std::string>{});
    }
}

TEST_F(AKActivationViewDelegateTest, OtherCommandsAndOtherViewsDoNothingAndLinksLoad) {
    // The click command is refused as a navigation yet sends no ping, and the overlay command from
    // a web view other than the overlay is ignored. An ordinary secure link may load.
    EXPECT_FALSE(ask("akmsg://adkit/click?u=" + address("/mads/ping/click")));
    EXPECT_FALSE(ask("akmsg://adkit/setNativeActivationOverlay?a=1", UIView::make<UIWebView>(CGRectMake(0, 0, 10, 10)).get()));
    tn_test::drainMainLoop();
    EXPECT_TRUE(swipe->calls.empty());
    EXPECT_TRUE(CGRectEqualToRect(overlay->frame(), CGRectMake(276, 0, 44, 50)));
    EXPECT_EQ(requestsFor("/mads/ping/click"), 0);
    EXPECT_TRUE(ask(secureAddress("/mads/landing")));
}

TEST_F(AKActivationViewDelegateTest, ASlotGoneBeforeTheTurnMovesNothing) {
    EXPECT_FALSE(ask("akmsg://adkit/setNativeActivationOverlay?x=5"));
    // Releasing the slot between the command and the next turn drops the move.
    slot = nullptr;
    tn_test::drainMainLoop();
    EXPECT_TRUE(CGRectEqualToRect(overlay->frame(), CGRectMake(276, 0, 44, 50)));
}

TEST_F(AKActivationViewDelegateTest, OverlayPageHearsWhereTheAdSentTheUser) {
    // The page records each message name together with the type of its info argument.
    overlay->loadHTMLStringBaseURL("<html><head><script>var heard = [];"
                                   "function ADKIT_ReceiveMessage(name, info){ heard.push(name + ':' + typeof info); }"
                                   "</script></head><body></body></html>",
                                   NSURL::URLWithString(secureAddress("/mads/overlay?slotname=swipe")).get());
    // Waits until the page's script has run, so the calls below reach ADKIT_ReceiveMessage.
    ASSERT_TRUE(waitForAd([&] { return overlay->stringByEvaluatingJavaScriptFromString("typeof heard") == "object"; }));
    overlay->didOpenInApplication();
    overlay->didLeaveApplication();
    // Both events arrive in order and without an info argument.
    EXPECT_EQ(overlay->stringByEvaluatingJavaScriptFromString("heard.join()"), "onopeninapp:undefined,onleaveapp:undefined");
    // The overlay is transparent, not scaled to fit, and does not scroll.
    EXPECT_FALSE(overlay->isOpaque());
    EXPECT_FALSE(overlay->scalesPageToFit());
    EXPECT_FALSE(overlay->scrollView()->isScrollEnabled());
}

}  // namespace
