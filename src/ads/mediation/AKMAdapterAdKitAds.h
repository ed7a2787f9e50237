// The adapter of the library's own ad network: a mediated network served through a banner view
// or an interstitial of this library, whose request carries the slot's targeting, the
// publisher's own extras and "gw" (so the ad server answers it with an ad, never with
// mediation again). The nested ad's callbacks go to the connector. Owned by its connector,
// which it does not retain; owns the nested banner or interstitial. Main thread.
#pragma once

#include "ads/request/AKAdSize.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class AKBannerView;
class AKInterstitial;
class AKMAdNetworkConnectorImpl;
class AKRequest;
class NSError;
class NSString;
class UIView;
class UIViewController;

class AKMAdapterAdKitAds : public NSObject {
    TN_DECLARE_CLASS(AKMAdapterAdKitAds, NSObject)
public:
    rt::Ref<AKRequest> setupRequest();

    // The adapter contract (runtime methods)
    NSObject* initWithAKMAdNetworkConnector(AKMAdNetworkConnectorImpl* connector);
    static NSString* adapterVersion(rt::Class*);
    static rt::Class* networkExtrasClass(rt::Class*);
    void getBannerWithSize(AKAdSize size);
    void getInterstitial();
    void stopBeingDelegate();
    bool isBannerAnimationOK(int) { return true; }
    void presentInterstitialFromRootViewController(UIViewController* controller);
    void changeAdSizeTo(AKAdSize size);

    // The nested ad's delegate (runtime methods)
    void adViewDidReceiveAd(UIView* view);
    void adViewDidFailToReceiveAdWithError(UIView* view, NSError* error);
    void adViewWillPresentScreen(UIView* view);
    void adViewWillDismissScreen(UIView* view);
    void adViewDidDismissScreen(UIView* view);
    void adViewWillLeaveApplication(UIView* view);
    void interstitialDidReceiveAd(NSObject* interstitial);
    void interstitialDidFailToReceiveAdWithError(NSObject* interstitial, NSError* error);
    void interstitialWillPresentScreen(NSObject* interstitial);
    void interstitialWillDismissScreen(NSObject* interstitial);
    void interstitialDidDismissScreen(NSObject* interstitial);
    void interstitialWillLeaveApplication(NSObject* interstitial);

    // Not retained: the connector owns this adapter.
    AKMAdNetworkConnectorImpl* connector() const;
    void setConnector(AKMAdNetworkConnectorImpl* connector);
    AKBannerView* banner() const noexcept { return banner_.get(); }
    AKInterstitial* interstitial() const noexcept { return interstitial_.get(); }

    AKMAdapterAdKitAds() noexcept;
    ~AKMAdapterAdKitAds() override;

private:
    rt::Ref<AKBannerView> banner_;
    rt::Ref<AKInterstitial> interstitial_;
    rt::Weak<AKMAdNetworkConnectorImpl> connector_;
};
