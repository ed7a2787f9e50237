/*
 * Banner views keep no ad state of their own. Each one registers a private slot object in a table
 * keyed by the view, and forwards its properties, delegates and requests to that slot, answering
 * nil, false or an empty size when no slot is found. The ad size is held by the slot's ad type;
 * changing it resizes the view's frame and can reload the request. PUBBannerView adds ad-size,
 * app-event and manual-impression hooks on the same slot, and PUBSwipeableBannerView registers a
 * swipeable slot instead.
 */
#include "ads/banner/AKBannerView.h"

#include "ads/request/AKAdType.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/slot/AKObjectPrivate.h"
#include "ads/track/AKClickTrackerCollection.h"
#include "ads/util/AKMacros.h"
#include "ads/util/AKPrivateUtilities.h"
#include "platform/foundation/Foundation.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Runtime.h"

namespace AKAdSizeDelegate {
const rt::Sel<void(UIView*, AKAdSize)> adViewWillChangeAdSizeTo("adView:willChangeAdSizeTo:");
// Built and registered once, on first call; the static registrar below makes that call when this
// file's statics are set up.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AKAdSizeDelegate");
        proto->addMethodDescription(adViewWillChangeAdSizeTo, adViewWillChangeAdSizeTo.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AKAdSizeDelegate

namespace {

void logInvalidSize(AKAdSize size) {
    AKMacros::pubLog(NSString::stringWithFormat("Unable to set adSize property with %@. Please use one of the standard ad "
                                                "sizes or create a custom ad size using AKAdSizeFromCGSize.",
                                                stringFromAdSize(size))
                         .get());
}

}  // namespace

TN_DEFINE_CLASS(AKBannerView) {}
TN_DEFINE_CLASS(PUBBannerView) {}
TN_DEFINE_CLASS(PUBSwipeableBannerView) {}

AKBannerView::~AKBannerView() {
    // The Ref keeps the slot alive across both calls even if the table held its only reference,
    // and pending work is cancelled before the slot leaves the table.
    if (AKObjectPrivate* slot = privateObject()) {
        rt::Ref<AKObjectPrivate> held(slot);
        held->cancelPendingAndFutureActions();
        AKPrivateUtilities::removePrivateObjectForKey(this);
    }
}

UIView* AKBannerView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // The slot must be registered first: setAdSize returns early when privateObject finds nothing.
    commonInitializer();
    setAdSize(AKAdSizeFromCGSize(frame.size));
    return this;
}

AKBannerView* AKBannerView::initWithAdSize(AKAdSize size) {
    UIView::initWithFrame(CGRectZero);
    // An invalid size returns nullptr before any slot is registered, so the view has no slot.
    if (!isAdSizeValid(size)) {
        logInvalidSize(size);
        return nullptr;
    }
    commonInitializer();
    setAdSize(size);
    return this;
}

AKBannerView* AKBannerView::initWithAdSizeOrigin(AKAdSize size, CGPoint origin) {
    // initWithAdSize already sized the frame to the ad size; only the origin is moved here.
    if (!initWithAdSize(size)) return nullptr;
    CGRect f = frame();
    f.origin = origin;
    setBaseFrame(f);
    return this;
}

void AKBannerView::commonInitializer() {
    setBackgroundColor(UIColor::clearColor());
    registerSlot(AKObjectPrivate::alloc()->initWithView(this).get());
}

void AKBannerView::awakeFromNib() {
    commonInitializer();
    // Unlike setAdSize, this neither checks the size nor resizes the frame, and passes false so no
    // reload is asked for.
    if (rt::Ref<AKObjectPrivate> slot{privateObject()})
        slot->setAdTypeAndReloadRequest(AKAdType::bannerAdTypeForSize(AKAdSizeFromCGSize(frame().size)).get(), false);
}

void AKBannerView::registerSlot(AKObjectPrivate* slot) { AKPrivateUtilities::setPrivateObjectForKey(slot, this); }

AKObjectPrivate* AKBannerView::privateObject() const {
    // Gives nullptr when the table has no entry for this view or the entry is not an
    // AKObjectPrivate.
    return rt::as<AKObjectPrivate>(AKPrivateUtilities::privateObjectForKey(this));
}

AKAdSize AKBannerView::adSize() const {
    AKObjectPrivate* slot = privateObject();
    AKAdType* type = slot ? slot->adType() : nullptr;
    // An interstitial type, a missing type or a missing slot all read as the empty AKAdSize.
    return type && !type->isInterstitial() ? type->adSize() : AKAdSize{};
}

void AKBannerView::setAdSize(AKAdSize size) { setAdSizeAndReload(size, true); }

void AKBannerView::setAdSizeAndReload(AKAdSize size, bool reload) {
    AKObjectPrivate* slot = privateObject();
    if (!slot) return;
    AKAdType* current = slot->adType();
    // Setting the size the banner already has does nothing, so no reload is started.
    if (current && !current->isInterstitial() && adSizeEqualToSize(current->adSize(), size)) return;
    if (!isAdSizeValid(size)) {
        // An invalid size only logs; the frame and the current ad type stay as they were.
        logInvalidSize(size);
        return;
    }
    CGRect f = frame();
    // The origin is kept and only the size changes, e.g. a frame at (10, 20) stays at (10, 20).
    f.size = cgSizeFromAdSize(size);
    setBaseFrame(f);
    // Held so the slot stays alive while the new type is set and the request reloads.
    rt::Ref<AKObjectPrivate> held(slot);
    held->setAdTypeAndReloadRequest(AKAdType::bannerAdTypeForSize(size).get(), reload);
}

CGSize AKBannerView::intrinsicContentSize() const { return cgSizeFromAdSize(adSize()); }

void AKBannerView::setFrame(CGRect newFrame) {
    UIView::setFrame(newFrame);
    CGSize current = cgSizeFromAdSize(adSize());
    // A frame that already matches the ad size stops here; any other size becomes the new ad size
    // and may only log if it is invalid.
    if (newFrame.size.width == current.width && newFrame.size.height == current.height) return;
    setAdSize(AKAdSizeFromCGSize(newFrame.size));
}

void AKBannerView::setBounds(CGRect newBounds) {
    UIView::setBounds(newBounds);
    // No comparison is needed here: setAdSizeAndReload returns early when the size is unchanged.
    setAdSize(AKAdSizeFromCGSize(newBounds.size));
}

// Only fully clear or fully opaque is kept: 0.5 becomes 1.0, and only 0 stays 0.
void AKBannerView::setAlpha(CGFloat alpha) { UIView::setAlpha(alpha == 0 ? 0 : 1.0); }

NSString* AKBannerView::adUnitID() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->adUnitID() : nullptr;
}

