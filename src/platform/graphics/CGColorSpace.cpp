/*
 * Each device colour space is built on its first request in a function-local static, made immortal
 * and leaked, so every later call returns that same object. The component count and the
 * description are read off the model with a switch.
 */
#include "platform/graphics/CGColorSpace.h"

#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(CGColorSpace) {}

rt::Ref<CGColorSpace> CGColorSpace::createDeviceRGB() {
    // Function-local static initialisation runs once, even when first called from several threads
    // at the same time.
    static CGColorSpace* const rgb = [] {
        auto s = CGColorSpace::alloc();
        s->model_ = kCGColorSpaceModelRGB;
        s->makeImmortal();
        // leak gives the allocation's reference to the static raw pointer, so the space outlives
        // every Ref handed out below.
        return s.leak();
    }();
    return rgb;
}

rt::Ref<CGColorSpace> CGColorSpace::createDeviceGray() {
    static CGColorSpace* const gray = [] {
        auto s = CGColorSpace::alloc();
        s->model_ = kCGColorSpaceModelMonochrome;
        s->makeImmortal();
        return s.leak();
    }();
    return gray;
}

size_t CGColorSpace::numberOfComponents() const noexcept {
    switch (model_) {
    case kCGColorSpaceModelMonochrome: return 1;
    case kCGColorSpaceModelRGB: return 3;
    case kCGColorSpaceModelCMYK: return 4;
    case kCGColorSpaceModelLab: return 3;
    // Unknown, DeviceN, Indexed and Pattern report 0, so CGColor::create accepts only a single
    // alpha value for them.
    default: return 0;
    }
}

std::string CGColorSpace::description() const {
    switch (model_) {
    case kCGColorSpaceModelMonochrome: return "<CGColorSpace (kCGColorSpaceDeviceGray)>";
    case kCGColorSpaceModelRGB: return "<CGColorSpace (kCGColorSpaceDeviceRGB)>";
    // CMYK and Lab spaces also print as unknown.
    default: return "<CGColorSpace (unknown)>";
    }
}
