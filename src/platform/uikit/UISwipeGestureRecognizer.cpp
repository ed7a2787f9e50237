/*
 * Judges a swipe on each move and at lift. touchesBegan records where and when the fingers came
 * down and sets started_, which lets judgeStroke work. Too many fingers fail at once. judgeStroke
 * fails a stroke past 0.5 s. Otherwise it recognizes the first allowed direction the stroke has
 * gone 50 points along while straying at most half that across, with all required fingers down. A
 * 50-point move that matches no allowed direction fails. Lifting before recognition or a cancel
 * fails, and reset clears started_.
 */
#include "platform/uikit/UISwipeGestureRecognizer.h"

#include "platform/dispatch/Clock.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UITouch.h"

#include <algorithm>
#include <cmath>

TN_DEFINE_CLASS(UISwipeGestureRecognizer) {}

namespace {

// How far the stroke must go, the share of that it may stray across, and how quickly.
constexpr CGFloat kSwipeDistance = 50;
constexpr CGFloat kSwipeStray = 0.5;
constexpr double kSwipeDuration = 0.5;

}  // namespace

UISwipeGestureRecognizer::~UISwipeGestureRecognizer() = default;

void UISwipeGestureRecognizer::touchesBeganWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesBeganWithEvent(touches, event);
    // Fewer fingers than required are allowed to wait; only more than required fails here.
    if (trackedTouches().size() > touchesRequired_) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // The stroke counts from where the last finger came down.
    started_ = true;
    // Taken again at each new finger, so both the distance and the 0.5 s count from the last
    // finger's arrival.
    start_ = locationInView(view());
    startTime_ = rt::Clock::monotonic();
}

void UISwipeGestureRecognizer::touchesMovedWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesMovedWithEvent(touches, event);
    judgeStroke();
}

void UISwipeGestureRecognizer::judgeStroke() {
    if (!started_ || state() != UIGestureRecognizerStatePossible) return;
    // Fails once more than 0.5 s have passed since the start, even if the stroke was going the
    // right way.
    if (rt::Clock::monotonic() - startTime_ > kSwipeDuration) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    CGPoint at = locationInView(view());
    CGFloat dx = at.x - start_.x, dy = at.y - start_.y;
    struct Way {
        UISwipeGestureRecognizerDirection direction;
        CGFloat along, across;
    };
    // along is the signed distance toward each direction and across is the movement on the other
    // axis. Example: dx 60, dy 20 gives Right along 60, across 20 ≤ 30, which recognizes if Right
    // is allowed.
    const Way ways[] = {{UISwipeGestureRecognizerDirectionRight, dx, dy},
                        {UISwipeGestureRecognizerDirectionLeft, -dx, dy},
                        {UISwipeGestureRecognizerDirectionUp, -dy, dx},
                        {UISwipeGestureRecognizerDirectionDown, dy, dx}};
    bool allFingers = trackedTouches().size() == touchesRequired_;
    for (const Way& w : ways) {
        if (!(direction_ & w.direction) || w.along < kSwipeDistance) continue;
        if (allFingers && std::fabs(w.across) <= w.along * kSwipeStray) {
            setState(UIGestureRecognizerStateEnded);
            return;
        }
    }
    // Reached when no allowed direction matched. Any 50-point move on either axis then fails,
    // including a good stroke made with fewer than the required fingers. Example: Right only, dx
    // −60 fails.
    if (std::max(std::fabs(dx), std::fabs(dy)) >= kSwipeDistance) setState(UIGestureRecognizerStateFailed);
}

void UISwipeGestureRecognizer::touchesEndedWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesEndedWithEvent(touches, event);
    judgeStroke();
    // A stroke still undecided at lift fails.
    if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateFailed);
}

void UISwipeGestureRecognizer::touchesCancelledWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesCancelledWithEvent(touches, event);
    setState(UIGestureRecognizerStateFailed);
}

void UISwipeGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    // With started_ false, judgeStroke ignores moves until the next touchesBegan.
    started_ = false;
}
