/*
 * Implements the life cycle of the SDK's modal controllers. presentFromViewController starts a
 * presentation: it holds the controller alive and registers for the foreground notification. Only
 * when the presenter is not an SDK controller does it also tell the delegates, hide the status bar
 * and keep the screen awake. relinquishScreen undoes those steps and dismisses through parent().
 * viewDidAppear switches back on the touches that presenting and relinquishing switched off, and
 * viewDidDisappear reports leaving the application. All state is read through privateState(), so
 * each step returns early when no private object is filed.
 */
#include "ads/controllers/AKViewController.h"

#include "ads/device/AKIdentifierUtilities.h"
#include "ads/slot/AKAdSlot.h"
#include "ads/slot/AKDelegateManager.h"
#include "ads/stats/AKSlotStatistics.h"
#include "ads/util/AKMacros.h"
#include "ads/util/AKOrientation.h"
#include "ads/util/AKPrivateUtilities.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIColor.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"

namespace {

// This selector is registered on the class below, so the notification centre can reach
// appDidEnterForeground through the runtime.
const rt::Sel<void(NSNotification*)> appDidEnterForegroundSel("appDidEnterForeground:");

// When the appearance is confirmed once more after presenting, where the system may not tell.
constexpr double kAppearanceCheckDelay = 0.6;

// True only from OS 3.2.0 on and only for a full-screen modal style; otherwise hideStatusBar and
// restoreStatusBar leave the application's status bar alone.
bool statusBarCanHide(const UIViewController* controller) {
    return AKIdentifierUtilities::isOSAtLeastMajorMinorBug(3, 2, 0) &&
           controller->modalPresentationStyle() == UIModalPresentationFullScreen;
}

}  // namespace

TN_DEFINE_CLASS(AKViewControllerPrivate) {}

namespace AKViewControllerSel {
const rt::Sel<void()> relinquishScreen("relinquishScreen");
}  // namespace AKViewControllerSel

TN_DEFINE_CLASS(AKViewController) {
    b.method<&AKViewController::appDidEnterForeground>(appDidEnterForegroundSel);
    b.method<&AKViewController::relinquishScreen>(AKViewControllerSel::relinquishScreen);
}

AKViewController::~AKViewController() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    AKViewControllerPrivate* p = privateState();
    // Only a controller that took the screen from the publisher tells of its end: one shown over
    // another SDK controller, or never shown, has no screen to give back.
    if (p && p->tookScreenFromPublisher && p->delegateManager) p->delegateManager->didDismissScreen();
    // Drops the private state filed under this controller; it must come after the last
    // privateState() read above.
    AKPrivateUtilities::removePrivateObjectForKey(this);
}

UIViewController* AKViewController::init() {
    UIViewController::init();
    // This call is virtual so a subclass can file its own private-state subclass. It must run
    // before the next line, which writes into that state.
    createPrivateData();
    privateState()->supportedOrientations = AKOrientation::kAny;
    UIView* v = view();
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    v->setOpaque(true);
    v->setBackgroundColor(UIColor::blackColor());
    v->setClipsToBounds(true);
    setModalTransitionStyle(UIModalTransitionStyleCoverVertical);
    return this;
}

void AKViewController::createPrivateData() {
    AKPrivateUtilities::setPrivateObjectForKey(AKViewControllerPrivate::alloc().get(), this);
}

AKViewControllerPrivate* AKViewController::privateState() const {
    return static_cast<AKViewControllerPrivate*>(AKPrivateUtilities::privateObjectForKey(this));
}

UIViewController* AKViewController::parent() const {
    if (UIViewController* presenter = presentingViewController()) return presenter;
    return parentViewController();
}

bool AKViewController::isFirstAKViewController() const {
    UIViewController* p = parent();
    return !p || !p->isKindOfClass(staticClass());
}

int AKViewController::orientationFromString(const NSString* text) { return AKOrientation::orientationFromString(text); }

// State

AKDelegateManager* AKViewController::delegateManager() const {
    AKViewControllerPrivate* p = privateState();
    if (!p) return nullptr;
    if (!p->delegateManager) p->delegateManager = AKDelegateManager::alloc()->init();
    return p->delegateManager.get();
}

void AKViewController::setDelegateManager(AKDelegateManager* manager) {
    if (AKViewControllerPrivate* p = privateState()) p->delegateManager = rt::Ref<AKDelegateManager>(manager);
}

int AKViewController::supportedOrientations() const { return privateState() ? privateState()->supportedOrientations : 0; }

void AKViewController::setSupportedOrientations(int orientations) {
    if (orientations == AKOrientation::kNone) return;
    if (AKViewControllerPrivate* p = privateState()) p->supportedOrientations = orientations;
}

