/*
 * Roots a view tree on screen: a window starts hidden, registers itself, and shows its root
 * controller's view at the screen's content frame, sending that controller its appearance calls
 * when the window shows or the root changes. Showing stamps the window from a rising counter so
 * later windows stand in front within their level. Touches enter through sendEvent, where gesture
 * recognizers see them first and each view then hears its remaining touches once per phase. The
 * raise methods turn points into touches, hit-test them and deliver them through the application.
 */
#include "platform/uikit/UIWindow.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIViewController.h"

#include <algorithm>

TN_DEFINE_CLASS(UIWindow) {}

namespace {

// Windows shown later stand in front of earlier ones of their level.
uint64_t nextShowing() {
    // Starts at 1 and only grows, so a larger stamp means shown later.
    static uint64_t shown = 0;
    return ++shown;
}

}  // namespace

UIWindow::~UIWindow() = default;

void UIWindow::commonInit() {
    UIView::commonInit();
    // Stays hidden until makeKeyAndVisible or setHidden(false).
    setHidden(true);
    // The root of a tree on screen: changes of standalone layers inside it animate.
    layer()->setScreenRoot(true);
    ui::detail::registerWindow(this);
}

// Key window and visibility

void UIWindow::makeKeyAndVisible() {
    ui::detail::assertMainThread("-[UIWindow makeKeyAndVisible]");
    rt::Ref<UIWindow> self(this);
    // Restamped even when already visible, so a repeat call brings the window in front of others
    // of its level.
    orderInLevel_ = nextShowing();
    setHidden(false);
    makeKeyWindow();
    // The root is told only if it has not appeared, so a root already shown by
    // setRootViewController is not told twice; both calls come at once, unanimated, taking it from
    // Appearing to Appeared.
    if (UIViewController* root = rootViewController_.get()) {
        if (root->appearance() == UIViewController::Appearance::Disappeared) {
            rt::Ref<UIViewController> keep(root);
            placeRootView();
            root->beginAppearanceTransition(true, false);
            root->endAppearanceTransition();
        }
    }
    ui::detail::scheduleDisplayCycle();
}

void UIWindow::makeKeyWindow() { UIApplication::sharedApplication()->setKeyWindow(this); }

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication()->keyWindow() == this; }

void UIWindow::becomeKeyWindow() {
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(UIWindowDidBecomeKeyNotification, this);
}

void UIWindow::resignKeyWindow() {
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(UIWindowDidResignKeyNotification, this);
}

void UIWindow::setHidden(bool hidden) {
    if (!hidden && isHidden()) orderInLevel_ = nextShowing();
    UIView::setHidden(hidden);
}

UIScreen* UIWindow::screen() const { return UIScreen::mainScreen(); }

// The root view controller

void UIWindow::placeRootView() {
    UIViewController* root = rootViewController_.get();
    if (!root) return;
    UIView* view = root->view();
    view->setFrame(ui::detail::screenContentFrame(this));
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (view->superview() != this) addSubview(view);
}

void UIWindow::setRootViewController(UIViewController* controller) {
    ui::detail::assertMainThread("-[UIWindow setRootViewController:]");
    // The same controller again changes nothing and sends no appearance calls.
    if (controller == rootViewController_.get()) return;
    rt::Ref<UIWindow> self(this);
    rt::Ref<UIViewController> old = rootViewController_;
    rt::Ref<UIViewController> next(controller);
    bool visible = !isHidden();
    if (old) {
        // The old root is told it disappears only if it had appeared or was changing, with its
        // view removed between the will and did calls; an unloaded view is not loaded just to
        // check it.
        bool shown = old->appearance() != UIViewController::Appearance::Disappeared;
        if (shown) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded() && old->view()->superview() == this) old->view()->removeFromSuperview();
        if (shown) old->endAppearanceTransition();
    }
    rootViewController_ = next;
    // A null controller leaves the window without a root or root view.
    if (!next) return;
    placeRootView();
    // A hidden window leaves the new root's appearance to makeKeyAndVisible.
    if (visible) {
        next->beginAppearanceTransition(true, false);
        next->endAppearanceTransition();
    }
}

