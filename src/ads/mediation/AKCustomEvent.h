// The contracts of a publisher's custom event: the publisher's class implements
// AKCustomEventBanner or AKCustomEventInterstitial (and is registered with AKMAdapterRegistry),
// and tells its delegate, the library's custom-event adapter, what became of the request. Sent
// through the runtime; main thread.
#pragma once

#include "ads/request/AKAdSize.h"
#include "platform/runtime/Selector.h"

class AKCustomEventRequest;
class NSError;
class NSObject;
class NSString;
class UIView;
class UIViewController;

namespace rt {
class Protocol;
}

namespace AKCustomEventBanner {
// "requestBannerAd:parameter:label:request:"
extern const rt::Sel<void(AKAdSize, NSString*, NSString*, AKCustomEventRequest*)> requestBannerAdParameterLabelRequest;
extern const rt::Sel<NSObject*()> delegate;             // "delegate"
extern const rt::Sel<void(NSObject*)> setDelegate;      // "setDelegate:"
rt::Protocol* protocol();
}  // namespace AKCustomEventBanner

namespace AKCustomEventInterstitial {
// "requestInterstitialAdWithParameter:label:request:"
extern const rt::Sel<void(NSString*, NSString*, AKCustomEventRequest*)> requestInterstitialAdWithParameterLabelRequest;
// "presentFromRootViewController:"
extern const rt::Sel<void(UIViewController*)> presentFromRootViewController;
extern const rt::Sel<NSObject*()> delegate;
extern const rt::Sel<void(NSObject*)> setDelegate;
rt::Protocol* protocol();
}  // namespace AKCustomEventInterstitial

namespace AKCustomEventBannerDelegate {
extern const rt::Sel<void(NSObject*, UIView*)> customEventBannerDidReceiveAd;      // "customEventBanner:didReceiveAd:"
extern const rt::Sel<void(NSObject*, NSError*)> customEventBannerDidFailAd;        // "customEventBanner:didFailAd:"
extern const rt::Sel<void(NSObject*, UIView*)> customEventBannerClickDidOccurInAd; // "customEventBanner:clickDidOccurInAd:"
extern const rt::Sel<void(NSObject*)> customEventBannerWillPresentModal;           // "customEventBannerWillPresentModal:"
extern const rt::Sel<void(NSObject*)> customEventBannerWillDismissModal;           // "customEventBannerWillDismissModal:"
extern const rt::Sel<void(NSObject*)> customEventBannerDidDismissModal;            // "customEventBannerDidDismissModal:"
extern const rt::Sel<void(NSObject*)> customEventBannerWillLeaveApplication;       // "customEventBannerWillLeaveApplication:"
extern const rt::Sel<UIViewController*()> viewControllerForPresentingModalView;   // "viewControllerForPresentingModalView"
rt::Protocol* protocol();
}  // namespace AKCustomEventBannerDelegate

namespace AKCustomEventInterstitialDelegate {
extern const rt::Sel<void(NSObject*, NSObject*)> customEventInterstitialDidReceiveAd;  // "customEventInterstitial:didReceiveAd:"
extern const rt::Sel<void(NSObject*, NSError*)> customEventInterstitialDidFailAd;      // "customEventInterstitial:didFailAd:"
extern const rt::Sel<void(NSObject*)> customEventInterstitialWillPresent;              // "customEventInterstitialWillPresent:"
extern const rt::Sel<void(NSObject*)> customEventInterstitialWillDismiss;              // "customEventInterstitialWillDismiss:"
extern const rt::Sel<void(NSObject*)> customEventInterstitialDidDismiss;               // "customEventInterstitialDidDismiss:"
extern const rt::Sel<void(NSObject*)> customEventInterstitialWillLeaveApplication;     // "customEventInterstitialWillLeaveApplication:"
rt::Protocol* protocol();
}  // namespace AKCustomEventInterstitialDelegate
