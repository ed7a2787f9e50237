/*
 * Defines the adapter selectors and builds the AKMAdNetworkAdapter runtime protocol from them
 * once, on the first call of protocol().
 */
#include "ads/mediation/AKMAdNetworkAdapter.h"

#include "platform/runtime/Runtime.h"

namespace AKMAdNetworkAdapter {
const rt::Sel<NSObject*(AKMAdNetworkConnectorImpl*)> initWithAKMAdNetworkConnector("initWithAKMAdNetworkConnector:");
const rt::Sel<void(AKAdSize)> getBannerWithSize("getBannerWithSize:");
const rt::Sel<void()> getInterstitial("getInterstitial");
const rt::Sel<void()> stopBeingDelegate("stopBeingDelegate");
const rt::Sel<bool(int)> isBannerAnimationOK("isBannerAnimationOK:");
const rt::Sel<void(UIViewController*)> presentInterstitialFromRootViewController("presentInterstitialFromRootViewController:");
const rt::Sel<NSString*()> adapterVersion("adapterVersion");
const rt::Sel<rt::Class*()> networkExtrasClass("networkExtrasClass");
const rt::Sel<void(AKAdSize)> changeAdSizeTo("changeAdSizeTo:");

rt::Protocol* protocol() {
    // A function-local static, so allocation and registration happen once even if protocol() is
    // called repeatedly or from several threads.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKMAdNetworkAdapter");
        for (auto [sel, types] : {std::pair{initWithAKMAdNetworkConnector.sel(), initWithAKMAdNetworkConnector.types()},
                                  {getBannerWithSize.sel(), getBannerWithSize.types()},
                                  {getInterstitial.sel(), getInterstitial.types()},
                                  {stopBeingDelegate.sel(), stopBeingDelegate.types()},
                                  {isBannerAnimationOK.sel(), isBannerAnimationOK.types()},
                                  {presentInterstitialFromRootViewController.sel(),
                                   presentInterstitialFromRootViewController.types()}})
            proto->addMethodDescription(sel, types, true, true);
        // adapterVersion and networkExtrasClass are required but described as class methods.
        proto->addMethodDescription(adapterVersion, adapterVersion.types(), true, false);
        proto->addMethodDescription(networkExtrasClass, networkExtrasClass.types(), true, false);
        // changeAdSizeTo is an optional instance method, which is why AKMAdManager::changeAdTypeTo
        // checks respondsTo first.
        proto->addMethodDescription(changeAdSizeTo, changeAdSizeTo.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKMAdNetworkAdapter
