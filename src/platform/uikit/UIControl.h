// A view that turns the touches it receives into control events (touch down, drags inside and
// outside, up inside and outside, cancel) and sends each registered target its action for the
// events it asked for; subclasses add their own events (value changed) through
// sendActionsForControlEvents:. The control keeps a touch from its beginning to its end: while
// the finger stays within a margin around the bounds the touch counts as inside and the control
// shows itself highlighted. A disabled control takes no touches (hit testing passes it by).
//
// Targets are not retained (as the platform's): a target that has gone is skipped. A nil target
// sends the action up the responder chain through the application. Subclasses follow a touch
// through the tracking hooks (beginTracking…, continueTracking…, endTracking…, cancelTracking…)
// and may override the touch methods as long as they call the inherited ones. Main thread only.
#pragma once

#include "platform/runtime/Selector.h"
#include "platform/uikit/UIView.h"

#include <vector>

class UIEvent;
class UITouch;

// The events a control sends, combined as a mask.
enum UIControlEvents : NSUInteger {
    UIControlEventTouchDown = 1u << 0,
    UIControlEventTouchDownRepeat = 1u << 1,
    UIControlEventTouchDragInside = 1u << 2,
    UIControlEventTouchDragOutside = 1u << 3,
    UIControlEventTouchDragEnter = 1u << 4,
    UIControlEventTouchDragExit = 1u << 5,
    UIControlEventTouchUpInside = 1u << 6,
    UIControlEventTouchUpOutside = 1u << 7,
    UIControlEventTouchCancel = 1u << 8,
    UIControlEventValueChanged = 1u << 12,
    UIControlEventEditingDidBegin = 1u << 16,
    UIControlEventEditingChanged = 1u << 17,
    UIControlEventEditingDidEnd = 1u << 18,
    UIControlEventEditingDidEndOnExit = 1u << 19,
    UIControlEventAllTouchEvents = 0x00000FFFu,
    UIControlEventAllEditingEvents = 0x000F0000u,
    UIControlEventAllEvents = 0xFFFFFFFFu,
};
inline constexpr UIControlEvents operator|(UIControlEvents a, UIControlEvents b) {
    return UIControlEvents(NSUInteger(a) | NSUInteger(b));
}

// A control's state: normal, or a mask of highlighted, disabled and selected. Per-state values
// of buttons and sliders are kept under these masks.
enum UIControlState : NSUInteger {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1u << 0,
    UIControlStateDisabled = 1u << 1,
    UIControlStateSelected = 1u << 2,
};
inline constexpr UIControlState operator|(UIControlState a, UIControlState b) {
    return UIControlState(NSUInteger(a) | NSUInteger(b));
}

// Where a control puts its content within its bounds.
enum UIControlContentHorizontalAlignment : NSInteger {
    UIControlContentHorizontalAlignmentCenter = 0,
    UIControlContentHorizontalAlignmentLeft = 1,
    UIControlContentHorizontalAlignmentRight = 2,
    UIControlContentHorizontalAlignmentFill = 3,
};
enum UIControlContentVerticalAlignment : NSInteger {
    UIControlContentVerticalAlignmentCenter = 0,
    UIControlContentVerticalAlignmentTop = 1,
    UIControlContentVerticalAlignmentBottom = 2,
    UIControlContentVerticalAlignmentFill = 3,
};

// The control's runtime selectors.
namespace UIControlSel {
extern const rt::Sel<bool(UITouch*, UIEvent*)> beginTrackingWithTouchWithEvent;     // "beginTrackingWithTouch:withEvent:"
extern const rt::Sel<bool(UITouch*, UIEvent*)> continueTrackingWithTouchWithEvent;  // "continueTrackingWithTouch:withEvent:"
extern const rt::Sel<void(UITouch*, UIEvent*)> endTrackingWithTouchWithEvent;       // "endTrackingWithTouch:withEvent:"
extern const rt::Sel<void(UIEvent*)> cancelTrackingWithEvent;                       // "cancelTrackingWithEvent:"
extern const rt::Sel<void(rt::SEL, NSObject*, UIEvent*)> sendActionToForEvent;     // "sendAction:to:forEvent:"
extern const rt::Sel<void(bool)> setEnabled;                                        // "setEnabled:"
extern const rt::Sel<void(bool)> setSelected;                                       // "setSelected:"
extern const rt::Sel<void(bool)> setHighlighted;                                    // "setHighlighted:"
}  // namespace UIControlSel

