/*
 * Serves one mediated slot through this library's own banner view or interstitial, acting as their
 * delegate. The connector is held weakly. Every callback and load first takes strong references to
 * itself and to the connector, and does nothing once the connector is gone. setupRequest turns the
 * connector's targeting, credentials and extras into the request both ad kinds load. The
 * destructor detaches the nested ads before dropping the connector.
 */
#include "ads/mediation/AKMAdapterAdKitAds.h"

#include "ads/banner/AKBannerView.h"
#include "ads/banner/AKInterstitial.h"
#include "ads/device/AKIdentifierUtilities.h"
#include "ads/mediation/AKMAdNetworkAdapter.h"
#include "ads/mediation/AKMAdNetworkConnector.h"
#include "ads/request/AKAdKitExtras.h"
#include "ads/request/AKRequest.h"
#include "ads/slot/AKAdDelegates.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKMAdapterAdKitAds) {
    namespace ad = AKMAdNetworkAdapter;
    namespace bv = AKBannerViewDelegate;
    namespace iv = AKInterstitialDelegate;
    // The adapter contract plus both nested delegate protocols, so the same object can be handed
    // to a banner or an interstitial as their delegate.
    b.adopt(ad::protocol());
    b.adopt(bv::protocol());
    b.adopt(iv::protocol());
    b.method<&AKMAdapterAdKitAds::initWithAKMAdNetworkConnector>(ad::initWithAKMAdNetworkConnector);
    b.method<&AKMAdapterAdKitAds::getBannerWithSize>(ad::getBannerWithSize);
    b.method<&AKMAdapterAdKitAds::getInterstitial>(ad::getInterstitial);
    b.method<&AKMAdapterAdKitAds::stopBeingDelegate>(ad::stopBeingDelegate);
    b.method<&AKMAdapterAdKitAds::isBannerAnimationOK>(ad::isBannerAnimationOK);
    b.method<&AKMAdapterAdKitAds::presentInterstitialFromRootViewController>(ad::presentInterstitialFromRootViewController);
    b.method<&AKMAdapterAdKitAds::changeAdSizeTo>(ad::changeAdSizeTo);
    b.classMethod<&AKMAdapterAdKitAds::adapterVersion>(ad::adapterVersion);
    b.classMethod<&AKMAdapterAdKitAds::networkExtrasClass>(ad::networkExtrasClass);
    b.method<&AKMAdapterAdKitAds::adViewDidReceiveAd>(bv::adViewDidReceiveAd);
    b.method<&AKMAdapterAdKitAds::adViewDidFailToReceiveAdWithError>(bv::adViewDidFailToReceiveAdWithError);
    b.method<&AKMAdapterAdKitAds::adViewWillPresentScreen>(bv::adViewWillPresentScreen);
    b.method<&AKMAdapterAdKitAds::adViewWillDismissScreen>(bv::adViewWillDismissScreen);
    b.method<&AKMAdapterAdKitAds::adViewDidDismissScreen>(bv::adViewDidDismissScreen);
    b.method<&AKMAdapterAdKitAds::adViewWillLeaveApplication>(bv::adViewWillLeaveApplication);
    b.method<&AKMAdapterAdKitAds::interstitialDidReceiveAd>(iv::interstitialDidReceiveAd);
    b.method<&AKMAdapterAdKitAds::interstitialDidFailToReceiveAdWithError>(iv::interstitialDidFailToReceiveAdWithError);
    b.method<&AKMAdapterAdKitAds::interstitialWillPresentScreen>(iv::interstitialWillPresentScreen);
    b.method<&AKMAdapterAdKitAds::interstitialWillDismissScreen>(iv::interstitialWillDismissScreen);
    b.method<&AKMAdapterAdKitAds::interstitialDidDismissScreen>(iv::interstitialDidDismissScreen);
    b.method<&AKMAdapterAdKitAds::interstitialWillLeaveApplication>(iv::interstitialWillLeaveApplication);
}

AKMAdapterAdKitAds::AKMAdapterAdKitAds() noexcept = default;

