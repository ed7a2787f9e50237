/*
 * Extends the ad web view delegate for the in-app browser. Before each navigation decision goes to
 * the base class, it counts link clicks and form submissions in the ad slot's statistics, with
 * http and https counted separately. After each load start, finish or failure, the base class runs
 * first, then the landing-page timings and the browser's toolbar are updated. The browser
 * controller is held weakly and locked on each callback, so once the controller is gone only the
 * base behaviour runs.
 */
#include "ads/channel/AKBrowserWebViewDelegate.h"

#include "ads/channel/AKLandingPageTimings.h"
#include "ads/controllers/AKBrowserController.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/stats/AKSlotStatistics.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"
#include "platform/web/UIWebView.h"

TN_DEFINE_CLASS(AKBrowserWebViewDelegate) {}

// The base init runs first so that the opener exists before the weak browser reference is stored.
rt::Ref<AKBrowserWebViewDelegate> AKBrowserWebViewDelegate::initWithBrowserController(AKBrowserController* browser) {
    init();
    browser_ = browser;
    return rt::Ref<AKBrowserWebViewDelegate>(this);
}

AKBrowserController* AKBrowserWebViewDelegate::browserController() const { return browser_.lock().get(); }

bool AKBrowserWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request,
                                                                                NSInteger navigationType) {
    rt::Ref<AKBrowserController> browser = browser_.lock();
    // Statistics come from the browser's ad controller. Without a browser or an ad controller
    // nothing is counted, but the decision still goes to the base class.
    AKSlotStatistics* stats = browser && browser->adController() ? browser->adController()->slotStats() : nullptr;
    if (stats && request && request->URL() &&
        (navigationType == UIWebViewNavigationTypeLinkClicked || navigationType == UIWebViewNavigationTypeFormSubmitted)) {
        rt::Ref<NSString> scheme = request->URL()->scheme();
        // The scheme is lowercased, so "HTTPS" counts as "https". A URL without a scheme gives an
        // empty string, and other schemes such as "akmsg" or "mailto" count nothing.
        std::string s = scheme ? scheme->lowercaseString()->utf8() : "";
        if (s == "http") stats->incrementPageNavigationCount();
        else if (s == "https") stats->incrementSSLPageNavigationCount();
    }
    // Counting never changes the answer: the base class alone decides whether the load goes ahead.
    return AKWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(webView, request, navigationType);
}

void AKBrowserWebViewDelegate::webViewDidStartLoad(UIWebView* webView) {
    AKWebViewDelegate::webViewDidStartLoad(webView);
    rt::Ref<AKBrowserController> browser = browser_.lock();
    if (!browser) return;
    AKLandingPageTimings::pageDidStartLoad(browser->adController());
    browser->refreshToolbar();
}

void AKBrowserWebViewDelegate::webViewDidFinishLoad(UIWebView* webView) {
    // The strong self-reference keeps this delegate alive while the base call posts on the
    // library's centre and runs listeners, before the weak browser field below is read.
    rt::Ref<AKBrowserWebViewDelegate> self(this);
    AKWebViewDelegate::webViewDidFinishLoad(webView);
    rt::Ref<AKBrowserController> browser = browser_.lock();
    if (!browser) return;
    AKLandingPageTimings::pageDidFinishLoad(browser->adController());
    browser->refreshToolbar();
}

void AKBrowserWebViewDelegate::webViewDidFailLoadWithError(UIWebView* webView, NSError* error) {
    // The same hold as in the finish callback, since the base posts the failure notification
    // before the toolbar refresh.
    rt::Ref<AKBrowserWebViewDelegate> self(this);
    AKWebViewDelegate::webViewDidFailLoadWithError(webView, error);
    if (rt::Ref<AKBrowserController> browser = browser_.lock()) browser->refreshToolbar();
}
