// An animation of one property between two values: from fromValue to toValue, or by byValue
// from one of them. A value left out is the property's value on screen without this animation
// (the layer's value, with the animations added before this one), so an animation with only a
// toValue moves from wherever the property shows. Values are objects as the property takes
// them: NSNumber for opacity, NSValue of a CGPoint, CGRect or CATransform3D for position,
// bounds and transform, a CGColor for colours, a CGPath for paths.
#pragma once

#include "platform/graphics/CAAnimation.h"

class CABasicAnimation : public CAPropertyAnimation {
    TN_DECLARE_CLASS(CABasicAnimation, CAPropertyAnimation)
public:
    static rt::Ref<CABasicAnimation> animationWithKeyPath(const std::string& keyPath);

    NSObject* fromValue() const noexcept { return fromValue_.get(); }
    void setFromValue(NSObject* value) { fromValue_ = value; }
    NSObject* toValue() const noexcept { return toValue_.get(); }
    void setToValue(NSObject* value) { toValue_ = value; }
    NSObject* byValue() const noexcept { return byValue_.get(); }
    void setByValue(NSObject* value) { byValue_ = value; }

    CABasicAnimation() = default;

protected:
    void copyValuesInto(CAAnimation* to) const override;

private:
    rt::Ref<NSObject> fromValue_, toValue_, byValue_;
};
