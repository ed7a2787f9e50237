// Colour spaces: the device RGB and device grey spaces that bitmaps and colours are made in.
// Immutable and shared between threads; the two device spaces are single instances.
#pragma once

#include "platform/runtime/NSObject.h"

enum CGColorSpaceModel : int {
    kCGColorSpaceModelUnknown = -1,
    kCGColorSpaceModelMonochrome = 0,
    kCGColorSpaceModelRGB = 1,
    kCGColorSpaceModelCMYK = 2,
    kCGColorSpaceModelLab = 3,
    kCGColorSpaceModelDeviceN = 4,
    kCGColorSpaceModelIndexed = 5,
    kCGColorSpaceModelPattern = 6,
};

class CGColorSpace : public NSObject {
    TN_DECLARE_CLASS(CGColorSpace, NSObject)
public:
    // The shared device spaces.
    static rt::Ref<CGColorSpace> createDeviceRGB();
    static rt::Ref<CGColorSpace> createDeviceGray();

    CGColorSpaceModel model() const noexcept { return model_; }
    // Colour components without alpha: 3 for RGB, 1 for grey.
    size_t numberOfComponents() const noexcept;
    std::string description() const override;

    CGColorSpace() = default;

private:
    CGColorSpaceModel model_ = kCGColorSpaceModelUnknown;
};
