/*
 * Defines the selectors of the four custom-event contracts and builds a runtime protocol for each.
 * Each namespace's protocol() makes its protocol on first call, through a function-local static,
 * from the selectors defined beside it. It then keeps the protocol for later calls. A
 * namespace-scope ProtocolRegistrar in each namespace is given that protocol() function.
 */
#include "ads/mediation/AKCustomEvent.h"

#include "platform/runtime/Runtime.h"

namespace {

// A protocol of required instance methods.
template <class... S>
rt::Protocol* makeCustomEventProtocol(const char* name, const S&... selectors) {
    // The comma fold adds one description per selector, in argument order, each with the type
    // string its Sel carries. Registration comes only after every method has been added.
    rt::Protocol* proto = rt::Protocol::allocate(name);
    (proto->addMethodDescription(selectors, selectors.types(), true, true), ...);
    rt::Protocol::registerProtocol(proto);
    return proto;
}

}  // namespace

namespace AKCustomEventBanner {
const rt::Sel<void(AKAdSize, NSString*, NSString*, AKCustomEventRequest*)> requestBannerAdParameterLabelRequest(
    "requestBannerAd:parameter:label:request:");
const rt::Sel<NSObject*()> delegate("delegate");
const rt::Sel<void(NSObject*)> setDelegate("setDelegate:");
rt::Protocol* protocol() {
    // The protocol is built on first call and kept, so repeated calls and the registrar get the
    // same protocol.
    static rt::Protocol* const p = makeCustomEventProtocol("AKCustomEventBanner", requestBannerAdParameterLabelRequest, delegate, setDelegate);
    return p;
}
// At namespace scope this static is constructed after the selectors above, in definition order, so
// protocol() can use them even if it is called during static initialisation.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKCustomEventBanner

namespace AKCustomEventInterstitial {
const rt::Sel<void(NSString*, NSString*, AKCustomEventRequest*)> requestInterstitialAdWithParameterLabelRequest(
    "requestInterstitialAdWithParameter:label:request:");
const rt::Sel<void(UIViewController*)> presentFromRootViewController("presentFromRootViewController:");
// These share names and selector strings with the banner's, but they are separate objects in this
// namespace.
const rt::Sel<NSObject*()> delegate("delegate");
const rt::Sel<void(NSObject*)> setDelegate("setDelegate:");
rt::Protocol* protocol() {
    static rt::Protocol* const p = makeCustomEventProtocol("AKCustomEventInterstitial", requestInterstitialAdWithParameterLabelRequest,
                                                presentFromRootViewController, delegate, setDelegate);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKCustomEventInterstitial

namespace AKCustomEventBannerDelegate {
// Each callback takes the custom event itself as its first argument;
// viewControllerForPresentingModalView is the only one here that returns a value.
const rt::Sel<void(NSObject*, UIView*)> customEventBannerDidReceiveAd("customEventBanner:didReceiveAd:");
const rt::Sel<void(NSObject*, NSError*)> customEventBannerDidFailAd("customEventBanner:didFailAd:");
const rt::Sel<void(NSObject*, UIView*)> customEventBannerClickDidOccurInAd("customEventBanner:clickDidOccurInAd:");
const rt::Sel<void(NSObject*)> customEventBannerWillPresentModal("customEventBannerWillPresentModal:");
const rt::Sel<void(NSObject*)> customEventBannerWillDismissModal("customEventBannerWillDismissModal:");
const rt::Sel<void(NSObject*)> customEventBannerDidDismissModal("customEventBannerDidDismissModal:");
const rt::Sel<void(NSObject*)> customEventBannerWillLeaveApplication("customEventBannerWillLeaveApplication:");
const rt::Sel<UIViewController*()> viewControllerForPresentingModalView("viewControllerForPresentingModalView");
rt::Protocol* protocol() {
    static rt::Protocol* const p =
        makeCustomEventProtocol("AKCustomEventBannerDelegate", customEventBannerDidReceiveAd, customEventBannerDidFailAd,
                     customEventBannerClickDidOccurInAd, customEventBannerWillPresentModal, customEventBannerWillDismissModal,
                     customEventBannerDidDismissModal, customEventBannerWillLeaveApplication,
                     viewControllerForPresentingModalView);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKCustomEventBannerDelegate

namespace AKCustomEventInterstitialDelegate {
// didReceiveAd here carries an NSObject, where the banner delegate's carries a UIView.
const rt::Sel<void(NSObject*, NSObject*)> customEventInterstitialDidReceiveAd("customEventInterstitial:didReceiveAd:");
const rt::Sel<void(NSObject*, NSError*)> customEventInterstitialDidFailAd("customEventInterstitial:didFailAd:");
const rt::Sel<void(NSObject*)> customEventInterstitialWillPresent("customEventInterstitialWillPresent:");
const rt::Sel<void(NSObject*)> customEventInterstitialWillDismiss("customEventInterstitialWillDismiss:");
const rt::Sel<void(NSObject*)> customEventInterstitialDidDismiss("customEventInterstitialDidDismiss:");
const rt::Sel<void(NSObject*)> customEventInterstitialWillLeaveApplication("customEventInterstitialWillLeaveApplication:");
rt::Protocol* protocol() {
    static rt::Protocol* const p = makeCustomEventProtocol(
        "AKCustomEventInterstitialDelegate", customEventInterstitialDidReceiveAd, customEventInterstitialDidFailAd,
        customEventInterstitialWillPresent, customEventInterstitialWillDismiss, customEventInterstitialDidDismiss,
        customEventInterstitialWillLeaveApplication);
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKCustomEventInterstitialDelegate
