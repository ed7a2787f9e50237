// A discrete gesture of a quick stroke in one of the allowed directions: recognized as soon as
// the required fingers have moved 50 points that way (in the view's coordinates) while keeping
// within half of that across it, within 0.5 s of coming down on the program's clock. It fails
// when the fingers go as far another way, take longer, lift first or are too many. Main thread
// only.
#pragma once

#include "platform/uikit/UIGestureRecognizer.h"

enum UISwipeGestureRecognizerDirection : NSUInteger {
    UISwipeGestureRecognizerDirectionRight = 1u << 0,
    UISwipeGestureRecognizerDirectionLeft = 1u << 1,
    UISwipeGestureRecognizerDirectionUp = 1u << 2,
    UISwipeGestureRecognizerDirectionDown = 1u << 3,
};

class UISwipeGestureRecognizer : public UIGestureRecognizer {
    TN_DECLARE_CLASS(UISwipeGestureRecognizer, UIGestureRecognizer)
public:
    // The allowed directions (a mask; right by default).
    UISwipeGestureRecognizerDirection direction() const noexcept { return direction_; }
    void setDirection(UISwipeGestureRecognizerDirection direction) { direction_ = direction; }
    NSUInteger numberOfTouchesRequired() const noexcept { return touchesRequired_; }
    void setNumberOfTouchesRequired(NSUInteger count) { touchesRequired_ = count; }

    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesCancelledWithEvent(NSSet* touches, UIEvent* event) override;
    void reset() override;

    UISwipeGestureRecognizer() = default;
    ~UISwipeGestureRecognizer() override;

private:
    // Recognizes or fails the stroke so far, or lets it go on.
    void judgeStroke();

    UISwipeGestureRecognizerDirection direction_ = UISwipeGestureRecognizerDirectionRight;
    NSUInteger touchesRequired_ = 1;
    // Where the fingers came down (the view's coordinates) and when.
    bool started_ = false;
    CGPoint start_{};
    double startTime_ = 0;
};
