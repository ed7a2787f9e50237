/*
 * Serves a mediated slot with a custom-event class the host registered. When the connector asks
 * for a banner or an interstitial, the class named by the "class_name" credential is looked up in
 * AKMAdapterRegistry and checked against the matching protocol. An instance is then created, given
 * this adapter as its delegate, and sent the "parameter" and "label" credentials with an
 * AKCustomEventRequest built from the connector. The event's callbacks come back through the
 * delegate methods and are passed on to the connector, each only while the weakly held connector
 * is alive. AKCustomEventExtras holds the host's per-label extras, which the request looks up by
 * that same label.
 */
#include "ads/mediation/AKMAdapterCustomEvents.h"

#include "ads/mediation/AKCustomEvent.h"
#include "ads/mediation/AKMAdNetworkAdapter.h"
#include "ads/mediation/AKMAdNetworkConnector.h"
#include "ads/mediation/AKMAdapterRegistry.h"
#include "ads/request/AKAdKitExtras.h"
#include "ads/request/AKRequest.h"
#include "ads/util/AKMacros.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

// Registers the class with the runtime. It adopts the adapter contract and both custom-event
// delegate protocols, and binds each member function to the protocol selector of the same name, so
// connectors and custom events reach this object through rt::send. adapterVersion and
// networkExtrasClass are bound as class methods, which is why they take an rt::Class* instead of
// using this.
TN_DEFINE_CLASS(AKMAdapterCustomEvents) {
    namespace ad = AKMAdNetworkAdapter;
    namespace bd = AKCustomEventBannerDelegate;
    namespace id = AKCustomEventInterstitialDelegate;
    b.adopt(ad::protocol());
    b.adopt(bd::protocol());
    b.adopt(id::protocol());
    b.method<&AKMAdapterCustomEvents::initWithAKMAdNetworkConnector>(ad::initWithAKMAdNetworkConnector);
    b.method<&AKMAdapterCustomEvents::getBannerWithSize>(ad::getBannerWithSize);
    b.method<&AKMAdapterCustomEvents::getInterstitial>(ad::getInterstitial);
    b.method<&AKMAdapterCustomEvents::stopBeingDelegate>(ad::stopBeingDelegate);
    b.method<&AKMAdapterCustomEvents::isBannerAnimationOK>(ad::isBannerAnimationOK);
    b.method<&AKMAdapterCustomEvents::presentInterstitialFromRootViewController>(ad::presentInterstitialFromRootViewController);
    b.classMethod<&AKMAdapterCustomEvents::adapterVersion>(ad::adapterVersion);
    b.classMethod<&AKMAdapterCustomEvents::networkExtrasClass>(ad::networkExtrasClass);
    b.method<&AKMAdapterCustomEvents::customEventBannerDidReceiveAd>(bd::customEventBannerDidReceiveAd);
    b.method<&AKMAdapterCustomEvents::customEventBannerDidFailAd>(bd::customEventBannerDidFailAd);
    b.method<&AKMAdapterCustomEvents::customEventBannerClickDidOccurInAd>(bd::customEventBannerClickDidOccurInAd);
    b.method<&AKMAdapterCustomEvents::customEventBannerWillPresentModal>(bd::customEventBannerWillPresentModal);
    b.method<&AKMAdapterCustomEvents::customEventBannerWillDismissModal>(bd::customEventBannerWillDismissModal);
    b.method<&AKMAdapterCustomEvents::customEventBannerDidDismissModal>(bd::customEventBannerDidDismissModal);
    b.method<&AKMAdapterCustomEvents::customEventBannerWillLeaveApplication>(bd::customEventBannerWillLeaveApplication);
    b.method<&AKMAdapterCustomEvents::viewControllerForPresentingModalView>(bd::viewControllerForPresentingModalView);
    b.method<&AKMAdapterCustomEvents::customEventInterstitialDidReceiveAd>(id::customEventInterstitialDidReceiveAd);
    b.method<&AKMAdapterCustomEvents::customEventInterstitialDidFailAd>(id::customEventInterstitialDidFailAd);
    b.method<&AKMAdapterCustomEvents::customEventInterstitialWillPresent>(id::customEventInterstitialWillPresent);
    b.method<&AKMAdapterCustomEvents::customEventInterstitialWillDismiss>(id::customEventInterstitialWillDismiss);
    b.method<&AKMAdapterCustomEvents::customEventInterstitialDidDismiss>(id::customEventInterstitialDidDismiss);
    b.method<&AKMAdapterCustomEvents::customEventInterstitialWillLeaveApplication>(
        id::customEventInterstitialWillLeaveApplication);
}