bool AKViewController::statusBarWasHidden() const { return privateState() && privateState()->statusBarWasHidden; }

bool AKViewController::viewDidAppear() const { return privateState() && privateState()->viewDidAppear; }

AKAdSlot* AKViewController::adController() const { return privateState() ? privateState()->adController.get() : nullptr; }

void AKViewController::setAdController(AKAdSlot* slot) {
    if (AKViewControllerPrivate* p = privateState()) p->adController = rt::Ref<AKAdSlot>(slot);
}

bool AKViewController::appClosing() const { return privateState() && privateState()->appClosing; }

void AKViewController::setAppClosing(bool closing) {
    if (AKViewControllerPrivate* p = privateState()) p->appClosing = closing;
}

bool AKViewController::interactingWithParent() const { return privateState() && privateState()->interactingWithParent; }

bool AKViewController::isPresented() const { return privateState() && privateState()->presented; }

// Presenting and giving back

void AKViewController::presentFromViewController(UIViewController* controller) {
    if (!controller) {
        AKMacros::pubLog("No UIViewController supplied to the ad.  Cannot continue."_ns);
        return;
    }
    AKViewControllerPrivate* p = privateState();
    rt::Ref<AKViewController> self(this);
    // Touches stay off until viewDidAppear switches them back on, so taps during the presenting
    // animation are ignored.
    view()->setUserInteractionEnabled(false);
    // Removing the observer first keeps a second presentation of the same controller from
    // registering twice and getting two callbacks.
    NSNotificationCenter::defaultCenter()->removeObserverNameObject(this, UIApplicationWillEnterForegroundNotification, nullptr);
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(this, appDidEnterForegroundSel,
                                                                        UIApplicationWillEnterForegroundNotification, nullptr);
    // The controller keeps itself alive until endPresentation lets go, even if the caller drops
    // its own reference.
    p->presentationHold = self;
    p->presented = true;
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(kAdModalViewControllerWillPresentFullScreen, this);
    // Over another SDK controller the screen already belongs to the SDK. Delegates, status bar and
    // idle timer are left as they are, and no delayed appearance check is scheduled.
    if (controller->isKindOfClass(staticClass())) {
        p->interactingWithParent = false;
        p->tookScreenFromPublisher = false;
        controller->presentViewControllerAnimatedCompletion(this, true, nullptr);
        return;
    }
    p->interactingWithParent = true;
    p->tookScreenFromPublisher = true;
    delegateManager()->willPresentScreen();
    hideStatusBar();
    UIApplication* app = UIApplication::sharedApplication();
    // The publisher's setting is saved before the idle timer is disabled, so relinquishScreen can
    // put back exactly what was there, on or off.
    p->publisherIdleTimerDisabled = app->isIdleTimerDisabled();
    app->setIdleTimerDisabled(true);
    presentSelfFrom(controller);
}

void AKViewController::presentSelfFrom(UIViewController* controller) {
    if (!controller) return;
    controller->presentViewControllerAnimatedCompletion(this, true, nullptr);
    rt::Weak<AKViewController> weak(this);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(kAppearanceCheckDelay * NSEC_PER_SEC)), dispatch_get_main_queue(),
                   [weak] {
                       // A second viewDidAppear call is harmless because it does its work only
                       // while touches are still off. If the system already called it at 0.3 s,
                       // this call at 0.6 s only sets the appeared flag. Because the reference is
                       // weak, a controller freed before the delay ends is neither kept alive nor
                       // called.
                       if (rt::Ref<AKViewController> controller = weak.lock()) controller->viewDidAppear(true);
                   });
}

void AKViewController::endPresentation() {
    AKViewControllerPrivate* p = privateState();
    if (!p) return;
    p->presented = false;
    // Moving the hold out clears the field at once. The block still owns the controller until the
    // run loop has run it and released it, so callers still on the stack never work on a freed
    // object.
    if (rt::Ref<NSObject> hold = std::move(p->presentationHold)) NSRunLoop::mainRunLoop()->performBlock([hold] {});
}

void AKViewController::relinquishScreen() {
    AKViewControllerPrivate* p = privateState();
    // Once per presentation: an ad's "close" may come before the controller was shown, or twice.
    if (!p || !p->presented) return;
    rt::Ref<AKViewController> self(this);
    view()->setUserInteractionEnabled(false);
    endPresentation();
    if (p->tookScreenFromPublisher) {
        // Setting this tells the viewDidDisappear that follows the dismissal that this controller
        // handed the screen back to the publisher.
        p->interactingWithParent = true;
        delegateManager()->willDismissScreen();
        restoreStatusBar();
        UIApplication::sharedApplication()->setIdleTimerDisabled(p->publisherIdleTimerDisabled);
    } else {
        p->interactingWithParent = false;
    }
    if (UIViewController* presenter = parent()) presenter->dismissViewControllerAnimatedCompletion(true, nullptr);
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(kAdModalViewControllerDidDismissFullScreen, this);
}

