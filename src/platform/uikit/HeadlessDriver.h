// The headless test API of the controls, scroll views, tables and gesture recognizers: gestures
// made of real touches through the window (hit testing, the recognizers, the controls'
// tracking), so a test drives the interface as fingers would. Gestures that take time pass it on
// the program's clock when the clock is manual (tests), and at once otherwise. Every point is taken from the views' geometry
// at the moment of the call; a gesture that finds nothing under the finger reports it. For tests
// and the desktop bridge's scripted input; main thread only.
#pragma once

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITableView.h"

class UITouch;

namespace tn_test {

// The centre of a view's bounds in its window's coordinates.
CGPoint centreInWindow(const UIView* view);

// A tap at the centre of any view through its window, with one finger or several (side by side,
// 10 points apart, in one event down and one up); true when every touch began on the view or
// inside it.
bool tapView(UIView* view, NSUInteger fingers = 1);

// One finger from the centre of the view moved by `translation` (window coordinates) in `steps`
// equal moves over `duration` seconds, then lifted; true when the touch began on the view or
// inside it.
bool raisePan(UIView* view, CGPoint translation, double duration, int steps = 10);
// A quick stroke of one finger from the centre of the view: `distance` points in the direction
// (one of them) over `duration` seconds in five moves, then lifted.
bool raiseSwipe(UIView* view, UISwipeGestureRecognizerDirection direction, CGFloat distance = 100,
                double duration = 0.1);

// A tap at the centre of the control: down (the control highlights and sends touch down), then
// up at the same point (touch up inside). False when the finger landed on another view.
bool tapControl(UIControl* control);

// Drags the slider's thumb through real touches to where `value` sits, in a few moves, and lifts
// the finger there; answers the slider's value afterwards.
float dragSlider(UISlider* slider, float value);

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

// Tables. The rows must be on screen (scroll to them first); each answers false when the row has
// no cell or the finger found something else.
// A tap on the middle of the row's content: highlighted while down, selected when lifted.
bool tapRow(UITableView* table, const NSIndexPath* indexPath);
// A sideways swipe across the row; true when the row then offers its delete button.
bool swipeRow(UITableView* table, const NSIndexPath* indexPath);
// A tap on the row's edit control (the table editing).
bool tapEditControl(UITableView* table, const NSIndexPath* indexPath);
// A tap on the delete button the row offers.
bool tapDeleteConfirmation(UITableView* table, const NSIndexPath* indexPath);
// Drags the row's reorder grip (the table editing) over the middle of the destination row.
bool moveRow(UITableView* table, const NSIndexPath* from, const NSIndexPath* to);

}  // namespace tn_test