// Events

UIResponder* UIWindow::firstResponder() const { return firstResponder_.lock().get(); }

void UIWindow::setFirstResponder(UIResponder* responder) { firstResponder_ = responder; }

UIResponder* UIWindow::nextResponder() const { return UIApplication::sharedApplication(); }

UIWindow* UIWindow::firstResponderWindow() const { return const_cast<UIWindow*>(this); }

void UIWindow::sendEvent(UIEvent* event) {
    // Null and non-touch events are dropped.
    if (!event || event->type() != UIEventTypeTouches) return;
    rt::Ref<UIEvent> keep(event);
    rt::Ref<UIWindow> self(this);
    std::vector<rt::Ref<UITouch>> mine;
    // Touches of other windows or with no hit view are left out.
    for (const auto& touch : event->touches())
        if (touch->window() == this && touch->view()) mine.push_back(touch);
    if (mine.empty()) return;
    namespace stage = ui::detail::GestureStage;
    // The recognizers see the touches first; what they take, the views hear no more of.
    stage::deliver(mine, event);
    // Then each view once per phase, with its touches of that phase.
    struct Batch {
        rt::Ref<UIView> view;
        UITouchPhase phase;
        std::vector<rt::Ref<UITouch>> touches;
    };
    std::vector<Batch> batches;
    for (const auto& t : mine) {
        if (stage::takesFromView(t.get())) continue;
        // A recognizer still deciding on an ended touch keeps its end from the view for now.
        if (stage::holdsEnd(t.get())) continue;
        // A stationary touch is grouped as moved, so its view hears it through touchesMoved.
        UITouchPhase phase = t->phase() == UITouchPhaseStationary ? UITouchPhaseMoved : t->phase();
        // Batches form by view and phase in first-seen order: two fingers beginning on one view
        // and one moving on another make two batches, each sent once.
        auto it = std::find_if(batches.begin(), batches.end(),
                               [&](const Batch& b) { return b.view.get() == t->view() && b.phase == phase; });
        if (it == batches.end()) batches.push_back({rt::Ref<UIView>(t->view()), phase, {t}});
        else it->touches.push_back(t);
    }
    for (Batch& b : batches) {
        // A recognizer may have taken a touch while an earlier view heard its part.
        std::erase_if(b.touches, [](const rt::Ref<UITouch>& t) { return stage::takesFromView(t.get()); });
        if (b.touches.empty()) continue;
        // Each touch is marked heard before its view gets it, for the recognizer stage.
        for (const auto& t : b.touches) stage::viewHeard(t.get());
        rt::Ref<NSSet> touches = ui::detail::touchSet(b.touches);
        switch (b.phase) {
            case UITouchPhaseBegan: rt::send(b.view.get(), UIResponderSel::touchesBeganWithEvent, touches, event); break;
            case UITouchPhaseEnded: rt::send(b.view.get(), UIResponderSel::touchesEndedWithEvent, touches, event); break;
            case UITouchPhaseCancelled:
                rt::send(b.view.get(), UIResponderSel::touchesCancelledWithEvent, touches, event);
                break;
            default: rt::send(b.view.get(), UIResponderSel::touchesMovedWithEvent, touches, event); break;
        }
    }
    stage::finishEvent(mine);
}

// Touch hooks

