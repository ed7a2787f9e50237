/*
 * Recognizes the zig-zag with a phase machine driven by touch moves. Each move's horizontal delta
 * either lengthens the current stroke or, if it reverses, advances to the next phase, provided the
 * finished stroke reached kMinimumStroke. Phase and stroke length live in a private object filed
 * by initWithTargetAction and removed in the destructor; without it the getters answer 0 and the
 * setters do nothing. The gesture ends only when the touch lifts in kFourthLeft; every other
 * ending fails it.
 */
#include "ads/track/AKImpressionTicketGestureRecognizer.h"

#include "ads/util/AKPrivateUtilities.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UITouch.h"

#include <cmath>

TN_DEFINE_CLASS(AKImpressionTicketGestureRecognizerPrivate) {}
TN_DEFINE_CLASS(AKImpressionTicketGestureRecognizer) {}

AKImpressionTicketGestureRecognizer::~AKImpressionTicketGestureRecognizer() {
    AKPrivateUtilities::removePrivateObjectForKey(this);
}

UIGestureRecognizer* AKImpressionTicketGestureRecognizer::initWithTargetAction(NSObject* target, rt::SEL action) {
    UIGestureRecognizer::initWithTargetAction(target, action);
    AKPrivateUtilities::setPrivateObjectForKey(AKImpressionTicketGestureRecognizerPrivate::alloc().get(), this);
    return this;
}

AKImpressionTicketGestureRecognizerPrivate* AKImpressionTicketGestureRecognizer::vars() const {
    return static_cast<AKImpressionTicketGestureRecognizerPrivate*>(AKPrivateUtilities::privateObjectForKey(this));
}

int AKImpressionTicketGestureRecognizer::gestureState() const { return vars() ? vars()->gestureState : 0; }

void AKImpressionTicketGestureRecognizer::setGestureState(int state) {
    if (auto* v = vars()) v->gestureState = state;
}

unsigned AKImpressionTicketGestureRecognizer::distanceMoved() const { return vars() ? vars()->distanceMoved : 0; }

void AKImpressionTicketGestureRecognizer::setDistanceMoved(unsigned distance) {
    if (auto* v = vars()) v->distanceMoved = distance;
}

void AKImpressionTicketGestureRecognizer::fail() {
    // Only a recognizer still in the possible state is failed, so repeated calls, or a call after
    // the gesture has ended, leave the state alone.
    if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
}

void AKImpressionTicketGestureRecognizer::touchesBeganWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesBeganWithEvent(touches, event);
    // A second finger, whether in this event or already tracked, fails the gesture.
    if ((touches && touches->count() > 1) || trackedTouches().size() > 1) fail();
}

void AKImpressionTicketGestureRecognizer::touchesMovedWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesMovedWithEvent(touches, event);
    if (state() == UIGestureRecognizerStateFailed) return;
    auto* touch = touches ? rt::as<UITouch>(touches->anyObject()) : nullptr;
    if (!touch) return;
    CGPoint now = touch->locationInView(view());
    CGPoint before = touch->previousLocationInView(view());
    CGFloat dx = now.x - before.x;
    // Vertical drift is judged per move, not in total: a series of 4-point moves upward never
    // fails.
    if (std::fabs(now.y - before.y) > kMaximumVerticalMove) {
        fail();
        return;
    }
    // A stroke goes on while x moves its way or stays; a move the other way turns it.
    const CGFloat along = std::fabs(dx);
    // Truncated to whole points on each move: at distance 14, a 0.7-point move stores 14.
    auto add = [&] { setDistanceMoved(static_cast<unsigned>(distanceMoved() + along)); };
    auto turn = [&](int next) {
        // Strokes of 8 then 9 points store 17; a leftward move of 3 then passes (17 ≥ 15),
        // restarts the count at 3 and enters kSecondLeft. A first stroke of 12 would fail here.
        if (distanceMoved() < kMinimumStroke) {
            fail();
            return;
        }
        setDistanceMoved(static_cast<unsigned>(along));
        setGestureState(next);
    };
    switch (gestureState()) {
        case kNothing:
            // A zero dx enters kFirstRight without adding anything.
            if (dx < 0) {
                fail();
                return;
            }
            add();
            setGestureState(kFirstRight);
            break;
        case kFirstRight:
            if (dx >= 0) add();
            else turn(kSecondLeft);
            break;
        case kSecondLeft:
            if (dx <= 0) add();
            else turn(kThirdRight);
            break;
        case kThirdRight:
            if (dx >= 0) add();
            else turn(kFourthLeft);
            break;
        case kFourthLeft:
            if (dx <= 0) add();
            else fail();
            break;
        default: fail(); break;
    }
}

void AKImpressionTicketGestureRecognizer::touchesEndedWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesEndedWithEvent(touches, event);
    if (state() == UIGestureRecognizerStatePossible && gestureState() == kFourthLeft) {
        setState(UIGestureRecognizerStateEnded);
        return;
    }
    // The phase goes back to kNothing, so the next touch starts a fresh zig-zag; the stroke length
    // is cleared only by reset.
    fail();
    setGestureState(kNothing);
}

void AKImpressionTicketGestureRecognizer::touchesCancelledWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesCancelledWithEvent(touches, event);
    fail();
    // Clears both the phase and the length after failing.
    reset();
}

void AKImpressionTicketGestureRecognizer::reset() {
    setGestureState(kNothing);
    setDistanceMoved(0);
    UIGestureRecognizer::reset();
}
