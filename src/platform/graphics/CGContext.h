// A drawing destination with the platform's graphics state: a current path, a transformation
// (CTM), clip, colours, line attributes, alpha, blend mode, shadow and image masks, saved and
// restored as a stack. Bitmap contexts draw into memory (their own or the caller's).
//
// Coordinates follow the platform. A bitmap context's user space starts with its origin at the
// bottom-left corner and y growing upwards, and drawImage puts an image's first row at the top
// of its rectangle in that space. The interface layer's image contexts (UIGraphics) flip the
// user space once at creation so that the origin is the top-left corner and y grows downwards,
// as views draw; UIImage's drawing compensates, so images appear upright there. Shadow offsets
// and blur are given in the context's base space (the user space as it was made), unaffected
// by later changes of the CTM: in the interface's contexts a positive height moves the shadow
// down.
//
// One thread uses a context at a time; its owner holds it with rt::Ref.
#pragma once

#include "platform/graphics/CGAffineTransform.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGGradient.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CGPath.h"

#include <functional>
#include <memory>
#include <vector>

namespace gfx::detail {
struct ContextAccess;
}

enum CGLineCap : int { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };
enum CGLineJoin : int { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };
enum CGPathDrawingMode : int {
    kCGPathFill = 0,
    kCGPathEOFill = 1,
    kCGPathStroke = 2,
    kCGPathFillStroke = 3,
    kCGPathEOFillStroke = 4,
};
enum CGInterpolationQuality : int {
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationHigh = 3,
    kCGInterpolationMedium = 4,
};
enum CGBlendMode : int {
    kCGBlendModeNormal = 0,
    kCGBlendModeMultiply,
    kCGBlendModeScreen,
    kCGBlendModeOverlay,
    kCGBlendModeDarken,
    kCGBlendModeLighten,
    kCGBlendModeColorDodge,
    kCGBlendModeColorBurn,
    kCGBlendModeSoftLight,
    kCGBlendModeHardLight,
    kCGBlendModeDifference,
    kCGBlendModeExclusion,
    kCGBlendModeHue,
    kCGBlendModeSaturation,
    kCGBlendModeColor,
    kCGBlendModeLuminosity,
    kCGBlendModeClear,
    kCGBlendModeCopy,
    kCGBlendModeSourceIn,
    kCGBlendModeSourceOut,
    kCGBlendModeSourceAtop,
    kCGBlendModeDestinationOver,
    kCGBlendModeDestinationIn,
    kCGBlendModeDestinationOut,
    kCGBlendModeDestinationAtop,
    kCGBlendModeXOR,
    kCGBlendModePlusDarker,
    kCGBlendModePlusLighter,
};

