#include "platform/uikit/UIWindow.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIViewController.h"

TN_DEFINE_CLASS(UIWindow) {}

namespace {

// Windows shown later stand in front of earlier ones of their level.
uint64_t nextShowing() {
    static uint64_t shown = 0;
    return ++shown;
}

}  // namespace

UIWindow::~UIWindow() = default;

UIWindow* UIWindow::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setHidden(true);
    // The root of a tree on screen: changes of standalone layers inside it animate.
    layer()->setScreenRoot(true);
    ui::detail::registerWindow(this);
    return this;
}

// Key window and visibility

void UIWindow::makeKeyAndVisible() {
    ui::detail::assertMainThread("-[UIWindow makeKeyAndVisible]");
    rt::Ref<UIWindow> self(this);
    orderInLevel_ = nextShowing();
    setHidden(false);
    makeKeyWindow();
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
    if (controller == rootViewController_.get()) return;
    rt::Ref<UIWindow> self(this);
    rt::Ref<UIViewController> old = rootViewController_;
    rt::Ref<UIViewController> next(controller);
    bool visible = !isHidden();
    if (old) {
        bool shown = old->appearance() != UIViewController::Appearance::Disappeared;
        if (shown) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded() && old->view()->superview() == this) old->view()->removeFromSuperview();
        if (shown) old->endAppearanceTransition();
    }
    rootViewController_ = next;
    if (!next) return;
    placeRootView();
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
    if (!event || event->type() != UIEventTypeTouches) return;
    rt::Ref<UIEvent> keep(event);
    for (const auto& touch : event->touches()) {
        if (touch->window() != this) continue;
        UIView* view = touch->view();
        if (!view) continue;
        // Scroll views above the view may take the touch over for a drag.
        if (UIScrollView::routeTouch(touch.get(), event)) continue;
        rt::Ref<NSSet> touches = NSSet::setWithObject(touch.get());
        switch (touch->phase()) {
            case UITouchPhaseBegan: rt::send(view, UIResponderSel::touchesBeganWithEvent, touches, event); break;
            case UITouchPhaseMoved:
            case UITouchPhaseStationary: rt::send(view, UIResponderSel::touchesMovedWithEvent, touches, event); break;
            case UITouchPhaseEnded: rt::send(view, UIResponderSel::touchesEndedWithEvent, touches, event); break;
            case UITouchPhaseCancelled:
                rt::send(view, UIResponderSel::touchesCancelledWithEvent, touches, event);
                break;
        }
    }
}

// Touch hooks

rt::Ref<UITouch> UIWindow::raiseTouchBegan(CGPoint point, NSUInteger tapCount) {
    ui::detail::assertMainThread("touch delivery");
    rt::Ref<UIWindow> self(this);
    rt::Ref<UITouch> touch = UITouch::alloc();
    touch->beginAt(this, point, tapCount);
    rt::Ref<UIEvent> event = UIEvent::touchEvent({touch});
    UIView* hit = rt::send(this, UIViewSel::hitTestWithEvent, point, event.get());
    if (!hit) return touch;
    touch->setView(hit);
    UIApplication::sharedApplication()->sendEvent(event.get());
    return touch;
}

void UIWindow::raiseTouchMoved(UITouch* touch, CGPoint point) {
    if (!touch || !touch->view() || touch->phase() == UITouchPhaseEnded || touch->phase() == UITouchPhaseCancelled)
        return;
    touch->moveTo(point, UITouchPhaseMoved);
    UIApplication::sharedApplication()->sendEvent(UIEvent::touchEvent({rt::Ref<UITouch>(touch)}).get());
}

void UIWindow::raiseTouchEnded(UITouch* touch, CGPoint point) {
    if (!touch || !touch->view() || touch->phase() == UITouchPhaseEnded || touch->phase() == UITouchPhaseCancelled)
        return;
    touch->moveTo(point, UITouchPhaseEnded);
    UIApplication::sharedApplication()->sendEvent(UIEvent::touchEvent({rt::Ref<UITouch>(touch)}).get());
}

void UIWindow::raiseTouchCancelled(UITouch* touch) {
    if (!touch || !touch->view() || touch->phase() == UITouchPhaseEnded || touch->phase() == UITouchPhaseCancelled)
        return;
    touch->moveTo(touch->locationInView(nullptr), UITouchPhaseCancelled);
    UIApplication::sharedApplication()->sendEvent(UIEvent::touchEvent({rt::Ref<UITouch>(touch)}).get());
}

UIView* UIWindow::raiseTapOnAccessibilityLabel(const std::string& label) {
    UIView* target = viewWithAccessibilityLabel(label);
    if (!target) return nullptr;
    CGRect b = target->bounds();
    CGPoint middle = target->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), this);
    return raiseTap(middle);
}

UIView* UIWindow::raiseTap(CGPoint point, NSUInteger tapCount) {
    rt::Ref<UITouch> touch = raiseTouchBegan(point, tapCount);
    rt::Ref<UIView> view(touch->view());
    if (!view) return nullptr;
    raiseTouchEnded(touch.get(), point);
    return view.get();
}
