// A discrete gesture of taps: the required number of fingers come down together and lift
// without moving more than 10 points, as many times as required, each tap following the last
// within 0.35 s on the program's clock. It is recognized when the last tap lifts and fails on
// a tap with another number of fingers, a finger too many, a move or a pause too long. Main
// thread only.
#pragma once

#include "platform/uikit/UIGestureRecognizer.h"

class NSTimer;

class UITapGestureRecognizer : public UIGestureRecognizer {
    TN_DECLARE_CLASS(UITapGestureRecognizer, UIGestureRecognizer)
public:
    NSUInteger numberOfTapsRequired() const noexcept { return tapsRequired_; }
    void setNumberOfTapsRequired(NSUInteger count) { tapsRequired_ = count; }
    NSUInteger numberOfTouchesRequired() const noexcept { return touchesRequired_; }
    void setNumberOfTouchesRequired(NSUInteger count) { touchesRequired_ = count; }

    // Between the taps and once recognized: the middle of where the last tap's fingers lifted.
    CGPoint locationInView(UIView* view) const override;

    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesCancelledWithEvent(NSSet* touches, UIEvent* event) override;
    void reset() override;

    UITapGestureRecognizer();
    ~UITapGestureRecognizer() override;

private:
    struct Start {
        rt::Weak<UITouch> touch;
        CGPoint point;
    };
    void stopWaiting();
    // Whether one of the touches has gone further than a tap allows.
    bool movedAway(NSSet* touches) const;

    NSUInteger tapsRequired_ = 1, touchesRequired_ = 1;
    // The taps made, the most fingers down at once in this tap, where they came down.
    NSUInteger taps_ = 0, mostDown_ = 0;
    std::vector<Start> starts_;
    // Where the fingers of this tap lifted, and the middle of the last whole tap's (window
    // coordinates).
    std::vector<CGPoint> lifted_;
    CGPoint tapLocation_{};
    // The wait for the next tap.
    rt::Ref<NSTimer> wait_;
};
