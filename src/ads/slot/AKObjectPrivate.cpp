/*
 * Runs one ad slot's load cycle. A load copies the request, counts statistics and moves to
 * building the ad URL: either a URL given in the request's extra parameters is fetched at once, or
 * the shared script controller builds one and answers through loadAdURL or its two failure
 * methods. The fetcher then hands back tracking URLs, size and orientation hints and the ad body,
 * which is shown in the web view inside the banner or passed to the mediation glue. currentState_
 * gates the asynchronous answers, so those arriving after a cancel or shut down are dropped, and
 * failures reach the publisher through the delegate manager. A one-shot reload timer restarts
 * banner loads and is paused and resumed by application and full-screen notifications.
 */
#include "ads/slot/AKObjectPrivate.h"

#include "ads/banner/AKBannerView.h"
#include "ads/channel/AKBannerWebViewDelegate.h"
#include "ads/controllers/AKViewController.h"
#include "ads/mediation/AKMConfig.h"
#include "ads/mediation/AKMToAKGlue.h"
#include "ads/mraid/AKMRAIDInterceptor.h"
#include "ads/net/AKAdFetcher.h"
#include "ads/open/AKOpener.h"
#include "ads/overlay/AKActivationView.h"
#include "ads/overlay/AKActivationViewDelegate.h"
#include "ads/request/AKAdType.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "ads/script/AKJavaScriptController.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/stats/AKSharedStatistics.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/util/AKAdServer.h"
#include "ads/util/AKMacros.h"
#include "ads/util/AKTiming.h"
#include "ads/view/AKViewUtilities.h"
#include "ads/view/AKWebView.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"

#include <mutex>

namespace {

namespace fd = AKAdFetcherDelegate;
namespace jd = AKJavaScriptControllerDelegate;

// The process has seen UIApplicationDidFinishLaunchingNotification.
bool& didFinishLaunching() {
    // One flag for the whole process, shared by every slot; it only ever turns true.
    static bool seen = false;
    return seen;
}

// The observer is added once per process however many slots are made. The token is static so the
// block can remove its own observer after the first launch notification, which makes the flag a
// one-time latch.
void watchForLaunch() {
    static std::once_flag once;
    std::call_once(once, [] {
        static rt::Ref<NSObject> token;
        token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            UIApplicationDidFinishLaunchingNotification, nullptr, nullptr, [](NSNotification*) {
                didFinishLaunching() = true;
                if (token) NSNotificationCenter::defaultCenter()->removeObserver(token.get());
            });
    });
}

// Turns a rect into four float numbers keyed x, y, w, h; for example {10, 20, 320, 50} gives x=10,
// y=20, w=320, h=50. It feeds the ad_frame and ad_bounds request parameters.
rt::Ref<NSDictionary> rectDictionary(CGRect r) {
    return NSDictionary::with({{"x", NSNumber::numberWithFloat(float(r.origin.x))},
                               {"y", NSNumber::numberWithFloat(float(r.origin.y))},
                               {"w", NSNumber::numberWithFloat(float(r.size.width))},
                               {"h", NSNumber::numberWithFloat(float(r.size.height))}});
}

// Fills the list lazily. A nil array changes nothing, the first non-nil array becomes a mutable
// copy, and later arrays are appended in order, so duplicate URLs are kept.
void appendURLs(rt::Ref<NSMutableArray>& list, NSArray* urls) {
    if (!urls) return;
    if (!list) list = urls->mutableArrayCopy();
    else
        for (NSObject* url : *urls) list->addObject(url);
}

// Returns an immutable copy, so callers never see later appends. A list that was never filled
// gives an empty array, not nil.
rt::Ref<NSArray> frozen(const rt::Ref<NSMutableArray>& list) {
    return list ? rt::static_ref_cast<NSArray>(list->copy()) : NSArray::array();
}

}  // namespace

// Declares the slot as both the script controller's delegate and the fetcher's delegate, and binds
// each protocol selector to a member; a member left out here cannot be reached through its
// selector.
TN_DEFINE_CLASS(AKObjectPrivate) {
    b.adopt(jd::protocol());
    b.adopt(fd::protocol());
    b.method<&AKObjectPrivate::setRequestId>(jd::setRequestId);
    b.method<&AKObjectPrivate::requestParameters>(jd::requestParameters);
    b.method<&AKObjectPrivate::jsBuildAdURL>(jd::jsBuildAdURL);
    b.method<&AKObjectPrivate::loadAdURL>(jd::loadAdURL);
    b.method<&AKObjectPrivate::failedJavaScriptFile>(jd::failedJavaScriptFile);
    b.method<&AKObjectPrivate::invalidJavaScriptRequest>(jd::invalidJavaScriptRequest);
    b.method<&AKObjectPrivate::addClickTrackingURLs>(fd::addClickTrackingURLs);
    b.method<&AKObjectPrivate::addTrackingURLs>(fd::addTrackingURLs);
    b.method<&AKObjectPrivate::addManualTrackingURLs>(fd::addManualTrackingURLs);
    b.method<&AKObjectPrivate::setRequestedOrientation>(fd::setRequestedOrientation);
    b.method<&AKObjectPrivate::setRefreshRate>(fd::setRefreshRate);
    b.method<&AKObjectPrivate::setNewAdSize>(fd::setNewAdSize);
    b.method<&AKObjectPrivate::setIsMediating>(fd::setIsMediating);
    b.method<&AKObjectPrivate::isMediatingFlag>(fd::isMediating);
    b.method<&AKObjectPrivate::setAdDebugDialog>(fd::setAdDebugDialog);
    b.method<&AKObjectPrivate::handleAdResponseWithBaseURL>(fd::handleAdResponseWithBaseURL);
    b.method<&AKObjectPrivate::handleActivationOverlayResponseWithBaseURL>(fd::handleActivationOverlayResponseWithBaseURL);
    b.method<&AKObjectPrivate::didFailToReceiveAdWithError>(fd::didFailToReceiveAdWithError);
    b.method<&AKObjectPrivate::didDisableScrollingAndActivationOverlay>(fd::didDisableScrollingAndActivationOverlay);
}

