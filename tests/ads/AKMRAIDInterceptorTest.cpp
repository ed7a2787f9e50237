// The MRAID script of ad pages: which requests are caught, and what a real ad page gets.
#include "ads/AdViewTesting.h"
#include "ads/channel/AKBannerWebViewDelegate.h"
#include "ads/channel/AKWebAppWebViewDelegate.h"
#include "ads/mraid/AKMRAIDInterceptor.h"
#include "ads/net/AKAdURLStash.h"
#include "ads/view/AKWebView.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "support/RunLoopTesting.h"

namespace {

using tn_test::AdViewTest;
using tn_test::FakeAdSlot;
using tn_test::waitForAd;

class AKMRAIDInterceptorTest : public AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        // When the base fixture skips the test, nothing else is set up and every member stays
        // null.
        if (IsSkipped()) return;
        // The interceptor's paths and allowed state are global, so they are reset here and again
        // in TearDown; otherwise a test that changes them would carry its setting into the next
        // test.
        AKMRAIDInterceptor::resetToDefaultPaths();
        AKMRAIDInterceptor::allow();
        view = makeAdWebView();
        slot = FakeAdSlot::banner(view.get());
        // The slot is put in the HTML-loading state before its delegate is made, so the tests see
        // the slot as it is while an ad page loads.
        slot->state_ = AKObjectStateLoadingHTML;
        delegate = AKBannerWebViewDelegate::alloc()->initWithObjectPrivate(slot.get());
        // adPage serves as the page address the view loads and as the Referer that marks a request
        // as coming from that ad page.
        adPage = secureAddress("/mads/ad?slotname=mraid");
    }
    void TearDown() override {
        AKMRAIDInterceptor::resetToDefaultPaths();
        AKMRAIDInterceptor::allow();
        AdViewTest::TearDown();
    }

    // A creative that asks for "mraid.js" where its author put it, and says what it got.
    std::string creative(const std::string& scriptURL) {
        // The onerror handler sets the title to "failed" when the script cannot load. The body
        // script then writes "mraid <placement type>" when window.mraid exists, or "stray" when
        // the fetched script defined ADKIT_strayMraid. Otherwise it keeps the current title, so
        // "failed" survives, or falls back to "none".
        return "<html><head><script src='" + scriptURL +
               "' onerror=\"document.title='failed'\"></script></head><body>"
               "<script>document.title = window.mraid ? 'mraid ' + mraid.getPlacementType() :"
               " (window.ADKIT_strayMraid ? 'stray' : document.title || 'none');</script></body></html>";
    }

    std::string titleAfterLoading(AKWebView* web, const std::string& html, const std::string& base) {
        // Clearing the flag first makes the wait below end on this load and not on an earlier one.
        web->setDidReceiveLoadEvent(false);
        web->loadHTMLStringBaseURL(html, NSURL::URLWithString(base).get());
        // A failed wait only records a failure, so the title is still read and compared.
        EXPECT_TRUE(waitForAd([&] { return web->didReceiveLoadEvent(); }));
        return web->stringByEvaluatingJavaScriptFromString("document.title");
    }

    static rt::Ref<NSURLRequest> request(const std::string& url, const std::string& referer) {
        rt::Ref<NSMutableURLRequest> r = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url).get());
        // An empty referer adds no Referer header at all; the table in the first test uses this
        // for its no-referer case.
        if (!referer.empty()) r->setValueForHTTPHeaderField(std::string_view(referer), "Referer");
        return r;
    }

    rt::Ref<AKWebView> view;
    rt::Ref<FakeAdSlot> slot;
    rt::Ref<AKBannerWebViewDelegate> delegate;
    std::string adPage;
};

