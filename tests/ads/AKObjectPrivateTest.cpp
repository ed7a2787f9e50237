/*
 * Drives AKObjectPrivate, the slot controller behind a banner view, through whole loads against
 * the fixture's mock ad server, with a manual clock for the refresh timer and a recorder for
 * delegate calls. RecordingBanner installs a RecordingSlot in place of the library's slot, and
 * RecordingSlot writes down each state it moves to, so tests read the order of states a load
 * passed through: the script page, the ad address it yields, the ad itself and its showing. The
 * tests cover refresh timing, the ways a load fails, loads dropped while busy or after shutdown, a
 * banner released mid-load, the parameters a slot sends, a swipeable banner's overlay and answers
 * served from the response cache.
 */
#include "ads/slot/AKObjectPrivate.h"

#include "ads/AdViewTesting.h"
#include "ads/banner/AKBannerView.h"
#include "ads/net/AKAdFetcher.h"
#include "ads/net/AKURLConnection.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/stats/AKSharedStatistics.h"
#include "ads/util/AKAdServer.h"
#include "ads/view/AKWebView.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSNotification.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tn_test;

namespace {

using Texts = std::vector<std::string>;
using States = std::vector<int32_t>;

// The slot controller with its state changes written down.
class RecordingSlot : public AKObjectPrivate {
    TN_DECLARE_CLASS(RecordingSlot, AKObjectPrivate)
public:
    States states;
    // A script address of the test's choosing instead of the library's.
    std::string scriptAddress;
    // Compares before the base call, since afterwards state() already equals the new state; a
    // change to the state already held is not recorded, so the list never holds the same state
    // twice in a row.
    void changeState(int32_t state) override {
        if (state != this->state()) states.push_back(state);
        AKObjectPrivate::changeState(state);
    }
    // An empty scriptAddress leaves the library's own script address in use.
    rt::Ref<NSURL> jsBuildAdURL() override {
        return scriptAddress.empty() ? AKObjectPrivate::jsBuildAdURL() : NSURL::URLWithString(scriptAddress);
    }
};
TN_DEFINE_CLASS(RecordingSlot) {}

class RecordingBanner : public PUBBannerView {
    TN_DECLARE_CLASS(RecordingBanner, PUBBannerView)
public:
    // Registers a RecordingSlot for this view; slot() below casts privateObject on the strength of
    // this registration.
    void commonInitializer() override {
        setBackgroundColor(nullptr);
        registerSlot(RecordingSlot::alloc()->initWithView(this).get());
    }
    RecordingSlot* slot() const { return static_cast<RecordingSlot*>(privateObject()); }
};
TN_DEFINE_CLASS(RecordingBanner) {}

class AKObjectPrivateTest : public AdSlotTest {
protected:
    // The banner is released before the base fixture tears down its own state.
    void TearDown() override {
        banner = nullptr;
        AdSlotTest::TearDown();
    }

    // Banners made here sit in the root view, since a banner out of the view tree lets its refresh
    // pass.
    rt::Ref<RecordingBanner> makeBanner(const std::string& slotname) {
        rt::Ref<RecordingBanner> made = UIView::make<RecordingBanner>(CGRectMake(0, 60, 320, 50));
        made->setAdUnitID(NSString::with(slotname).get());
        made->setRootViewController(root.get());
        made->setDelegate(recorder.get());
        root->view()->addSubview(made.get());
        return made;
    }
    bool waitForState(int32_t state) {
        return waitForAd([&] { return banner->slot()->state() == state; });
    }

    rt::Ref<RecordingBanner> banner;
};

}  // namespace