std::vector<rt::Ref<UITouch>> UIWindow::raiseTouchesBegan(const std::vector<CGPoint>& points, NSUInteger tapCount) {
    ui::detail::assertMainThread("touch delivery");
    rt::Ref<UIWindow> self(this);
    std::vector<rt::Ref<UITouch>> all, hit;
    // Each point becomes a new touch of this window; all are hit-tested against one probe event
    // holding every touch, and only hits are sent. All are returned, misses without a view, and
    // later raise calls skip those.
    for (CGPoint point : points) {
        rt::Ref<UITouch> touch = UITouch::alloc();
        touch->beginAt(this, point, tapCount);
        all.push_back(touch);
    }
    rt::Ref<UIEvent> probe = UIEvent::touchEvent(all);
    for (size_t i = 0; i < all.size(); ++i) {
        UIView* view = rt::send(this, UIViewSel::hitTestWithEvent, points[i], probe.get());
        if (!view) continue;
        all[i]->setView(view);
        hit.push_back(all[i]);
    }
    if (!hit.empty()) UIApplication::sharedApplication()->sendEvent(UIEvent::touchEvent(hit).get());
    return all;
}

namespace {

// The touches that are still down among `touches`, moved to their points in `phase`, as one
// event.
void raiseStep(const std::vector<rt::Ref<UITouch>>& touches, const std::vector<CGPoint>* points, UITouchPhase phase) {
    std::vector<rt::Ref<UITouch>> live;
    for (size_t i = 0; i < touches.size(); ++i) {
        UITouch* touch = touches[i].get();
        // Touches with no view, or already ended or cancelled, are skipped, so a second end sends
        // nothing.
        if (!touch || !touch->view() || touch->phase() == UITouchPhaseEnded || touch->phase() == UITouchPhaseCancelled)
            continue;
        // Without a point for it, a touch is moved to its current location.
        CGPoint at = points && i < points->size() ? (*points)[i] : touch->locationInView(nullptr);
        touch->moveTo(at, phase);
        live.emplace_back(touch);
    }
    if (!live.empty()) UIApplication::sharedApplication()->sendEvent(UIEvent::touchEvent(live).get());
}

}  // namespace

void UIWindow::raiseTouchesMoved(const std::vector<rt::Ref<UITouch>>& touches, const std::vector<CGPoint>& points) {
    raiseStep(touches, &points, UITouchPhaseMoved);
}

void UIWindow::raiseTouchesEnded(const std::vector<rt::Ref<UITouch>>& touches, const std::vector<CGPoint>& points) {
    raiseStep(touches, &points, UITouchPhaseEnded);
}

void UIWindow::raiseTouchesCancelled(const std::vector<rt::Ref<UITouch>>& touches) {
    raiseStep(touches, nullptr, UITouchPhaseCancelled);
}

rt::Ref<UITouch> UIWindow::raiseTouchBegan(CGPoint point, NSUInteger tapCount) {
    // One point always yields exactly one returned touch, hit or not.
    return raiseTouchesBegan({point}, tapCount).front();
}

void UIWindow::raiseTouchMoved(UITouch* touch, CGPoint point) { raiseTouchesMoved({rt::Ref<UITouch>(touch)}, {point}); }

void UIWindow::raiseTouchEnded(UITouch* touch, CGPoint point) { raiseTouchesEnded({rt::Ref<UITouch>(touch)}, {point}); }

void UIWindow::raiseTouchCancelled(UITouch* touch) { raiseTouchesCancelled({rt::Ref<UITouch>(touch)}); }

// Taps the middle of the labelled view in window coordinates, or answers null when no view has the
// label; the tap goes to whatever the hit test finds there, which may be a view covering it.
UIView* UIWindow::raiseTapOnAccessibilityLabel(const std::string& label) {
    UIView* target = viewWithAccessibilityLabel(label);
    if (!target) return nullptr;
    CGRect b = target->bounds();
    CGPoint middle = target->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), this);
    return raiseTap(middle);
}

// A began then an ended at the same point; when the began touch hits no view, no end is sent and
// null is returned. The hit view is retained across the end, so handlers that remove it do not
// free it before return.
UIView* UIWindow::raiseTap(CGPoint point, NSUInteger tapCount) {
    rt::Ref<UITouch> touch = raiseTouchBegan(point, tapCount);
    rt::Ref<UIView> view(touch->view());
    if (!view) return nullptr;
    raiseTouchEnded(touch.get(), point);
    return view.get();
}
