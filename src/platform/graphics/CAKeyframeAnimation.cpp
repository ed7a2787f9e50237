/*
 * Registers the keyframe animation class and makes one for a key path; copying one carries the
 * property animation's values over first, then the values, path, key times, timing functions and
 * calculation mode, which the copy then shares with the source.
 */
#include "platform/graphics/CAKeyframeAnimation.h"

#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(CAKeyframeAnimation) {}

rt::Ref<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(const std::string& keyPath) {
    rt::Ref<CAKeyframeAnimation> a = alloc();
    a->setKeyPath(keyPath);
    return a;
}

void CAKeyframeAnimation::copyValuesInto(CAAnimation* to) const {
    CAPropertyAnimation::copyValuesInto(to);
    auto* keyframes = static_cast<CAKeyframeAnimation*>(to);
    keyframes->values_ = values_;
    keyframes->path_ = path_;
    keyframes->keyTimes_ = keyTimes_;
    keyframes->timingFunctions_ = timingFunctions_;
    keyframes->calculationMode_ = calculationMode_;
}