TEST_F(AKObjectPrivateTest, ABannerThroughTheScriptPageWithItsPingsAndRefresh) {
    banner = makeBanner("plain");
    banner->loadRequest(AKRequest::request().get());
    EXPECT_EQ(banner->slot()->state(), AKObjectStateBuildingAdURL);
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd"));
    // The first load passes through five distinct states, once each.
    EXPECT_EQ(banner->slot()->states, (States{2, 3, 4, 5, 6}));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    // Waits for the pings, as they may arrive after the delegate call.
    ASSERT_TRUE(waitForAd([&] { return requestsFor("/mads/ping/impression") >= 2; })) << "both impression pings";
    auto adRequest = server->requests().last("/mads/ad");
    ASSERT_TRUE(adRequest);
    EXPECT_EQ(adRequest->param("slotname").value_or(""), "plain");
    EXPECT_TRUE(adRequest->param("request_id")) << "the script got the slot's identifier";
    EXPECT_EQ(banner->webView()->superview(), banner.get());
    EXPECT_FALSE(banner->webView()->isHidden());
    EXPECT_FALSE(banner->hasAutoRefreshed());

    // The plain ad asks for a refresh every 30 s: armed after the ad. Whether a load began is
    // read from the states the slot went through, not from the state it is in: a clock step
    // runs the main loop, and a busy machine may let the script page, the fetch and the ad page
    // all answer inside the very step that started the load.
    const States firstLoad{2, 3, 4, 5, 6};
    ASSERT_TRUE(banner->slot()->reloadTimer());
    EXPECT_DOUBLE_EQ(banner->slot()->reloadSeconds(), 30);
    // One second short of the 30 s interval.
    clock->advance(29);
    EXPECT_EQ(banner->slot()->states, firstLoad) << "no refresh before the interval is up";
    // Going away and coming back starts the interval again.
    UIApplication::sharedApplication()->raiseEnterBackground();
    UIApplication::sharedApplication()->raiseEnterForeground();
    // 29 s after the return, 58 s after the ad, still no load: the interval restarted at the
    // return rather than running on.
    clock->advance(29);
    EXPECT_EQ(banner->slot()->states, firstLoad) << "the full interval runs again after the return";
    // The 30th second after the return fires the refresh.
    clock->advance(1);
    ASSERT_GT(banner->slot()->states.size(), firstLoad.size()) << "the refresh started a load";
    // The refresh starts in the same state as the first load did.
    EXPECT_EQ(banner->slot()->states[firstLoad.size()], AKObjectStateBuildingAdURL);
    EXPECT_TRUE(banner->hasAutoRefreshed());
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd", 2));
    EXPECT_EQ(banner->slot()->states, (States{2, 3, 4, 5, 6, 2, 3, 4, 5, 6}));

    // A refresh whose fetch fails arms the next one all the same.
    server->ads().set("plain", mockads::AdReply{.status = 503, .body = "<p>busy</p>"});
    // The 503 reply makes this refresh fail; the timer checked afterwards shows a failed fetch
    // re-arms it with the same 30 s.
    clock->advance(30);
    ASSERT_TRUE(waitForCall("adViewDidFailToReceiveAd"));
    EXPECT_EQ(banner->slot()->state(), AKObjectStateFailed);
    ASSERT_TRUE(banner->slot()->reloadTimer());
    EXPECT_DOUBLE_EQ(banner->slot()->reloadSeconds(), 30);
    // With the reply cleared, the next refresh is served normally again.
    server->ads().clear();
    clock->advance(30);
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd", 3));

    // A hidden banner, or one out of the view tree, lets its refresh pass.
    int adRequests = requestsFor("/mads/ad");
    // Each of the two cases below lets a full 30 s interval pass; the ad request count taken above
    // must not grow.
    banner->setHidden(true);
    clock->advance(30);
    banner->setHidden(false);
    // Re-armed by hand, so the out-of-tree case starts from a 30 s timer of its own.
    banner->slot()->scheduleReloadTimer(30);
    banner->removeFromSuperview();
    clock->advance(30);
    // Neither case started a load: the slot stays shown and no further ad request reached the
    // server.
    EXPECT_EQ(banner->slot()->state(), AKObjectStateShown);
    EXPECT_EQ(requestsFor("/mads/ad"), adRequests);
}

