/*
 * Each connector stands between the mediation manager and one network adapter.
 * initWithConfigNetworkConfig keeps the configs, removes the share-location flag from the
 * credentials, and makes the adapter through the runtime, handing it this connector.
 * getAdFromAdapterWithType asks the adapter for an ad. The adapter's events, filtered by
 * isOwnAdapter, then go to the manager and glue, both held weakly. The targeting getters answer
 * adapter queries from the glue; location is given only when the credentials allowed it.
 */
#include "ads/mediation/AKMAdNetworkConnector.h"

#include "ads/mediation/AKMAdManager.h"
#include "ads/mediation/AKMAdNetworkAdapter.h"
#include "ads/mediation/AKMConfig.h"
#include "ads/mediation/AKMToAKGlue.h"
#include "ads/request/AKAdType.h"
#include "ads/request/AKLocation.h"
#include "ads/util/AKMacros.h"
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKMAdNetworkConnectorImpl) {}
TN_DEFINE_CLASS(AKMAdNetworkConnectorBanner) {}
TN_DEFINE_CLASS(AKMAdNetworkConnectorInterstitial) {}

AKMAdNetworkConnectorImpl::AKMAdNetworkConnectorImpl() noexcept = default;

AKMAdNetworkConnectorImpl::~AKMAdNetworkConnectorImpl() {
    adManager_ = nullptr;
    akmDelegate_ = nullptr;
    // The adapter is told to stop being delegate so it no longer calls into a connector that is
    // going away.
    if (adapter_) rt::send(adapter_.get(), AKMAdNetworkAdapter::stopBeingDelegate);
}

rt::Ref<NSDictionary> AKMAdNetworkConnectorImpl::stripCredentialsAndExtractShareLocationInto(const NSDictionary* credentials,
                                                                                          bool* shareLocation) {
    rt::Ref<NSMutableDictionary> stripped =
        credentials ? credentials->mutableDictionaryCopy() : NSMutableDictionary::dictionary();
    // Example: {"gwhirl_share_location": "1", "k": "v"} gives {"k": "v"} and shareLocation true.
    // Any other value or a non-string gives false, and nil credentials give an empty dictionary.
    auto* share = rt::as<NSString>(stripped->objectForKey("gwhirl_share_location"_ns));
    if (shareLocation) *shareLocation = share && share->utf8() == "1";
    stripped->removeObjectForKey("gwhirl_share_location"_ns);
    return stripped;
}

rt::Ref<AKMAdNetworkConnectorImpl> AKMAdNetworkConnectorImpl::initWithConfigNetworkConfig(AKMConfig* config,
                                                                                        AKMAdNetworkConfig* networkConfig) {
    setGadmConfig(config);
    setNetworkConfig(networkConfig);
    strippedCredentials_ =
        stripCredentialsAndExtractShareLocationInto(networkConfig ? networkConfig->credentials() : nullptr, &shareLocation_);
    // Without an adapter class no adapter is made, and getAdFromAdapterWithType then asks nothing.
    if (rt::Class* cls = networkConfig ? networkConfig->adapterClass() : nullptr) {
        rt::Ref<NSObject> made = cls->createInstance();
        // The adapter is what initWithAKMAdNetworkConnector returns, not necessarily the instance
        // just created.
        setAdapter(rt::send(made.get(), AKMAdNetworkAdapter::initWithAKMAdNetworkConnector, this));
    }
    return rt::Ref<AKMAdNetworkConnectorImpl>(this);
}

void AKMAdNetworkConnectorImpl::getAdFromAdapterWithType(AKAdType* adType) {
    if (!adType) return;
    // The adapter may fail inside the call, and the manager then lets go of this connector:
    // both stay alive until the call is over.
    rt::Ref<AKMAdNetworkConnectorImpl> self(this);
    rt::Ref<NSObject> adapter = adapter_;
    if (!adapter) return;
    // Interstitials are asked with getInterstitial. Banners are asked only for a valid size;
    // otherwise nothing is sent and only the manager's timeout moves on.
    if (adType->isInterstitial()) {
        rt::send(adapter.get(), AKMAdNetworkAdapter::getInterstitial);
    } else if (isAdSizeValid(adType->adSize())) {
        rt::send(adapter.get(), AKMAdNetworkAdapter::getBannerWithSize, adType->adSize());
    }
}

void AKMAdNetworkConnectorImpl::askAdapterToStopBeingDelegate() {
    if (rt::Ref<NSObject> adapter = adapter_) rt::send(adapter.get(), AKMAdNetworkAdapter::stopBeingDelegate);
}

bool AKMAdNetworkConnectorImpl::askAdapterIsBannerAnimationOK(int animationType) {
    rt::Ref<NSObject> adapter = adapter_;
    // False when there is no adapter.
    return adapter && rt::send(adapter.get(), AKMAdNetworkAdapter::isBannerAnimationOK, animationType);
}

NSString* AKMAdNetworkConnectorImpl::publisherId() const { return networkConfig_ ? networkConfig_->pubId() : nullptr; }