AKObjectPrivate::AKObjectPrivate() noexcept = default;

// Unhooks each object that holds this slot as its delegate or back reference, stops the timer and
// removes the notification observers, so no callback reaches the slot once it is destroyed. The
// fetcher's delegate is cleared before the fetcher is reset.
AKObjectPrivate::~AKObjectPrivate() {
    if (reloadTimer_) reloadTimer_->invalidate();
    for (const rt::Ref<NSObject>& token : observers_) NSNotificationCenter::defaultCenter()->removeObserver(token.get());
    if (webViewDelegate_ && webViewDelegate_->opener()) webViewDelegate_->opener()->setDelegate(nullptr);
    if (activationView_) activationView_->setDelegate(nullptr);
    if (activationViewDelegate_) activationViewDelegate_->setAdController(nullptr);
    if (adMediationGlue_) adMediationGlue_->setAkObject(nullptr);
    if (webView_) webView_->setDelegate(nullptr);
    if (adFetcher_) {
        adFetcher_->setDelegate(nullptr);
        adFetcher_->reset();
    }
}

// Making

rt::Ref<AKObjectPrivate> AKObjectPrivate::initWithFrame(CGRect frame) {
    // Starts watching for the launch notification before any load can consult isAppActive.
    watchForLaunch();
    currentState_ = AKObjectStateIdle;
    supportedOrientations_ = 1;
    delegateManager_ = AKDelegateManager::alloc()->init();
    webView_ = UIView::make<AKWebView>(frame);
    webView_->setScalesPageToFit(false);
    webView_->setMediaPlaybackRequiresUserAction(true);
    webView_->setHidden(true);
    webViewDelegate_ = AKBannerWebViewDelegate::alloc()->initWithObjectPrivate(this);
    observeApplication();
    // Each slot starts as an interstitial until setAdTypeAndReloadRequest gives it another type.
    adType_ = AKAdType::interstitialAdType();
    // The fetcher reports back to this object, which is why the destructor clears its delegate.
    adFetcher_ = AKAdFetcher::alloc()->initWithDelegate(this);
    slotStats_ = AKSlotStatistics::alloc()->init();
    adMediationGlue_ = AKMToAKGlue::alloc()->init();
    adMediationGlue_->setAkObject(this);
    return rt::Ref<AKObjectPrivate>(this);
}

// Builds the common parts through initWithFrame, then puts the web view inside the banner. A nil
// banner still gives a slot, with a zero frame and no view to show ads in.
rt::Ref<AKObjectPrivate> AKObjectPrivate::initWithView(AKBannerView* banner) {
    initWithFrame(banner ? banner->bounds() : CGRectZero);
    adView_ = banner;
    if (banner) {
        banner->setBackgroundColor(UIColor::clearColor());
        banner->setClipsToBounds(true);
        banner->addSubview(webView_.get());
    }
    return rt::Ref<AKObjectPrivate>(this);
}

// Must follow initWithView, which creates the web view delegate whose opener is pointed at the
// overlay here. The overlay sits above the web view, and its delegate points back to this slot;
// the destructor undoes both links.
rt::Ref<AKObjectPrivate> AKObjectPrivate::initSwipeableWithView(AKBannerView* banner) {
    initWithView(banner);
    activationView_ = UIView::make<AKActivationView>(banner ? banner->bounds() : CGRectZero);
    activationViewDelegate_ = AKActivationViewDelegate::alloc();
    activationViewDelegate_->setAdController(this);
    activationView_->setDelegate(activationViewDelegate_.get());
    shouldShowActivationOverlay_ = true;
    if (banner) banner->addSubview(activationView_.get());
    webViewDelegate_->opener()->setDelegate(activationView_.get());
    return rt::Ref<AKObjectPrivate>(this);
}

