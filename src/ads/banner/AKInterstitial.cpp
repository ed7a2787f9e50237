/*
 * Backs a one-shot full-screen ad and the launch splash that can wait for it. init builds a
 * screen-sized slot controller, registers it in the private-object table under the interstitial,
 * wraps the slot's web view in a web app view controller, and watches that web view's action
 * notifications. Loading and presenting go through the slot, and hasBeenUsed_ turns every later
 * call into a usage error. On the splash path, AKInterstitialAppController takes over the window,
 * becomes the manager's SDK delegate, and starts a one-shot timer. It puts the window back once
 * the ad is dismissed, fails, or times out, and selfHold_ keeps it alive until then.
 */
#include "ads/banner/AKInterstitial.h"

#include "ads/channel/AKBannerWebViewDelegate.h"
#include "ads/channel/AKNotificationCenter.h"
#include "ads/controllers/AKWebAppViewController.h"
#include "ads/request/AKRequest.h"
#include "ads/request/AKRequestError.h"
#include "ads/slot/AKAdDelegates.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/slot/AKObjectPrivate.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/track/AKClickTrackerCollection.h"
#include "ads/util/AKMacros.h"
#include "ads/util/AKPrivateUtilities.h"
#include "ads/view/AKWebView.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <cmath>

TN_DEFINE_CLASS(AKInterstitial) {}
TN_DEFINE_CLASS(PUBInterstitial) {}

AKInterstitial::AKInterstitial() noexcept = default;

// Teardown order: drop the observer registration, unlink the view controller from the web view
// delegate, detach and cancel the slot, and only then remove its table entry.
AKInterstitial::~AKInterstitial() {
    request_ = nullptr;
    if (webActionObserver_) AKNotificationCenter::defaultCenter()->removeObserver(webActionObserver_.get());
    // The local reference keeps the slot alive to the end of this block, even after its table
    // entry is removed.
    if (rt::Ref<AKObjectPrivate> slot{privateObject()}) {
        if (slot->webViewDelegate()) slot->webViewDelegate()->setViewController(nullptr);
        slot->setInterstitial(nullptr);
        slot->cancelPendingAndFutureActions();
        AKPrivateUtilities::removePrivateObjectForKey(this);
    }
    viewController_ = nullptr;
}

rt::Ref<AKInterstitial> AKInterstitial::init() {
    // The slot is framed to the main screen's bounds because the ad covers the whole screen.
    rt::Ref<AKObjectPrivate> slot = AKObjectPrivate::alloc()->initWithFrame(UIScreen::mainScreen()->bounds());
    slot->setInterstitial(this);
    // The table is keyed by this interstitial, so every accessor below finds no slot before init
    // or after the destructor removes the entry, and then does nothing.
    AKPrivateUtilities::setPrivateObjectForKey(slot.get(), this);
    // The controller is kept until presentation, when it is moved out of viewController_.
    viewController_ = AKWebAppViewController::alloc();
    viewController_->initWithWebView(slot->webView());
    slot->webViewDelegate()->setViewController(viewController_.get());
    // The block captures only a weak reference, so the notification centre never keeps the
    // interstitial alive. The object filter passes only notifications posted by this slot's web
    // view.
    rt::Weak<AKInterstitial> weakSelf(this);
    webActionObserver_ = AKNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        AKDidReceiveWebActionNotification, slot->webView(), nullptr, [weakSelf](NSNotification* notification) {
            if (rt::Ref<AKInterstitial> self = weakSelf.lock()) self->webAction(notification);
        });
    return rt::Ref<AKInterstitial>(this);
}

AKObjectPrivate* AKInterstitial::privateObject() const {
    return rt::as<AKObjectPrivate>(AKPrivateUtilities::privateObjectForKey(this));
}

void AKInterstitial::cancel() {
    if (rt::Ref<AKObjectPrivate> slot{privateObject()}) slot->cancelPendingAndFutureActions();
}

NSString* AKInterstitial::adUnitID() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->adUnitID() : nullptr;
}

void AKInterstitial::setAdUnitID(const NSString* adUnitID) {
    if (AKObjectPrivate* slot = privateObject()) slot->setAdUnitID(adUnitID);
}

NSObject* AKInterstitial::delegate() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->delegateManager()->interstitialDelegate() : nullptr;
}