bool AKMAdNetworkConnectorImpl::testMode() const {
    rt::Ref<AKMToAKGlue> glue = akmDelegate_.lock();
    return glue && glue->akmTestMode();
}

NSObject* AKMAdNetworkConnectorImpl::networkExtras() const {
    rt::Class* cls = adapter_ ? adapter_->getClass() : nullptr;
    // Logs and returns nil when the adapter's class lacks the networkExtrasClass class method;
    // otherwise the glue supplies extras of the class it names.
    if (!cls || !cls->classMethod(AKMAdNetworkAdapter::networkExtrasClass)) {
        AKMacros::pubLog(NSString::stringWithFormat(
                             "Adapter class %@ does not response to SEL: %@. Unable to retrieve network extras.",
                             NSString::with(cls ? cls->name() : "(null)"),
                             NSString::with(AKMAdNetworkAdapter::networkExtrasClass.name()))
                             .get());
        return nullptr;
    }
    rt::Class* extrasClass = rt::send(cls, AKMAdNetworkAdapter::networkExtrasClass);
    rt::Ref<AKMToAKGlue> glue = akmDelegate_.lock();
    return glue ? glue->networkExtrasFor(extrasClass) : nullptr;
}

UIViewController* AKMAdNetworkConnectorImpl::viewControllerForPresentingModalView() const {
    rt::Ref<AKMToAKGlue> glue = akmDelegate_.lock();
    return glue ? glue->viewControllerForPresentingModalView() : nullptr;
}

int32_t AKMAdNetworkConnectorImpl::userGender() const {
    rt::Ref<AKMToAKGlue> glue = akmDelegate_.lock();
    return glue ? glue->userGender() : 0;
}

NSDate* AKMAdNetworkConnectorImpl::userBirthday() const {
    rt::Ref<AKMToAKGlue> glue = akmDelegate_.lock();
    return glue ? glue->userBirthday() : nullptr;
}

NSArray* AKMAdNetworkConnectorImpl::userKeywords() const {
    rt::Ref<AKMToAKGlue> glue = akmDelegate_.lock();
    return glue ? glue->userKeywords() : nullptr;
}

bool AKMAdNetworkConnectorImpl::userHasLocation() const {
    // True only when the credentials carried the share flag and the glue's location is precise.
    if (!shareLocation_) return false;
    rt::Ref<AKMToAKGlue> glue = akmDelegate_.lock();
    AKLocation* location = glue ? glue->userLocation() : nullptr;
    return location && location->isPreciseLocation();
}

float AKMAdNetworkConnectorImpl::userLatitude() const {
    // Each coordinate getter re-checks userHasLocation and gives 0 otherwise.
    return userHasLocation() ? akmDelegate_.lock()->userLocation()->latitude() : 0;
}

float AKMAdNetworkConnectorImpl::userLongitude() const {
    return userHasLocation() ? akmDelegate_.lock()->userLocation()->longitude() : 0;
}

float AKMAdNetworkConnectorImpl::userLocationAccuracyInMeters() const {
    return userHasLocation() ? akmDelegate_.lock()->userLocation()->accuracy() : 0;
}

rt::Ref<NSString> AKMAdNetworkConnectorImpl::userLocationDescription() const {
    // Needs only the share flag and some location, precise or not.
    if (!shareLocation_) return nullptr;
    rt::Ref<AKMToAKGlue> glue = akmDelegate_.lock();
    AKLocation* location = glue ? glue->userLocation() : nullptr;
    return location ? NSString::with(location->description()) : nullptr;
}

AKMToAKGlue* AKMAdNetworkConnectorImpl::akmDelegate() const { return akmDelegate_.lock().get(); }
void AKMAdNetworkConnectorImpl::setAkmDelegate(AKMToAKGlue* glue) { akmDelegate_ = glue; }
AKMAdManager* AKMAdNetworkConnectorImpl::adManager() const { return adManager_.lock().get(); }
void AKMAdNetworkConnectorImpl::setAdManager(AKMAdManager* manager) { adManager_ = manager; }

void AKMAdNetworkConnectorImpl::setGadmConfig(AKMConfig* config) { akmConfig_ = rt::Ref<AKMConfig>(config); }

void AKMAdNetworkConnectorImpl::setNetworkConfig(AKMAdNetworkConfig* networkConfig) {
    networkConfig_ = rt::Ref<AKMAdNetworkConfig>(networkConfig);
}

void AKMAdNetworkConnectorImpl::setAdapter(NSObject* adapter) { adapter_ = rt::Ref<NSObject>(adapter); }

// The banner connector

void AKMAdNetworkConnectorBanner::adapterDidReceiveAdView(NSObject* adapter, UIView* view) {
    // Events from any adapter other than this connector's own are ignored.
    if (!isOwnAdapter(adapter)) return;
    rt::Ref<AKMAdNetworkConnectorBanner> self(this);
    // didNetworkRefresh is false on the first answer and true from the second on: the flag is read
    // before didNetworkReturn_ is set.
    setDidNetworkRefresh(didNetworkReturn_);
    didNetworkReturn_ = true;
    rt::Ref<AKMAdManager> manager(adManager());
    if (!manager) return;
    // The answer is processed first, making this the received connector if it was the requesting
    // one; the impression ping that follows requires that, so a rejected answer sends no
    // impression.
    manager->adRequestReturnsFromConnectorWithView(this, view);
    manager->reportImpressionFromConnectorIsRefresh(this, didNetworkRefresh());
}

