// The adapter that serves a mediated slot with the publisher's own code: the network's
// credentials name a registered custom-event class ("class_name"), which gets a parameter, a
// label and a request with the slot's targeting, and whose callbacks are passed on to the
// connector. Every failure of its own reaches the waterfall as an ordinary network failure
// (domain "ad_mediation", code 1). Owned by its connector, which it does not retain; owns the
// custom event. Main thread.
#pragma once

#include "ads/request/AKAdSize.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class AKMAdNetworkConnectorImpl;
class NSArray;
class NSDate;
class NSDictionary;
class NSMutableDictionary;
class NSError;
class NSString;
class UIView;
class UIViewController;

class AKMAdapterCustomEvents : public NSObject {
    TN_DECLARE_CLASS(AKMAdapterCustomEvents, NSObject)
public:
    // The adapter contract (runtime methods)
    NSObject* initWithAKMAdNetworkConnector(AKMAdNetworkConnectorImpl* connector);
    static NSString* adapterVersion(rt::Class*);
    static rt::Class* networkExtrasClass(rt::Class*);
    void getBannerWithSize(AKAdSize size);
    void getInterstitial();
    void stopBeingDelegate();
    bool isBannerAnimationOK(int animationType) { return true; }
    void presentInterstitialFromRootViewController(UIViewController* controller);

    // A new custom event of the registered class the credentials name; nil after a reported
    // failure.
    rt::Ref<NSObject> customEventWithCredentialsIsInterstitial(const NSDictionary* credentials, bool interstitial);
    void callBackToConnectorWithErrorIsInterstitial(const NSString* message, bool interstitial);

    // The custom events' delegate contracts (runtime methods)
    void customEventBannerDidReceiveAd(NSObject* event, UIView* view);
    void customEventBannerDidFailAd(NSObject* event, NSError* error);
    void customEventBannerClickDidOccurInAd(NSObject* event, UIView* view);
    void customEventBannerWillPresentModal(NSObject* event);
    void customEventBannerWillDismissModal(NSObject* event);
    void customEventBannerDidDismissModal(NSObject* event);
    void customEventBannerWillLeaveApplication(NSObject* event);
    UIViewController* viewControllerForPresentingModalView();
    void customEventInterstitialDidReceiveAd(NSObject* event, NSObject* ad);
    void customEventInterstitialDidFailAd(NSObject* event, NSError* error);
    void customEventInterstitialWillPresent(NSObject* event);
    void customEventInterstitialWillDismiss(NSObject* event);
    void customEventInterstitialDidDismiss(NSObject* event);
    void customEventInterstitialWillLeaveApplication(NSObject* event);

    AKMAdNetworkConnectorImpl* connector() const;
    NSObject* customEventBanner() const noexcept { return customEventBanner_.get(); }
    NSObject* customEventInterstitial() const noexcept { return customEventInterstitial_.get(); }

    AKMAdapterCustomEvents() noexcept;
    ~AKMAdapterCustomEvents() override;

private:
    rt::Weak<AKMAdNetworkConnectorImpl> connector_;
    rt::Ref<NSObject> customEventBanner_;
    rt::Ref<NSObject> customEventInterstitial_;
};

// What a custom event knows of the slot's request, filled once from the connector.
class AKCustomEventRequest : public NSObject {
    TN_DECLARE_CLASS(AKCustomEventRequest, NSObject)
public:
    rt::Ref<AKCustomEventRequest> initWithConnector(AKMAdNetworkConnectorImpl* connector);

    int32_t userGender() const noexcept { return userGender_; }
    NSDate* userBirthday() const noexcept { return userBirthday_.get(); }
    bool userHasLocation() const noexcept { return userHasLocation_; }
    float userLatitude() const noexcept { return userLatitude_; }
    float userLongitude() const noexcept { return userLongitude_; }
    float userLocationAccuracyInMeters() const noexcept { return userLocationAccuracyInMeters_; }
    NSString* userLocationDescription() const noexcept { return userLocationDescription_.get(); }
    NSArray* userKeywords() const noexcept { return userKeywords_.get(); }
    // The extras registered for the custom event's label.
    NSObject* additionalParameters() const noexcept { return additionalParameters_.get(); }
    bool isTesting() const noexcept { return isTesting_; }

    AKCustomEventRequest() noexcept;
    ~AKCustomEventRequest() override;

private:
    int32_t userGender_{0};
    rt::Ref<NSDate> userBirthday_;
    bool userHasLocation_{false};
    float userLatitude_{0};
    float userLongitude_{0};
    float userLocationAccuracyInMeters_{0};
    rt::Ref<NSString> userLocationDescription_;
    rt::Ref<NSArray> userKeywords_;
    rt::Ref<NSObject> additionalParameters_;
    bool isTesting_{false};
};

// Extras per custom-event label, registered on a request by the publisher.
class AKCustomEventExtras : public NSObject {
    TN_DECLARE_CLASS(AKCustomEventExtras, NSObject)
public:
    rt::Ref<AKCustomEventExtras> init();
    // A nil object removes the label's entry; a nil label stores nothing (publisher log).
    void setExtrasForLabel(NSObject* extras, const NSString* label);
    NSObject* extrasForLabel(const NSString* label) const;
    void removeAllExtras();
    NSDictionary* allExtras() const;
    NSMutableDictionary* extras() const noexcept { return extras_.get(); }
    void setExtras(NSMutableDictionary* extras);

    AKCustomEventExtras() noexcept;
    ~AKCustomEventExtras() override;

private:
    rt::Ref<NSMutableDictionary> extras_;
};
