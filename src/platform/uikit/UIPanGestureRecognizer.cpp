/*
 * Turns touch callbacks into a pan. Each touch hook first calls the base recognizer. followTouches
 * then updates the middle of the tracked touches, the origin the translation counts from and a
 * short list of timed samples, and the hook then moves the state. Translation and velocity are
 * read from that shared state in window coordinates and are turned into a view's coordinates by
 * converting two points. reset puts the origin on the last middle and clears the samples, so the
 * next followTouches starts afresh.
 */
#include "platform/uikit/UIPanGestureRecognizer.h"

#include "platform/dispatch/Clock.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

TN_DEFINE_CLASS(UIPanGestureRecognizer) {}

namespace {

// The middle of the touches must move this far before the pan begins.
constexpr CGFloat kPanHysteresis = 10;
// Only the last moves count for the speed.
constexpr double kVelocityWindow = 0.1;

}  // namespace

UIPanGestureRecognizer::~UIPanGestureRecognizer() = default;

// Following the touches

void UIPanGestureRecognizer::followTouches() {
    auto touches = trackedTouches();
    if (touches.empty()) return;
    // Averages the window positions of the tracked touches. With before set, each touch seen at
    // the last call is taken where it was then, and a new touch is taken where it is now.
    auto middleOf = [&](bool before) {
        CGPoint sum{0, 0};
        for (const auto& t : touches) {
            CGPoint p = t->locationInView(nullptr);
            if (before)
                for (const auto& [w, at] : known_)
                    if (w.lock() == t) p = at;
            sum.x += p.x;
            sum.y += p.y;
        }
        return CGPoint{sum.x / CGFloat(touches.size()), sum.y / CGFloat(touches.size())};
    };
    CGPoint middle = middleOf(false);
    // First look since reset: the translation counts from here.
    if (known_.empty()) {
        origin_ = middle;
    } else if (touches.size() != known_.size()) {
        // A finger landing or lifting moves the middle without a movement of the gesture: the
        // jump is that of the middle of the fingers held now, where they were before.
        CGPoint before = middleOf(true);
        // Example: one finger at (0,0) gives middle_ (0,0). A second lands at (20,0), so middle is
        // (10,0) and before is (10,0) too, a jump of (10,0). origin_ moves to (10,0) and the
        // translation stays zero.
        CGPoint jump{before.x - middle_.x, before.y - middle_.y};
        origin_.x += jump.x;
        origin_.y += jump.y;
        // The samples shift by the same jump, so the velocity sees no spike.
        for (Sample& s : samples_) {
            s.point.x += jump.x;
            s.point.y += jump.y;
        }
    }
    known_.clear();
    // Positions are remembered per weak touch so that the next change of count can tell held
    // fingers from new ones.
    for (const auto& t : touches) known_.emplace_back(t.get(), t->locationInView(nullptr));
    middle_ = middle;
    // The speed is measured over the last tenth of a second, from the last place the middle
    // was at before it.
    double now = rt::Clock::monotonic();
    auto recent = std::find_if(samples_.begin(), samples_.end(), [&](const Sample& s) { return now - s.time <= kVelocityWindow; });
    // Drops the samples older than the window but keeps the newest of them, so the speed spans the
    // whole tenth of a second. When every sample is older, only the last one stays.
    if (recent != samples_.begin()) samples_.erase(samples_.begin(), recent - 1);
    samples_.push_back({now, middle});
}

// Counts the tracked touches whose phase is neither ended nor cancelled.
NSUInteger UIPanGestureRecognizer::touchesDown() const {
    auto touches = trackedTouches();
    return static_cast<NSUInteger>(std::count_if(touches.begin(), touches.end(), [](const rt::Ref<UITouch>& t) {
        return t->phase() != UITouchPhaseEnded && t->phase() != UITouchPhaseCancelled;
    }));
}

// Translation and velocity

