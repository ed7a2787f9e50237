/*
 * Drives a slot's ad web view. It holds the slot and the view weakly and becomes the view's
 * delegate. Each navigation is checked against the click rules: a click is counted, may open in
 * the in-app browser, and never navigates the ad. A finished page moves a loading slot to shown
 * and tells the publisher, and a failed page moves it to failed. App events go to the interstitial
 * or banner callback according to the slot's ad type.
 */
#include "ads/channel/AKBannerWebViewDelegate.h"

#include "ads/open/AKOpener.h"
#include "ads/request/AKAdType.h"
#include "ads/request/AKRequestError.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/track/AKClickTrackerCollection.h"
#include "ads/util/AKTiming.h"
#include "ads/view/AKWebView.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIScrollView.h"

TN_DEFINE_CLASS(AKBannerWebViewDelegate) {}

AKBannerWebViewDelegate::~AKBannerWebViewDelegate() {
    // The storage directly: the view may be on its way out too.
    if (rt::Ref<UIWebView> view = webView_.lock(); view && view->delegate_r() == this) view->setDelegate_r(nullptr);
}

rt::Ref<AKBannerWebViewDelegate> AKBannerWebViewDelegate::initWithObjectPrivate(AKAdSlot* slot) {
    init();
    slot_ = slot;
    if (AKWebView* view = slot ? slot->webView() : nullptr) {
        view->setDelegate(this);
        webView_ = view;
    }
    // Passing the slot to the opener lets the opener act on this slot's behalf.
    opener()->setAdController(slot);
    return rt::Ref<AKBannerWebViewDelegate>(this);
}

bool AKBannerWebViewDelegate::isClick(NSInteger navigationType, UIWebView* webView) const {
    rt::Ref<AKAdSlot> slot = slot_.lock();
    auto* adWebView = rt::as<AKWebView>(webView);
    // A click needs all of these at once. For example, a navigation 0.10 s after the last load
    // (counter 10.00 then 10.10) is not a click, because 0.10 is less than 0.15. A back/forward or
    // reload navigation, or an untouched view, is never a click.
    return slot && slot->state() == AKObjectStateShown &&
           AKTiming::counter() - slot->timeLastLoaded() >= kMinimumSecondsBeforeClick &&
           navigationType != UIWebViewNavigationTypeBackForward && navigationType != UIWebViewNavigationTypeReload &&
           adWebView && adWebView->touched();
}

bool AKBannerWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(UIWebView* webView, NSURLRequest* request,
                                                                               NSInteger navigationType) {
    rt::Ref<AKBannerWebViewDelegate> self(this);
    rt::Ref<AKAdSlot> slot = slot_.lock();
    // For banners, the view controller and the opener's targets are refreshed on every navigation,
    // so they follow the slot's current root controller.
    if (slot && slot->adType() && !slot->adType()->isInterstitial()) {
        setViewController(slot->rootViewController());
        opener()->setDelegateManager(slot->delegateManager());
        opener()->setViewController(slot->rootViewController());
    }
    // A load that is not a click follows the base class's decision.
    if (!isClick(navigationType, webView))
        return AKWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(webView, request, navigationType);
    bool allowed = AKWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(webView, request, navigationType);
    if (allowed && request && request->URL()) {
        NSURLRequest* current = webView->request();
        opener()->setReferringURL(current ? current->URL() : nullptr);
        // With statistics present, the URL opened is the one they return, and a null result opens
        // nothing.
        rt::Ref<NSURL> clicked = slot->slotStats() ? slot->slotStats()->updateStatsAndReturnSpamClickURL(request->URL())
                                                   : rt::Ref<NSURL>(request->URL());
        rt::Ref<NSString> scheme = request->URL()->scheme();
        // A lowercase "http" prefix lets both http and https links through; other schemes are not
        // opened.
        if (clicked && scheme && scheme->lowercaseString()->hasPrefix("http"_ns))
            opener()->openBrowserToURLSupportedOrientations(clicked.get(), slot->supportedOrientations());
    }
    // A click never navigates the ad itself.
    return false;
}

void AKBannerWebViewDelegate::webViewDidFinishLoad(UIWebView* webView) {
    rt::Ref<AKBannerWebViewDelegate> self(this);
    AKWebViewDelegate::webViewDidFinishLoad(webView);
    rt::Ref<AKAdSlot> slot = slot_.lock();
    // Only a slot still loading moves to shown, so later page loads in a shown ad do not report
    // the ad again.
    if (!slot || slot->state() != AKObjectStateLoadingHTML) return;
    slot->changeState(AKObjectStateShown);
    webView->setHidden(false);
    // When the web view's first subview is a scroll view, it is kept from answering the status-bar
    // scroll-to-top tap.
    if (!webView->subviews().empty())
        if (auto* scroll = rt::as<UIScrollView>(webView->subviews().front())) scroll->setScrollsToTop(false);
    // Interstitials ping these URLs when they are presented instead.
    if (slot->adType() && !slot->adType()->isInterstitial())
        AKClickTrackerCollection::sharedInstance()->trackURLs(slot->pendingTrackingURLs().get());
    if (AKDelegateManager* manager = slot->delegateManager()) manager->didReceiveAd();
    if (AKSlotStatistics* stats = slot->slotStats()) {
        stats->endTimingNamed("prl"_ns);
        stats->startTimingNamedWithExplicitEnd("ppcl"_ns, true);
    }
}

void AKBannerWebViewDelegate::webViewDidFailLoadWithError(UIWebView* webView, NSError* error) {
    rt::Ref<AKBannerWebViewDelegate> self(this);
    AKWebViewDelegate::webViewDidFailLoadWithError(webView, error);
    rt::Ref<AKAdSlot> slot = slot_.lock();
    // A shut-down slot has told its publisher all it will.
    if (!slot || slot->state() == AKObjectStateShown || slot->state() == AKObjectStateShutDown) return;
    slot->changeState(AKObjectStateFailed);
    if (AKDelegateManager* manager = slot->delegateManager())
        manager->didFailToReceiveAdWithError(AKRequestError::errorWithCode(kAKErrorNetworkError).get());
}

void AKBannerWebViewDelegate::processAppEvent(const NSDictionary* parameters) {
    rt::Ref<AKAdSlot> slot = slot_.lock();
    auto* name = parameters ? rt::as<NSString>(parameters->objectForKey("name"_ns)) : nullptr;
    // An event without a string name is dropped. The info may be null and is passed on as it is.
    if (!slot || !name) return;
    auto* info = rt::as<NSString>(parameters->objectForKey("info"_ns));
    AKDelegateManager* manager = slot->delegateManager();
    if (!manager) return;
    if (slot->adType() && slot->adType()->isInterstitial())
        manager->interstitialDidReceiveAppEventWithInfo(slot->interstitial(), name, info);
    else
        manager->adViewDidReceiveAppEventWithInfo(slot->adView(), name, info);
}
