// A continuous gesture of fingers moving over a view: it begins once the middle of its touches
// has moved more than 10 points from where they went down (with at least the minimum number of
// fingers), changes with every move and ends when the fingers lift (cancelled when the touches
// are). Fingers beyond the maximum are not its. The translation is the middle of the touches
// less where they went down (a finger landing or lifting does not move it), and the velocity the
// middle's speed over its last tenth of a second (from where it was just before), both on the
// program's clock. Main thread only.
#pragma once

#include "platform/uikit/UIGestureRecognizer.h"

#include <utility>
#include <vector>

class UIPanGestureRecognizer : public UIGestureRecognizer {
    TN_DECLARE_CLASS(UIPanGestureRecognizer, UIGestureRecognizer)
public:
    // How many fingers make the gesture (1 to any).
    NSUInteger minimumNumberOfTouches() const noexcept { return minimumTouches_; }
    void setMinimumNumberOfTouches(NSUInteger count) { minimumTouches_ = count; }
    NSUInteger maximumNumberOfTouches() const noexcept { return maximumTouches_; }
    void setMaximumNumberOfTouches(NSUInteger count) { maximumTouches_ = count; }

    // The movement so far and its speed (points per second), in a view's coordinates (null:
    // the window's). Setting the translation makes it read `translation` now.
    CGPoint translationInView(UIView* view) const;
    void setTranslationInView(CGPoint translation, UIView* view);
    CGPoint velocityInView(UIView* view) const;

    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesCancelledWithEvent(NSSet* touches, UIEvent* event) override;
    void reset() override;

    UIPanGestureRecognizer() = default;
    ~UIPanGestureRecognizer() override;

protected:
    // Notes where the touches are now (the translation and velocity follow); subclasses that
    // decide on their own when to begin call it from their touch hooks.
    void followTouches();
    // The touches not yet lifted.
    NSUInteger touchesDown() const;

private:
    struct Sample {
        double time;
        CGPoint point;
    };
    // A vector of window coordinates in a view's.
    CGPoint vectorInView(CGPoint vector, UIView* view) const;

    NSUInteger minimumTouches_ = 1;
    NSUInteger maximumTouches_ = ~NSUInteger(0);
    // Window coordinates: where the translation counts from, and the middle of the touches.
    CGPoint origin_{}, middle_{};
    // Where each followed touch was at the last look.
    std::vector<std::pair<rt::Weak<UITouch>, CGPoint>> known_;
    std::vector<Sample> samples_;
};