TEST_F(AKObjectPrivateTest, OneFailureEach) {
    // A whitespace-only body counts as no fill, while its refresh header still arms the refresh.
    server->ads().set("blank-refresh", mockads::AdReply{.body = " \n\t ", .headers = {{"X-Adkit-Refresh-Rate", "30"}}});
    struct Case {
        const char* slotname;
        int32_t state;
        NSInteger code;
        bool refreshArmed;
    } cases[] = {
        {"script-errors", AKObjectStateFailed, kAKErrorInvalidRequest, false},
        {"blank-refresh", AKObjectStateFailed, kAKErrorNoFill, true},
        {"status-503", AKObjectStateFailed, kAKErrorServerError, false},
    };
    for (const Case& c : cases) {
        // Each row gets a cleared recorder and a fresh banner.
        recorder->calls.clear();
        recorder->errors.clear();
        banner = makeBanner(c.slotname);
        banner->loadRequest(AKRequest::request().get());
        ASSERT_TRUE(waitForCall("adViewDidFailToReceiveAd")) << c.slotname;
        // Runs whatever is still queued, so a second, late delegate call would show up in the next
        // check.
        drainMainLoop();
        EXPECT_EQ(recorder->calls, (Texts{"adViewDidFailToReceiveAd"})) << c.slotname;
        EXPECT_EQ(banner->slot()->state(), c.state) << c.slotname;
        EXPECT_EQ(recorder->errors.at(0)->code(), c.code) << c.slotname;
        EXPECT_EQ(bool(banner->slot()->reloadTimer()), c.refreshArmed) << c.slotname;
        // Out of the view tree, this banner's armed refresh cannot start a load during later rows.
        banner->removeFromSuperview();
    }
}

TEST_F(AKObjectPrivateTest, EarlyFailures) {
    // A script over plain HTTP is never fetched.
    banner = makeBanner("plain");
    // The plain-HTTP address is refused before any request; the failure reaches the delegate
    // inside loadRequest, with no wait.
    banner->slot()->scriptAddress = address(std::string(AKAdServer::kBuilderScriptPath));
    banner->loadRequest(AKRequest::request().get());
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidFailToReceiveAd"}));
    EXPECT_EQ(banner->slot()->states, (States{2, 1}));
    EXPECT_EQ(recorder->errors.at(0)->code(), kAKErrorNetworkError);
    EXPECT_EQ(requestsFor(std::string(AKAdServer::kBuilderScriptPath)), 0);

    // A swipeable banner must have an overlay for its ad.
    recorder->calls.clear();
    recorder->errors.clear();
    // No ad unit, and a request whose _requestUrl already names the ad; the load fails at once
    // with the error text checked below.
    rt::Ref<PUBSwipeableBannerView> swipe = UIView::make<PUBSwipeableBannerView>(CGRectMake(0, 0, 320, 50));
    swipe->setRootViewController(root.get());
    swipe->setDelegate(recorder.get());
    rt::Ref<AKRequest> request = AKRequest::request();
    request->setAdditionalParameters(NSDictionary::with({{"_requestUrl", NSURL::URLWithString(secureAddress("/mads/ad?slotname=swipe"))}}).get());
    swipe->loadRequest(request.get());
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidFailToReceiveAd"}));
    EXPECT_EQ(recorder->errors.at(0)->code(), kAKErrorServerError);
    EXPECT_EQ(recorder->errors.at(0)->localizedDescription()->utf8(), "No Activation Overlay URL");
    // This failure leaves the slot in EarlyFailure, a different state from the Failed one other
    // tests reach.
    EXPECT_EQ(swipe->privateObject()->state(), AKObjectStateEarlyFailure);
}

TEST_F(AKObjectPrivateTest, AnUntrustedScriptHostIsRefused) {
    // The same server, its certificate authority no longer trusted.
    std::string base = server->httpsBaseUrl();
    // Same server and base, but without the extra certificate authority file the TLS connection to
    // the script host fails.
    tn::ScopedConfiguration untrusted([&](tn::Settings& s) {
        s.adServerBase = base;
        s.extraCaFile.clear();
    });
    banner = makeBanner("plain");
    banner->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForCall("adViewDidFailToReceiveAd"));
    // The load stops in the script stage, as with the plain-HTTP script.
    EXPECT_EQ(banner->slot()->states, (States{2, 1}));
    EXPECT_EQ(recorder->errors.at(0)->code(), kAKErrorNetworkError);
    EXPECT_FALSE(banner->slot()->reloadTimer()) << "a failure in the script stage arms no refresh";
}