AKMAdapterCustomEvents::AKMAdapterCustomEvents() noexcept = default;

// Clears the delegate of any custom event still held, so an event kept alive elsewhere no longer
// has this adapter as its delegate.
AKMAdapterCustomEvents::~AKMAdapterCustomEvents() { stopBeingDelegate(); }

// Keeps the connector only as a weak reference; every later use locks it and does nothing once the
// connector is gone.
NSObject* AKMAdapterCustomEvents::initWithAKMAdNetworkConnector(AKMAdNetworkConnectorImpl* connector) {
    connector_ = connector;
    return this;
}

// Reports the SDK's own version as this adapter's version, autoreleased so the caller does not own
// it.
NSString* AKMAdapterCustomEvents::adapterVersion(rt::Class*) { return rt::autorelease(AKRequest::sdkVersion()); }

// AKCustomEventRequest::initWithConnector looks for exactly this class among the connector's
// network extras.
rt::Class* AKMAdapterCustomEvents::networkExtrasClass(rt::Class*) { return AKCustomEventExtras::staticClass(); }

// The temporary reference from lock ends with the statement, so the caller gets a plain pointer
// that does not keep the connector alive; nil once it is gone.
AKMAdNetworkConnectorImpl* AKMAdapterCustomEvents::connector() const { return connector_.lock().get(); }

// A nil message gives an empty description. The flag sends the failure down the interstitial or
// the banner path, so it lands on the request that was made. Nothing is reported once the
// connector is gone.
void AKMAdapterCustomEvents::callBackToConnectorWithErrorIsInterstitial(const NSString* message, bool interstitial) {
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();
    if (!connector) return;
    rt::Ref<NSError> error = NSError::errorWithDomain("ad_mediation", 1, message ? message->utf8() : "");
    if (interstitial) connector->adapterDidFailInterstitial(this, error.get());
    else connector->adapterDidFailAd(this, error.get());
}

// Runs three checks, each of which reports its own failure and returns nil: the credentials must
// hold a text "class_name", the registry must know it, and the class must conform to the requested
// kind's protocol. The last check is needed because the registry accepts a class with either
// protocol. For example, a class that only implements AKCustomEventInterstitial and is named for a
// banner fails here. The result is whatever init returns.
rt::Ref<NSObject> AKMAdapterCustomEvents::customEventWithCredentialsIsInterstitial(const NSDictionary* credentials,
                                                                                   bool interstitial) {
    auto* name = credentials ? rt::as<NSString>(credentials->objectForKey("class_name"_ns)) : nullptr;
    if (!name) {
        callBackToConnectorWithErrorIsInterstitial("No class name for the Custom Event."_ns, interstitial);
        return nullptr;
    }
    // Only classes the host registered as custom events: a response never makes an arbitrary
    // class of the program.
    rt::Class* cls = AKMAdapterRegistry::customEventClassNamed(name->utf8());
    if (!cls) {
        rt::Ref<NSString> message = NSString::stringWithFormat("Cannot find Custom Event class named %@.", name);
        AKMacros::pubLog(message.get());
        callBackToConnectorWithErrorIsInterstitial(message.get(), interstitial);
        return nullptr;
    }
    rt::Protocol* wanted = interstitial ? AKCustomEventInterstitial::protocol() : AKCustomEventBanner::protocol();
    if (!cls->conformsTo(wanted)) {
        rt::Ref<NSString> message = NSString::stringWithFormat("Custom Event class %@ does not conform to the %@ protocol.",
                                                               NSString::with(cls->name()), NSString::with(wanted->name()));
        AKMacros::pubLog(message.get());
        callBackToConnectorWithErrorIsInterstitial(message.get(), interstitial);
        return nullptr;
    }
    rt::Ref<NSObject> made = cls->createInstance();
    return rt::Ref<NSObject>(rt::send(made.get(), rt::sel::init));
}

namespace {

// Nil when there is no connector, no credentials, no such key, or a value that is not a string.
NSString* customEventCredential(AKMAdNetworkConnectorImpl* connector, NSString* key) {
    NSDictionary* credentials = connector ? connector->credentials() : nullptr;
    return credentials ? rt::as<NSString>(credentials->objectForKey(key)) : nullptr;
}

}  // namespace

