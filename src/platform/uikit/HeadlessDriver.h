// The headless test API of the controls, scroll views and tables: gestures made of real touches
// through the window (hit testing, the scroll views' touch routing, the controls' tracking), so a
// test drives the interface as a finger would. Every point is taken from the views' geometry
// at the moment of the call; a gesture that finds nothing under the finger reports it. For tests
// and the desktop bridge's scripted input; main thread only.
#pragma once

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITableView.h"

class UITouch;

namespace tn_test {

// The centre of a view's bounds in its window's coordinates.
CGPoint centreInWindow(const UIView* view);

// A tap at the centre of any view through its window; true when the touch began on the view or
// inside it.
bool tapView(UIView* view);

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
