// What the mediation waterfall asks of an ad network's adapter, sent through the runtime: an
// adapter is any registered class (AKMAdapterRegistry) whose instances answer these selectors.
// An adapter is made with its connector (not retained by the adapter), asked for one banner or
// one interstitial, and answers through the connector's adapter events. Main thread.
#pragma once

#include "ads/request/AKAdSize.h"
#include "platform/runtime/Selector.h"

class AKMAdNetworkConnectorImpl;
class NSObject;
class NSString;
class UIViewController;

namespace rt {
class Class;
class Protocol;
}  // namespace rt

namespace AKMAdNetworkAdapter {
// Required
extern const rt::Sel<NSObject*(AKMAdNetworkConnectorImpl*)> initWithAKMAdNetworkConnector;  // "initWithAKMAdNetworkConnector:"
extern const rt::Sel<void(AKAdSize)> getBannerWithSize;                                        // "getBannerWithSize:"
extern const rt::Sel<void()> getInterstitial;                                                  // "getInterstitial"
extern const rt::Sel<void()> stopBeingDelegate;                                                // "stopBeingDelegate"
extern const rt::Sel<bool(int)> isBannerAnimationOK;                                           // "isBannerAnimationOK:"
// "presentInterstitialFromRootViewController:"
extern const rt::Sel<void(UIViewController*)> presentInterstitialFromRootViewController;
// Class methods
extern const rt::Sel<NSString*()> adapterVersion;         // "adapterVersion"
extern const rt::Sel<rt::Class*()> networkExtrasClass;    // "networkExtrasClass"
// Optional
extern const rt::Sel<void(AKAdSize)> changeAdSizeTo;      // "changeAdSizeTo:"
rt::Protocol* protocol();
}  // namespace AKMAdNetworkAdapter
