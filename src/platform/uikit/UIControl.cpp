/*
 * Turns the touches a control receives into control events and delivers the registered actions.
 * Each touch method holds a strong reference to the control and puts the touch event into
 * currentEvent_ through EventScope, so that send can pass the event along. It then updates
 * touchInside_ and tracking_, calls the tracking hooks and setHighlighted through the runtime so
 * that subclass overrides run, and sends the matching events. Actions are kept as weak targets
 * with event masks, and each one is delivered through sendAction:to:forEvent: to the application.
 */
#include "platform/uikit/UIControl.h"

#include "platform/foundation/NSSet.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UITouch.h"

#include <algorithm>
#include <cmath>

namespace UIControlSel {
const rt::Sel<bool(UITouch*, UIEvent*)> beginTrackingWithTouchWithEvent("beginTrackingWithTouch:withEvent:");
const rt::Sel<bool(UITouch*, UIEvent*)> continueTrackingWithTouchWithEvent("continueTrackingWithTouch:withEvent:");
const rt::Sel<void(UITouch*, UIEvent*)> endTrackingWithTouchWithEvent("endTrackingWithTouch:withEvent:");
const rt::Sel<void(UIEvent*)> cancelTrackingWithEvent("cancelTrackingWithEvent:");
const rt::Sel<void(rt::SEL, NSObject*, UIEvent*)> sendActionToForEvent("sendAction:to:forEvent:");
const rt::Sel<void(bool)> setEnabled("setEnabled:");
const rt::Sel<void(bool)> setSelected("setSelected:");
const rt::Sel<void(bool)> setHighlighted("setHighlighted:");
}  // namespace UIControlSel

// Registers these methods under their selectors, so that the rt::send calls below reach subclass
// overrides.
TN_DEFINE_CLASS(UIControl) {
    using namespace UIControlSel;
    b.method<&UIControl::beginTrackingWithTouchWithEvent>(beginTrackingWithTouchWithEvent);
    b.method<&UIControl::continueTrackingWithTouchWithEvent>(continueTrackingWithTouchWithEvent);
    b.method<&UIControl::endTrackingWithTouchWithEvent>(endTrackingWithTouchWithEvent);
    b.method<&UIControl::cancelTrackingWithEvent>(cancelTrackingWithEvent);
    b.method<&UIControl::sendActionToForEvent>(sendActionToForEvent);
    b.method<&UIControl::setEnabled>(setEnabled);
    b.method<&UIControl::setSelected>(setSelected);
    b.method<&UIControl::setHighlighted>(setHighlighted);
}

namespace {

// A finger is broad: the platform keeps a touch "inside" a control until it is this far out.
constexpr CGFloat kTouchTrackingMargin = 70;

// A null set gives a null touch, and the caller then returns. Only one touch of the set is
// followed.
UITouch* anyTouch(NSSet* touches) { return static_cast<UITouch*>(touches ? touches->anyObject() : nullptr); }

// Holds the touch event for the actions sent while a touch call runs.
class EventScope {
public:
    // Saves the slot's old value and restores it on destruction, so a nested touch call leaves the
    // outer call's event in place instead of its own.
    EventScope(UIEvent*& slot, UIEvent* event) : slot_(slot), previous_(slot) { slot_ = event; }
    ~EventScope() { slot_ = previous_; }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    UIEvent*& slot_;
    UIEvent* previous_;
};

}  // namespace

UIControl::~UIControl() = default;

UIControl* UIControl::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    return this;
}

// State

void UIControl::setEnabled(bool enabled) {
    // The early return keeps setting the same value from calling stateDidChange, so subclasses
    // redraw only on a real change.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // A control disabled under a finger shows itself plain at once.
    if (!enabled) highlighted_ = tracking_ = touchInside_ = false;
    // The highlight is cleared on the field directly, without setHighlighted, so this single
    // stateDidChange covers both changes.
    stateDidChange();
}

void UIControl::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    stateDidChange();
}

void UIControl::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    stateDidChange();
}

// For example, a highlighted and selected control gives 1|4 = 5, and a disabled and selected one
// gives 2|4 = 6.
UIControlState UIControl::state() const noexcept {
    NSUInteger s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return UIControlState(s);
}

void UIControl::stateDidChange() {}

void UIControl::setContentHorizontalAlignment(UIControlContentHorizontalAlignment alignment) {
    horizontalAlignment_ = alignment;
    setNeedsLayout();
}

void UIControl::setContentVerticalAlignment(UIControlContentVerticalAlignment alignment) {
    verticalAlignment_ = alignment;
    setNeedsLayout();
}

// Targets and actions