// Each block holds the slot weakly, so the notification center does not keep it alive; the
// returned tokens are kept in observers_ so the destructor can remove them.
void AKObjectPrivate::observeApplication() {
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    rt::Weak<AKObjectPrivate> weakSelf(this);
    auto pause = [weakSelf](NSNotification*) {
        if (rt::Ref<AKObjectPrivate> self = weakSelf.lock()) self->deactivateReloadTimer();
    };
    // Coming back gives a fresh interval, not the rest of the old one.
    auto resume = [weakSelf](NSNotification*) {
        if (rt::Ref<AKObjectPrivate> self = weakSelf.lock()) self->activateReloadTimer();
    };
    for (NSString* name : {static_cast<NSString*>(UIApplicationWillResignActiveNotification),
                           static_cast<NSString*>(UIApplicationDidEnterBackgroundNotification),
                           static_cast<NSString*>(kAdModalViewControllerWillPresentFullScreen)})
        observers_.push_back(center->addObserverForNameObjectQueueUsingBlock(name, nullptr, nullptr, pause));
    for (NSString* name : {static_cast<NSString*>(UIApplicationDidBecomeActiveNotification),
                           static_cast<NSString*>(UIApplicationWillEnterForegroundNotification),
                           static_cast<NSString*>(kAdModalViewControllerDidDismissFullScreen)})
        observers_.push_back(center->addObserverForNameObjectQueueUsingBlock(name, nullptr, nullptr, resume));
}

// AKAdSlot

void AKObjectPrivate::changeState(int32_t state) {
    // Shut down is final: nothing (a cancel on the ad page's behalf, a late page failure) may
    // bring the slot back to take loads or to report again.
    if (state == currentState_ || currentState_ == AKObjectStateShutDown) return;
    // Setting the state it already has is ignored, so the side effects below run only on a real
    // change.
    currentState_ = state;
    // Entering Shown clears the web view's touched flag and stamps the time the ad was loaded.
    if (state == AKObjectStateShown) {
        if (webView_) webView_->setTouched(false);
        timeLastLoaded_ = AKTiming::counter();
    } else if (state == AKObjectStateLoadingHTML) {
        // Ends the "prnl" timing that loadAdURL started, at the moment HTML loading begins.
        if (slotStats_) slotStats_->endTimingNamed("prnl"_ns);
    }
}

// These getters return nil once the weakly held object is gone.
UIView* AKObjectPrivate::adView() const { return adView_.lock().get(); }
NSObject* AKObjectPrivate::interstitial() const { return interstitial_.lock().get(); }
UIView* AKObjectPrivate::activationView() const { return activationView_.get(); }
UIViewController* AKObjectPrivate::rootViewController() const { return rootViewController_.lock().get(); }
rt::Ref<NSArray> AKObjectPrivate::pendingTrackingURLs() const { return frozen(pendingTrackingURLs_); }
rt::Ref<NSArray> AKObjectPrivate::pendingClickURLs() const { return frozen(pendingClickURLs_); }
rt::Ref<NSArray> AKObjectPrivate::pendingManualTrackingURLs() const { return frozen(pendingManualTrackingURLs_); }

// The self reference keeps the slot alive for the length of the call even if the delegate drops
// its last reference. The state changes before the delegate hears, so a delegate that reloads sees
// the new state.
void AKObjectPrivate::fail(int32_t state, NSError* error) {
    rt::Ref<AKObjectPrivate> self(this);
    changeState(state);
    if (rt::Ref<AKDelegateManager> manager = delegateManager_) manager->didFailToReceiveAdWithError(error);
}

// Unlike fail, this also restarts the reload timer, so a banner tries again after its interval.
void AKObjectPrivate::didFailToReceiveAdWithError(NSError* error) {
    // A fetch or mediation answer for a load that is no longer waiting (cancelled, shut down).
    if (!awaitsFetch()) return;
    rt::Ref<AKObjectPrivate> self(this);
    changeState(AKObjectStateFailed);
    activateReloadTimer();
    if (rt::Ref<AKDelegateManager> manager = delegateManager_) manager->didFailToReceiveAdWithError(error);
}

// What it serves

void AKObjectPrivate::setAdUnitID(const NSString* adUnitID) {
    // Stores a copy, and nil clears the id; the slot statistics take the same identifier.
    adUnitID_ = adUnitID ? rt::static_ref_cast<NSString>(adUnitID->copy()) : nullptr;
    if (slotStats_) slotStats_->setIdentifier(adUnitID_.get());
}

// A type equal by isEqual does nothing. With no pending new size and a reload asked for, the web
// view hides before the next load. While mediating, the glue may take the change itself, and then
// nothing more happens; otherwise the mediated view is removed. Without reload only the type is
// stored; with reload, pending work is cancelled and the kept request, if any, loads again.
void AKObjectPrivate::setAdTypeAndReloadRequest(AKAdType* adType, bool reload) {
    if (adType_ && adType && adType_->isEqual(adType)) return;
    rt::Ref<AKObjectPrivate> self(this);
    adType_ = rt::Ref<AKAdType>(adType);
    if (newAdSize_.width == 0 && newAdSize_.height == 0 && reload && webView_) webView_->setHidden(true);
    if (isMediating_) {
        if (adMediationGlue_ && adMediationGlue_->changeAdTypeTo(adType)) return;
        if (UIView* mediated = mediatedAdView()) mediated->removeFromSuperview();
    }
    if (!reload) return;
    cancelPendingActions();
    if (privateRequest_) loadPrivateRequestAutoRefresh(privateRequest_.get(), false);
}

