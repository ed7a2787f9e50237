// A layer that draws a path, filled and/or stroked, over its background and under its
// sublayers. Main thread, as layers.
#pragma once

#include "platform/graphics/CALayer.h"

inline constexpr const char* kCAFillRuleNonZero = "non-zero";
inline constexpr const char* kCAFillRuleEvenOdd = "even-odd";
inline constexpr const char* kCALineCapButt = "butt";
inline constexpr const char* kCALineCapRound = "round";
inline constexpr const char* kCALineCapSquare = "square";
inline constexpr const char* kCALineJoinMiter = "miter";
inline constexpr const char* kCALineJoinRound = "round";
inline constexpr const char* kCALineJoinBevel = "bevel";

class CAShapeLayer : public CALayer {
    TN_DECLARE_CLASS(CAShapeLayer, CALayer)
public:
    static rt::Ref<CAShapeLayer> layer();

    // The shape, in the layer's bounds space; null draws nothing. Kept as it was set, as the
    // shadow path is (CALayer.h).
    const CGPath* path() const noexcept { return path_.get(); }
    void setPath(const CGPath* path);
    // The path on screen at the clock's time (the model path where no animation touches it).
    rt::Ref<CGPath> presentationPath() const;

    // Filling: opaque black by default; null leaves the inside empty.
    CGColor* fillColor() const noexcept { return fillColor_.get(); }
    void setFillColor(CGColor* color) { fillColor_ = color; noteChange(); }
    const std::string& fillRule() const noexcept { return fillRule_; }
    void setFillRule(const std::string& rule) { fillRule_ = rule; noteChange(); }

    // Stroking: none by default.
    CGColor* strokeColor() const noexcept { return strokeColor_.get(); }
    void setStrokeColor(CGColor* color) { changeExtent([&] { strokeColor_ = color; }); }
    CGFloat lineWidth() const noexcept { return lineWidth_; }
    void setLineWidth(CGFloat width) { changeExtent([&] { lineWidth_ = width; }); }
    CGFloat miterLimit() const noexcept { return miterLimit_; }
    void setMiterLimit(CGFloat limit) { changeExtent([&] { miterLimit_ = limit; }); }
    const std::string& lineCap() const noexcept { return lineCap_; }
    void setLineCap(const std::string& cap) { lineCap_ = cap; noteChange(); }
    const std::string& lineJoin() const noexcept { return lineJoin_; }
    void setLineJoin(const std::string& join) { lineJoin_ = join; noteChange(); }
    CGFloat lineDashPhase() const noexcept { return lineDashPhase_; }
    void setLineDashPhase(CGFloat phase) { lineDashPhase_ = phase; noteChange(); }
    const std::vector<CGFloat>& lineDashPattern() const noexcept { return lineDashPattern_; }
    void setLineDashPattern(const std::vector<CGFloat>& pattern) { lineDashPattern_ = pattern; noteChange(); }

    CAShapeLayer();

protected:
    void drawContent(CGContext* ctx) override;
    // A shape layer of zero size still draws its path, as the platform's does.
    bool drawsWithoutBounds() const override { return true; }
    CGRect contentExtent() const override;

private:
    rt::Ref<CGPath> path_;
    rt::Ref<CGColor> fillColor_, strokeColor_;
    std::string fillRule_ = kCAFillRuleNonZero;
    CGFloat lineWidth_ = 1, miterLimit_ = 10, lineDashPhase_ = 0;
    std::string lineCap_ = kCALineCapButt, lineJoin_ = kCALineJoinMiter;
    std::vector<CGFloat> lineDashPattern_;
};
