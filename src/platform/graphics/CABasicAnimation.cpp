/*
 * Registers the basic animation class and makes one for a key path; copying an animation carries
 * the property animation's values over first, then the from, to and by values, which the copy then
 * shares with the source.
 */
#include "platform/graphics/CABasicAnimation.h"

#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(CABasicAnimation) {}

rt::Ref<CABasicAnimation> CABasicAnimation::animationWithKeyPath(const std::string& keyPath) {
    rt::Ref<CABasicAnimation> a = alloc();
    a->setKeyPath(keyPath);
    return a;
}

void CABasicAnimation::copyValuesInto(CAAnimation* to) const {
    CAPropertyAnimation::copyValuesInto(to);
    auto* basic = static_cast<CABasicAnimation*>(to);
    basic->fromValue_ = fromValue_;
    basic->toValue_ = toValue_;
    basic->byValue_ = byValue_;
}