TEST_F(AKObjectPrivateTest, ALoadWhileBusyIsDroppedAndAShutDownSlotStaysDown) {
    banner = makeBanner("plain");
    // Holding the ad request keeps the slot busy fetching.
    server->holds().hold("/mads/ad");
    banner->loadRequest(AKRequest::request().get());
    // Made straight after the first, this load is dropped too: only one ad request ever reaches
    // the server, as the final count shows.
    banner->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForAd([&] { return server->holds().waiting("/mads/ad") == 1; }));
    EXPECT_EQ(banner->slot()->state(), AKObjectStateFetching);
    // A third load while fetching changes no state and calls no delegate.
    banner->loadRequest(AKRequest::request().get());
    EXPECT_EQ(banner->slot()->states, (States{2, 3, 4})) << "a load while busy is dropped";
    EXPECT_TRUE(recorder->calls.empty());

    // Held directly so the calls below still reach this slot.
    rt::Ref<RecordingSlot> slot(banner->slot());
    // Shuts the slot down; the held answer is then let through and the test waits until the server
    // has finished it.
    slot->cancelPendingAndFutureActions();
    server->holds().release("/mads/ad");
    ASSERT_TRUE(waitForAd([&] { return requestsFor("/mads/ad") == 1 && server->holds().waiting("/mads/ad") == 0; }));
    drainMainLoop();
    // A late script answer and a refresh find nothing to do either.
    slot->loadAdURL(NSNotification::notificationWithNameObjectUserInfo(
                        "loadAdURL"_ns, nullptr, NSDictionary::with({{"url", secureAddress("/mads/ad?slotname=plain")}}).get())
                        .get());
    // The script's loadAdURL above, a script failure, a reload, a fresh load and a 60 s clock step
    // all find the slot shut down and do nothing.
    slot->failedJavaScriptFile();
    slot->reloadCurrentRequest();
    banner->loadRequest(AKRequest::request().get());
    clock->advance(60);
    drainMainLoop();
    EXPECT_EQ(slot->state(), AKObjectStateShutDown);
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(requestsFor("/mads/ad"), 1);
}