void AKObjectPrivate::setRootViewController(UIViewController* controller) { rootViewController_ = controller; }
void AKObjectPrivate::setAdView(AKBannerView* banner) { adView_ = banner; }
void AKObjectPrivate::setInterstitial(NSObject* interstitial) { interstitial_ = interstitial; }
void AKObjectPrivate::setWebView(AKWebView* webView) { webView_ = rt::Ref<AKWebView>(webView); }

// Takes the banner's last (topmost) subview as the mediated view; it gives nil when not mediating,
// when the banner is gone or when the banner has no subviews.
UIView* AKObjectPrivate::mediatedAdView() const {
    rt::Ref<AKBannerView> banner = adView_.lock();
    if (!isMediating_ || !banner || banner->subviews().empty()) return nullptr;
    return banner->subviews().back().get();
}

NSObject* AKObjectPrivate::mediatedInterstitial() const {
    return adMediationGlue_ ? adMediationGlue_->mediatedInterstitial() : nullptr;
}

// Loading

rt::Ref<AKRequestPrivate> AKObjectPrivate::privateRequestWithRequest(NSObject* request) {
    // Nil makes a new empty request and an object of the private request class is used as it is;
    // any other object gives nil, which the load then treats like nil.
    if (!request) return rt::static_ref_cast<AKRequestPrivate>(AKRequest::request());
    if (auto* own = rt::as<AKRequestPrivate>(request)) return rt::Ref<AKRequestPrivate>(own);
    return nullptr;
}

void AKObjectPrivate::loadRequest(NSObject* request) {
    rt::Ref<AKRequestPrivate> privateRequest = privateRequestWithRequest(request);
    loadPrivateRequestAutoRefresh(privateRequest.get(), false);
}

// Unless the device runs at least 4.3, the load is failed through fail with an OS-version error.
bool AKObjectPrivate::supportsMinimumRequirementsForRequest(AKRequestPrivate* request) {
    if (AKRequestPrivate::deviceAtLeastMinimumOSMajorVersionMinorVersion(4, 3)) return true;
    fail(AKObjectStateFailed, AKRequestError::errorWithCodeRequest(kAKErrorOSVersionTooLow, request).get());
    return false;
}

// Bit s of the mask tells whether state s counts as not loading: state 0 gives (0xC3 >> 0) & 1 =
// 1, so false, while state 2 gives (0xC3 >> 2) & 1 = 0, so true. A state outside 0 to 7 counts as
// loading, so no load starts from it.
bool AKObjectPrivate::isMakingRequest() const {
    if (currentState_ < 0 || currentState_ > 7) return true;
    return ((0xC3u >> currentState_) & 1u) == 0;
}

// Until launch has finished, even a background application state counts as active.
bool AKObjectPrivate::isAppActive() {
    UIApplication* application = UIApplication::sharedApplication();
    return application->applicationState() != UIApplicationStateBackground || !didFinishLaunching();
}

void AKObjectPrivate::loadPrivateRequestAutoRefresh(AKRequestPrivate* request, bool autoRefresh) {
    // The load is dropped without a report when the slot is shut down, already loading or in the
    // background after launch; only the OS check below reports, through fail.
    if (currentState_ == AKObjectStateShutDown || isMakingRequest() || !isAppActive()) return;
    rt::Ref<AKObjectPrivate> self(this);
    // Holds the caller's request, because privateRequest_ may be replaced below.
    rt::Ref<AKRequestPrivate> given(request);
    if (!supportsMinimumRequirementsForRequest(request)) return;
    // Records whether this load came from the reload timer.
    hasAutoRefreshed_ = autoRefresh;
    // Nil (also what an object that is no request comes to) serves a new, initialised empty
    // request, even when the slot holds none yet.
    if (!request || request != privateRequest_.get())
        privateRequest_ = request ? rt::static_ref_cast<AKRequestPrivate>(request->copy())
                                  : rt::static_ref_cast<AKRequestPrivate>(AKRequest::request());

    // "ptime" starts only when no such timing exists yet, while every load adds one to the request
    // count.
    AKSharedStatistics* shared = AKSharedStatistics::sharedInstance();
    if (!shared->timingNamed("ptime"_ns)) shared->startTimingNamedWithExplicitEnd("ptime"_ns, false);
    shared->incrementAdRequestCount();

    changeState(AKObjectStateBuildingAdURL);

    // An "_orientation" extra of "p" sets 2 and "l" sets 3; any other value, or none, leaves the
    // current setting.
    NSDictionary* extras = privateRequest_->additionalParameters();
    auto* orientation = extras ? rt::as<NSString>(extras->objectForKey("_orientation"_ns)) : nullptr;
    if (orientation && orientation->utf8() == "p") supportedOrientations_ = 2;
    else if (orientation && orientation->utf8() == "l") supportedOrientations_ = 3;
    auto* requestURL = extras ? rt::as<NSURL>(extras->objectForKey("_requestUrl"_ns)) : nullptr;
    auto* overlayURL = extras ? rt::as<NSURL>(extras->objectForKey("_activationOverlayUrl"_ns)) : nullptr;
    // A "_requestUrl" extra skips the script: the interceptor is allowed and that URL is fetched
    // directly with the optional overlay URL. The references keep both URLs alive for the call.
    if (requestURL) {
        AKMRAIDInterceptor::allow();
        rt::Ref<NSURL> adURL(requestURL);
        rt::Ref<NSURL> overlay(overlayURL);
        loadAdHTMLFromURLUsingActivationOverlayURL(adURL.get(), overlay.get());
        return;
    }
    // Otherwise the script builds the URL, and its answer comes back through loadAdURL,
    // failedJavaScriptFile or invalidJavaScriptRequest, each of which acts only while the state is
    // still BuildingAdURL.
    rt::Ref<NSURL> script = jsBuildAdURL();
    AKJavaScriptController::sharedInstance()->executeJavaScriptFileFromURLWithDelegate(script.get(), this);
}

