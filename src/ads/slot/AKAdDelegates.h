// The publisher's delegate contracts of the ad objects, all optional and sent through the
// runtime: what a banner, an interstitial, the application events and a swipeable banner tell
// their delegates. The banner is passed as its view and the interstitial as an object, so that
// the contracts stand below the public classes that send them.
#pragma once

#include "platform/runtime/Selector.h"

class NSError;
class NSObject;
class NSString;
class UIView;

namespace rt {
class Protocol;
}

namespace AKBannerViewDelegate {
extern const rt::Sel<void(UIView*)> adViewDidReceiveAd;                        // "adViewDidReceiveAd:"
extern const rt::Sel<void(UIView*, NSError*)> adViewDidFailToReceiveAdWithError;  // "adView:didFailToReceiveAdWithError:"
extern const rt::Sel<void(UIView*)> adViewWillPresentScreen;                   // "adViewWillPresentScreen:"
extern const rt::Sel<void(UIView*)> adViewWillDismissScreen;                   // "adViewWillDismissScreen:"
extern const rt::Sel<void(UIView*)> adViewDidDismissScreen;                    // "adViewDidDismissScreen:"
extern const rt::Sel<void(UIView*)> adViewWillLeaveApplication;                // "adViewWillLeaveApplication:"
rt::Protocol* protocol();
}  // namespace AKBannerViewDelegate

namespace AKInterstitialDelegate {
extern const rt::Sel<void(NSObject*)> interstitialDidReceiveAd;                        // "interstitialDidReceiveAd:"
extern const rt::Sel<void(NSObject*, NSError*)> interstitialDidFailToReceiveAdWithError;  // "interstitial:didFailToReceiveAdWithError:"
extern const rt::Sel<void(NSObject*)> interstitialWillPresentScreen;                   // "interstitialWillPresentScreen:"
extern const rt::Sel<void(NSObject*)> interstitialWillDismissScreen;                   // "interstitialWillDismissScreen:"
extern const rt::Sel<void(NSObject*)> interstitialDidDismissScreen;                    // "interstitialDidDismissScreen:"
extern const rt::Sel<void(NSObject*)> interstitialWillLeaveApplication;                // "interstitialWillLeaveApplication:"
rt::Protocol* protocol();
}  // namespace AKInterstitialDelegate

namespace AKAppEventDelegate {
// "adView:didReceiveAppEvent:withInfo:"
extern const rt::Sel<void(UIView*, NSString*, NSString*)> adViewDidReceiveAppEventWithInfo;
// "interstitial:didReceiveAppEvent:withInfo:"
extern const rt::Sel<void(NSObject*, NSString*, NSString*)> interstitialDidReceiveAppEventWithInfo;
rt::Protocol* protocol();
}  // namespace AKAppEventDelegate

namespace AKSwipeableBannerViewDelegate {
extern const rt::Sel<void(UIView*)> adViewDidActivateAd;    // "adViewDidActivateAd:"
extern const rt::Sel<void(UIView*)> adViewDidDeactivateAd;  // "adViewDidDeactivateAd:"
rt::Protocol* protocol();
}  // namespace AKSwipeableBannerViewDelegate
