// An image of the interface layer: a bitmap (CGImage) with a scale (pixels per point), an
// orientation, and optional cap insets that make it resizable (drawn as nine parts whose
// corners keep their size). Loaded by name from the resources, from a file or from PNG/JPEG
// bytes. Immutable, shared between threads; drawing goes to the current context (UIGraphics).
#pragma once

#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIGeometry.h"
#include "platform/graphics/UIGraphics.h"

#include <span>
#include <string>
#include <vector>

enum UIImageOrientation : NSInteger {
    UIImageOrientationUp = 0,
    UIImageOrientationDown,
    UIImageOrientationLeft,
    UIImageOrientationRight,
    UIImageOrientationUpMirrored,
    UIImageOrientationDownMirrored,
    UIImageOrientationLeftMirrored,
    UIImageOrientationRightMirrored,
};

// How the middle parts of a resizable image fill their space.
enum UIImageResizingMode : NSInteger { UIImageResizingModeTile = 0, UIImageResizingModeStretch = 1 };

class UIImage : public NSObject {
    TN_DECLARE_CLASS(UIImage, NSObject)
public:
    // Loading. Named images come from the resource root (gfx::resourceRoot()): a name without
    // an extension means ".png"; on a 2x screen "name@2x.png" is preferred; a file name ending
    // in "@2x" gives scale 2. Named images are cached by name. Bytes are PNG or JPEG (they
    // stand for NSData until it exists).
    static rt::Ref<UIImage> imageNamed(const std::string& name);
    static rt::Ref<UIImage> imageWithContentsOfFile(const std::string& path);
    static rt::Ref<UIImage> imageWithData(std::span<const uint8_t> data);
    static rt::Ref<UIImage> imageWithDataScale(std::span<const uint8_t> data, CGFloat scale);
    static rt::Ref<UIImage> imageWithCGImage(::CGImage* image);
    static rt::Ref<UIImage> imageWithCGImageScaleOrientation(::CGImage* image, CGFloat scale,
                                                             UIImageOrientation orientation);
    rt::Ref<UIImage> initWithContentsOfFile(const std::string& path);
    rt::Ref<UIImage> initWithData(std::span<const uint8_t> data);
    rt::Ref<UIImage> initWithDataScale(std::span<const uint8_t> data, CGFloat scale);
    rt::Ref<UIImage> initWithCGImage(::CGImage* image);
    rt::Ref<UIImage> initWithCGImageScaleOrientation(::CGImage* image, CGFloat scale, UIImageOrientation orientation);

    // Geometry: the size in points (sides swapped for the left and right orientations).
    CGSize size() const;
    CGFloat scale() const noexcept { return scale_; }
    UIImageOrientation imageOrientation() const noexcept { return orientation_; }
    ::CGImage* CGImage() const noexcept { return cg_.get(); }

    // Resizable forms. The stretchable form keeps `leftCapWidth` columns on the left, the one
    // column after them stretching, and the rest on the right (a cap of 0 stretches the whole
    // side); likewise for rows.
    rt::Ref<UIImage> stretchableImageWithLeftCapWidthTopCapHeight(NSInteger leftCapWidth, NSInteger topCapHeight) const;
    NSInteger leftCapWidth() const noexcept { return leftCap_; }
    NSInteger topCapHeight() const noexcept { return topCap_; }
    rt::Ref<UIImage> resizableImageWithCapInsets(UIEdgeInsets capInsets) const;
    rt::Ref<UIImage> resizableImageWithCapInsetsResizingMode(UIEdgeInsets capInsets, UIImageResizingMode mode) const;
    UIEdgeInsets capInsets() const noexcept { return capInsets_; }
    UIImageResizingMode resizingMode() const noexcept { return mode_; }

    // Drawing into the current context, upright in the interface's flipped space.
    void drawAtPoint(CGPoint point) const;
    void drawAtPointBlendModeAlpha(CGPoint point, CGBlendMode mode, CGFloat alpha) const;
    void drawInRect(CGRect rect) const;
    void drawInRectBlendModeAlpha(CGRect rect, CGBlendMode mode, CGFloat alpha) const;

    std::string description() const override;

    UIImage() = default;

private:
    rt::Ref<UIImage> derived() const;
    void drawInto(CGContext* ctx, CGRect rect) const;

    rt::Ref<::CGImage> cg_;
    CGFloat scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientationUp;
    UIEdgeInsets capInsets_ = UIEdgeInsetsZero;
    UIImageResizingMode mode_ = UIImageResizingModeTile;
    NSInteger leftCap_ = 0, topCap_ = 0;
};

// The image as PNG bytes (standing for NSData); empty when it has no bitmap.
std::vector<uint8_t> UIImagePNGRepresentation(const UIImage* image);