// Drops the previous ad's tracking lists, debug text and MRAID flag, so nothing carries over into
// the next ad.
void AKObjectPrivate::resetRequestState() {
    pendingClickURLs_ = nullptr;
    pendingTrackingURLs_ = nullptr;
    pendingManualTrackingURLs_ = nullptr;
    adDebugDialog_ = nullptr;
    isMRAID_ = false;
}

// A swipeable banner needs an overlay URL; without one the load fails early with a server error
// and nothing is fetched.
void AKObjectPrivate::loadAdHTMLFromURLUsingActivationOverlayURL(NSURL* adURL, NSURL* overlayURL) {
    resetRequestState();
    if (!overlayURL && rt::as<PUBSwipeableBannerView>(adView())) {
        fail(AKObjectStateEarlyFailure,
             AKRequestError::errorWithCodeCustomMessage(kAKErrorServerError, "No Activation Overlay URL"_ns).get());
        return;
    }
    adFetcher_->fetchFromUsingActivationOverlayURLForRequest(adURL, overlayURL, privateRequest_.get());
}

// The reload timer restarts whether or not the body is usable; an empty or whitespace-only body is
// reported as no fill. The debug dialog is handed over before the HTML loads.
void AKObjectPrivate::showAdWithBaseURL(NSString* html, NSURL* baseURL) {
    rt::Ref<AKObjectPrivate> self(this);
    rt::Ref<NSString> trimmed =
        html ? html->stringByTrimmingCharactersInSet(NSCharacterSet::whitespaceAndNewlineCharacterSet()) : nullptr;
    activateReloadTimer();
    if (!trimmed || trimmed->length() == 0) {
        fail(AKObjectStateFailed, AKRequestError::errorWithCodeRequest(kAKErrorNoFill, privateRequest_.get()).get());
        return;
    }
    webView_->setAdDebugDialog(adDebugDialog_.get());
    changeState(AKObjectStateLoadingHTML);
    webView_->loadHTMLStringBaseURL(trimmed->utf8(), baseURL);
    setViewForAdUsingView(webView_.get());
}

// Removes every banner subview except the web view when the web view is the one being shown, then
// adds the view. The subviews are copied first, since removing them changes the banner's own
// array.
void AKObjectPrivate::setViewForAdUsingView(UIView* view) {
    rt::Ref<AKBannerView> banner = adView_.lock();
    if (!banner) return;
    rt::Ref<UIView> shown(view);
    std::vector<rt::Ref<UIView>> old(banner->subviews().begin(), banner->subviews().end());
    for (const rt::Ref<UIView>& subview : old)
        if (!(subview.get() == webView_.get() && view == webView_.get())) subview->removeFromSuperview();
    if (view) banner->addSubview(view);

    // A pending new size is applied only when the banner lists valid sizes and the size is one of
    // them; otherwise it is dropped. The size delegate is told only when the size really differs,
    // and the pending size is cleared either way.
    if (newAdSize_.width != 0 || newAdSize_.height != 0) {
        AKAdSize size = AKAdSizeFromCGSize(newAdSize_);
        if (!banner->answersValidAdSizes() || !validateAdResponseWithAdSizeAndValidAdSizes(size, banner->validAdSizes())) {
            newAdSize_ = CGSize{};
        } else {
            CGSize current = cgSizeFromAdSize(banner->adSize());
            CGSize wanted = cgSizeFromAdSize(size);
            if (current.width != wanted.width || current.height != wanted.height)
                if (rt::Ref<NSObject> delegate = adSizeDelegate_.lock())
                    rt::sendIfResponds(delegate, AKAdSizeDelegate::adViewWillChangeAdSizeTo, banner.get(), size);
            banner->setAdSizeAndReload(size, false);
            if (view == webView_.get()) webView_->setFrame(banner->bounds());
            newAdSize_ = CGSize{};
        }
    }
    // The overlay is added again last, so it stays above the ad.
    if (shouldShowActivationOverlay_ && activationView_) {
        activationView_->setFrame(banner->bounds());
        banner->addSubview(activationView_.get());
    }
}