// Returns silently when the connector is gone, or when the lookup failed, since that failure was
// already reported.
void AKMAdapterCustomEvents::getBannerWithSize(AKAdSize size) {
    // Keeps the adapter alive for the whole call, so a connector callback fired inside it that
    // drops the adapter cannot free it mid-method.
    rt::Ref<AKMAdapterCustomEvents> self(this);
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();
    if (!connector) return;
    rt::Ref<NSObject> event = customEventWithCredentialsIsInterstitial(connector->credentials(), false);
    if (!event) return;
    rt::Ref<AKCustomEventRequest> request = AKCustomEventRequest::alloc()->initWithConnector(connector.get());
    // Stored before the delegate is set and the request goes out, so callbacks arriving during the
    // request find it held. The stored reference is also what keeps the event alive past this
    // method.
    customEventBanner_ = event;
    rt::send(event.get(), AKCustomEventBanner::setDelegate, this);
    // Either credential may be nil.
    rt::send(event.get(), AKCustomEventBanner::requestBannerAdParameterLabelRequest, size,
             customEventCredential(connector.get(), "parameter"_ns), customEventCredential(connector.get(), "label"_ns), request.get());
}

// Follows the same steps as getBannerWithSize, using the interstitial protocol and storage.
void AKMAdapterCustomEvents::getInterstitial() {
    rt::Ref<AKMAdapterCustomEvents> self(this);
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();
    if (!connector) return;
    rt::Ref<NSObject> event = customEventWithCredentialsIsInterstitial(connector->credentials(), true);
    if (!event) return;
    rt::Ref<AKCustomEventRequest> request = AKCustomEventRequest::alloc()->initWithConnector(connector.get());
    customEventInterstitial_ = event;
    rt::send(event.get(), AKCustomEventInterstitial::setDelegate, this);
    rt::send(event.get(), AKCustomEventInterstitial::requestInterstitialAdWithParameterLabelRequest,
             customEventCredential(connector.get(), "parameter"_ns), customEventCredential(connector.get(), "label"_ns), request.get());
}

// Only detaches this adapter; both events stay held, and either may be absent if it was never
// requested.
void AKMAdapterCustomEvents::stopBeingDelegate() {
    if (customEventBanner_) rt::send(customEventBanner_.get(), AKCustomEventBanner::setDelegate, nullptr);
    if (customEventInterstitial_) rt::send(customEventInterstitial_.get(), AKCustomEventInterstitial::setDelegate, nullptr);
}

// Does nothing unless getInterstitial produced an event.
void AKMAdapterCustomEvents::presentInterstitialFromRootViewController(UIViewController* controller) {
    if (customEventInterstitial_)
        rt::send(customEventInterstitial_.get(), AKCustomEventInterstitial::presentFromRootViewController, controller);
}

// The custom events' callbacks, passed on to the connector with this adapter.

#define TN_WITH_CONNECTOR                                                    \
    rt::Ref<AKMAdapterCustomEvents> self(this);                              \
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();        \
    if (!connector) return

// Each callback ignores which event sent it and reports this adapter. TN_WITH_CONNECTOR keeps the
// adapter alive across the call and skips the callback once the connector is gone.
void AKMAdapterCustomEvents::customEventBannerDidReceiveAd(NSObject*, UIView* view) {
    TN_WITH_CONNECTOR;
    connector->adapterDidReceiveAdView(this, view);
}
void AKMAdapterCustomEvents::customEventBannerDidFailAd(NSObject*, NSError* error) {
    TN_WITH_CONNECTOR;
    connector->adapterDidFailAd(this, error);
}
void AKMAdapterCustomEvents::customEventBannerClickDidOccurInAd(NSObject*, UIView* view) {
    TN_WITH_CONNECTOR;
    connector->adapterClickDidOccurInBanner(this, view);
}
void AKMAdapterCustomEvents::customEventBannerWillPresentModal(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillPresentFullScreenModal(this);
}
void AKMAdapterCustomEvents::customEventBannerWillDismissModal(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillDismissFullScreenModal(this);
}
void AKMAdapterCustomEvents::customEventBannerDidDismissModal(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterDidDismissFullScreenModal(this);
}
void AKMAdapterCustomEvents::customEventBannerWillLeaveApplication(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillLeaveApplication(this);
}
// It only asks the connector and calls nothing back, so no self reference is taken; nil once the
// connector is gone.
UIViewController* AKMAdapterCustomEvents::viewControllerForPresentingModalView() {
    rt::Ref<AKMAdNetworkConnectorImpl> connector = connector_.lock();
    return connector ? connector->viewControllerForPresentingModalView() : nullptr;
}
void AKMAdapterCustomEvents::customEventInterstitialDidReceiveAd(NSObject*, NSObject* ad) {
    TN_WITH_CONNECTOR;
    connector->adapterDidReceiveInterstitial(this, ad);
}
void AKMAdapterCustomEvents::customEventInterstitialDidFailAd(NSObject*, NSError* error) {
    TN_WITH_CONNECTOR;
    connector->adapterDidFailInterstitial(this, error);
}
void AKMAdapterCustomEvents::customEventInterstitialWillPresent(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillPresentInterstitial(this);
}
void AKMAdapterCustomEvents::customEventInterstitialWillDismiss(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillDismissInterstitial(this);
}
void AKMAdapterCustomEvents::customEventInterstitialDidDismiss(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterDidDismissInterstitial(this);
}
void AKMAdapterCustomEvents::customEventInterstitialWillLeaveApplication(NSObject*) {
    TN_WITH_CONNECTOR;
    connector->adapterWillLeaveApplication(this);
}