// The manager is also told which interstitial it reports for, so its callbacks carry this object.
void AKInterstitial::setDelegate(NSObject* delegate) {
    AKObjectPrivate* slot = privateObject();
    if (!slot) return;
    slot->delegateManager()->setInterstitialDelegate(delegate);
    slot->delegateManager()->setInterstitial(this);
}

// Ready means the slot reached the shown state; for a web ad, the banner web view delegate sets
// this when the ad's page finishes loading.
bool AKInterstitial::isReady() const {
    AKObjectPrivate* slot = privateObject();
    return slot && slot->state() == AKObjectStateShown;
}

void AKInterstitial::sendInterstitialError(NSError* error) {
    // The local reference keeps this object alive while the delegate is called, even if the
    // delegate releases it. The state is set to failed before the delegate hears, so the delegate
    // sees the failed state.
    rt::Ref<AKInterstitial> self(this);
    NSLog("%@", error ? error->localizedDescription() : nullptr);
    rt::Ref<AKObjectPrivate> slot(privateObject());
    if (!slot) return;
    slot->cancelPendingActions();
    slot->changeState(AKObjectStateFailed);
    slot->delegateManager()->didFailToReceiveAdWithError(error);
}

void AKInterstitial::sendInterstitialUsageError() {
    // The error carries the stored request when it is an AKRequest.
    sendInterstitialError(
        AKRequestError::errorWithCodeRequest(kAKErrorInterstitialAlreadyUsed, rt::as<AKRequest>(request_.get())).get());
}

void AKInterstitial::webAction(NSNotification* notification) {
    NSDictionary* info = notification ? notification->userInfo() : nullptr;
    // Only an "open" action goes on. A notification with no user info, or user info without an "a"
    // string, also goes on; "close", for example, returns here.
    auto* action = info ? rt::as<NSString>(info->objectForKey("a"_ns)) : nullptr;
    if (info && action && action->utf8() != "open") return;
    rt::Ref<AKObjectPrivate> slot(privateObject());
    // The ad's own page starting to load is no action of the user's: cancelling then would
    // leave every interstitial without its ad.
    if (!slot || slot->state() == AKObjectStateLoadingHTML) return;
    slot->cancelPendingActions();
}

void AKInterstitial::loadRequest(NSObject* request) {
    // The request is stored before the usage check so that a usage error still carries it.
    request_ = rt::Ref<NSObject>(request);
    if (hasBeenUsed_) {
        sendInterstitialUsageError();
        return;
    }
    if (rt::Ref<AKObjectPrivate> slot{privateObject()}) slot->loadRequest(request);
}

void AKInterstitial::presentFromRootViewController(UIViewController* controller) {
    rt::Ref<AKInterstitial> self(this);
    if (hasBeenUsed_) {
        sendInterstitialUsageError();
        return;
    }
    // A call before the ad is ready only logs. hasBeenUsed_ stays false, so the caller may present
    // again later.
    if (!isReady()) {
        AKMacros::pubLog("Cannot present interstitial.  It is not ready."_ns);
        return;
    }
    rt::Ref<AKObjectPrivate> slot(privateObject());
    // A mediated ad is presented by the slot itself; otherwise the web view and the slot's state
    // pass to the stored controller.
    if (slot->isMediating()) {
        slot->presentMediatedInterstitialFromRootViewController(controller);
    } else {
        rt::Ref<AKWebView> webView(slot->webView());
        if (webView) webView->setDelegate(nullptr);
        // Moving the controller out leaves viewController() null once a web ad has been presented.
        rt::Ref<AKWebAppViewController> shown = std::move(viewController_);
        shown->setDelegateManager(slot->delegateManager());
        shown->setSupportedOrientations(slot->supportedOrientations());
        shown->setAdController(slot.get());
        slot->setWebView(nullptr);
        // Interstitial impression URLs are pinged here at presentation. The banner web view
        // delegate pings them on load only for non-interstitial ads.
        AKClickTrackerCollection::sharedInstance()->trackURLs(slot->pendingTrackingURLs().get());
        shown->presentFromViewController(controller);
    }
    // Set on both paths, so any later load or presentation becomes a usage error.
    hasBeenUsed_ = true;
}