// Parses the body as JSON into a mediation config. When the config fails, the parser's error is
// reported, or a mediation data error if it gave none.
void AKObjectPrivate::processMediationResponse(NSString* body) {
    rt::Ref<AKObjectPrivate> self(this);
    changeState(AKObjectStateFetching);
    rt::Ref<NSDictionary> json = AKMacros::readJsonIntoDictionary(body);
    rt::Ref<NSError> error;
    rt::Ref<AKMConfig> config = AKMConfig::alloc()->initWithAppKeyConfigDictErrorReturn(adUnitID_.get(), json.get(), &error);
    if (!config) {
        fail(AKObjectStateFailed, error ? error.get() : AKRequestError::errorWithCode(kAKErrorMediationDataError).get());
        return;
    }
    rt::Ref<AKAdType> type = adType_;
    // For a banner, a pending new size replaces the type's size, and the reload timer takes the
    // config's refresh interval; an interstitial gets no timer here.
    bool banner = type && !type->isInterstitial();
    if (banner && (newAdSize_.width != 0 || newAdSize_.height != 0))
        type = AKAdType::bannerAdTypeForSize(AKAdSizeFromCGSize(newAdSize_));
    adMediationGlue_->requestAdWithTypeAkmConfig(type.get(), config.get());
    if (banner) scheduleReloadTimer(config->refreshInterval());
}

// Does nothing unless the slot is mediating and its type is an interstitial.
void AKObjectPrivate::presentMediatedInterstitialFromRootViewController(UIViewController* controller) {
    if (isMediating_ && adType_ && adType_->isInterstitial())
        adMediationGlue_->presentInterstitialFromRootViewController(controller);
}

// Stops delayed performs, the timer, the fetch, mediation and the script answer, then returns to
// Idle, so a fresh load can start; on a shut-down slot the state stays as it is.
void AKObjectPrivate::cancelPendingActions() {
    rt::Ref<AKObjectPrivate> self(this);
    NSDelayedPerforming::cancelPreviousPerformRequestsWithTarget(this);
    resetReloadTimer();
    adFetcher_->reset();
    adMediationGlue_->cancel();
    // A script answer must not arrive for a load that was given up.
    AKJavaScriptController::sharedInstance()->removeDelegate(this);
    changeState(AKObjectStateIdle);
}

// The slot enters ShutDown last, after it is cancelled and the banner reference dropped;
// changeState refuses to leave that state afterwards.
void AKObjectPrivate::cancelPendingAndFutureActions() {
    rt::Ref<AKObjectPrivate> self(this);
    cancelPendingActions();
    adView_ = nullptr;
    changeState(AKObjectStateShutDown);
}

// Writes each NSValue that holds an AKAdSize as "WxH|", skipping other elements, then trims the
// pipes at both ends: sizes 320x50 and 300x250 give "320x50|300x250". A nil array or no usable
// sizes give an empty string, and the numbers are cut to whole values.
rt::Ref<NSString> AKObjectPrivate::multipleAdSizeParameterFromSizes(const NSArray* sizes) {
    std::string text;
    if (sizes)
        for (NSObject* element : *sizes) {
            auto* value = rt::as<NSValue>(element);
            if (!value || std::string(value->objCType()) != rt::TypeEncoding<AKAdSize>::get()) continue;
            AKAdSize size{};
            value->getValue(&size);
            CGSize cg = cgSizeFromAdSize(size);
            text += std::to_string(int(cg.width)) + "x" + std::to_string(int(cg.height)) + "|";
        }
    size_t first = text.find_first_not_of('|');
    if (first == std::string::npos) return NSString::with("");
    size_t last = text.find_last_not_of('|');
    return NSString::with(text.substr(first, last - first + 1));
}

// True only when some AKAdSize in the array equals the size by adSizeEqualToSize; a nil array,
// other element types or no match give false.
bool AKObjectPrivate::validateAdResponseWithAdSizeAndValidAdSizes(AKAdSize size, const NSArray* sizes) {
    if (!sizes) return false;
    for (NSObject* element : *sizes) {
        auto* value = rt::as<NSValue>(element);
        if (!value || std::string(value->objCType()) != rt::TypeEncoding<AKAdSize>::get()) continue;
        AKAdSize candidate{};
        value->getValue(&candidate);
        if (adSizeEqualToSize(candidate, size)) return true;
    }
    return false;
}

// The reload timer

void AKObjectPrivate::reloadCurrentRequest() {
    // Reloads only a banner that is visible and placed in a view hierarchy; interstitials and
    // detached or hidden banners are skipped, and the timer is not set again here.
    rt::Ref<AKBannerView> banner = adView_.lock();
    if (!adType_ || adType_->isInterstitial() || !banner || banner->isHidden() || !banner->superview()) return;
    loadPrivateRequestAutoRefresh(privateRequest_.get(), true);
}

