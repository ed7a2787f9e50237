/*
 * Recognizes taps. Each landing finger's start point is recorded in window coordinates, and a move
 * beyond kTapMovement fails the gesture, as do more fingers than touchesRequired_. When every
 * finger has lifted, the tap counts only if the peak finger count equalled touchesRequired_, and
 * its location is the mean of the lift points. A tap short of tapsRequired_ starts a one-shot
 * timer that fails the gesture unless the next tap lands within kTapInterval; reset clears
 * everything.
 */
#include "platform/uikit/UITapGestureRecognizer.h"

#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

TN_DEFINE_CLASS(UITapGestureRecognizer) {}

namespace {

// A finger that moves further is not tapping.
constexpr CGFloat kTapMovement = 10;
// The longest pause between the taps of one gesture.
constexpr double kTapInterval = 0.35;

// Counts touches still on the screen, meaning those in any phase other than ended or cancelled.
NSUInteger down(const std::vector<rt::Ref<UITouch>>& touches) {
    return static_cast<NSUInteger>(std::count_if(touches.begin(), touches.end(), [](const rt::Ref<UITouch>& t) {
        return t->phase() != UITouchPhaseEnded && t->phase() != UITouchPhaseCancelled;
    }));
}

}  // namespace

UITapGestureRecognizer::UITapGestureRecognizer() = default;

UITapGestureRecognizer::~UITapGestureRecognizer() {
    if (wait_) wait_->invalidate();
}

void UITapGestureRecognizer::stopWaiting() {
    if (wait_) wait_->invalidate();
    wait_ = nullptr;
}

CGPoint UITapGestureRecognizer::locationInView(UIView* view) const {
    // Before any tap has finished, or while a finger is down, the base class's location is used;
    // otherwise the stored mean lift point, kept in window coordinates, is converted into the
    // view.
    if (taps_ == 0 || down(trackedTouches()) > 0) return UIGestureRecognizer::locationInView(view);
    if (!view) return tapLocation_;
    return view->convertPointFromView(tapLocation_, view->window());
}

void UITapGestureRecognizer::touchesBeganWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesBeganWithEvent(touches, event);
    // A finger landing within the interval cancels the pending failure timer, so a multi-tap
    // gesture can continue.
    stopWaiting();
    rt::Ref<NSArray> landing = touches->allObjects();
    for (NSUInteger i = 0; i < landing->count(); ++i) {
        auto* t = static_cast<UITouch*>(landing->objectAtIndex(i));
        starts_.push_back({t, t->locationInView(nullptr)});
    }
    NSUInteger now = down(trackedTouches());
    mostDown_ = std::max(mostDown_, now);
    // For example, with touchesRequired_ 1, a second finger landing makes now 2 and the gesture
    // fails.
    if (now > touchesRequired_) setState(UIGestureRecognizerStateFailed);
}

bool UITapGestureRecognizer::movedAway(NSSet* touches) const {
    for (const Start& s : starts_) {
        rt::Ref<UITouch> t = s.touch.lock();
        if (!t || !touches->containsObject(t.get())) continue;
        CGPoint p = t->locationInView(nullptr);
        if (std::hypot(p.x - s.point.x, p.y - s.point.y) > kTapMovement) return true;
    }
    return false;
}

void UITapGestureRecognizer::touchesMovedWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesMovedWithEvent(touches, event);
    if (movedAway(touches)) setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::touchesEndedWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesEndedWithEvent(touches, event);
    if (movedAway(touches)) setState(UIGestureRecognizerStateFailed);
    rt::Ref<NSArray> lifting = touches->allObjects();
    for (NSUInteger i = 0; i < lifting->count(); ++i)
        lifted_.push_back(static_cast<UITouch*>(lifting->objectAtIndex(i))->locationInView(nullptr));
    if (state() != UIGestureRecognizerStatePossible || down(trackedTouches()) > 0) return;
    // Every finger of this tap has lifted.
    bool wholeTap = mostDown_ == touchesRequired_;
    CGPoint sum{0, 0};
    for (CGPoint p : lifted_) {
        sum.x += p.x;
        sum.y += p.y;
    }
    // This is the mean of the lift points: lifts at (10,20) and (30,40) give (20,30).
    tapLocation_ = {sum.x / CGFloat(lifted_.size()), sum.y / CGFloat(lifted_.size())};
    mostDown_ = 0;
    starts_.clear();
    lifted_.clear();
    if (!wholeTap) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // With tapsRequired_ 2, the first tap makes taps_ 1 and starts the timer, and the second makes
    // it 2 and ends the gesture.
    if (++taps_ >= tapsRequired_) {
        setState(UIGestureRecognizerStateEnded);
        return;
    }
    // The timer's block holds only a weak reference, so a recognizer freed before it fires is not
    // touched.
    rt::Weak<UITapGestureRecognizer> weak(this);
    wait_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kTapInterval, false, [weak](NSTimer*) {
        if (rt::Ref<UITapGestureRecognizer> self = weak.lock()) {
            self->wait_ = nullptr;
            self->setState(UIGestureRecognizerStateFailed);
        }
    });
}

void UITapGestureRecognizer::touchesCancelledWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesCancelledWithEvent(touches, event);
    setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    stopWaiting();
    taps_ = 0;
    mostDown_ = 0;
    starts_.clear();
    lifted_.clear();
}