TEST_F(AKObjectPrivateTest, AReleasedBannerIsNeverTouched) {
    banner = makeBanner("plain");
    server->holds().hold("/mads/ad");
    banner->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForAd([&] { return server->holds().waiting("/mads/ad") == 1; }));
    // A weak reference shows whether anything else keeps the banner alive.
    rt::Weak<RecordingBanner> gone(banner.get());
    banner->removeFromSuperview();
    banner = nullptr;
    // The fetch still in flight does not keep the banner alive.
    EXPECT_FALSE(gone.lock());
    // The held answer and a later refresh interval must reach no delegate.
    server->holds().release("/mads/ad");
    ASSERT_TRUE(waitForAd([&] { return server->holds().waiting("/mads/ad") == 0; }));
    drainMainLoop();
    clock->advance(60);
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(AKObjectPrivateTest, RequestParametersOfTheSlot) {
    // Unlike makeBanner, this banner gets no delegate or root view controller, only a place in the
    // root view.
    rt::Ref<RecordingBanner> b = UIView::make<RecordingBanner>(CGRectMake(0, 60, 320, 50));
    b->setAdUnitID("s-1"_ns);
    std::vector<rt::Ref<NSObject>> sizes = {NSValue::valueWith(kAKAdSizeBanner), NSValue::valueWith(kAKAdSizeMediumRectangle),
                                            NSValue::valueWith(CGSizeMake(1, 2))};
    // The 1×2 size is left out of sz; the two standard sizes are joined by '|'.
    b->setValidAdSizes(NSArray::arrayWithVector(sizes).get());
    b->setEnableManualImpressions(true);
    root->view()->addSubview(b.get());
    b->slot()->setRequestId("7"_ns);
    // Marks the next parameters with cladr=1.
    b->slot()->setCalledLoadAndDisplayRequest(true);
    rt::Ref<NSDictionary> p = b->slot()->requestParameters();
    EXPECT_EQ(renderAdValue(p->objectForKey("slotname"_ns)), "\"s-1\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("sz"_ns)), "\"320x50|300x250\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("ad_frame"_ns)), R"({"x":0,"y":60,"w":320,"h":50})");
    EXPECT_EQ(renderAdValue(p->objectForKey("request_id"_ns)), "\"7\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("cladr"_ns)), "\"1\"");
    EXPECT_EQ(renderAdValue(p->objectForKey("d_imp_hdr"_ns)), "\"1\"");
    EXPECT_TRUE(p->objectForKey("ad_pos"_ns));
    EXPECT_FALSE(p->objectForKey("swipeable"_ns));
    // The second call has no cladr: reading the parameters clears the mark.
    EXPECT_FALSE(b->slot()->requestParameters()->objectForKey("cladr"_ns)) << "it marks one request only";
}

TEST(AKObjectPrivateStaticTest, SizesAndRequests) {
    // An array with no size values gives an empty string, not null.
    EXPECT_EQ(AKObjectPrivate::multipleAdSizeParameterFromSizes(NSArray::with({"x"}).get())->utf8(), "");
    // A response size is valid wherever it sits in the list and invalid when absent.
    EXPECT_TRUE(AKObjectPrivate::validateAdResponseWithAdSizeAndValidAdSizes(
        kAKAdSizeBanner, NSArray::with({NSValue::valueWith(kAKAdSizeLeaderboard), NSValue::valueWith(kAKAdSizeBanner)}).get()));
    EXPECT_FALSE(AKObjectPrivate::validateAdResponseWithAdSizeAndValidAdSizes(
        kAKAdSizeBanner, NSArray::with({NSValue::valueWith(kAKAdSizeLeaderboard)}).get()));
    // A null request yields a request anyway, an object that is not a request yields null, and a
    // request comes back as the same object.
    EXPECT_TRUE(AKObjectPrivate::privateRequestWithRequest(nullptr));
    EXPECT_FALSE(AKObjectPrivate::privateRequestWithRequest(NSString::with("x").get()));
    rt::Ref<AKRequest> r = AKRequest::request();
    EXPECT_EQ(AKObjectPrivate::privateRequestWithRequest(r.get()).get(), r.get());
}

TEST_F(AKObjectPrivateTest, ASwipeableBannerWithItsOverlay) {
    // A recorder of its own, so the fixture's recorder sees nothing from this banner.
    rt::Ref<AdDelegateRecorder> swipes = AdDelegateRecorder::alloc();
    rt::Ref<PUBSwipeableBannerView> swipe = UIView::make<PUBSwipeableBannerView>(CGRectMake(0, 0, 320, 50));
    swipe->setAdUnitID("swipe"_ns);
    swipe->setRootViewController(root.get());
    swipe->setDelegate(swipes.get());
    root->view()->addSubview(swipe.get());
    swipe->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForAd([&] { return swipes->saw("adViewDidReceiveAd"); }));
    auto overlay = server->requests().last("/mads/overlay");
    ASSERT_TRUE(overlay) << "the script gave the overlay's address";
    EXPECT_EQ(overlay->param("slotname").value_or(""), "swipe");
    UIView* activation = swipe->privateObject()->activationView();
    ASSERT_TRUE(activation);
    EXPECT_EQ(activation->superview(), swipe.get());
    // The last subview is the topmost, so the overlay covers the ad.
    EXPECT_EQ(swipe->subviews().back().get(), activation) << "the overlay lies over the ad";
    EXPECT_EQ(swipes->calls, (Texts{"adViewDidReceiveAd"}));
}