TEST_F(AKMRAIDInterceptorTest, CatchesOnlyMraidJsFromTheLibrarysOwnPages) {
    // Loading the page maps adPage to this view in AKAdURLStash. The assert checks that mapping,
    // because the caught cases depend on it.
    view->loadHTMLStringBaseURL("<p>ad</p>", NSURL::URLWithString(adPage).get());
    ASSERT_EQ(AKAdURLStash::viewForURL(NSURL::URLWithString(adPage).get()).get(), view.get());
    struct Case {
        std::string url;
        std::string referer;
        bool caught;
    };
    // A request is caught only when its last path component is exactly "mraid.js" and its Referer
    // is the ad view's page. The query is ignored, while letter case, a longer extension, a
    // further path segment, another page or a missing Referer each leave it uncaught.
    const Case cases[] = {
        {"https://cdn.example/mraid.js", adPage, true},
        {"https://cdn.example/a/b/c/mraid.js?v=2", adPage, true},
        {"https://cdn.example/MRAID.js", adPage, false},
        {"https://cdn.example/mraid.jsx", adPage, false},
        {"https://cdn.example/mraid.js/other.js", adPage, false},
        {"https://cdn.example/mraid.js", secureAddress("/some/other/page"), false},
        {"https://cdn.example/mraid.js", "", false},
    };
    // The banner implementation is pointed at a URL that also ends in "mraid.js", so the check two
    // lines down shows that the library's own script is exempt.
    AKMRAIDInterceptor::setBannerImplementationPath(NSString::with(secureAddress("/mraid/v1/mraid.js")).get());
    for (const Case& c : cases)
        EXPECT_EQ(AKMRAIDInterceptor::canInitWithRequest(nullptr, request(c.url, c.referer).get()), c.caught) << c.url;
    // The library's own script passes through, even when it ends in "mraid.js".
    EXPECT_FALSE(AKMRAIDInterceptor::canInitWithRequest(nullptr, request(secureAddress("/mraid/v1/mraid.js"), adPage).get()));

    // After disallow, the class is unregistered and refuses even a request that would otherwise be
    // caught.
    AKMRAIDInterceptor::disallow();
    EXPECT_FALSE(AKMRAIDInterceptor::isAllowed());
    EXPECT_FALSE(NSURLProtocol::isRegistered(AKMRAIDInterceptor::staticClass()));
    EXPECT_FALSE(AKMRAIDInterceptor::canInitWithRequest(nullptr, request("https://cdn.example/mraid.js", adPage).get()));
    // Two allows followed by one disallow leave the class unregistered, so allow keeps no count of
    // how often it was called.
    AKMRAIDInterceptor::allow();
    AKMRAIDInterceptor::allow();
    EXPECT_TRUE(NSURLProtocol::isRegistered(AKMRAIDInterceptor::staticClass()));
    AKMRAIDInterceptor::disallow();
    EXPECT_FALSE(NSURLProtocol::isRegistered(AKMRAIDInterceptor::staticClass()));
}

// The three placement types default to separate HTTPS scripts on the ad server. A plain-http
// address, another host, a javascript: URL and null are each refused, and the banner path stays at
// the built-in one.
TEST_F(AKMRAIDInterceptorTest, ImplementationsComeOnlyOverHttpsFromTheAdServer) {
    std::string builtIn = secureAddress("/mraid/v1/mraid_app_banner.js");
    EXPECT_EQ(AKMRAIDInterceptor::bannerImplementationPath()->utf8(), builtIn);
    EXPECT_EQ(AKMRAIDInterceptor::interstitialImplementationPath()->utf8(), secureAddress("/mraid/v1/mraid_app_interstitial.js"));
    EXPECT_EQ(AKMRAIDInterceptor::expandedBannerImplementationPath()->utf8(),
              secureAddress("/mraid/v1/mraid_app_expanded_banner.js"));
    const std::string refused[] = {address("/mraid/v1/mraid_app_banner.js"), "https://scripts.invalid/mraid.js",
                                   "javascript:alert(1)", ""};
    for (const std::string& path : refused) {
        AKMRAIDInterceptor::setBannerImplementationPath(path.empty() ? nullptr : NSString::with(path).get());
        EXPECT_EQ(AKMRAIDInterceptor::bannerImplementationPath()->utf8(), builtIn) << path;
    }
    // Each setter keeps its own path, and an HTTPS address on the ad server is accepted.
    AKMRAIDInterceptor::setExpandedBannerImplementationPath(NSString::with(secureAddress("/mraid/v2/expanded.js")).get());
    EXPECT_EQ(AKMRAIDInterceptor::expandedBannerImplementationPath()->utf8(), secureAddress("/mraid/v2/expanded.js"));
}

