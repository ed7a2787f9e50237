/*
 * Drives views with made-up touches. Each gesture takes its start point from the views' current
 * geometry through centreInWindow, then raises began, moved and ended events on the view's window.
 * Multi-finger taps raise them directly; other gestures go through Finger, which holds one touch
 * and its last point. stroke is the shared one-finger path behind raisePan and raiseSwipe, and it
 * advances the manual clock between moves. The table helpers fetch the row's cell and aim at its
 * content, edit control, delete button or reorder grip. ScrollDrag calls the scroll view's
 * tracking methods directly and keeps its own finger point between begin, dragBy and end.
 */
#include "platform/uikit/HeadlessDriver.h"

#include "platform/dispatch/Clock.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <vector>

namespace tn_test {

CGPoint centreInWindow(const UIView* view) {
    CGRect b = view->bounds();
    // Converting to a null view gives window coordinates, which the window's touch-raising methods
    // take.
    return view->convertPointToView({CGRectGetMidX(b), CGRectGetMidY(b)}, nullptr);
}

namespace {

// Time between the steps of a gesture: on the manual clock only.
void passTime(double seconds) {
    // On a clock that is not manual nothing waits, so the moves follow each other at once.
    if (seconds > 0 && rt::Clock::isManual()) rt::Clock::advance(seconds);
}

bool landedIn(const UITouch* touch, const UIView* view) { return touch->view() && touch->view()->isDescendantOfView(view); }

// One finger from the view's centre along `translation` in `steps` moves over `duration`.
bool stroke(UIView* view, CGPoint translation, double duration, int steps) {
    UIWindow* window = view ? view->window() : nullptr;
    // No window, a hidden view or zero steps: no touch is raised, and the answer is false.
    if (!window || view->isHidden() || steps < 1) return false;
    CGPoint start = centreInWindow(view);
    Finger finger(window, start);
    // The hit is judged where the touch began; the whole stroke and the lift still run on a miss,
    // so the touch always ends.
    bool hit = finger.view() && finger.view()->isDescendantOfView(view);
    for (int step = 1; step <= steps; ++step) {
        passTime(duration / steps);
        // Example: translation (100, 0) with 5 steps moves to x + 20, + 40, and so on up to + 100,
        // so the last move lands exactly on the translation.
        finger.moveTo({start.x + translation.x * step / steps, start.y + translation.y * step / steps});
    }
    finger.lift();
    return hit;
}

}  // namespace

bool tapView(UIView* view, NSUInteger fingers) {
    UIWindow* window = view ? view->window() : nullptr;
    if (!window || view->isHidden() || fingers == 0) return false;
    CGPoint centre = centreInWindow(view);
    std::vector<CGPoint> points;
    for (NSUInteger i = 0; i < fingers; ++i)
        points.push_back({centre.x + (CGFloat(i) - CGFloat(fingers - 1) / 2) * 10, centre.y});
    std::vector<rt::Ref<UITouch>> touches = window->raiseTouchesBegan(points);
    // Every touch must land in the view. The touches are ended below even when some missed.
    bool hit = std::all_of(touches.begin(), touches.end(), [&](const rt::Ref<UITouch>& t) { return landedIn(t.get(), view); });
    window->raiseTouchesEnded(touches, points);
    return hit;
}

bool raisePan(UIView* view, CGPoint translation, double duration, int steps) {
    return stroke(view, translation, duration, steps);
}

bool raiseSwipe(UIView* view, UISwipeGestureRecognizerDirection direction, CGFloat distance, double duration) {
    CGPoint way{0, 0};
    switch (direction) {
        case UISwipeGestureRecognizerDirectionRight: way.x = distance; break;
        case UISwipeGestureRecognizerDirectionLeft: way.x = -distance; break;
        // Window y grows downward, so up is a negative y.
        case UISwipeGestureRecognizerDirectionUp: way.y = -distance; break;
        case UISwipeGestureRecognizerDirectionDown: way.y = distance; break;
        default: return false;
    }
    return stroke(view, way, duration, 5);
}

bool tapControl(UIControl* control) { return tapView(control); }

float dragSlider(UISlider* slider, float value) {
    UIWindow* window = slider ? slider->window() : nullptr;
    // With no window no touch is raised, and the current value is answered; a null slider answers
    // 0.
    if (!window) return slider ? slider->value() : 0;
    CGRect b = slider->bounds();
    CGRect track = slider->trackRectForBounds(b);
    auto thumbCentre = [&](float v) {
        CGRect thumb = slider->thumbRectForBoundsTrackRectValue(b, track, v);
        return slider->convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr);
    };
    // Both ends are thumb centres taken from the slider's own geometry, for the current value and
    // for the target value, and the finger crosses between them in four equal moves.
    CGPoint start = thumbCentre(slider->value()), end = thumbCentre(value);
    Finger finger(window, start);
    for (int step = 1; step <= 4; ++step)
        finger.moveTo({start.x + (end.x - start.x) * step / 4, start.y + (end.y - start.y) * step / 4});
    finger.lift();
    // Answers what the slider's tracking set, not the requested value.
    return slider->value();
}