void AKBannerView::setAdUnitID(const NSString* adUnitID) {
    if (AKObjectPrivate* slot = privateObject()) slot->setAdUnitID(adUnitID);
}

UIViewController* AKBannerView::rootViewController() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->rootViewController() : nullptr;
}

void AKBannerView::setRootViewController(UIViewController* controller) {
    if (AKObjectPrivate* slot = privateObject()) slot->setRootViewController(controller);
}

NSObject* AKBannerView::delegate() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->delegateManager()->bannerDelegate() : nullptr;
}

void AKBannerView::setDelegate(NSObject* delegate) {
    AKObjectPrivate* slot = privateObject();
    if (!slot) return;
    slot->delegateManager()->setBannerDelegate(delegate);
    slot->delegateManager()->setAdView(this);
}

bool AKBannerView::hasAutoRefreshed() const {
    AKObjectPrivate* slot = privateObject();
    return slot && slot->hasAutoRefreshed();
}

UIView* AKBannerView::mediatedAdView() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->mediatedAdView() : nullptr;
}

AKWebView* AKBannerView::webView() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->webView() : nullptr;
}

void AKBannerView::loadRequest(NSObject* request) {
    rt::Ref<AKObjectPrivate> slot(privateObject());
    if (!slot) return;
    // Without a root view controller nothing loads; the delegate gets an invalid-request error
    // instead, whose request is nullptr if the argument is not an AKRequest.
    if (!slot->rootViewController()) {
        AKMacros::pubLog("Must set the rootViewController property of AKBannerView before calling loadRequest:"_ns);
        slot->delegateManager()->didFailToReceiveAdWithError(
            AKRequestError::errorWithCodeRequest(kAKErrorInvalidRequest, rt::as<AKRequest>(request)).get());
        return;
    }
    slot->loadRequest(request);
}

// PUBBannerView

PUBBannerView::~PUBBannerView() {
    // This body runs before AKBannerView's destructor cancels the slot and removes it, so these
    // delegates are cleared first.
    if (AKObjectPrivate* slot = privateObject()) {
        slot->setAdSizeDelegate(nullptr);
        slot->delegateManager()->setAppEventDelegate(nullptr);
    }
}

NSObject* PUBBannerView::adSizeDelegate() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->adSizeDelegate() : nullptr;
}

void PUBBannerView::setAdSizeDelegate(NSObject* delegate) {
    if (AKObjectPrivate* slot = privateObject()) slot->setAdSizeDelegate(delegate);
}

NSObject* PUBBannerView::appEventDelegate() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->delegateManager()->appEventDelegate() : nullptr;
}

void PUBBannerView::setAppEventDelegate(NSObject* delegate) {
    if (AKObjectPrivate* slot = privateObject()) slot->delegateManager()->setAppEventDelegate(delegate);
}

bool PUBBannerView::enableManualImpressions() const {
    AKObjectPrivate* slot = privateObject();
    return slot && slot->manualImpressionsEnabled();
}

void PUBBannerView::setEnableManualImpressions(bool enabled) {
    if (AKObjectPrivate* slot = privateObject()) slot->setManualImpressionsEnabled(enabled);
}

void PUBBannerView::recordImpression() {
    if (AKObjectPrivate* slot = privateObject())
        AKClickTrackerCollection::sharedInstance()->trackURLs(slot->pendingManualTrackingURLs().get());
}

// Kept on the view itself, not on the slot, and stored without any check of the sizes.
void PUBBannerView::setValidAdSizes(NSArray* sizes) { validAdSizes_ = rt::Ref<NSArray>(sizes); }

// PUBSwipeableBannerView

void PUBSwipeableBannerView::commonInitializer() {
    setBackgroundColor(UIColor::clearColor());
    // Same as AKBannerView's setup, but the registered slot is built with initSwipeableWithView.
    registerSlot(AKObjectPrivate::alloc()->initSwipeableWithView(this).get());
}

NSObject* PUBSwipeableBannerView::swipeDelegate() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->delegateManager()->swipeDelegate() : nullptr;
}

void PUBSwipeableBannerView::setSwipeDelegate(NSObject* delegate) {
    AKObjectPrivate* slot = privateObject();
    if (!slot) return;
    slot->delegateManager()->setSwipeDelegate(delegate);
    slot->delegateManager()->setAdView(this);
}
