// A slot's ad view: the ad shown once its page loads, a failed page, and the user's clicks on
// the manual clock.
#include "ads/AdViewTesting.h"
#include "ads/channel/AKBannerWebViewDelegate.h"
#include "ads/controllers/AKBrowserController.h"
#include "ads/open/AKOpener.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/view/AKWebView.h"
#include "localserver/RefusedPort.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "support/RunLoopTesting.h"

namespace {

using tn_test::AdDelegateRecorder;
using tn_test::AdViewTest;
using tn_test::FakeAdSlot;
using tn_test::waitForAd;

// Each test gets a hidden ad web view inside a fake banner slot shown from the root controller, a
// publisher delegate that records its calls, and the delegate under test bound to that slot.
class AKBannerWebViewDelegateTest : public AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        // The base fixture may skip the test, and then none of the objects exist.
        if (IsSkipped()) return;
        view = makeAdWebView();
        // Starts hidden so a test can check that showing the ad reveals it.
        view->setHidden(true);
        slot = FakeAdSlot::banner(view.get());
        // Gives a click somewhere to present the in-app browser from.
        slot->rootViewController_ = root.get();
        slot->adView_ = root->view();
        publisher = AdDelegateRecorder::alloc();
        slot->delegateManager_->setBannerDelegate(publisher.get());
        // Created last, after the slot is fully wired. The first test checks that it became the
        // view's delegate.
        delegate = AKBannerWebViewDelegate::alloc()->initWithObjectPrivate(slot.get());
    }
    void TearDown() override {
        // A counted click leaves a browser presented. It is asked to give up the screen, and the
        // clock and main loop are advanced so the dismissal finishes before the base fixture tears
        // down.
        if (root && root->presentedViewController()) {
            if (auto* sdk = rt::as<AKViewController>(root->presentedViewController())) sdk->relinquishScreen();
            clock.advance(1);
            tn_test::drainMainLoop();
        }
        AdViewTest::TearDown();
    }

    // Shows the ad: its page with a link to the landing page, loaded while the slot loads HTML.
    void show() {
        // The page only counts as the ad when the slot is loading HTML; a successful load moves
        // the slot to Shown.
        slot->state_ = AKObjectStateLoadingHTML;
        std::string html = "<html><body><a id='l' href='" + landing + "'>buy</a></body></html>";
        // The incremented counter makes every shown page's address unique, so later checks can
        // match the referring URL of this round.
        ASSERT_TRUE(loadAdHTML(view.get(), html, secureAddress("/mads/ad?slotname=link&n=" + std::to_string(++shows))));
        ASSERT_EQ(slot->state(), AKObjectStateShown);
    }

    tn_test::ManualClock clock;
    rt::Ref<AKWebView> view;
    rt::Ref<FakeAdSlot> slot;
    rt::Ref<AdDelegateRecorder> publisher;
    rt::Ref<AKBannerWebViewDelegate> delegate;
    // Empty until a test sets the landing page the ad's link points to.
    std::string landing = "";
    int shows = 0;
};

TEST_F(AKBannerWebViewDelegateTest, LoadedPageShowsTheAdAndPingsItsImpressions) {
    EXPECT_EQ(view->delegate(), delegate.get());
    // Both impression trackers must each be requested exactly once after the ad shows.
    slot->trackingURLs = {address("/mads/ping/imp-1"), address("/mads/ping/imp-2")};
    landing = secureAddress("/mads/landing");
    show();
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(publisher->calls, std::vector<std::string>{"adViewDidReceiveAd"});
    EXPECT_EQ(slot->states, (std::vector<int32_t>{AKObjectStateShown}));
    ASSERT_TRUE(waitForAd([&] { return requestsFor("/mads/ping/imp-1") == 1 && requestsFor("/mads/ping/imp-2") == 1; }));
    // Showing also records the "ppcl" timing in the slot's statistics.
    EXPECT_TRUE(slot->slotStats()->timingNamed("ppcl"_ns));
    // A later page in a shown ad changes nothing.
    view->setDidReceiveLoadEvent(false);
    ASSERT_TRUE(loadAdHTML(view.get(), "<p>again</p>", secureAddress("/mads/ad?slotname=again")));
    EXPECT_EQ(publisher->calls.size(), 1u);
}

TEST_F(AKBannerWebViewDelegateTest, FailedPageFailsTheSlotUnlessItIsShown) {
    slot->state_ = AKObjectStateLoadingHTML;
    // The refused port makes the load fail, which moves a slot that is still loading to Failed and
    // tells the publisher.
    localserver::RefusedPort refused;
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(refused.url() + "/ad").get()).get());
    ASSERT_TRUE(waitForAd([&] { return slot->state() == AKObjectStateFailed; }));
    EXPECT_EQ(publisher->calls, std::vector<std::string>{"adViewDidFailToReceiveAd"});
}

TEST_F(AKBannerWebViewDelegateTest, ATapCountsAsAClickOnlyAfterTheAdHasBeenShownAMoment) {
    landing = secureAddress("/mads/landing?click=1");
    struct Case {
        double after;  // seconds from showing to the tap
        bool click;
    };
    // A tap 0.1 s after showing is too early to count, while 0.2 s counts as the user's click.
    const Case cases[] = {{0.1, false}, {0.2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        show();
        clock.advance(c.after);
        ASSERT_TRUE(tap(view.get()));
        // Read before the click so the increment can be checked exactly.
        unsigned clicksBefore = slot->slotStats()->valueForParameter("pcc"_ns);
        // Cleared so the wait below sees the load caused by this click, not the earlier one.
        view->setDidReceiveLoadEvent(false);
        // The link is followed through script after the tap; whether that counts depends only on
        // how long the ad had been shown.
        view->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
        if (!c.click) {
            // Not the user's click: the page goes where its link says, in the ad.
            ASSERT_TRUE(waitForAd([&] { return view->didReceiveLoadEvent(); }));
            EXPECT_EQ(view->request()->URL()->absoluteString()->utf8(), landing);
            EXPECT_EQ(root->presentedViewController(), nullptr);
            continue;
        }
        ASSERT_TRUE(waitForAd([&] { return root->presentedViewController() != nullptr; }));
        auto* browser = rt::as<AKBrowserController>(root->presentedViewController());
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(slot->slotStats()->valueForParameter("pcc"_ns), clicksBefore + 1);
        // The opener remembers the ad page of this round as its referrer.
        EXPECT_EQ(delegate->opener()->referringURL()->absoluteString()->utf8(),
                  secureAddress("/mads/ad?slotname=link&n=" + std::to_string(shows)));
        clock.advance(1);
        ASSERT_TRUE(waitForAd([&] { return browser->webView()->request() &&
                                           browser->webView()->request()->URL()->absoluteString()->utf8() == landing; }));
        // The ad itself stays where it was.
        EXPECT_EQ(view->request()->URL()->absoluteString()->utf8(), secureAddress("/mads/ad?slotname=link&n=" + std::to_string(shows)));
        EXPECT_TRUE(publisher->saw("adViewWillPresentScreen"));
    }
}

}  // namespace
