// A gradient: colours at locations from 0 to 1, in one colour space. Immutable, shared between
// threads. Drawn by a context along an axis or between two circles.
#pragma once

#include "platform/graphics/CGColor.h"

#include <optional>
#include <vector>

// What a gradient paints beyond its ends.
enum CGGradientDrawingOptions : uint32_t {
    kCGGradientDrawsBeforeStartLocation = 1u << 0,
    kCGGradientDrawsAfterEndLocation = 1u << 1,
};

class CGGradient : public NSObject {
    TN_DECLARE_CLASS(CGGradient, NSObject)
public:
    // Making. Without locations the colours are spread evenly from 0 to 1 (one colour sits at
    // 0). `components` holds, per colour, the space's components and alpha.
    static rt::Ref<CGGradient> createWithColorComponents(CGColorSpace* space, const std::vector<CGFloat>& components,
                                                         const std::optional<std::vector<CGFloat>>& locations,
                                                         size_t count);
    // The colours are converted into `space` (device RGB when null).
    static rt::Ref<CGGradient> createWithColors(CGColorSpace* space, const std::vector<rt::Ref<CGColor>>& colors,
                                                const std::optional<std::vector<CGFloat>>& locations);

    // Reading: each stop as device RGB with alpha, not premultiplied, sorted by location.
    struct Stop {
        CGFloat location = 0;
        CGFloat rgba[4] = {0, 0, 0, 0};
    };
    const std::vector<Stop>& stops() const noexcept { return stops_; }
    CGColorSpace* colorSpace() const noexcept { return space_.get(); }

    CGGradient() = default;

private:
    rt::Ref<CGColorSpace> space_;
    std::vector<Stop> stops_;
};