void AKObjectPrivate::resetReloadTimer() {
    if (reloadTimer_) reloadTimer_->invalidate();
    reloadTimer_ = nullptr;
}

// Replaces any running timer. Zero or negative seconds turn auto refresh off and record 0. The
// timer fires once, and its block clears reloadTimer_ before the reload so the reload sees no live
// timer; the weak capture keeps the timer from holding the slot.
void AKObjectPrivate::scheduleReloadTimer(double seconds) {
    resetReloadTimer();
    if (seconds <= 0) {
        reloadSeconds_ = 0;
        return;
    }
    reloadSeconds_ = seconds;
    rt::Weak<AKObjectPrivate> weakSelf(this);
    reloadTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(seconds, false, [weakSelf](NSTimer*) {
        if (rt::Ref<AKObjectPrivate> self = weakSelf.lock()) {
            self->reloadTimer_ = nullptr;
            self->reloadCurrentRequest();
        }
    });
}

// The script controller's delegate

void AKObjectPrivate::setRequestId(NSString* requestId) {
    // Stores a copy, and nil clears it; the id is sent as request_id when the next parameters are
    // built.
    requestId_ = requestId ? rt::static_ref_cast<NSString>(requestId->copy()) : nullptr;
}

// Starts from the request's own parameters, or an empty dictionary when there is no request, then
// adds the slot name, the format or the size and frame details, smart sizing flags, the request
// id, the screen position, the swipeable flag and the slot statistics.
rt::Ref<NSDictionary> AKObjectPrivate::requestParameters() {
    rt::Ref<NSMutableDictionary> parameters =
        privateRequest_ ? privateRequest_->parameters() : NSMutableDictionary::dictionary();
    if (adUnitID_ && adUnitID_->length() > 0) parameters->setObjectForKey(adUnitID_.get(), "slotname"_ns);
    rt::Ref<AKBannerView> banner = adView_.lock();
    if (adType_ && adType_->isInterstitial()) {
        parameters->setObjectForKey("interstitial_mb"_ns, "format"_ns);
    } else {
        if (banner && banner->answersValidAdSizes()) {
            rt::Ref<NSString> sizes = multipleAdSizeParameterFromSizes(banner->validAdSizes());
            if (sizes->length() > 0) parameters->setObjectForKey(sizes.get(), "sz"_ns);
        }
        // Without a banner, the web view's frame is sent instead.
        UIView* framed = banner ? static_cast<UIView*>(banner.get()) : static_cast<UIView*>(webView_.get());
        parameters->setObjectForKey(rectDictionary(framed ? framed->frame() : CGRectZero).get(), "ad_frame"_ns);
        parameters->setObjectForKey(rectDictionary(framed ? framed->bounds() : CGRectZero).get(), "ad_bounds"_ns);
    }
    if (adType_ && (adType_->adSize().flags & kAKAdSizeFlagFullWidth)) {
        parameters->setObjectForKey("full"_ns, "smart_w"_ns);
        if (adType_->adSize().flags & kAKAdSizeFlagAutoHeight) parameters->setObjectForKey("auto"_ns, "smart_h"_ns);
    }
    if (requestId_) parameters->setObjectForKey(requestId_.get(), "request_id"_ns);
    if (banner)
        if (rt::Ref<NSDictionary> position = AKViewUtilities::positionOfIn(banner.get(), UIScreen::mainScreen()))
            parameters->setObjectForKey(position.get(), "ad_pos"_ns);
    if (rt::as<PUBSwipeableBannerView>(banner.get())) parameters->setObjectForKey("1"_ns, "swipeable"_ns);
    if (slotStats_)
        if (rt::Ref<NSMutableDictionary> stats = slotStats_->parameters())
            for (auto [key, value] : *stats) parameters->setObjectForKey(value, key);
    // "cladr" goes out with one request only and is then cleared.
    if (calledLoadAndDisplayRequest_) {
        parameters->setObjectForKey("1"_ns, "cladr"_ns);
        calledLoadAndDisplayRequest_ = false;
    }
    if (manualImpressionsEnabled_) parameters->setObjectForKey("1"_ns, "d_imp_hdr"_ns);
    return parameters;
}

rt::Ref<NSURL> AKObjectPrivate::jsBuildAdURL() {
    // Downloaded code: fetched over verified TLS only.
    return AKAdServer::secureURLWithPath(AKAdServer::kBuilderScriptPath);
}

