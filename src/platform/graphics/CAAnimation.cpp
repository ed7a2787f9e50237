/*
 * Defines the two delegate selectors, registers the two animation classes with the runtime, and
 * reads media time from the program's monotonic clock. It also computes an animation's active
 * duration and copies animations. copy builds a fresh instance of the object's runtime class and
 * lets the virtual copyValuesInto chain fill it, so each subclass adds its own fields and then
 * calls up.
 */
#include "platform/graphics/CAAnimation.h"

#include "platform/dispatch/Clock.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cmath>

namespace CAAnimationDelegate {
const rt::Sel<void(CAAnimation*)> animationDidStart("animationDidStart:");
const rt::Sel<void(CAAnimation*, bool)> animationDidStopFinished("animationDidStop:finished:");
}  // namespace CAAnimationDelegate

TN_DEFINE_CLASS(CAAnimation) {}
TN_DEFINE_CLASS(CAPropertyAnimation) {}

double CACurrentMediaTime() { return rt::Clock::monotonic(); }

// CAAnimation

double CAAnimation::activeDuration() const {
    // A repeat count of zero or less runs once. Example: duration 2, autoreverse, repeat 1.5 and
    // speed 0.5 give 4 × 1.5 / 0.5 = 12 s.
    double cycles = repeatCount_ > 0 ? repeatCount_ : 1;
    double cycle = duration_ * (autoreverses_ ? 2 : 1);
    double rate = std::fabs(speed_);
    // A zero speed never advances, so the animation never ends; an infinite duration keeps its end
    // out of reach.
    if (rate == 0) return INFINITY;
    return cycle * cycles / rate;
}

rt::Ref<NSObject> CAAnimation::copy() const {
    // The instance comes from the runtime class, so copying a subclass yields that subclass and
    // runs its copyValuesInto override.
    rt::Ref<NSObject> made = getClass()->createInstance();
    auto* animation = static_cast<CAAnimation*>(made.get());
    copyValuesInto(animation);
    return made;
}

void CAAnimation::copyValuesInto(CAAnimation* to) const {
    to->beginTime_ = beginTime_;
    to->duration_ = duration_;
    to->timeOffset_ = timeOffset_;
    to->speed_ = speed_;
    to->repeatCount_ = repeatCount_;
    to->autoreverses_ = autoreverses_;
    to->removedOnCompletion_ = removedOnCompletion_;
    to->fillMode_ = fillMode_;
    to->timingFunction_ = timingFunction_;
    to->delegate_ = delegate_;
}

void CAPropertyAnimation::copyValuesInto(CAAnimation* to) const {
    CAAnimation::copyValuesInto(to);
    // The cast holds because copy creates `to` from this object's own class.
    static_cast<CAPropertyAnimation*>(to)->keyPath_ = keyPath_;
}
