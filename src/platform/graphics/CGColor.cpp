/*
 * Colours are a retained colour space plus a component vector whose last entry is alpha. Every
 * constructor here goes through create, which checks the count against the space. getRGBA turns
 * grey or RGB colours into device RGBA for painting. Equality and hashing use the space's pointer
 * identity and the exact component values, so two colours built the same way in a shared device
 * space compare equal.
 */
#include "platform/graphics/CGColor.h"

#include "platform/runtime/ClassBuilder.h"

#include <cstdio>
#include <functional>

TN_DEFINE_CLASS(CGColor) {}

rt::Ref<CGColor> CGColor::create(CGColorSpace* space, const std::vector<CGFloat>& components) {
    // The count must be the space's components plus one for alpha. For example, device RGB reports
    // 3, so exactly 4 values pass, and {1, 0, 0} returns null. A space of unknown model reports 0,
    // so only a lone {alpha} is accepted.
    if (!space || components.size() != space->numberOfComponents() + 1) return nullptr;
    auto c = CGColor::alloc();
    c->space_ = space;
    c->components_ = components;
    return c;
}

rt::Ref<CGColor> CGColor::createRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    // createDeviceRGB hands out one leaked, immortal instance, so the raw pointer taken from the
    // temporary Ref stays valid for create to retain.
    return create(CGColorSpace::createDeviceRGB().get(), {red, green, blue, alpha});
}

rt::Ref<CGColor> CGColor::createGray(CGFloat white, CGFloat alpha) {
    return create(CGColorSpace::createDeviceGray().get(), {white, alpha});
}

rt::Ref<CGColor> CGColor::createCopyWithAlpha(CGFloat alpha) const {
    auto comps = components_;
    // Alpha is the last entry, and the copy keeps the same space, so the count check in create
    // still passes.
    if (!comps.empty()) comps.back() = alpha;
    return create(space_.get(), comps);
}

void CGColor::getRGBA(CGFloat rgba[4]) const noexcept {
    // Black with the colour's own alpha is the result for spaces other than grey and RGB, and for
    // a null space.
    rgba[0] = rgba[1] = rgba[2] = 0;
    rgba[3] = alpha();
    if (!space_) return;
    if (space_->model() == kCGColorSpaceModelMonochrome && components_.size() == 2) {
        rgba[0] = rgba[1] = rgba[2] = components_[0];
    } else if (space_->model() == kCGColorSpaceModelRGB && components_.size() == 4) {
        rgba[0] = components_[0];
        rgba[1] = components_[1];
        rgba[2] = components_[2];
    }
}

bool CGColor::equalToColor(const CGColor* a, const CGColor* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    // Spaces compare by pointer and components exactly. For example, two createRGB(1, 0, 0, 1)
    // colours are equal because both hold the single device RGB instance.
    return a->space_ == b->space_ && a->components_ == b->components_;
}

bool CGColor::isEqual(const NSObject* other) const {
    // Objects that are not colours become null, and since this is never null, equalToColor returns
    // false for them.
    auto* o = other && other->isKindOfClass(CGColor::staticClass()) ? static_cast<const CGColor*>(other) : nullptr;
    return equalToColor(this, o);
}

NSUInteger CGColor::hash() const {
    NSUInteger h = std::hash<const void*>()(space_.get());
    // Each component is folded in as h * 31 + hash(c) over the space pointer's hash, so the order
    // of components matters.
    for (CGFloat c : components_) h = h * 31 + std::hash<CGFloat>()(c);
    return h;
}

std::string CGColor::description() const {
    std::string s = "<CGColor " + (space_ ? space_->description() : std::string("(null)")) + " (";
    char buf[32];
    for (size_t i = 0; i < components_.size(); ++i) {
        // The first value has no leading space. For example, red comes out as "<CGColor
        // <CGColorSpace (kCGColorSpaceDeviceRGB)> (1 0 0 1)>".
        std::snprintf(buf, sizeof buf, i ? " %g" : "%g", components_[i]);
        s += buf;
    }
    return s + ")>";
}