class CGContext : public NSObject {
    TN_DECLARE_CLASS(CGContext, NSObject)
public:
    // Bitmap contexts. With `data` null the context owns zeroed memory; otherwise it draws into
    // the caller's bytes, which must outlive it. A bytesPerRow of 0 chooses the row length.
    // Null for an unsupported layout (8 bits per component only; non-premultiplied alpha is
    // not drawable, as on the platform).
    static rt::Ref<CGContext> bitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                                  size_t bytesPerRow, CGColorSpace* space, CGBitmapInfo bitmapInfo);
    void* bitmapData();
    size_t bitmapWidth() const noexcept { return layout_.width; }
    size_t bitmapHeight() const noexcept { return layout_.height; }
    size_t bitmapBytesPerRow() const noexcept { return layout_.bytesPerRow; }
    size_t bitmapBitsPerPixel() const noexcept { return layout_.bitsPerPixel; }
    CGBitmapInfo bitmapInfo() const noexcept { return layout_.bitmapInfo; }
    CGImageAlphaInfo bitmapAlphaInfo() const noexcept { return layout_.alphaInfo(); }
    CGColorSpace* bitmapColorSpace() const noexcept { return space_.get(); }
    // A new image holding a copy of what has been drawn.
    rt::Ref<CGImage> bitmapCreateImage();

    // Graphics state
    void saveGState();
    void restoreGState();

    // Transformation
    void scaleCTM(CGFloat sx, CGFloat sy);
    void translateCTM(CGFloat tx, CGFloat ty);
    void rotateCTM(CGFloat angle);
    void concatCTM(CGAffineTransform t);
    CGAffineTransform getCTM() const;
    // User space to device pixels (rows counted from the bottom, as on the platform).
    CGAffineTransform userSpaceToDeviceSpaceTransform() const { return getCTM(); }

    // Line attributes
    void setLineWidth(CGFloat width);
    void setLineCap(CGLineCap cap);
    void setLineJoin(CGLineJoin join);
    void setMiterLimit(CGFloat limit);
    void setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths);
    void setFlatness(CGFloat) {}

    // Colours and compositing
    void setFillColorWithColor(CGColor* color);
    void setStrokeColorWithColor(CGColor* color);
    void setRGBFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    void setRGBStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    void setGrayFillColor(CGFloat gray, CGFloat a);
    void setGrayStrokeColor(CGFloat gray, CGFloat a);
    void setAlpha(CGFloat alpha);
    void setBlendMode(CGBlendMode mode);
    void setShouldAntialias(bool on);
    void setInterpolationQuality(CGInterpolationQuality quality);
    CGInterpolationQuality interpolationQuality() const;

    // Shadows: drawn under everything painted while set. Without a colour: black at alpha 1/3.
    // A null colour turns the shadow off.
    void setShadow(CGSize offset, CGFloat blur);
    void setShadowWithColor(CGSize offset, CGFloat blur, CGColor* color);

    // The current path (consumed by painting and clipping)
    void beginPath();
    void moveToPoint(CGFloat x, CGFloat y);
    void addLineToPoint(CGFloat x, CGFloat y);
    void addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
    void addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
    void closePath();
    void addRect(CGRect rect);
    void addRects(const std::vector<CGRect>& rects);
    void addLines(const std::vector<CGPoint>& points);
    void addEllipseInRect(CGRect rect);
    void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, int clockwise);
    void addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
    void addPath(const CGPath* path);
    bool isPathEmpty() const;
    CGPoint getPathCurrentPoint() const;
    CGRect getPathBoundingBox() const;
    // The current path in user space.
    rt::Ref<CGPath> copyPath() const;

    // Painting
    void drawPath(CGPathDrawingMode mode);
    void fillPath();
    void eoFillPath();
    void strokePath();
    void fillRect(CGRect rect);
    void fillRects(const std::vector<CGRect>& rects);
    void strokeRect(CGRect rect);
    void strokeRectWithWidth(CGRect rect, CGFloat width);
    void fillEllipseInRect(CGRect rect);
    void strokeEllipseInRect(CGRect rect);
    void strokeLineSegments(const std::vector<CGPoint>& points);
    // Makes the rectangle transparent (ignores alpha, blend mode and shadow).
    void clearRect(CGRect rect);

    // Clipping
    void clip();
    void eoClip();
    void clipToRect(CGRect rect);
    void clipToRects(const std::vector<CGRect>& rects);
    // Clips to an image stretched over `rect`: grey images act by their level (white keeps),
    // images with alpha by their alpha; nothing outside `rect` is kept.
    void clipToMask(CGRect rect, CGImage* mask);
    CGRect getClipBoundingBox() const;

    // Gradients: painted over the whole clip.
    void drawLinearGradient(CGGradient* gradient, CGPoint startPoint, CGPoint endPoint, uint32_t options);
    void drawRadialGradient(CGGradient* gradient, CGPoint startCenter, CGFloat startRadius, CGPoint endCenter,
                            CGFloat endRadius, uint32_t options);

    // Images
    void drawImage(CGRect rect, CGImage* image);
    // Repeats the image over the whole clip, each copy the size of `rect`, aligned with it.
    void drawTiledImage(CGRect rect, CGImage* image);

    // Transparency layers: what is drawn between begin and end is composited as one, with the
    // alpha, blend mode, shadow and clip of the state at begin.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    CGContext();
    ~CGContext() override;

private:
    friend struct gfx::detail::ContextAccess;
    struct State;
    struct Impl;
    State& state();
    const State& state() const;
    void applyMatrix() const;
    void fillOrStroke(CGPathDrawingMode mode);
    void paintShape(CGPathDrawingMode mode, const std::function<void()>& build);
    void paintImage(CGRect rect, CGImage* image, bool tiled);
    void clipWithRule(bool eo);

    CGBitmapLayout layout_;
    rt::Ref<CGColorSpace> space_;
    std::unique_ptr<Impl> impl_;
};