AKMAdapterAdKitAds::~AKMAdapterAdKitAds() {
    // Detaching first means a nested ad that outlives this adapter has no delegate left to call
    // back into.
    stopBeingDelegate();
    setConnector(nullptr);
}

// Never fails and returns this. The connector is stored weakly, so the adapter does not keep its
// owner alive.
NSObject* AKMAdapterAdKitAds::initWithAKMAdNetworkConnector(AKMAdNetworkConnectorImpl* connector) {
    setConnector(connector);
    return this;
}

// The raw-pointer return relies on the autorelease to keep the version string alive for the
// caller.
NSString* AKMAdapterAdKitAds::adapterVersion(rt::Class*) { return rt::autorelease(AKRequest::sdkVersion()); }
rt::Class* AKMAdapterAdKitAds::networkExtrasClass(rt::Class*) { return AKAdKitExtras::staticClass(); }
AKMAdNetworkConnectorImpl* AKMAdapterAdKitAds::connector() const { return connector_.lock().get(); }
void AKMAdapterAdKitAds::setConnector(AKMAdNetworkConnectorImpl* connector) { connector_ = connector; }

rt::Ref<AKRequest> AKMAdapterAdKitAds::setupRequest() {
    rt::Ref<AKRequest> request = AKRequest::request();
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();
    // With no connector the request goes out with no targeting, credentials or extras.
    if (!connector) return request;
    // In test mode the simulator and this device's identifier are registered as test devices.
    if (connector->testMode())
        request->setTestDevices(
            NSArray::with({"Simulator", AKIdentifierUtilities::sharedInstance()->deviceIdentifier()}).get());
    request->setGender(connector->userGender());
    request->setBirthday(connector->userBirthday());
    // Coordinates take precedence. A description is sent only when the connector reports no
    // coordinates.
    if (connector->userHasLocation())
        request->setLocationWithLatitudeLongitudeAccuracy(connector->userLatitude(), connector->userLongitude(),
                                                          connector->userLocationAccuracyInMeters());
    else if (rt::Ref<NSString> place = connector->userLocationDescription())
        request->setLocationWithDescription(place.get());
    if (NSArray* keywords = connector->userKeywords()) request->setKeywords(keywords->mutableArrayCopy().get());

    // Publisher extras count only when they are of this library's extras class; any other class
    // yields null here. Their parameters are copied, so the publisher's dictionary is not
    // modified.
    auto* own = rt::as<AKAdKitExtras>(connector->networkExtras());
    rt::Ref<NSMutableDictionary> parameters = own && own->additionalParameters()
                                                  ? own->additionalParameters()->mutableDictionaryCopy()
                                                  : NSMutableDictionary::dictionary();
    // The "mad_hac" credential, when present, overwrites a publisher parameter of the same key.
    if (NSObject* hac = connector->credentials() ? connector->credentials()->objectForKey("mad_hac"_ns) : nullptr)
        parameters->setObjectForKey(hac, "mad_hac"_ns);
    // Written last, so "gw" is "1" whatever the publisher set.
    parameters->setObjectForKey("1"_ns, "gw"_ns);
    // A fresh extras object carries the merged parameters; the publisher's own object is never
    // registered.
    rt::Ref<AKAdKitExtras> extras = AKAdKitExtras::alloc();
    extras->setAdditionalParameters(parameters.get());
    request->registerAdNetworkExtras(extras.get());
    return request;
}

void AKMAdapterAdKitAds::getBannerWithSize(AKAdSize size) {
    // Holds this adapter alive until the method returns, even if the connector lets go of it
    // during a synchronous callback.
    rt::Ref<AKMAdapterAdKitAds> self(this);
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();
    if (!connector) return;
    rt::Ref<AKBannerView> made = AKBannerView::alloc();
    // If the size is rejected, the adapter returns without storing a banner or sending any
    // callback to the connector.
    if (!made->initWithAdSize(size)) return;
    // Replaces any earlier banner; that banner keeps this adapter as its delegate.
    banner_ = made;
    banner_->setAdUnitID(connector->publisherId());
    banner_->setDelegate(this);
    banner_->setRootViewController(connector->viewControllerForPresentingModalView());
    banner_->loadRequest(setupRequest().get());
}