void AKInterstitial::loadAndDisplayRequestUsingWindowInitialImage(NSObject* request, UIWindow* window, UIImage* image) {
    rt::Ref<AKInterstitial> self(this);
    rt::Ref<AKObjectPrivate> slot(privateObject());
    // The flag is set before the usage check, so a used interstitial gets it too.
    if (slot) slot->setCalledLoadAndDisplayRequest(true);
    request_ = rt::Ref<NSObject>(request);
    if (hasBeenUsed_) {
        // A used interstitial loads nothing more; the splash is not put up.
        sendInterstitialUsageError();
        return;
    }
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    // The timeout is "applicationTimeout" from user defaults if that key exists, else 5 s. The
    // value is truncated to whole seconds, so 7.9 gives a 7 s timer.
    double seconds = defaults->objectForKey("applicationTimeout"_ns) ? defaults->floatForKey("applicationTimeout"_ns) : 5.0;
    // A zero or negative timeout loads nothing, puts up no splash and sends the delegate no error.
    if (seconds <= 0) {
        NSLog("Interstitial has zero timeout.  Not displaying.");
        return;
    }
    // The splash covers the window and starts its timer inside this init, and it holds itself, so
    // the local reference may go.
    rt::Ref<AKInterstitialAppController> splash = AKInterstitialAppController::alloc();
    splash->initWithWindowImageTimeoutInterstitial(window, image, static_cast<int32_t>(std::trunc(seconds)), this);
    if (slot) {
        // The splash becomes the SDK delegate before the load starts, so it hears about receipt,
        // failure or dismissal of this very request.
        slot->delegateManager()->setSdkInterstitialDelegate(splash.get());
        slot->delegateManager()->setInterstitial(this);
        slot->loadRequest(request);
    }
}

// PUBInterstitial

NSObject* PUBInterstitial::appEventDelegate() const {
    AKObjectPrivate* slot = privateObject();
    return slot ? slot->delegateManager()->appEventDelegate() : nullptr;
}

void PUBInterstitial::setAppEventDelegate(NSObject* delegate) {
    if (AKObjectPrivate* slot = privateObject()) slot->delegateManager()->setAppEventDelegate(delegate);
}

// AKInterstitialAppController

TN_DEFINE_CLASS(AKInterstitialAppController) {
    namespace iv = AKInterstitialDelegate;
    // These runtime registrations make the three delegate methods reachable through the
    // interstitial delegate protocol.
    b.adopt(iv::protocol());
    b.method<&AKInterstitialAppController::interstitialDidReceiveAd>(iv::interstitialDidReceiveAd);
    b.method<&AKInterstitialAppController::interstitialDidFailToReceiveAdWithError>(iv::interstitialDidFailToReceiveAdWithError);
    b.method<&AKInterstitialAppController::interstitialWillDismissScreen>(iv::interstitialWillDismissScreen);
}

AKInterstitialAppController::AKInterstitialAppController() noexcept = default;

// The timer is invalidated so its block cannot fire for a controller being destroyed.
AKInterstitialAppController::~AKInterstitialAppController() {
    if (timeout_) timeout_->invalidate();
    if (imageView_) imageView_->removeFromSuperview();
}

AKInterstitialAppController* AKInterstitialAppController::initWithWindowImageTimeoutInterstitial(
    UIWindow* window, UIImage* image, int32_t seconds, AKInterstitial* interstitial) {
    UIViewController::init();
    // The interstitial is retained here, while the delegate link back to the splash is not;
    // selfHold_ closes that loop until the window is restored.
    interstitial_ = rt::Ref<AKInterstitial>(interstitial);
    selfHold_ = rt::Ref<AKInterstitialAppController>(this);
    window_ = window;
    // The previous root controller is saved before the splash replaces it.
    setOriginalRootViewController(window ? window->rootViewController() : nullptr);
    if (window) {
        // The subviews are retained in storedUserViews_ before removal, so they survive off the
        // window and can be re-added in the same order.
        storedUserViews_.assign(window->subviews().begin(), window->subviews().end());
        for (const rt::Ref<UIView>& view : storedUserViews_) view->removeFromSuperview();
    }
    UIApplication* application = UIApplication::sharedApplication();
    // The previous status bar state is saved so restoreWindowAndRelease can put it back.
    hideStatusBar_ = application->isStatusBarHidden();
    application->setStatusBarHidden(true);
    rt::Weak<AKInterstitialAppController> weakSelf(this);
    // This is a one-shot timer. The weak capture lets the controller be destroyed while the timer
    // is still scheduled.
    timeout_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(double(seconds), false, [weakSelf](NSTimer* timer) {
        if (rt::Ref<AKInterstitialAppController> self = weakSelf.lock()) self->timeout(timer);
    });
    // With no window, the view gets a zero size.
    CGSize size = window ? window->bounds().size : CGSizeZero;
    setView(UIView::make<UIView>(CGRectMake(0, 0, size.width, size.height)).get());
    // The splash becomes the root controller, so it can serve as the presenting controller once
    // the ad arrives.
    if (window) window->setRootViewController(this);
    imageView_ = UIImageView::alloc();
    imageView_->initWithImage(image);
    imageView_->setFrame(view()->bounds());
    view()->addSubview(imageView_.get());
    return this;
}

