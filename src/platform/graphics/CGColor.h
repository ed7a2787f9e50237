// A colour: a colour space and its components, alpha last. Immutable, shared between threads.
// Device RGB colours have (red, green, blue, alpha), device grey colours (white, alpha).
#pragma once

#include "platform/graphics/CGColorSpace.h"

#include <vector>

class CGColor : public NSObject {
    TN_DECLARE_CLASS(CGColor, NSObject)
public:
    // Making: `components` holds the space's components and then alpha; null for a wrong count.
    static rt::Ref<CGColor> create(CGColorSpace* space, const std::vector<CGFloat>& components);
    static rt::Ref<CGColor> createRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static rt::Ref<CGColor> createGray(CGFloat white, CGFloat alpha);
    rt::Ref<CGColor> createCopyWithAlpha(CGFloat alpha) const;

    // Reading
    CGColorSpace* colorSpace() const noexcept { return space_.get(); }
    size_t numberOfComponents() const noexcept { return components_.size(); }
    const std::vector<CGFloat>& components() const noexcept { return components_; }
    CGFloat alpha() const noexcept { return components_.empty() ? 1.0 : components_.back(); }
    // The colour as device RGB with alpha, not premultiplied (grey spread to the three).
    void getRGBA(CGFloat rgba[4]) const noexcept;

    // Values
    static bool equalToColor(const CGColor* a, const CGColor* b);
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    std::string description() const override;

    CGColor() = default;

private:
    rt::Ref<CGColorSpace> space_;
    std::vector<CGFloat> components_;
};
