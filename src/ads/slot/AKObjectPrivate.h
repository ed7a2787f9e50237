// The controller behind every ad slot: each banner view and each interstitial owns one and
// forwards to it. It holds the slot's state, the request being served, the ad web view, the
// fetcher, the reload timer, the tracking URLs of the current ad, the mediation glue and the
// slot's statistics, and drives one load: the ad-URL script builds the URL, the fetcher
// downloads the ad and reads its headers, and the ad page is loaded into the web view or handed
// to mediation. Every entry into the early-failure or failed state is followed by one failure
// to the publisher, every entry into the shown state by one received ad.
//
// Answers are taken only in the state that waits for them (script answers in state 2, fetch
// answers in states 2 and 4), so a late answer never revives a slot that was cancelled or shut
// down. Main thread. Owned by its banner or interstitial (through the private-object table);
// the banner, the interstitial and the root controller are not retained.
#pragma once

#include "ads/request/AKAdSize.h"
#include "ads/slot/AKAdSlot.h"

#include <string>

class AKActivationView;
class AKActivationViewDelegate;
class AKAdFetcher;
class AKBannerView;
class AKBannerWebViewDelegate;
class AKMToAKGlue;
class NSDictionary;
class NSMutableArray;
class NSNotification;
class NSString;
class NSTimer;
class NSURL;

class AKObjectPrivate : public AKAdSlot {
    TN_DECLARE_CLASS(AKObjectPrivate, AKAdSlot)
public:
    // Making
    rt::Ref<AKObjectPrivate> initWithFrame(CGRect frame);
    rt::Ref<AKObjectPrivate> initWithView(AKBannerView* banner);
    rt::Ref<AKObjectPrivate> initSwipeableWithView(AKBannerView* banner);

    // AKAdSlot
    int32_t state() const override { return currentState_; }
    void changeState(int32_t state) override;
    double timeLastLoaded() const override { return timeLastLoaded_; }
    AKAdType* adType() const override { return adType_.get(); }
    int32_t supportedOrientations() const override { return supportedOrientations_; }
    AKWebView* webView() const override { return webView_.get(); }
    UIView* adView() const override;
    NSObject* interstitial() const override;
    UIView* activationView() const override;
    UIViewController* rootViewController() const override;
    rt::Ref<NSArray> pendingTrackingURLs() const override;
    rt::Ref<NSArray> pendingClickURLs() const override;
    rt::Ref<NSArray> pendingManualTrackingURLs() const;
    bool isMRAID() const override { return isMRAID_; }
    void setIsMRAID(bool isMRAID) override { isMRAID_ = isMRAID; }
    AKDelegateManager* delegateManager() const override { return delegateManager_.get(); }
    AKSlotStatistics* slotStats() const override { return slotStats_.get(); }
    AKRequestPrivate* request() const override { return privateRequest_.get(); }
    void setViewForAdUsingView(UIView* view) override;
    void didFailToReceiveAdWithError(NSError* error) override;

    // What it serves
    NSString* adUnitID() const noexcept { return adUnitID_.get(); }
    void setAdUnitID(const NSString* adUnitID);
    void setAdType(AKAdType* adType) { setAdTypeAndReloadRequest(adType, true); }
    void setAdTypeAndReloadRequest(AKAdType* adType, bool reload);
    void setRootViewController(UIViewController* controller);
    void setAdView(AKBannerView* banner);
    void setInterstitial(NSObject* interstitial);
    void setWebView(AKWebView* webView);
    AKBannerWebViewDelegate* webViewDelegate() const noexcept { return webViewDelegate_.get(); }
    AKAdFetcher* adFetcher() const noexcept { return adFetcher_.get(); }
    AKMToAKGlue* adMediationGlue() const noexcept { return adMediationGlue_.get(); }
    UIView* mediatedAdView() const;
    NSObject* mediatedInterstitial() const;
    NSObject* adSizeDelegate() const { return adSizeDelegate_.lock().get(); }
    void setAdSizeDelegate(NSObject* delegate) { adSizeDelegate_ = delegate; }
    bool hasAutoRefreshed() const noexcept { return hasAutoRefreshed_; }
    bool isMediating() const noexcept { return isMediating_; }
    bool calledLoadAndDisplayRequest() const noexcept { return calledLoadAndDisplayRequest_; }
    void setCalledLoadAndDisplayRequest(bool called) noexcept { calledLoadAndDisplayRequest_ = called; }
    bool manualImpressionsEnabled() const noexcept { return manualImpressionsEnabled_; }
    void setManualImpressionsEnabled(bool enabled) noexcept { manualImpressionsEnabled_ = enabled; }
    bool shouldShowActivationOverlay() const noexcept { return shouldShowActivationOverlay_; }
    NSString* requestId() const noexcept { return requestId_.get(); }
    CGSize newAdSize() const noexcept { return newAdSize_; }
    double reloadSeconds() const noexcept { return reloadSeconds_; }
    NSTimer* reloadTimer() const noexcept { return reloadTimer_.get(); }