void AKInterstitialAppController::setOriginalRootViewController(UIViewController* controller) {
    originalRootViewController_ = rt::Ref<UIViewController>(controller);
}

// The timeout is recorded and the splash is dismissed first, which also removes it as SDK
// delegate. Then the timeout error is reported through the interstitial, and the slot is shut down
// so a load that finishes later shows nothing.
void AKInterstitialAppController::timeout(NSTimer*) {
    rt::Ref<AKInterstitialAppController> self(this);
    if (timeout_) timeout_->invalidate();
    rt::Ref<AKInterstitial> interstitial = interstitial_;
    AKObjectPrivate* slot = interstitial ? interstitial->privateObject() : nullptr;
    if (slot && slot->slotStats()) slot->slotStats()->setAppOpenInterstitialTimeOut();
    NSLog("Interstitial request timed out.");
    interstitialWillDismissScreen(interstitial.get());
    if (interstitial) {
        interstitial->sendInterstitialError(
            AKRequestError::errorWithCodeRequest(kAKErrorTimeout, rt::as<AKRequest>(interstitial->request())).get());
        interstitial->cancel();
    }
}

// The delegate is cleared only while it is still this splash, so another delegate set in the
// meantime is left in place.
void AKInterstitialAppController::removeSelfAsDelegate() {
    AKObjectPrivate* slot = interstitial_ ? interstitial_->privateObject() : nullptr;
    if (slot && slot->delegateManager()->sdkInterstitialDelegate() == this)
        slot->delegateManager()->setSdkInterstitialDelegate(nullptr);
}

// Taking selfHold_ makes this run at most once, and the local reference keeps the splash alive
// until the function returns.
void AKInterstitialAppController::restoreWindowAndRelease() {
    if (!selfHold_) return;
    rt::Ref<AKInterstitialAppController> self = std::move(selfHold_);
    UIApplication::sharedApplication()->setStatusBarHidden(hideStatusBar_);
    if (imageView_) imageView_->removeFromSuperview();
    // The window is weakly held; if it is gone, the stored views are simply dropped.
    if (rt::Ref<UIWindow> window = window_.lock()) {
        for (const rt::Ref<UIView>& view : storedUserViews_) window->addSubview(view.get());
        window->setRootViewController(originalRootViewController_.get());
    }
    storedUserViews_.clear();
}

// The timer is stopped so it cannot dismiss the ad while it is shown, and the splash presents the
// ad as its root controller.
void AKInterstitialAppController::interstitialDidReceiveAd(NSObject*) {
    rt::Ref<AKInterstitialAppController> self(this);
    if (timeout_) timeout_->invalidate();
    if (interstitial_) interstitial_->presentFromRootViewController(this);
}

void AKInterstitialAppController::interstitialDidFailToReceiveAdWithError(NSObject*, NSError* error) {
    rt::Ref<AKInterstitialAppController> self(this);
    if (timeout_) timeout_->invalidate();
    AKObjectPrivate* slot = interstitial_ ? interstitial_->privateObject() : nullptr;
    // Only a no-fill error is counted separately, but any failure restores the window.
    if (error && error->code() == kAKErrorNoFill && slot && slot->slotStats()) slot->slotStats()->setAppOpenInterstitialNoFill();
    removeSelfAsDelegate();
    restoreWindowAndRelease();
}

void AKInterstitialAppController::interstitialWillDismissScreen(NSObject*) {
    rt::Ref<AKInterstitialAppController> self(this);
    removeSelfAsDelegate();
    restoreWindowAndRelease();
}