void AKMAdapterAdKitAds::getInterstitial() {
    rt::Ref<AKMAdapterAdKitAds> self(this);
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();
    if (!connector) return;
    // No presenting controller is set at load time; it is supplied later to
    // presentInterstitialFromRootViewController.
    interstitial_ = AKInterstitial::alloc()->init();
    interstitial_->setAdUnitID(connector->publisherId());
    interstitial_->setDelegate(this);
    interstitial_->loadRequest(setupRequest().get());
}

void AKMAdapterAdKitAds::stopBeingDelegate() {
    if (banner_) banner_->setDelegate(nullptr);
    if (interstitial_) interstitial_->setDelegate(nullptr);
}

void AKMAdapterAdKitAds::presentInterstitialFromRootViewController(UIViewController* controller) {
    // The local reference keeps the interstitial alive through presentation even if interstitial_
    // is replaced meanwhile. Nothing happens when none was loaded.
    if (rt::Ref<AKInterstitial> interstitial = interstitial_) interstitial->presentFromRootViewController(controller);
}

void AKMAdapterAdKitAds::changeAdSizeTo(AKAdSize size) {
    // Resizes only a banner that already exists; before getBannerWithSize has stored one, the call
    // does nothing.
    if (banner_) banner_->setAdSize(size);
}

// Shared preamble of the delegate callbacks below: it holds strong references to this adapter and
// the connector, and returns early when the connector has gone.
#define TN_WITH_CONNECTOR                                              \
    rt::Ref<AKMAdapterAdKitAds> self(this);                            \
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();  \
    if (!connector) return

void AKMAdapterAdKitAds::adViewDidReceiveAd(UIView* view) {
    TN_WITH_CONNECTOR;
    connector->adapterDidReceiveAdView(this, view);
}
void AKMAdapterAdKitAds::adViewDidFailToReceiveAdWithError(UIView*, NSError* error) {
    TN_WITH_CONNECTOR;
    connector->adapterDidFailAd(this, error);
}
// Opening a screen from the banner is reported to the connector as a click first, then as a modal
// presentation.
void AKMAdapterAdKitAds::adViewWillPresentScreen(UIView* view) {
    TN_WITH_CONNECTOR;
    connector->adapterClickDidOccurInBanner(this, view);
    connector->adapterWillPresentFullScreenModal(this);
}
void AKMAdapterAdKitAds::adViewWillDismissScreen(UIView*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillDismissFullScreenModal(this);
}
void AKMAdapterAdKitAds::adViewDidDismissScreen(UIView*) {
    TN_WITH_CONNECTOR;
    connector->adapterDidDismissFullScreenModal(this);
}
// Leaving the app from a banner is likewise reported as a click before the leave event.
void AKMAdapterAdKitAds::adViewWillLeaveApplication(UIView* view) {
    TN_WITH_CONNECTOR;
    connector->adapterClickDidOccurInBanner(this, view);
    connector->adapterWillLeaveApplication(this);
}
void AKMAdapterAdKitAds::interstitialDidReceiveAd(NSObject* interstitial) {
    TN_WITH_CONNECTOR;
    connector->adapterDidReceiveInterstitial(this, interstitial);
}
void AKMAdapterAdKitAds::interstitialDidFailToReceiveAdWithError(NSObject*, NSError* error) {
    TN_WITH_CONNECTOR;
    connector->adapterDidFailInterstitial(this, error);
}
void AKMAdapterAdKitAds::interstitialWillPresentScreen(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillPresentInterstitial(this);
}
void AKMAdapterAdKitAds::interstitialWillDismissScreen(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillDismissInterstitial(this);
}
void AKMAdapterAdKitAds::interstitialDidDismissScreen(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterDidDismissInterstitial(this);
}
// Unlike the banner case, leaving the app from an interstitial is not reported as a click.
void AKMAdapterAdKitAds::interstitialWillLeaveApplication(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillLeaveApplication(this);
}

#undef TN_WITH_CONNECTOR