#undef TN_WITH_CONNECTOR

// AKCustomEventRequest

TN_DEFINE_CLASS(AKCustomEventRequest) {}

AKCustomEventRequest::AKCustomEventRequest() noexcept = default;
AKCustomEventRequest::~AKCustomEventRequest() = default;

rt::Ref<AKCustomEventRequest> AKCustomEventRequest::initWithConnector(AKMAdNetworkConnectorImpl* connector) {
    // A nil connector yields a request with every default: gender 0, no birthday, no location, not
    // testing.
    if (!connector) return rt::Ref<AKCustomEventRequest>(this);
    userGender_ = connector->userGender();
    userBirthday_ = rt::Ref<NSDate>(connector->userBirthday());
    userHasLocation_ = connector->userHasLocation();
    userLatitude_ = connector->userLatitude();
    userLongitude_ = connector->userLongitude();
    userLocationAccuracyInMeters_ = connector->userLocationAccuracyInMeters();
    userLocationDescription_ = connector->userLocationDescription();
    userKeywords_ = rt::Ref<NSArray>(connector->userKeywords());
    // Found only when the connector's network extras are an AKCustomEventExtras. Otherwise, or
    // with no label or no entry for it, the additional parameters stay nil.
    if (auto* extras = rt::as<AKCustomEventExtras>(connector->networkExtras()))
        additionalParameters_ = rt::Ref<NSObject>(extras->extrasForLabel(customEventCredential(connector, "label"_ns)));
    isTesting_ = connector->testMode();
    return rt::Ref<AKCustomEventRequest>(this);
}

// AKCustomEventExtras

TN_DEFINE_CLASS(AKCustomEventExtras) { b.adopt(AKAdNetworkExtras::protocol()); }

AKCustomEventExtras::AKCustomEventExtras() noexcept = default;
AKCustomEventExtras::~AKCustomEventExtras() = default;

rt::Ref<AKCustomEventExtras> AKCustomEventExtras::init() {
    extras_ = NSMutableDictionary::dictionary();
    return rt::Ref<AKCustomEventExtras>(this);
}

void AKCustomEventExtras::setExtrasForLabel(NSObject* extras, const NSString* label) {
    if (!label) {
        AKMacros::pubLog("Must specify a label for extras."_ns);
        return;
    }
    // Makes the store on demand, so this works before init or after setExtras with nil.
    if (!extras_) extras_ = NSMutableDictionary::dictionary();
    if (extras) extras_->setObjectForKey(extras, label);
    else extras_->removeObjectForKey(label);
}

// Nil when no store exists, the label is nil, or nothing is stored under it.
NSObject* AKCustomEventExtras::extrasForLabel(const NSString* label) const {
    return extras_ && label ? extras_->objectForKey(label) : nullptr;
}

void AKCustomEventExtras::removeAllExtras() {
    if (extras_) extras_->removeAllObjects();
}

// Returns the store itself rather than a snapshot, so it reflects later setExtrasForLabel calls.
NSDictionary* AKCustomEventExtras::allExtras() const { return extras_.get(); }

void AKCustomEventExtras::setExtras(NSMutableDictionary* extras) { extras_ = rt::Ref<NSMutableDictionary>(extras); }
