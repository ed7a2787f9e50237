// Sends an ad slot's callbacks to the publisher's delegates: the six lifecycle calls (an ad
// received or failed, a full screen about to be taken or given back, the user about to leave
// the application) to the banner's delegate, then the library's own splash delegate, then the
// interstitial's delegate, each only when it implements the call; the application events and
// the swipe of a swipeable banner to theirs. Owned by the slot; the full-screen controllers and
// the opener hold it too.
//
// The lifecycle calls are delivered on the main thread: from another thread the call moves
// there and the caller waits for it. The application-event and swipe calls go out on the
// calling thread. No delegate or ad object is retained.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <functional>

class NSError;
class NSString;
class UIView;

class AKDelegateManager : public NSObject {
    TN_DECLARE_CLASS(AKDelegateManager, NSObject)
public:
    rt::Ref<AKDelegateManager> init() { return rt::Ref<AKDelegateManager>(this); }

    // Whether the delegate (kept alive by the caller's reference) answers the selector; NO for
    // nil.
    static bool didYouNilOutYourDelegateSelector(NSObject* delegate, rt::SEL selector);

    // The lifecycle, on the main thread
    void didReceiveAd();
    void didFailToReceiveAdWithError(NSError* error);
    void willPresentScreen();
    void willDismissScreen();
    void didDismissScreen();
    void willLeaveApplication();

    // Application events and swipes, on the calling thread
    void adViewDidReceiveAppEventWithInfo(UIView* adView, NSString* name, NSString* info);
    void interstitialDidReceiveAppEventWithInfo(NSObject* interstitial, NSString* name, NSString* info);
    void didActivateAd();
    void didDeactivatedAd();

    // The delegates and the ad objects they are told about (none retained)
    NSObject* bannerDelegate() const { return bannerDelegate_.lock().get(); }
    void setBannerDelegate(NSObject* delegate) { bannerDelegate_ = delegate; }
    UIView* adView() const;
    void setAdView(UIView* view);
    NSObject* interstitialDelegate() const { return interstitialDelegate_.lock().get(); }
    void setInterstitialDelegate(NSObject* delegate) { interstitialDelegate_ = delegate; }
    NSObject* interstitial() const { return interstitial_.lock().get(); }
    void setInterstitial(NSObject* interstitial) { interstitial_ = interstitial; }
    NSObject* sdkInterstitialDelegate() const { return sdkInterstitialDelegate_.lock().get(); }
    void setSdkInterstitialDelegate(NSObject* delegate) { sdkInterstitialDelegate_ = delegate; }
    NSObject* appEventDelegate() const { return appEventDelegate_.lock().get(); }
    void setAppEventDelegate(NSObject* delegate) { appEventDelegate_ = delegate; }
    NSObject* swipeDelegate() const { return swipeDelegate_.lock().get(); }
    void setSwipeDelegate(NSObject* delegate) { swipeDelegate_ = delegate; }

    AKDelegateManager() noexcept;
    ~AKDelegateManager() override;

private:
    // One lifecycle call: the banner's form and the interstitial's form of it.
    void deliver(const std::function<void(AKDelegateManager&)>& call);
    template <class... A>
    void tell(const rt::Sel<void(UIView*, A...)>& bannerCall, const rt::Sel<void(NSObject*, A...)>& interstitialCall,
              A... args);

    rt::Weak<NSObject> bannerDelegate_;
    rt::Weak<NSObject> adView_;
    rt::Weak<NSObject> interstitialDelegate_;
    rt::Weak<NSObject> interstitial_;
    rt::Weak<NSObject> sdkInterstitialDelegate_;
    rt::Weak<NSObject> appEventDelegate_;
    rt::Weak<NSObject> swipeDelegate_;
};
