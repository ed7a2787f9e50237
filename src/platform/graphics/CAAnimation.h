// Layer animations: the timing they share (begin time, duration, speed, time offset, repeats,
// fill mode, pacing curve), their delegate and whether they leave the layer when done. A layer
// runs a copy of what it is given (CALayer::addAnimationForKey); the animation engine plays it
// on the program's clock, driven by the display link, and tells the delegate (retained, as the
// platform retains it) animationDidStart: when it begins and animationDidStop:finished: once
// when it ends, YES at its natural end and NO when it was removed or replaced first; both
// always come, in that order.
//
// Timing, as the platform's: a begin time of 0 means "when added"; otherwise it is media time
// (CACurrentMediaTime, the program's monotonic clock), or for the animations of a group the
// group's own time. A duration of 0 takes the transaction's (0.25 s) at the top and the group's
// inside one. Speed scales time; a negative speed plays the animation backwards, from its end
// to its start. Before it begins and after it ends, the fill mode decides whether its first or
// last value stays on screen. Main thread, like layers.
#pragma once

#include "platform/graphics/CAMediaTimingFunction.h"
#include "platform/graphics/CATransform3D.h"
#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

#include <string>

class CAAnimation;
class NSValue;

inline constexpr const char* kCAFillModeRemoved = "removed";
inline constexpr const char* kCAFillModeForwards = "forwards";
inline constexpr const char* kCAFillModeBackwards = "backwards";
inline constexpr const char* kCAFillModeBoth = "both";

// The current media time: seconds on the program's monotonic clock.
double CACurrentMediaTime();

// Transforms boxed as animation values (the platform's NSValue category).
namespace CATransform3DAdditions {
rt::Ref<NSValue> valueWithCATransform3D(const CATransform3D& transform);
CATransform3D CATransform3DValue(const NSValue* value);
}  // namespace CATransform3DAdditions

// What an animation tells its delegate (each only when the delegate implements it).
namespace CAAnimationDelegate {
extern const rt::Sel<void(CAAnimation*)> animationDidStart;              // "animationDidStart:"
extern const rt::Sel<void(CAAnimation*, bool)> animationDidStopFinished;  // "animationDidStop:finished:"
}  // namespace CAAnimationDelegate

class CAAnimation : public NSObject {
    TN_DECLARE_CLASS(CAAnimation, NSObject)
public:
    // Timing
    double beginTime() const noexcept { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    double duration() const noexcept { return duration_; }
    void setDuration(double d) { duration_ = d; }
    float speed() const noexcept { return speed_; }
    void setSpeed(float s) { speed_ = s; }
    double timeOffset() const noexcept { return timeOffset_; }
    void setTimeOffset(double t) { timeOffset_ = t; }
    float repeatCount() const noexcept { return repeatCount_; }
    void setRepeatCount(float n) { repeatCount_ = n; }
    bool autoreverses() const noexcept { return autoreverses_; }
    void setAutoreverses(bool on) { autoreverses_ = on; }
    const std::string& fillMode() const noexcept { return fillMode_; }
    void setFillMode(const std::string& mode) { fillMode_ = mode; }
    // Null paces evenly.
    CAMediaTimingFunction* timingFunction() const noexcept { return timingFunction_.get(); }
    void setTimingFunction(CAMediaTimingFunction* f) { timingFunction_ = f; }

    // Ending
    bool isRemovedOnCompletion() const noexcept { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool on) { removedOnCompletion_ = on; }
    NSObject* delegate() const noexcept { return delegate_.get(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    // The time the animation runs, in its parent's time: one cycle (twice with autoreverse)
    // times the repeats, over the speed's magnitude.
    double activeDuration() const;

    // A copy with the same values (what a layer runs).
    rt::Ref<NSObject> copy() const override;

    CAAnimation() = default;

protected:
    // Copies this class's values into `to` (each subclass adds its own, then calls up).
    virtual void copyValuesInto(CAAnimation* to) const;

private:
    double beginTime_ = 0, duration_ = 0, timeOffset_ = 0;
    float speed_ = 1, repeatCount_ = 0;
    bool autoreverses_ = false, removedOnCompletion_ = true;
    std::string fillMode_ = kCAFillModeRemoved;
    rt::Ref<CAMediaTimingFunction> timingFunction_;
    rt::Ref<NSObject> delegate_;
};

// An animation of one property of its layer, named by key path ("position", "opacity",
// "bounds", "transform", "backgroundColor", "shadowPath", and a shape layer's "path").
class CAPropertyAnimation : public CAAnimation {
    TN_DECLARE_CLASS(CAPropertyAnimation, CAAnimation)
public:
    const std::string& keyPath() const noexcept { return keyPath_; }
    void setKeyPath(const std::string& keyPath) { keyPath_ = keyPath; }

    CAPropertyAnimation() = default;

protected:
    void copyValuesInto(CAAnimation* to) const override;

private:
    std::string keyPath_;
};