void AKObjectPrivate::loadAdURL(NSNotification* message) {
    // Only the load that asked: a late answer must not revive a cancelled or shut-down slot.
    if (currentState_ != AKObjectStateBuildingAdURL) return;
    rt::Ref<AKObjectPrivate> self(this);
    NSDictionary* info = message ? message->userInfo() : nullptr;
    changeState(AKObjectStateAdURLReceived);
    if (info && info->objectForKey("errors"_ns)) {
        fail(AKObjectStateFailed, AKRequestError::errorWithCodeRequest(kAKErrorInvalidRequest, privateRequest_.get()).get());
        return;
    }
    AKSharedStatistics* shared = AKSharedStatistics::sharedInstance();
    auto* scenario = info ? rt::as<NSString>(info->objectForKey("request_scenario"_ns)) : nullptr;
    const std::string s = scenario ? scenario->utf8() : "";
    // offline_empty adds to "oar"; offline_buffer adds to "bas_off" and "oar"; online_buffer adds
    // to "bas_on"; online_request resets all three. Any other scenario, or none, changes nothing.
    if (s == "offline_empty") {
        shared->incrementParameterCount("oar"_ns);
    } else if (s == "offline_buffer") {
        shared->incrementParameterCount("bas_off"_ns);
        shared->incrementParameterCount("oar"_ns);
    } else if (s == "online_buffer") {
        shared->incrementParameterCount("bas_on"_ns);
    } else if (s == "online_request") {
        shared->resetParameterCount("oar"_ns);
        shared->resetParameterCount("bas_on"_ns);
        shared->resetParameterCount("bas_off"_ns);
    }
    auto* overlayText = info ? rt::as<NSString>(info->objectForKey("activation_overlay_url"_ns)) : nullptr;
    rt::Ref<NSURL> overlay = overlayText ? NSURL::URLWithString(overlayText) : nullptr;
    // The slot moves to Fetching before the fetch is started.
    changeState(AKObjectStateFetching);
    auto* urlText = info ? rt::as<NSString>(info->objectForKey("url"_ns)) : nullptr;
    // A missing or unparsable "url" passes nil to the fetcher.
    rt::Ref<NSURL> adURL = urlText ? NSURL::URLWithString(urlText) : nullptr;
    slotStats_->startTimingNamedWithExplicitEnd("prl"_ns, true);
    slotStats_->startTimingNamedWithExplicitEnd("prnl"_ns, true);
    loadAdHTMLFromURLUsingActivationOverlayURL(adURL.get(), overlay.get());
}

// A script file that failed to load counts as an early failure with a network error, while an
// invalid request counts as a normal failure; both are ignored outside BuildingAdURL.
void AKObjectPrivate::failedJavaScriptFile() {
    if (currentState_ != AKObjectStateBuildingAdURL) return;
    fail(AKObjectStateEarlyFailure, AKRequestError::errorWithCode(kAKErrorNetworkError).get());
}

void AKObjectPrivate::invalidJavaScriptRequest() {
    if (currentState_ != AKObjectStateBuildingAdURL) return;
    fail(AKObjectStateFailed, AKRequestError::errorWithCodeRequest(kAKErrorInvalidRequest, privateRequest_.get()).get());
}

// The fetcher's delegate

void AKObjectPrivate::addClickTrackingURLs(NSArray* urls) { appendURLs(pendingClickURLs_, urls); }
void AKObjectPrivate::addTrackingURLs(NSArray* urls) { appendURLs(pendingTrackingURLs_, urls); }
void AKObjectPrivate::addManualTrackingURLs(NSArray* urls) { appendURLs(pendingManualTrackingURLs_, urls); }

// Zero leaves the current orientation unchanged.
void AKObjectPrivate::setRequestedOrientation(int orientation) {
    if (orientation != 0) supportedOrientations_ = orientation;
}

// Interstitials ignore new sizes; a banner keeps the size for setViewForAdUsingView or
// processMediationResponse.
void AKObjectPrivate::setNewAdSize(CGSize size) {
    newAdSize_ = adType_ && adType_->isInterstitial() ? CGSize{} : size;
}

void AKObjectPrivate::setAdDebugDialog(NSString* text) {
    adDebugDialog_ = text ? rt::static_ref_cast<NSString>(text->copy()) : nullptr;
}

// Dropped unless a fetch is awaited; while mediating, the body goes down the config path,
// otherwise it is shown as HTML.
void AKObjectPrivate::handleAdResponseWithBaseURL(NSString* body, NSURL* baseURL) {
    if (!awaitsFetch()) return;
    if (isMediating_) processMediationResponse(body);
    else showAdWithBaseURL(body, baseURL);
}

// The overlay page loads only on a slot that has an overlay; a nil page loads as an empty string.
void AKObjectPrivate::handleActivationOverlayResponseWithBaseURL(NSString* html, NSURL* baseURL) {
    if (!awaitsFetch() || !activationView_) return;
    activationView_->loadHTMLStringBaseURL(html ? html->utf8() : "", baseURL);
}

// Disabling turns off web view scrolling, removes the overlay and stops setViewForAdUsingView from
// adding it again. Enabling restores scrolling and the flag, but the overlay comes back only when
// the next ad is shown.
void AKObjectPrivate::didDisableScrollingAndActivationOverlay(bool disable) {
    if (webView_) webView_->scrollView()->setScrollEnabled(!disable);
    if (disable && activationView_) activationView_->removeFromSuperview();
    shouldShowActivationOverlay_ = !disable;
}