TEST_F(AKMRAIDInterceptorTest, AnAdPageGetsTheBannerScriptAndTheSlotBecomesMraid) {
    // The page asks for /mads/mraid.js, yet the server sees no request for it and one for the
    // banner implementation. The interceptor answers the page's request with that script, and the
    // slot is marked MRAID.
    EXPECT_EQ(titleAfterLoading(view.get(), creative(secureAddress("/mads/mraid.js?n=1")), adPage), "mraid inline");
    EXPECT_TRUE(slot->isMRAID());
    EXPECT_EQ(requestsFor("/mads/mraid.js"), 0);
    EXPECT_EQ(requestsFor("/mraid/v1/mraid_app_banner.js"), 1);
    // The same from an interstitial's page: its own script.
    slot->adType_ = FakeAdSlot::interstitial(nullptr)->adType_;
    slot->isMRAID_ = false;
    EXPECT_EQ(titleAfterLoading(view.get(), creative(secureAddress("/cdn/interstitial/mraid.js")), adPage + "&n=2"),
              "mraid interstitial");
    EXPECT_TRUE(slot->isMRAID());
}

TEST_F(AKMRAIDInterceptorTest, AnExpandedViewGetsItsScriptAndLeavesTheFlag) {
    // The expanded view has a web-app delegate, not the banner's. It gets the expanded script,
    // whose placement type is "expanded", and the banner slot's MRAID flag stays false.
    rt::Ref<AKWebView> expanded = makeAdWebView(CGRectMake(0, 0, 320, 480));
    rt::Ref<AKWebAppWebViewDelegate> other = AKWebAppWebViewDelegate::alloc()->initWithWebAppPrivate(nullptr);
    expanded->setDelegate(other.get());
    EXPECT_EQ(titleAfterLoading(expanded.get(), creative(secureAddress("/mads/v3/mraid.js")), secureAddress("/mads/ad?slotname=x")),
              "mraid expanded");
    EXPECT_FALSE(slot->isMRAID());
}

TEST_F(AKMRAIDInterceptorTest, WhatIsNotCaughtLoadsUnchangedAndAFailedScriptFails) {
    // A page no ad view loaded: its request goes on as it was.
    rt::Ref<UIWebView> plain = UIView::make<UIWebView>(CGRectMake(0, 0, 320, 50));
    rt::Ref<AKWebViewDelegate> plainDelegate = AKWebViewDelegate::alloc()->init();
    plain->setDelegate(plainDelegate.get());
    plain->loadHTMLStringBaseURL(creative(secureAddress("/mads/mraid.js?n=2")), NSURL::URLWithString(secureAddress("/other")).get());
    ASSERT_TRUE(waitForAd([&] { return plainDelegate->hasLoadedAtLeastOnce(); }));
    EXPECT_EQ(plain->stringByEvaluatingJavaScriptFromString("document.title"), "stray");
    EXPECT_EQ(server->requests().last("/mads/mraid.js")->header("Referer").value_or(""), secureAddress("/other"));

    // Switched off: the ad's page gets what its author pointed at.
    AKMRAIDInterceptor::disallow();
    // With the interceptor off, the ad page's request reaches the server unchanged, and the slot
    // is not marked MRAID.
    EXPECT_EQ(titleAfterLoading(view.get(), creative(secureAddress("/mads/mraid.js?n=3")), adPage + "&n=3"), "stray");
    EXPECT_FALSE(slot->isMRAID());
    AKMRAIDInterceptor::allow();

    // An implementation that cannot be had fails the page's request.
    AKMRAIDInterceptor::setBannerImplementationPath(NSString::with(secureAddress("/mraid/v1/missing.js")).get());
    EXPECT_EQ(titleAfterLoading(view.get(), creative(secureAddress("/cdn/v4/mraid.js")), adPage + "&n=4"), "failed");
}

}  // namespace