void AKMAdNetworkConnectorBanner::adapterDidFailAd(NSObject* adapter, NSError* error) {
    if (!isOwnAdapter(adapter)) return;
    rt::Ref<AKMAdNetworkConnectorBanner> self(this);
    setDidNetworkRefresh(didNetworkReturn_);
    didNetworkReturn_ = true;
    if (rt::Ref<AKMAdManager> manager{adManager()}) manager->adRequestFailedFromConnectorWithError(this, error);
}

void AKMAdNetworkConnectorBanner::reportClick() {
    // Click pings go through the manager, which sends at most one per connector.
    if (rt::Ref<AKMAdManager> manager{adManager()}) manager->reportClickFromConnectorIsRefresh(this, didNetworkRefresh());
}

void AKMAdNetworkConnectorBanner::adapterClickDidOccurInBanner(NSObject* adapter, UIView*) {
    if (isOwnAdapter(adapter)) reportClick();
}

void AKMAdNetworkConnectorBanner::adapterWillPresentFullScreenModal(NSObject*) {
    // Opening a full-screen modal counts as a click; the self reference outlives the glue
    // callback.
    rt::Ref<AKMAdNetworkConnectorBanner> self(this);
    if (rt::Ref<AKMToAKGlue> glue{akmDelegate()}) glue->akmWillPresentFullScreenModal();
    reportClick();
}

void AKMAdNetworkConnectorBanner::adapterWillDismissFullScreenModal(NSObject*) {
    if (rt::Ref<AKMToAKGlue> glue{akmDelegate()}) glue->akmWillDismissFullScreenModal();
}

void AKMAdNetworkConnectorBanner::adapterDidDismissFullScreenModal(NSObject*) {
    if (rt::Ref<AKMToAKGlue> glue{akmDelegate()}) glue->akmDidDismissFullScreenModal();
}

void AKMAdNetworkConnectorBanner::adapterWillLeaveApplication(NSObject*) {
    // Leaving the application also counts as a click.
    rt::Ref<AKMAdNetworkConnectorBanner> self(this);
    if (rt::Ref<AKMToAKGlue> glue{akmDelegate()}) glue->akmWillLeaveApplication();
    reportClick();
}

// The interstitial connector

void AKMAdNetworkConnectorInterstitial::adapterDidReceiveInterstitial(NSObject* adapter, NSObject* interstitial) {
    if (!isOwnAdapter(adapter)) return;
    rt::Ref<AKMAdNetworkConnectorInterstitial> self(this);
    if (rt::Ref<AKMAdManager> manager{adManager()}) manager->adRequestReturnsFromConnectorWithInterstitial(this, interstitial);
}

void AKMAdNetworkConnectorInterstitial::adapterDidFailInterstitial(NSObject* adapter, NSError* error) {
    if (!isOwnAdapter(adapter)) return;
    rt::Ref<AKMAdNetworkConnectorInterstitial> self(this);
    if (rt::Ref<AKMAdManager> manager{adManager()}) manager->adRequestFailedFromConnectorWithError(this, error);
}

void AKMAdNetworkConnectorInterstitial::adapterWillPresentInterstitial(NSObject*) {
    rt::Ref<AKMAdNetworkConnectorInterstitial> self(this);
    if (rt::Ref<AKMToAKGlue> glue{akmDelegate()}) glue->akmWillPresentInterstitial();
    // The impression is pinged as the interstitial is about to show, never marked as a refresh.
    if (rt::Ref<AKMAdManager> manager{adManager()}) manager->reportImpressionFromConnectorIsRefresh(this, false);
}

void AKMAdNetworkConnectorInterstitial::adapterWillDismissInterstitial(NSObject*) {
    calledWillDismissInterstitial_ = true;
    if (rt::Ref<AKMToAKGlue> glue{akmDelegate()}) glue->akmWillDismissInterstitial();
}

void AKMAdNetworkConnectorInterstitial::adapterDidDismissInterstitial(NSObject* adapter) {
    rt::Ref<AKMAdNetworkConnectorInterstitial> self(this);
    // A did-dismiss without a will-dismiss first delivers will-dismiss, so the glue sees both in
    // order.
    if (!calledWillDismissInterstitial_) adapterWillDismissInterstitial(adapter);
    if (rt::Ref<AKMToAKGlue> glue{akmDelegate()}) glue->akmDidDismissInterstitial();
}

void AKMAdNetworkConnectorInterstitial::adapterWillLeaveApplication(NSObject*) {
    if (rt::Ref<AKMToAKGlue> glue{akmDelegate()}) glue->akmWillLeaveApplication();
}
