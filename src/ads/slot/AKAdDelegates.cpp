/*
 * Defines the selectors of the four delegate contracts and builds each contract as a runtime
 * protocol. makeProtocol allocates a protocol, adds each selector with its type encoding and then
 * registers it. Each protocol() builds its protocol once, on its first call, and a static
 * registrar is handed that function. The banner and interstitial selectors come in pairs with the
 * same trailing arguments, which AKDelegateManager uses to send one event to both kinds of
 * delegate.
 */
#include "ads/slot/AKAdDelegates.h"

#include "platform/runtime/Runtime.h"

namespace {

template <class... S>
rt::Protocol* makeProtocol(const char* name, const S&... selectors) {
    rt::Protocol* proto = rt::Protocol::allocate(name);
    (proto->addMethodDescription(selectors, selectors.types(), false, true), ...);
    rt::Protocol::registerProtocol(proto);
    return proto;
}

}  // namespace

namespace AKBannerViewDelegate {
const rt::Sel<void(UIView*)> adViewDidReceiveAd("adViewDidReceiveAd:");
const rt::Sel<void(UIView*, NSError*)> adViewDidFailToReceiveAdWithError("adView:didFailToReceiveAdWithError:");
const rt::Sel<void(UIView*)> adViewWillPresentScreen("adViewWillPresentScreen:");
const rt::Sel<void(UIView*)> adViewWillDismissScreen("adViewWillDismissScreen:");
const rt::Sel<void(UIView*)> adViewDidDismissScreen("adViewDidDismissScreen:");
const rt::Sel<void(UIView*)> adViewWillLeaveApplication("adViewWillLeaveApplication:");
rt::Protocol* protocol() {
    // A function-local static: it is built on the first call, thread-safely under C++ rules, and
    // the same pointer is returned afterwards.
    static rt::Protocol* const p =
        makeProtocol("AKBannerViewDelegate", adViewDidReceiveAd, adViewDidFailToReceiveAdWithError, adViewWillPresentScreen,
                     adViewWillDismissScreen, adViewDidDismissScreen, adViewWillLeaveApplication);
    return p;
}
// Defined after the selectors above; statics in one file are constructed in order, so the
// selectors exist before the registrar can reach protocol().
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKBannerViewDelegate

namespace AKInterstitialDelegate {
const rt::Sel<void(NSObject*)> interstitialDidReceiveAd("interstitialDidReceiveAd:");
const rt::Sel<void(NSObject*, NSError*)> interstitialDidFailToReceiveAdWithError("interstitial:didFailToReceiveAdWithError:");
const rt::Sel<void(NSObject*)> interstitialWillPresentScreen("interstitialWillPresentScreen:");
const rt::Sel<void(NSObject*)> interstitialWillDismissScreen("interstitialWillDismissScreen:");
const rt::Sel<void(NSObject*)> interstitialDidDismissScreen("interstitialDidDismissScreen:");
const rt::Sel<void(NSObject*)> interstitialWillLeaveApplication("interstitialWillLeaveApplication:");
rt::Protocol* protocol() {
    static rt::Protocol* const p = makeProtocol(
        "AKInterstitialDelegate", interstitialDidReceiveAd, interstitialDidFailToReceiveAdWithError,
        interstitialWillPresentScreen, interstitialWillDismissScreen, interstitialDidDismissScreen, interstitialWillLeaveApplication);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKInterstitialDelegate

namespace AKAppEventDelegate {
// Both app-event calls take the event's name and info after the sender, and they go to the single
// app-event delegate.
const rt::Sel<void(UIView*, NSString*, NSString*)> adViewDidReceiveAppEventWithInfo("adView:didReceiveAppEvent:withInfo:");
const rt::Sel<void(NSObject*, NSString*, NSString*)> interstitialDidReceiveAppEventWithInfo(
    "interstitial:didReceiveAppEvent:withInfo:");
rt::Protocol* protocol() {
    static rt::Protocol* const p =
        makeProtocol("AKAppEventDelegate", adViewDidReceiveAppEventWithInfo, interstitialDidReceiveAppEventWithInfo);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKAppEventDelegate

namespace AKSwipeableBannerViewDelegate {
const rt::Sel<void(UIView*)> adViewDidActivateAd("adViewDidActivateAd:");
const rt::Sel<void(UIView*)> adViewDidDeactivateAd("adViewDidDeactivateAd:");
rt::Protocol* protocol() {
    static rt::Protocol* const p = makeProtocol("AKSwipeableBannerViewDelegate", adViewDidActivateAd, adViewDidDeactivateAd);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKSwipeableBannerViewDelegate
