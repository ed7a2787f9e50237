// A gesture recognizer: attached to a view, it watches the touches that begin on the view or
// inside it before the view hears them, decides whether they make its gesture and then tells its
// targets (each target's action, with the recognizer as the argument when the action takes
// one). A discrete gesture (a tap, a swipe) goes from possible to ended, a continuous one (a pan)
// through began and changed to ended or cancelled; one that is not its gesture fails. When a
// recognizer begins or ends recognized, the touches it follows are taken from their views (they
// hear touchesCancelled:withEvent:, or nothing when they had not heard of the touch yet) unless
// cancelsTouchesInView is off. A touch that ends while a recognizer that delays touch ends (all
// do unless told otherwise) is still deciding does not reach its view yet: the view hears
// touchesCancelled:withEvent: if the recognizer then recognizes, and the held
// touchesEnded:withEvent: once it (and every other such recognizer of the touch) has failed.
//
// Several recognizers may follow one touch: those of the view it began on first, then its
// superview's, up to the window. One that recognizes makes the others that are still possible
// fail, unless a delegate lets the two recognize together; one that is required to fail holds
// back the recognizers that depend on it until it has failed. A recognizer is reset (possible
// again, reset() called) once its gesture is over and all of its touches have ended.
//
// The delegate (not retained) is asked, through the runtime and only what it implements,
// whether to give the recognizer a touch, whether it may begin and whether it may recognize
// together with another. Subclasses follow touches through the touch hooks (calling the
// inherited ones) and move the state with setState. Main thread only; the view retains its
// recognizers, a recognizer's view and targets are weak.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

#include <optional>
#include <vector>

class NSSet;
class UIEvent;
class UIGestureRecognizer;
class UITouch;
class UIView;

enum UIGestureRecognizerState : NSInteger {
    UIGestureRecognizerStatePossible = 0,
    UIGestureRecognizerStateBegan = 1,
    UIGestureRecognizerStateChanged = 2,
    UIGestureRecognizerStateEnded = 3,
    UIGestureRecognizerStateCancelled = 4,
    UIGestureRecognizerStateFailed = 5,
    UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

// The delegate's contract (all optional; YES without an answer).
namespace UIGestureRecognizerDelegate {
extern const rt::Sel<bool(UIGestureRecognizer*)> gestureRecognizerShouldBegin;               // "gestureRecognizerShouldBegin:"
extern const rt::Sel<bool(UIGestureRecognizer*, UITouch*)> gestureRecognizerShouldReceiveTouch;  // "gestureRecognizer:shouldReceiveTouch:"
// NO without an answer.
extern const rt::Sel<bool(UIGestureRecognizer*, UIGestureRecognizer*)>
    gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer;  // "gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer:"
rt::Protocol* protocol();
}  // namespace UIGestureRecognizerDelegate

// The recognizer's runtime selectors.
namespace UIGestureRecognizerSel {
extern const rt::Sel<CGPoint(UIView*)> locationInView;  // "locationInView:"
extern const rt::Sel<NSObject*()> delegate;             // "delegate"
extern const rt::Sel<void(NSObject*)> setDelegate;      // "setDelegate:"
}  // namespace UIGestureRecognizerSel

class UIGestureRecognizer : public NSObject {
    TN_DECLARE_CLASS(UIGestureRecognizer, NSObject)
public:
    // Making: a target and action may be given at once (null target: none).
    UIGestureRecognizer* initWithTargetAction(NSObject* target, rt::SEL action);
    UIGestureRecognizer* init() { return initWithTargetAction(nullptr, nullptr); }

    // Targets and actions: the action goes to each live target, in the order added, at every
    // change to began, changed, ended or cancelled. A pair is added once.
    void addTargetAction(NSObject* target, rt::SEL action);
    // A null action removes every action of the target.
    void removeTargetAction(NSObject* target, rt::SEL action);

    // State
    UIGestureRecognizerState state() const noexcept { return state_; }
    // For subclasses: the platform's moves only (possible to began, ended or failed; began or
    // changed to changed, ended or cancelled). Beginning or ending recognized from possible asks
    // the view, a control under the touch and the delegate first and may be held back by a
    // required failure or turned into a failure by another recognizer.
    void setState(UIGestureRecognizerState state);
    bool isEnabled() const noexcept { return enabled_; }
    // Turning a recognizer off during its gesture cancels it (a possible one fails).
    void setEnabled(bool enabled);