CGPoint UIPanGestureRecognizer::vectorInView(CGPoint vector, UIView* view) const {
    if (!view) return vector;
    auto touches = trackedTouches();
    UIWindow* window = touches.empty() ? view->window() : touches.front()->window();
    // Converting both the zero point and the vector's end and subtracting leaves the view's scale
    // and rotation but not its position. The window is the first tracked touch's, else the view's.
    CGPoint zero = view->convertPointFromView({0, 0}, window);
    CGPoint end = view->convertPointFromView(vector, window);
    return {end.x - zero.x, end.y - zero.y};
}

CGPoint UIPanGestureRecognizer::translationInView(UIView* view) const {
    return vectorInView({middle_.x - origin_.x, middle_.y - origin_.y}, view);
}

void UIPanGestureRecognizer::setTranslationInView(CGPoint translation, UIView* view) {
    CGPoint inWindow = translation;
    if (view) {
        auto touches = trackedTouches();
        UIWindow* window = touches.empty() ? view->window() : touches.front()->window();
        CGPoint zero = view->convertPointToView({0, 0}, window);
        CGPoint end = view->convertPointToView(translation, window);
        inWindow = {end.x - zero.x, end.y - zero.y};
    }
    // Moves the origin so that translationInView(view) now returns translation.
    origin_ = {middle_.x - inWindow.x, middle_.y - inWindow.y};
}

CGPoint UIPanGestureRecognizer::velocityInView(UIView* view) const {
    if (samples_.size() < 2) return {0, 0};
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    // Example: first sample (0,0) at 1.00 s and last (30,0) at 1.05 s give (600,0) points per
    // second. One sample or no elapsed time gives zero.
    double dt = last.time - first.time;
    if (dt <= 0) return {0, 0};
    return vectorInView({CGFloat((last.point.x - first.point.x) / dt), CGFloat((last.point.y - first.point.y) / dt)},
                        view);
}

// Touches

void UIPanGestureRecognizer::touchesBeganWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesBeganWithEvent(touches, event);
    // Fingers beyond the maximum are left to others.
    auto followed = trackedTouches();
    // Only touches of this event are ignored, one at a time until the tracked count is back at the
    // maximum, so fingers already down keep their place.
    if (followed.size() > maximumTouches_) {
        rt::Ref<NSArray> landing = touches->allObjects();
        for (NSUInteger i = 0; i < landing->count() && trackedTouches().size() > maximumTouches_; ++i)
            ignoreTouchForEvent(static_cast<UITouch*>(landing->objectAtIndex(i)), event);
    }
    followTouches();
}

void UIPanGestureRecognizer::touchesMovedWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesMovedWithEvent(touches, event);
    followTouches();
    if (state() == UIGestureRecognizerStatePossible) {
        CGPoint moved = translationInView(nullptr);
        // Example: a move of (6,8) is exactly 10 points and does not begin the pan. The minimum
        // counts only touches still down.
        if (touchesDown() >= minimumTouches_ && std::hypot(moved.x, moved.y) > kPanHysteresis)
            setState(UIGestureRecognizerStateBegan);
    } else {
        // Once begun, every move reports Changed.
        setState(UIGestureRecognizerStateChanged);
    }
}

void UIPanGestureRecognizer::touchesEndedWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesEndedWithEvent(touches, event);
    followTouches();
    NSUInteger down = touchesDown();
    if (state() == UIGestureRecognizerStatePossible) {
        // Lifting every finger before the pan began fails it. Lifting some while others remain
        // keeps it possible.
        if (down == 0) setState(UIGestureRecognizerStateFailed);
    } else if (down == 0 || down < minimumTouches_) {
        setState(UIGestureRecognizerStateEnded);
    }
}

void UIPanGestureRecognizer::touchesCancelledWithEvent(NSSet* touches, UIEvent* event) {
    UIGestureRecognizer::touchesCancelledWithEvent(touches, event);
    // Positions are not updated here. A pan that never began fails rather than cancels.
    setState(state() == UIGestureRecognizerStatePossible ? UIGestureRecognizerStateFailed
                                                          : UIGestureRecognizerStateCancelled);
}

void UIPanGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    known_.clear();
    // The translation reads zero until the next touches. The next followTouches finds known_ empty
    // and puts the origin on the new middle.
    origin_ = middle_;
    samples_.clear();
}