void UIControl::addTargetActionForControlEvents(NSObject* target, rt::SEL action, UIControlEvents events) {
    // A null action or an empty mask registers nothing. A null target is allowed and stands for
    // the responder chain.
    if (!action || events == 0) return;
    for (Action& a : actions_) {
        // hasTarget is compared as well as the pointer, because a nil-target entry and an entry
        // whose target has expired both lock to null.
        if (a.action == action && a.hasTarget == (target != nullptr) && a.target.lock().get() == target) {
            a.events |= events;
            return;
        }
    }
    actions_.push_back(Action{target, target != nullptr, action, events});
}

void UIControl::removeTargetActionForControlEvents(NSObject* target, rt::SEL action, UIControlEvents events) {
    for (Action& a : actions_) {
        // Here a null target or a null action matches everything. For example, removing (null,
        // null, AllEvents) empties every entry.
        bool targetMatches = !target || a.target.lock().get() == target;
        bool actionMatches = !action || a.action == action;
        if (targetMatches && actionMatches) a.events &= ~NSUInteger(events);
    }
    // Also prunes entries whose weak target has expired, on any call to remove.
    std::erase_if(actions_, [](const Action& a) { return a.events == 0 || (a.hasTarget && a.target.expired()); });
}

std::vector<rt::Ref<NSObject>> UIControl::allTargets() const {
    std::vector<rt::Ref<NSObject>> out;
    for (const Action& a : actions_) {
        rt::Ref<NSObject> t = a.target.lock();
        // A target registered with several actions is listed once.
        if (t && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
    }
    return out;
}

UIControlEvents UIControl::allControlEvents() const {
    NSUInteger mask = 0;
    for (const Action& a : actions_)
        if (!a.hasTarget || !a.target.expired()) mask |= a.events;
    return UIControlEvents(mask);
}

std::vector<rt::SEL> UIControl::actionsForTargetForControlEvent(NSObject* target, UIControlEvents event) const {
    std::vector<rt::SEL> out;
    for (const Action& a : actions_)
        if ((a.events & event) && a.hasTarget == (target != nullptr) && a.target.lock().get() == target)
            out.push_back(a.action);
    return out;
}

void UIControl::sendActionsForControlEvents(UIControlEvents events) { send(events); }

void UIControl::send(UIControlEvents events) {
    // Keeps the control alive if an action releases its last owner partway through the loop.
    rt::Ref<UIControl> self(this);
    // Actions may add or remove targets: walk a copy, each action as it was registered.
    std::vector<Action> snapshot = actions_;
    for (const Action& a : snapshot) {
        if (!(a.events & events)) continue;
        rt::Ref<NSObject> target = a.target.lock();
        if (a.hasTarget && !target) continue;
        // Goes through the runtime selector so a subclass override sees each action. A nil target
        // is passed as null.
        rt::send(this, UIControlSel::sendActionToForEvent, a.action, target.get(), currentEvent_);
    }
}

void UIControl::sendActionToForEvent(rt::SEL action, NSObject* target, UIEvent* event) {
    // The application delivers the action with the control as sender.
    UIApplication::sharedApplication()->sendActionToFromForEvent(action, target, this, event);
}

// Tracking

bool UIControl::beginTrackingWithTouchWithEvent(UITouch*, UIEvent*) { return true; }
// By default the hooks follow the touch to its end.
bool UIControl::continueTrackingWithTouchWithEvent(UITouch*, UIEvent*) { return true; }
void UIControl::endTrackingWithTouchWithEvent(UITouch*, UIEvent*) {}
void UIControl::cancelTrackingWithEvent(UIEvent*) {}

// For example, bounds (0, 0, 100, 44) give (-70, -70, 240, 184).
CGRect UIControl::touchTrackingRect() const { return CGRectInset(bounds(), -kTouchTrackingMargin, -kTouchTrackingMargin); }

void UIControl::touchesBeganWithEvent(NSSet* touches, UIEvent* event) {
    UITouch* touch = anyTouch(touches);
    // This also covers a control disabled after its touch began: the rest of that touch sends
    // nothing.
    if (!touch || !enabled_) return;
    rt::Ref<UIControl> self(this);
    EventScope scope(currentEvent_, event);
    touchInside_ = true;
    // tracking_ only records the hook's answer. The highlight and TouchDown follow either way.
    tracking_ = rt::send(this, UIControlSel::beginTrackingWithTouchWithEvent, touch, event);
    rt::send(this, UIControlSel::setHighlighted, true);
    NSUInteger events = UIControlEventTouchDown;
    // The second tap of a double tap adds TouchDownRepeat to the same send, so an action
    // registered for both events fires once.
    if (touch->tapCount() > 1) events |= UIControlEventTouchDownRepeat;
    send(UIControlEvents(events));
}

void UIControl::touchesMovedWithEvent(NSSet* touches, UIEvent* event) {
    UITouch* touch = anyTouch(touches);
    if (!touch || !enabled_) return;
    rt::Ref<UIControl> self(this);
    EventScope scope(currentEvent_, event);
    bool wasInside = touchInside_;
    // Measured against the grown rectangle. On a control 100 wide, a finger at x = 160 is still
    // inside, and at x = 171 it is outside.
    touchInside_ = CGRectContainsPoint(touchTrackingRect(), touch->locationInView(this));
    // Once the hook answers false, it is not called again for this touch, but highlighting and
    // drag events go on.
    if (tracking_) tracking_ = rt::send(this, UIControlSel::continueTrackingWithTouchWithEvent, touch, event);
    rt::send(this, UIControlSel::setHighlighted, touchInside_);
    // The event depends on the previous and current position: inside to inside is DragInside,
    // outside to inside DragEnter, inside to outside DragExit, outside to outside DragOutside.
    if (touchInside_) send(wasInside ? UIControlEventTouchDragInside : UIControlEventTouchDragEnter);
    else send(wasInside ? UIControlEventTouchDragExit : UIControlEventTouchDragOutside);
}

void UIControl::touchesEndedWithEvent(NSSet* touches, UIEvent* event) {
    UITouch* touch = anyTouch(touches);
    if (!touch || !enabled_) return;
    rt::Ref<UIControl> self(this);
    EventScope scope(currentEvent_, event);
    touchInside_ = CGRectContainsPoint(touchTrackingRect(), touch->locationInView(this));
    // Unhighlights before the end hook and the actions run, so both see the control in its plain
    // state.
    rt::send(this, UIControlSel::setHighlighted, false);
    if (tracking_) rt::send(this, UIControlSel::endTrackingWithTouchWithEvent, touch, event);
    tracking_ = false;
    send(touchInside_ ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside);
    // Cleared only after sending, so actions can still read isTouchInside.
    touchInside_ = false;
}

// There is no enabled check here, so a touch cancelled after the control was disabled still clears
// its state and sends TouchCancel.
void UIControl::touchesCancelledWithEvent(NSSet*, UIEvent* event) {
    rt::Ref<UIControl> self(this);
    EventScope scope(currentEvent_, event);
    rt::send(this, UIControlSel::setHighlighted, false);
    if (tracking_) rt::send(this, UIControlSel::cancelTrackingWithEvent, event);
    tracking_ = false;
    touchInside_ = false;
    send(UIControlEventTouchCancel);
}

bool UIControl::gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) {
    // A null recognizer, or one attached to the control itself, always begins.
    if (!recognizer || recognizer->view() == this) return true;
    unsigned own = ownGestures();
    if (recognizer->isKindOfClass(UITapGestureRecognizer::staticClass())) {
        auto* tap = static_cast<UITapGestureRecognizer*>(recognizer);
        // Only a one-finger single tap is held back, so a double-tap recognizer around a button
        // still begins.
        return !((own & OwnTap) && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1);
    }
    if (recognizer->isKindOfClass(UISwipeGestureRecognizer::staticClass())) {
        auto* swipe = static_cast<UISwipeGestureRecognizer*>(recognizer);
        // Sideways means no up or down bit is set, so a recognizer accepting both left and up is
        // not sideways.
        bool sideways = !(swipe->direction() & (UISwipeGestureRecognizerDirectionUp | UISwipeGestureRecognizerDirectionDown));
        // Swipes and pans are held back only while tracking_, that is, while the control follows a
        // touch.
        return !((own & OwnSidewaysSwipe) && tracking_ && swipe->numberOfTouchesRequired() == 1 && sideways);
    }
    if (recognizer->isKindOfClass(UIPanGestureRecognizer::staticClass())) {
        // Along the control's own width, however it is turned on screen.
        CGPoint moved = static_cast<UIPanGestureRecognizer*>(recognizer)->translationInView(this);
        // For example, a translation of (30, -10) is sideways, and (10, 10) is not, because ties
        // do not count.
        bool sideways = std::fabs(moved.x) > std::fabs(moved.y);
        return !((own & OwnSidewaysPan) && tracking_ && recognizer->numberOfTouches() == 1 && sideways);
    }
    return true;
}

UIView* UIControl::hitTestWithEvent(CGPoint point, UIEvent* event) {
    // A disabled control and all its subviews are passed by, so the touch goes to views behind.
    if (!enabled_) return nullptr;
    return UIView::hitTestWithEvent(point, event);
}
