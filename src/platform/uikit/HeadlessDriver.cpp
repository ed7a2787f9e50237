#include "platform/uikit/HeadlessDriver.h"

#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

namespace tn_test {

CGPoint centreInWindow(const UIView* view) {
    CGRect b = view->bounds();
    return view->convertPointToView({CGRectGetMidX(b), CGRectGetMidY(b)}, nullptr);
}

bool tapControl(UIControl* control) {
    UIWindow* window = control ? control->window() : nullptr;
    if (!window) return false;
    Finger finger(window, centreInWindow(control));
    bool hit = finger.view() == control || (finger.view() && finger.view()->isDescendantOfView(control));
    finger.lift();
    return hit;
}

// Scroll drag

ScrollDrag::ScrollDrag(UIScrollView* scrollView) : scrollView_(scrollView) {}

void ScrollDrag::begin() {
    finger_ = centreInWindow(scrollView_.get());
    scrollView_->beginTrackingAt(finger_);
}

void ScrollDrag::dragBy(CGFloat dx, CGFloat dy) {
    finger_.x += dx;
    finger_.y += dy;
    scrollView_->dragTo(finger_);
}

void ScrollDrag::end(CGPoint fingerVelocity) { scrollView_->endDraggingWithVelocity(fingerVelocity); }

// Finger

Finger::Finger(UIWindow* window, CGPoint point) : window_(window), point_(point) {
    touch_ = window_->raiseTouchBegan(point);
}

void Finger::moveTo(CGPoint point) {
    point_ = point;
    window_->raiseTouchMoved(touch_.get(), point);
}

void Finger::moveBy(CGFloat dx, CGFloat dy) { moveTo({point_.x + dx, point_.y + dy}); }

void Finger::lift() { window_->raiseTouchEnded(touch_.get(), point_); }

void Finger::cancel() { window_->raiseTouchCancelled(touch_.get()); }

UIView* Finger::view() const { return touch_->view(); }

}  // namespace tn_test
