// The headless test API of the controls, scroll views and tables: gestures made of real touches
// through the window (hit testing, the scroll views' touch routing, the controls' tracking), so a
// test drives the interface as a finger would. Every point is taken from the views' geometry
// at the moment of the call; a gesture that finds nothing under the finger reports it. For tests
// and the desktop bridge's scripted input; main thread only.
#pragma once

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScrollView.h"

class UITouch;

namespace tn_test {

// The centre of a view's bounds in its window's coordinates.
CGPoint centreInWindow(const UIView* view);

// A tap at the centre of the control: down (the control highlights and sends touch down), then
// up at the same point (touch up inside). False when the finger landed on another view.
bool tapControl(UIControl* control);

// A drag of the content with an explicit release speed, without the slop a finger needs: begin
// puts the finger down at the scroll view's centre, each dragBy moves it (the content follows the
// other way), end lifts it moving at `fingerVelocity` points per second. The delegate and the
// key-value observers hear what a finger would make them hear.
class ScrollDrag {
public:
    explicit ScrollDrag(UIScrollView* scrollView);
    void begin();
    void dragBy(CGFloat dx, CGFloat dy);
    void end(CGPoint fingerVelocity = {0, 0});

private:
    rt::Ref<UIScrollView> scrollView_;
    CGPoint finger_{};
};

// A finger put down at a window point and moved through the window's touch path.
class Finger {
public:
    Finger(UIWindow* window, CGPoint point);
    void moveTo(CGPoint point);
    void moveBy(CGFloat dx, CGFloat dy);
    void lift();
    void cancel();
    // The view the touch began on (null when hit testing found none).
    UIView* view() const;
    CGPoint location() const noexcept { return point_; }

private:
    rt::Ref<UIWindow> window_;
    rt::Ref<UITouch> touch_;
    CGPoint point_{};
};

}  // namespace tn_test