    // Loading
    // Nil gives a new empty request, an AKRequestPrivate is itself, anything else nil.
    static rt::Ref<AKRequestPrivate> privateRequestWithRequest(NSObject* request);
    void loadRequest(NSObject* request);
    void loadPrivateRequestAutoRefresh(AKRequestPrivate* request, bool autoRefresh);
    bool supportsMinimumRequirementsForRequest(AKRequestPrivate* request);
    // True in states 2-5 and 8 (and any other value above 7).
    bool isMakingRequest() const;
    static bool isAppActive();
    void resetRequestState();
    void loadAdHTMLFromURLUsingActivationOverlayURL(NSURL* adURL, NSURL* overlayURL);
    void loadHTMLFromURL(NSURL* url) { loadAdHTMLFromURLUsingActivationOverlayURL(url, nullptr); }
    void showAdWithBaseURL(NSString* html, NSURL* baseURL);
    void processMediationResponse(NSString* body);
    void presentMediatedInterstitialFromRootViewController(UIViewController* controller);
    // Stops what is under way (delayed calls, refresh, fetch, mediation, the script's queue): state 0,
    // unless the slot is shut down, which it stays.
    void cancelPendingActions();
    // The owner is going: state 8, and no load is ever taken again.
    void cancelPendingAndFutureActions();

    // The multi-size banner's "sz" ("320x50|300x250") and its check of a server-chosen size.
    static rt::Ref<NSString> multipleAdSizeParameterFromSizes(const NSArray* sizes);
    static bool validateAdResponseWithAdSizeAndValidAdSizes(AKAdSize size, const NSArray* sizes);

    // The reload timer
    void reloadCurrentRequest();
    void resetReloadTimer();
    void scheduleReloadTimer(double seconds);
    void deactivateReloadTimer() { resetReloadTimer(); }
    void activateReloadTimer() { scheduleReloadTimer(reloadSeconds_); }

    // The script controller's delegate (runtime methods)
    void setRequestId(NSString* requestId);
    rt::Ref<NSDictionary> requestParameters();
    virtual rt::Ref<NSURL> jsBuildAdURL();
    void loadAdURL(NSNotification* message);
    void failedJavaScriptFile();
    void invalidJavaScriptRequest();

    // The fetcher's delegate (runtime methods)
    void addClickTrackingURLs(NSArray* urls);
    void addTrackingURLs(NSArray* urls);
    void addManualTrackingURLs(NSArray* urls);
    void setRequestedOrientation(int orientation);
    void setRefreshRate(double seconds) { reloadSeconds_ = seconds; }
    void setNewAdSize(CGSize size);
    void setIsMediating(bool mediating) { isMediating_ = mediating; }
    bool isMediatingFlag() { return isMediating_; }
    void setAdDebugDialog(NSString* text);
    void handleAdResponseWithBaseURL(NSString* body, NSURL* baseURL);
    void handleActivationOverlayResponseWithBaseURL(NSString* html, NSURL* baseURL);
    void didDisableScrollingAndActivationOverlay(bool disable);

    AKObjectPrivate() noexcept;
    ~AKObjectPrivate() override;

private:
    void observeApplication();
    void fail(int32_t state, NSError* error);
    // A fetch's answer is still awaited.
    bool awaitsFetch() const { return currentState_ == AKObjectStateBuildingAdURL || currentState_ == AKObjectStateFetching; }

    rt::Ref<AKBannerWebViewDelegate> webViewDelegate_;
    rt::Ref<AKActivationView> activationView_;
    rt::Ref<AKActivationViewDelegate> activationViewDelegate_;
    rt::Ref<AKAdFetcher> adFetcher_;
    double reloadSeconds_{0};
    rt::Ref<NSTimer> reloadTimer_;
    rt::Ref<NSString> requestId_;
    rt::Ref<NSMutableArray> pendingClickURLs_;
    rt::Ref<NSMutableArray> pendingTrackingURLs_;
    rt::Ref<NSMutableArray> pendingManualTrackingURLs_;
    rt::Ref<AKRequestPrivate> privateRequest_;
    int32_t currentState_{AKObjectStateIdle};
    CGSize newAdSize_{};
    rt::Ref<AKMToAKGlue> adMediationGlue_;
    bool shouldShowActivationOverlay_{false};
    rt::Ref<NSString> adUnitID_;
    rt::Ref<AKDelegateManager> delegateManager_;
    rt::Weak<UIViewController> rootViewController_;
    rt::Ref<AKAdType> adType_;
    rt::Ref<AKWebView> webView_;
    rt::Weak<AKBannerView> adView_;
    rt::Weak<NSObject> interstitial_;
    double timeLastLoaded_{0};
    bool hasAutoRefreshed_{false};
    int32_t supportedOrientations_{1};
    bool isMediating_{false};
    bool isMRAID_{false};
    rt::Ref<NSString> adDebugDialog_;
    rt::Weak<NSObject> adSizeDelegate_;
    rt::Ref<AKSlotStatistics> slotStats_;
    bool calledLoadAndDisplayRequest_{false};
    bool manualImpressionsEnabled_{false};
    std::vector<rt::Ref<NSObject>> observers_;
};