    // Where it is
    UIView* view() const;
    // The middle of its touches in a view's coordinates (null: the window's); after they have
    // ended, where they last were.
    virtual CGPoint locationInView(UIView* view) const;
    NSUInteger numberOfTouches() const;
    CGPoint locationOfTouchInView(NSUInteger index, UIView* view) const;

    // Relations
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);
    // This recognizer recognizes only once `other` has failed, and fails when `other` recognizes.
    void requireGestureRecognizerToFail(UIGestureRecognizer* other);
    // Whether recognizing takes the touches from their views (YES).
    bool cancelsTouchesInView() const noexcept { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool on) { cancelsTouchesInView_ = on; }
    // Whether a touch that ends while this recognizer is still possible reaches its view only
    // once the recognizer has decided (YES). Set NO, the view hears the end at once.
    bool delaysTouchesEnded() const noexcept { return delaysTouchesEnded_; }
    void setDelaysTouchesEnded(bool on) { delaysTouchesEnded_ = on; }

    // Touch hooks for subclasses: the touches of this recognizer that began, moved, ended or
    // were cancelled in the event. The base notes where they are; subclasses call it first.
    virtual void touchesBeganWithEvent(NSSet* touches, UIEvent* event);
    virtual void touchesMovedWithEvent(NSSet* touches, UIEvent* event);
    virtual void touchesEndedWithEvent(NSSet* touches, UIEvent* event);
    virtual void touchesCancelledWithEvent(NSSet* touches, UIEvent* event);
    // Back to the start of a gesture; subclasses clear their own state and call the base.
    virtual void reset();
    // For subclasses: the touch is no longer this recognizer's (it hears nothing more of it).
    void ignoreTouchForEvent(UITouch* touch, UIEvent* event);

    // Inside the interface layer: the view attaches and detaches its recognizers.
    void attachToView(UIView* view);
    void detachFromView();

    UIGestureRecognizer();
    ~UIGestureRecognizer() override;

protected:
    // The live touches this recognizer follows, in the order they began.
    std::vector<rt::Ref<UITouch>> trackedTouches() const;

private:
    friend struct GestureStageAccess;
    struct Action {
        rt::Weak<NSObject> target;
        rt::SEL action;
    };

    void sendActions();

    std::vector<Action> actions_;
    rt::Weak<UIView> view_;
    rt::Weak<NSObject> delegate_;
    UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool delaysTouchesEnded_ = true;
    // The stage's bookkeeping: the touches followed, the moves held back by required failures,
    // the recognizers that must fail first and the last known middle of the touches (window
    // coordinates).
    std::vector<rt::Weak<UITouch>> touches_;
    std::vector<UIGestureRecognizerState> held_;
    std::vector<rt::Weak<UIGestureRecognizer>> requiredToFail_;
    CGPoint lastLocation_{};
    bool engaged_ = false;
};

// Inside the interface layer: the window's recognizer stage. A touch event goes first to the
// recognizers (deliver), then to the views (the window asks takesFromView for each touch), and
// the stage tidies up after (finishEvent).
namespace ui::detail::GestureStage {
// Gives each began touch the recognizers of its view and the view's ancestors, then hands every
// touch of the event to the recognizers that follow it.
void deliver(const std::vector<rt::Ref<UITouch>>& touches, UIEvent* event);
// Whether the view must not hear of the touch (a recognizer took it).
bool takesFromView(UITouch* touch);
// Whether the view must wait for the end of the touch, because a recognizer that follows it and
// delays touch ends is still possible: the stage then keeps the end and hands it (or a cancel) to
// the view once the recognizers have decided.
bool holdsEnd(UITouch* touch);
// Notes that the view heard of the touch in its current phase.
void viewHeard(UITouch* touch);
// Lets go of the event's finished touches and resets the recognizers whose gestures are over.
void finishEvent(const std::vector<rt::Ref<UITouch>>& touches);
}  // namespace ui::detail::GestureStage
