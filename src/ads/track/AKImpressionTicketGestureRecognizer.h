// The impression ticket: a one-finger horizontal zig-zag on an ad view (right, left, right,
// left; the first three strokes at least 15 points each, no move straying more than 5 points up
// or down), the gesture that opens the ad's "Creative Info" dialog. Its phase and the length
// of the current stroke live in an AKImpressionTicketGestureRecognizerPrivate filed in the
// private-object table under the recognizer. Main thread; owned by its web view's state.
#pragma once

#include "platform/uikit/UIGestureRecognizer.h"

class AKImpressionTicketGestureRecognizerPrivate;

class AKImpressionTicketGestureRecognizer : public UIGestureRecognizer {
    TN_DECLARE_CLASS(AKImpressionTicketGestureRecognizer, UIGestureRecognizer)
public:
    // The phases: nothing yet, then the four strokes.
    enum Phase : int { kNothing = 0, kFirstRight = 1, kSecondLeft = 2, kThirdRight = 3, kFourthLeft = 4 };
    // The shortest first, second and third stroke, and the largest vertical move, in points.
    static constexpr unsigned kMinimumStroke = 15;
    static constexpr CGFloat kMaximumVerticalMove = 5.0;

    UIGestureRecognizer* initWithTargetAction(NSObject* target, rt::SEL action);
    UIGestureRecognizer* init() { return initWithTargetAction(nullptr, nullptr); }
    AKImpressionTicketGestureRecognizerPrivate* vars() const;

    int gestureState() const;
    void setGestureState(int state);
    unsigned distanceMoved() const;
    void setDistanceMoved(unsigned distance);

    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesCancelledWithEvent(NSSet* touches, UIEvent* event) override;
    void reset() override;

    AKImpressionTicketGestureRecognizer() noexcept = default;
    ~AKImpressionTicketGestureRecognizer() override;

private:
    void fail();
};

class AKImpressionTicketGestureRecognizerPrivate : public NSObject {
    TN_DECLARE_CLASS(AKImpressionTicketGestureRecognizerPrivate, NSObject)
public:
    int gestureState = 0;
    unsigned distanceMoved = 0;

    AKImpressionTicketGestureRecognizerPrivate() noexcept = default;
};