TEST_F(AKObjectPrivateTest, TheHostsLaterKeywordsReachItsNextLoadOnly) {
    banner = makeBanner("plain");
    rt::Ref<AKRequest> request = AKRequest::request();
    request->addKeyword("rock"_ns);
    banner->loadRequest(request.get());
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd"));
    // kw is sent as a JSON array of the request's keywords.
    auto keywords = [&] { return server->requests().last("/mads/ad")->param("kw").value_or("(none)"); };
    EXPECT_EQ(keywords(), R"(["rock"])");

    // The refresh serves the slot's own copy of the request.
    request->addKeyword("pop"_ns);
    // pop was added after the load began, so the refresh 30 s on still sends only rock.
    clock->advance(30);
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd", 2));
    EXPECT_TRUE(banner->hasAutoRefreshed());
    EXPECT_EQ(keywords(), R"(["rock"])");

    // The host's next load takes the request as it is now.
    banner->loadRequest(request.get());
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd", 3));
    EXPECT_EQ(keywords(), R"(["rock","pop"])");
}

TEST_F(AKObjectPrivateTest, AnOverlayThatAnswersAfterTheHandOverFailsNothing) {
    // A mediation answer that needs no overlay and may be served again from the response cache:
    // the slot's second load takes it from there at once, and its overlay, a 404, comes back
    // while the waterfall runs.
    server->ads().set("overlay-404",
                      mockads::AdReply{.contentType = "application/json",
                                       .body = R"({"ad_type":"banner","ad_networks":[
        {"id":"1","adapters":["AKMAdapterAdKitAds"],"data":{"pubid":"plain"}}]})",
                                       .headers = {{"X-Adkit-Mediation", "true"},
                                                   {"Cache-Control", "max-age=600"},
                                                   {"X-Adkit-Disable-Activation-And-Scroll", "1"}}});
    // Emptied so the first load goes to the server and the cache then holds this answer for the
    // second load.
    AKURLConnection::clearCache();
    rt::Ref<PUBSwipeableBannerView> swipe = UIView::make<PUBSwipeableBannerView>(CGRectMake(0, 0, 320, 50));
    swipe->setAdUnitID("overlay-404"_ns);
    swipe->setRootViewController(root.get());
    swipe->setDelegate(recorder.get());
    root->view()->addSubview(swipe.get());
    rt::Ref<AKObjectPrivate> slot(swipe->privateObject());
    // An overlay download holds the fetcher until its answer has been dealt with on the main thread.
    rt::Ref<AKAdFetcher> fetcher(slot->adFetcher());
    // The fetcher's retain count with nothing pending; a return to this value shows the overlay's
    // answer has been dealt with.
    const uint64_t idle = fetcher->retainCount();

    // The first load's overlay is kept waiting until the mediated ad is in.
    server->holds().hold("/mads/overlay");
    // The overlay stays held until the first ad is in, then is let go.
    swipe->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd"));
    server->holds().release("/mads/overlay");

    // The second load: the network's own request waits, so the waterfall is still running when
    // the overlay's answer is back.
    server->holds().hold("/mads/ad");
    // The mediated network's own /mads/ad request is held, so the waterfall is still running when
    // the overlay answer arrives.
    swipe->loadRequest(AKRequest::request().get());
    ASSERT_TRUE(waitForAd([&] { return server->holds().waiting("/mads/ad") == 1 && fetcher->retainCount() == idle; }));
    drainMainLoop();
    // One overlay request for each load.
    EXPECT_EQ(requestsFor("/mads/overlay"), 2);
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd"}));
    // The overlay's answer neither failed the load nor reached the delegate; the slot is still
    // fetching.
    EXPECT_EQ(slot->state(), AKObjectStateFetching);
    server->holds().release("/mads/ad");
    ASSERT_TRUE(waitForCall("adViewDidReceiveAd", 2));
    EXPECT_EQ(recorder->calls, (Texts{"adViewDidReceiveAd", "adViewDidReceiveAd"}));
    // Only one /mads/ad request carried this slot's name; the others are the network's requests
    // for plain.
    auto adRequests = server->requests().forPath("/mads/ad");
    EXPECT_EQ(std::count_if(adRequests.begin(), adRequests.end(),
                            [](const auto& r) { return r.param("slotname").value_or("") == "overlay-404"; }),
              1)
        << "the second answer came from the cache";
    swipe->removeFromSuperview();
    // Emptied again so the cached answer reaches no later test.
    AKURLConnection::clearCache();
}
