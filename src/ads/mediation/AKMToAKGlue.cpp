/*
 * Carries one slot's ad request into the mediation manager and the manager's callbacks back out to
 * the slot. A request first stores the config, then starts the waterfall only if the requested and
 * configured ad types agree. Results become slot state changes and delegate-manager calls. Adapter
 * questions and timing calls reach the slot's request and statistics through the weak slot
 * reference, and answer nil, 0 or NO, or do nothing, once the slot is gone. Callbacks that may
 * lead the slot to let go of this glue hold a strong reference to it until they return.
 */
#include "ads/mediation/AKMToAKGlue.h"

#include "ads/controllers/AKViewController.h"
#include "ads/mediation/AKMAdManager.h"
#include "ads/mediation/AKMConfig.h"
#include "ads/request/AKAdType.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/util/AKMacros.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKMToAKGlue) {}

AKMToAKGlue::AKMToAKGlue() noexcept = default;

// The delegate is cleared before cancelling, so nothing the manager reports during or after
// cancellation reaches this object as it is destroyed.
AKMToAKGlue::~AKMToAKGlue() {
    if (mediationManager_) {
        mediationManager_->setDelegate(nullptr);
        mediationManager_->cancelPendingActions();
    }
}

// Must run before any request, type change or presentation: those methods use mediationManager_
// without checking it.
rt::Ref<AKMToAKGlue> AKMToAKGlue::init() {
    mediationManager_ = AKMAdManager::alloc()->init();
    mediationManager_->setDelegate(this);
    return rt::Ref<AKMToAKGlue>(this);
}

void AKMToAKGlue::cancel() {
    if (mediationManager_) mediationManager_->cancel();
}

void AKMToAKGlue::requestAdWithTypeAkmConfig(AKAdType* adType, AKMConfig* config) {
    // Keeps this glue alive through the check's failure callback, which may lead the slot to
    // release it.
    rt::Ref<AKMToAKGlue> self(this);
    // Stored before the check, so akmConfig() answers this config even for a request that the
    // check rejects.
    akmConfig_ = rt::Ref<AKMConfig>(config);
    if (!checkConfiguredAdTypeWithServerSetting(adType, config ? config->adType() : nullptr)) return;
    mediationManager_->mediateForAdTypeConfig(adType, config);
}

bool AKMToAKGlue::changeAdTypeTo(AKAdType* adType) {
    AKAdType* current = mediationManager_ ? mediationManager_->adType() : nullptr;
    // Moving from a banner to an interstitial, from an interstitial to anything, or to no type at
    // all answers NO without asking the manager; only banner-to-banner changes reach it.
    if ((current && current->isInterstitial()) || !adType || adType->isInterstitial()) return false;
    return mediationManager_->changeAdTypeTo(adType);
}

void AKMToAKGlue::presentInterstitialFromRootViewController(UIViewController* controller) {
    rt::Ref<AKAdSlot> slot = akObject_.lock();
    // A call for a slot that is not an interstitial, or whose slot is gone, does nothing.
    if (slot && slot->adType() && slot->adType()->isInterstitial())
        mediationManager_->presentInterstitialFromRootViewController(controller);
}