class UIControl : public UIView {
    TN_DECLARE_CLASS(UIControl, UIView)
public:
    UIControl* initWithFrame(CGRect frame) override;

    // State. The setters are runtime methods, so subclasses that draw per state redraw in them.
    bool isEnabled() const noexcept { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const noexcept { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const noexcept { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    UIControlState state() const noexcept;
    // A touch is being followed, and whether it is within the bounds (with the margin) now.
    bool isTracking() const noexcept { return tracking_; }
    bool isTouchInside() const noexcept { return touchInside_; }
    UIControlContentHorizontalAlignment contentHorizontalAlignment() const noexcept { return horizontalAlignment_; }
    void setContentHorizontalAlignment(UIControlContentHorizontalAlignment alignment);
    UIControlContentVerticalAlignment contentVerticalAlignment() const noexcept { return verticalAlignment_; }
    void setContentVerticalAlignment(UIControlContentVerticalAlignment alignment);

    // Targets and actions. Adding a target and action already registered adds the events to it;
    // removing takes the events away (a null target: every target; a null action: every action
    // of the target) and drops what is left with no event.
    void addTargetActionForControlEvents(NSObject* target, rt::SEL action, UIControlEvents events);
    void removeTargetActionForControlEvents(NSObject* target, rt::SEL action, UIControlEvents events);
    // The live targets (a nil target, the responder chain, is not listed), in registration order.
    std::vector<rt::Ref<NSObject>> allTargets() const;
    UIControlEvents allControlEvents() const;
    // The actions a target gets for events that include `event`.
    std::vector<rt::SEL> actionsForTargetForControlEvent(NSObject* target, UIControlEvents event) const;
    // Sends every action registered for any of the events, in registration order, with the touch
    // event that caused them (null outside a touch).
    void sendActionsForControlEvents(UIControlEvents events);
    // One action to one target, through the application (a runtime method subclasses override).
    virtual void sendActionToForEvent(rt::SEL action, NSObject* target, UIEvent* event);

    // Tracking hooks (runtime methods): begin answers whether to follow the touch (YES), continue
    // whether to go on following it (YES).
    virtual bool beginTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event);
    virtual bool continueTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event);
    virtual void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event);
    virtual void cancelTrackingWithEvent(UIEvent* event);

    // Touches: turned into the events above; not passed up the responder chain.
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesCancelledWithEvent(NSSet* touches, UIEvent* event) override;
    UIView* hitTestWithEvent(CGPoint point, UIEvent* event) override;
    // A recognizer of a view around the control does not begin when its gesture is the
    // control's own action (see ownGestures), so the control keeps that gesture's touches.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) override;

    UIControl() = default;
    ~UIControl() override;

protected:
    // The rectangle within which a touch counts as inside (bounds space): the bounds grown by the
    // platform's margin for a broad finger.
    CGRect touchTrackingRect() const;
    // State changes for subclasses that show their state (buttons redraw).
    virtual void stateDidChange();
    // The gestures that are the control's own action, by the platform's rule: a one-finger
    // single tap (buttons, switches, page controls), and while the control follows the touch (a
    // slider's thumb, a switch) a one-finger swipe or pan along its own width (sliders; pans for
    // switches). None for a plain control.
    enum OwnGesture : unsigned { OwnTap = 1u << 0, OwnSidewaysSwipe = 1u << 1, OwnSidewaysPan = 1u << 2 };
    virtual unsigned ownGestures() const { return 0; }

private:
    struct Action {
        rt::Weak<NSObject> target;
        bool hasTarget = false;
        rt::SEL action = nullptr;
        NSUInteger events = 0;
    };
    void send(UIControlEvents events);

    std::vector<Action> actions_;
    UIEvent* currentEvent_ = nullptr;  // borrowed for the length of a touch call
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    bool tracking_ = false, touchInside_ = false;
    UIControlContentHorizontalAlignment horizontalAlignment_ = UIControlContentHorizontalAlignmentCenter;
    UIControlContentVerticalAlignment verticalAlignment_ = UIControlContentVerticalAlignmentCenter;
};