bool AKViewController::shouldDismissOnAppClose() { return true; }

void AKViewController::appDidEnterForeground(NSNotification*) {
    if (!shouldDismissOnAppClose()) {
        // A controller that stays hides the status bar again without changing what
        // restoreStatusBar will put back.
        ensureStatusBarHidden();
        return;
    }
    auto* parentController = rt::as<AKViewController>(parent());
    // Only the hold and the presented flag are dropped, so a later relinquishScreen on this
    // controller returns at once instead of dismissing a second time.
    if (parentController && parentController->shouldDismissOnAppClose()) {
        // The parent's dismissal takes this one with it.
        endPresentation();
        return;
    }
    rt::Ref<AKViewController> self(this);
    // The dismissal is deferred to the run loop with a strong reference, so it starts only after
    // the notification has been delivered.
    NSRunLoop::mainRunLoop()->performBlock([self] { self->relinquishScreen(); });
}

// Appearance, rotation and the status bar

void AKViewController::viewDidAppear(bool animated) {
    AKViewControllerPrivate* p = privateState();
    if (!p) return;
    // Touches are off only between a present or relinquish and the first appearance after it. That
    // way this work runs once per appearance, even when the method is called twice.
    if (!view()->isUserInteractionEnabled()) {
        UIViewController::viewDidAppear(animated);
        view()->setUserInteractionEnabled(true);
        // Over the publisher's controller this ends the hand-over; under an SDK parent the flag is
        // already false.
        if (isFirstAKViewController()) p->interactingWithParent = false;
    }
    p->viewDidAppear = true;
}

void AKViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    AKViewControllerPrivate* p = privateState();
    if (!p) return;
    // Both timings are ended every time the view goes away, provided the ad slot keeps statistics.
    if (AKSlotStatistics* stats = p->adController ? p->adController->slotStats() : nullptr) {
        stats->endTimingNamed("plpd"_ns);
        stats->endTimingNamed("pcl"_ns);
    }
    // For example, after relinquishScreen set interactingWithParent to true, the disappearance
    // clears it and, if the application is closing, reports leaving the application. A controller
    // shown over an SDK controller never reports this.
    if (p->tookScreenFromPublisher && p->interactingWithParent) {
        p->interactingWithParent = false;
        if (p->appClosing) delegateManager()->willLeaveApplication();
    }
    p->viewDidAppear = false;
}

bool AKViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    switch (supportedOrientations()) {
        case AKOrientation::kLandscape:
            return orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
        // Portrait allows only the upright orientation, not upside down. The "any" value, 0 and
        // unknown values allow every orientation.
        case AKOrientation::kPortrait: return orientation == UIInterfaceOrientationPortrait;
        default: return true;
    }
}

NSUInteger AKViewController::supportedInterfaceOrientations() {
    switch (supportedOrientations()) {
        case AKOrientation::kPortrait: return UIInterfaceOrientationMaskPortrait;
        case AKOrientation::kLandscape: return UIInterfaceOrientationMaskLandscape;
        default: return UIInterfaceOrientationMaskAll;
    }
}

void AKViewController::hideStatusBar() {
    AKViewControllerPrivate* p = privateState();
    if (!p || !statusBarCanHide(this)) return;
    UIApplication* app = UIApplication::sharedApplication();
    // The publisher's state is recorded so restoreStatusBar shows the bar again only if it was
    // showing before.
    p->statusBarWasHidden = app->isStatusBarHidden();
    if (!p->statusBarWasHidden) app->setStatusBarHiddenWithAnimation(true, UIStatusBarAnimationNone);
}

void AKViewController::restoreStatusBar() {
    AKViewControllerPrivate* p = privateState();
    if (!p || p->statusBarWasHidden || !statusBarCanHide(this)) return;
    UIApplication::sharedApplication()->setStatusBarHiddenWithAnimation(false, UIStatusBarAnimationNone);
}

void AKViewController::ensureStatusBarHidden() {
    AKViewControllerPrivate* p = privateState();
    if (!p) return;
    // hideStatusBar overwrites the remembered state. For example, if the publisher showed the bar
    // (false) and it is hidden now, hideStatusBar would record true and restoreStatusBar would
    // never show it again; putting back false keeps the restore working.
    bool remembered = p->statusBarWasHidden;
    hideStatusBar();
    p->statusBarWasHidden = remembered;
}