// Case by case: an interstitial asked of a banner config fails, and so does a banner asked of an
// interstitial config. An invalid banner size fails. Two standard banner sizes that differ only
// log a warning and pass. Two interstitials pass without any size check.
bool AKMToAKGlue::checkConfiguredAdTypeWithServerSetting(AKAdType* requested, AKAdType* configured) {
    rt::Ref<NSString> failure;
    bool wantsInterstitial = requested && requested->isInterstitial();
    bool configuredInterstitial = configured && configured->isInterstitial();
    AKAdSize configuredSize = configured ? configured->adSize() : kAKAdSizeInvalid;
    AKAdSize requestedSize = requested ? requested->adSize() : kAKAdSizeInvalid;
    if (wantsInterstitial && !configuredInterstitial) {
        failure = NSString::stringWithFormat("Unable to request an interstitial when server configuration was for %@.",
                                             stringFromAdSize(configuredSize));
    } else if (!wantsInterstitial && configuredInterstitial) {
        failure = NSString::stringWithFormat("Unable to request %@ when server configuration was for an interstitial.",
                                             stringFromAdSize(requestedSize));
    } else if (!wantsInterstitial && !isAdSizeValid(requestedSize)) {
        failure = NSString::stringWithFormat("Unable to request invalid ad type: %@.", stringFromAdSize(requestedSize));
    } else if (!wantsInterstitial && isStandardAdSize(requestedSize) && isStandardAdSize(configuredSize) &&
               !adSizeEqualToSize(requestedSize, configuredSize)) {
        AKMacros::pubLog(NSString::stringWithFormat(
                             "Warning (banner size mismatch): Attempting to request %@ but server configuration was for %@.",
                             stringFromAdSize(requestedSize), stringFromAdSize(configuredSize))
                             .get());
    }
    // Without a failure message, the request may go on; a size warning alone does not stop it.
    if (!failure) return true;
    // With the slot gone, the failure is not reported anywhere, but NO is still returned so the
    // waterfall does not start.
    if (rt::Ref<AKAdSlot> slot = akObject_.lock())
        slot->didFailToReceiveAdWithError(
            AKRequestError::errorWithCodeCustomMessage(kAKErrorMediationInvalidAdSize, failure.get()).get());
    return false;
}

UIViewController* AKMToAKGlue::viewControllerForPresentingModalView() const {
    rt::Ref<AKAdSlot> slot = akObject_.lock();
    return slot ? slot->rootViewController() : nullptr;
}

void AKMToAKGlue::akmDidReceiveAd(UIView* view) {
    rt::Ref<AKMToAKGlue> self(this);
    rt::Ref<AKAdSlot> slot = akObject_.lock();
    if (!slot) return;
    // The view is placed in the slot before the state change and the delegate call, so the
    // publisher's callback finds the ad already attached.
    slot->setViewForAdUsingView(view);
    slot->changeState(AKObjectStateShown);
    if (rt::Ref<AKDelegateManager> manager{slot->delegateManager()}) manager->didReceiveAd();
}

void AKMToAKGlue::akmDidReceiveInterstitial(NSObject* interstitial) {
    rt::Ref<AKMToAKGlue> self(this);
    // Held weakly: the glue never keeps the mediated interstitial alive; mediatedInterstitial()
    // turns nil once its owner lets go of it.
    mediatedInterstitial_ = interstitial;
    rt::Ref<AKAdSlot> slot = akObject_.lock();
    if (!slot) return;
    slot->changeState(AKObjectStateShown);
    if (rt::Ref<AKDelegateManager> manager{slot->delegateManager()}) manager->didReceiveAd();
}

void AKMToAKGlue::akmDidFailToReceiveAdWithError(NSError* error) {
    rt::Ref<AKMToAKGlue> self(this);
    rt::Ref<AKAdSlot> slot = akObject_.lock();
    if (!slot) return;
    slot->changeState(AKObjectStateFailed);
    if (rt::Ref<AKDelegateManager> manager{slot->delegateManager()}) manager->didFailToReceiveAdWithError(error);
}

namespace {

// Nil when the slot is gone, so callers that go through this do nothing after the slot is
// released.
AKDelegateManager* glueDelegateManager(const rt::Weak<AKAdSlot>& slot) {
    rt::Ref<AKAdSlot> s = slot.lock();
    return s ? s->delegateManager() : nullptr;
}

}  // namespace

void AKMToAKGlue::akmWillPresentFullScreenModal() {
    rt::Ref<AKMToAKGlue> self(this);
    // Posted with no object and before the slot lookup, so observers hear it even when this glue's
    // slot is already gone.
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(kAdModalViewControllerWillPresentFullScreen, nullptr);
    if (rt::Ref<AKDelegateManager> manager{glueDelegateManager(akObject_)}) manager->willPresentScreen();
}

void AKMToAKGlue::akmWillDismissFullScreenModal() {
    // Only will-present and did-dismiss post notifications; will-dismiss goes to the publisher
    // alone.
    if (rt::Ref<AKDelegateManager> manager{glueDelegateManager(akObject_)}) manager->willDismissScreen();
}

