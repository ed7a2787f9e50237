// A layer that fills its bounds (rounded by its corner radius) with an axial gradient between
// two points given in the unit square of its bounds, the end colours continuing beyond them.
// Main thread, as layers.
#pragma once

#include "platform/graphics/CALayer.h"

#include <optional>

class CAGradientLayer : public CALayer {
    TN_DECLARE_CLASS(CAGradientLayer, CALayer)
public:
    static rt::Ref<CAGradientLayer> layer();

    const std::vector<rt::Ref<CGColor>>& colors() const noexcept { return colors_; }
    void setColors(const std::vector<rt::Ref<CGColor>>& colors) { colors_ = colors; noteChange(); }
    // Without locations the colours are spread evenly.
    const std::optional<std::vector<CGFloat>>& locations() const noexcept { return locations_; }
    void setLocations(const std::optional<std::vector<CGFloat>>& locations) { locations_ = locations; noteChange(); }
    // (0.5, 0) to (0.5, 1) by default: top to bottom.
    CGPoint startPoint() const noexcept { return startPoint_; }
    void setStartPoint(CGPoint p) { startPoint_ = p; noteChange(); }
    CGPoint endPoint() const noexcept { return endPoint_; }
    void setEndPoint(CGPoint p) { endPoint_ = p; noteChange(); }

    CAGradientLayer() = default;

protected:
    void drawContent(CGContext* ctx) override;

private:
    std::vector<rt::Ref<CGColor>> colors_;
    std::optional<std::vector<CGFloat>> locations_;
    CGPoint startPoint_{0.5, 0}, endPoint_{0.5, 1};
};