// Tables

bool tapRow(UITableView* table, const NSIndexPath* indexPath) {
    UITableViewCell* cell = table->cellForRowAtIndexPath(indexPath);
    // A row with no cell, or a cell not in a window (scrolled away), cannot be touched.
    if (!cell || !cell->window()) return false;
    return tapView(cell->contentView());
}

bool swipeRow(UITableView* table, const NSIndexPath* indexPath) {
    UITableViewCell* cell = table->cellForRowAtIndexPath(indexPath);
    if (!cell || !cell->window()) return false;
    CGPoint start = centreInWindow(cell->contentView());
    Finger finger(cell->window(), start);
    // A touch that landed outside the cell is cancelled, not lifted, so it ends without a
    // touch-up.
    if (!finger.view() || !finger.view()->isDescendantOfView(cell)) {
        finger.cancel();
        return false;
    }
    // Four moves of 25 points to the left: 100 points in all.
    for (int step = 1; step <= 4; ++step) finger.moveTo({start.x - 25 * step, start.y});
    finger.lift();
    // The cell is fetched again after the gesture, and the result comes from the delete
    // confirmation being shown.
    UITableViewCell* after = table->cellForRowAtIndexPath(indexPath);
    return after && after->showingDeleteConfirmation();
}

bool tapEditControl(UITableView* table, const NSIndexPath* indexPath) {
    UITableViewCell* cell = table->cellForRowAtIndexPath(indexPath);
    // The edit control must be a direct subview of the cell, meaning it is shown, before it is
    // tapped.
    return cell && cell->editControl() && cell->editControl()->superview() == cell && tapView(cell->editControl());
}

bool tapDeleteConfirmation(UITableView* table, const NSIndexPath* indexPath) {
    UITableViewCell* cell = table->cellForRowAtIndexPath(indexPath);
    if (!cell || !cell->showingDeleteConfirmation()) return false;
    UIButton* button = cell->deleteConfirmationButton();
    return button && tapView(button);
}

bool moveRow(UITableView* table, const NSIndexPath* from, const NSIndexPath* to) {
    UITableViewCell* cell = table->cellForRowAtIndexPath(from);
    UIView* grip = cell ? cell->reorderControl() : nullptr;
    if (!grip || grip->superview() != cell || !cell->window()) return false;
    CGRect target = table->rectForRowAtIndexPath(to);
    // A null rect for the destination is accepted only one past the section's last row. Example: a
    // section with 3 rows and row 3 as the destination: the target is a 1-point rect at the
    // footer's top.
    if (CGRectIsNull(target)) {
        // One past the last row of a section: just below its rows.
        if (!to || to->row() != table->numberOfRowsInSection(to->section())) return false;
        CGRect footer = table->rectForFooterInSection(to->section());
        target = CGRectMake(0, footer.origin.y, footer.size.width, 1);
    }
    CGPoint start = centreInWindow(grip);
    // The finger keeps its x and moves only vertically, to the middle of the target converted to
    // window coordinates.
    CGPoint end{start.x, table->convertPointToView({0, CGRectGetMidY(target)}, nullptr).y};
    Finger finger(cell->window(), start);
    if (!finger.view() || !finger.view()->isDescendantOfView(grip)) {
        finger.cancel();
        return false;
    }
    for (int step = 1; step <= 4; ++step) finger.moveTo({start.x, start.y + (end.y - start.y) * step / 4});
    finger.lift();
    // True once the drag has run; whether the table moved the row is not checked.
    return true;
}

// Scroll drag

ScrollDrag::ScrollDrag(UIScrollView* scrollView) : scrollView_(scrollView) {}

void ScrollDrag::begin() {
    finger_ = centreInWindow(scrollView_.get());
    // Tracking starts directly on the scroll view, with no hit testing and no slop.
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
    // Putting the finger down raises the began event immediately; later moves, the lift and the
    // cancel all use this touch.
    touch_ = window_->raiseTouchBegan(point);
}

void Finger::moveTo(CGPoint point) {
    point_ = point;
    window_->raiseTouchMoved(touch_.get(), point);
}

void Finger::moveBy(CGFloat dx, CGFloat dy) { moveTo({point_.x + dx, point_.y + dy}); }

// The lift happens at the last point moved to.
void Finger::lift() { window_->raiseTouchEnded(touch_.get(), point_); }

void Finger::cancel() { window_->raiseTouchCancelled(touch_.get()); }

UIView* Finger::view() const { return touch_->view(); }

}  // namespace tn_test