void AKMToAKGlue::akmDidDismissFullScreenModal() {
    rt::Ref<AKMToAKGlue> self(this);
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(kAdModalViewControllerDidDismissFullScreen, nullptr);
    if (rt::Ref<AKDelegateManager> manager{glueDelegateManager(akObject_)}) manager->didDismissScreen();
}

// Interstitial presentation reuses the modal path, so it posts the same two full-screen
// notifications as a banner's modal view.
void AKMToAKGlue::akmWillPresentInterstitial() { akmWillPresentFullScreenModal(); }
void AKMToAKGlue::akmWillDismissInterstitial() { akmWillDismissFullScreenModal(); }
void AKMToAKGlue::akmDidDismissInterstitial() { akmDidDismissFullScreenModal(); }

void AKMToAKGlue::akmWillLeaveApplication() {
    rt::Ref<AKMToAKGlue> self(this);
    rt::Ref<AKAdSlot> slot = akObject_.lock();
    if (!slot) return;
    if (rt::Ref<AKDelegateManager> manager{slot->delegateManager()}) manager->willLeaveApplication();
    // Records in the slot's statistics that the click sent the user out of the app.
    if (AKSlotStatistics* stats = slot->slotStats()) stats->setClickBackgroundedApp();
}

namespace {

AKRequestPrivate* glueRequest(const rt::Weak<AKAdSlot>& slot) {
    rt::Ref<AKAdSlot> s = slot.lock();
    return s ? s->request() : nullptr;
}

}  // namespace

// NO whenever the slot or its request is gone.
bool AKMToAKGlue::akmTestMode() const {
    AKRequestPrivate* request = glueRequest(akObject_);
    return request && request->isATestDevice();
}

NSObject* AKMToAKGlue::networkExtrasFor(const rt::Class* extrasClass) const {
    AKRequestPrivate* request = glueRequest(akObject_);
    return request ? request->adNetworkExtrasFor(extrasClass) : nullptr;
}

// 0 when there is no slot or request to ask.
int32_t AKMToAKGlue::userGender() const {
    AKRequestPrivate* request = glueRequest(akObject_);
    return request ? request->gender() : 0;
}

NSDate* AKMToAKGlue::userBirthday() const {
    AKRequestPrivate* request = glueRequest(akObject_);
    return request ? request->birthday() : nullptr;
}

AKLocation* AKMToAKGlue::userLocation() const {
    AKRequestPrivate* request = glueRequest(akObject_);
    return request ? request->location() : nullptr;
}

NSArray* AKMToAKGlue::userKeywords() const {
    AKRequestPrivate* request = glueRequest(akObject_);
    return request ? request->keywords() : nullptr;
}

namespace {

AKSlotStatistics* glueStats(const rt::Weak<AKAdSlot>& slot) {
    rt::Ref<AKAdSlot> s = slot.lock();
    return s ? s->slotStats() : nullptr;
}

}  // namespace

// Each timing call is dropped silently once the slot is gone, so adapter timings only accumulate
// while the slot lives.
void AKMToAKGlue::startTimingAdapter() {
    if (AKSlotStatistics* stats = glueStats(akObject_)) stats->startTimingAdapter();
}

void AKMToAKGlue::resetTimingAdapters() {
    if (AKSlotStatistics* stats = glueStats(akObject_)) stats->resetTimingAdapters();
}

void AKMToAKGlue::endTimingAdapterWithExitCode(int code) {
    if (AKSlotStatistics* stats = glueStats(akObject_)) stats->endTimingAdapterWithExitCode(code);
}

// Nil when no statistics can be reached.
rt::Ref<NSString> AKMToAKGlue::adapterDurationsParameter() const {
    AKSlotStatistics* stats = glueStats(akObject_);
    return stats ? stats->adapterDurationsParameter() : nullptr;
}

rt::Ref<NSString> AKMToAKGlue::adapterExitCodesParameter() const {
    AKSlotStatistics* stats = glueStats(akObject_);
    return stats ? stats->adapterExitCodesParameter() : nullptr;
}

AKAdSlot* AKMToAKGlue::akObject() const { return akObject_.lock().get(); }
// Stored weakly: setting the slot does not retain it, and every later lookup turns nil once the
// slot is released.
void AKMToAKGlue::setAkObject(AKAdSlot* slot) { akObject_ = slot; }
