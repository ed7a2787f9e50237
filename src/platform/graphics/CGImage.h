// A bitmap image: width × height pixels in a described layout (bits per component and pixel,
// row length, colour space, alpha and byte order), holding its own copy of the bytes.
// Immutable once made, shared between threads. Images decoded from PNG and JPEG and made by
// bitmap contexts use the 32-bit little-endian layout with alpha first (premultiplied, or
// skipped for opaque images).
#pragma once

#include "platform/graphics/CGColorSpace.h"
#include "platform/graphics/CGGeometry.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace gfx::detail {
struct ImageAccess;
}

enum CGImageAlphaInfo : uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

using CGBitmapInfo = uint32_t;
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapFloatComponents = 1u << 8;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 1u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 3u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4u << 12;

// The layouts this layer reads and writes: 8 bits per component; RGB in 32 bits (any alpha
// position and byte order) or 24 bits (no alpha); grey in 8 bits without alpha; alpha alone in
// 8 bits (no colour space).
struct CGBitmapLayout {
    size_t width = 0, height = 0;
    size_t bitsPerComponent = 8, bitsPerPixel = 32, bytesPerRow = 0;
    CGColorSpaceModel model = kCGColorSpaceModelRGB;  // unknown for alpha alone
    CGBitmapInfo bitmapInfo = 0;

    CGImageAlphaInfo alphaInfo() const noexcept { return CGImageAlphaInfo(bitmapInfo & kCGBitmapAlphaInfoMask); }
    bool isValid() const noexcept;
    // The layout the drawing layer works in natively (premultiplied ARGB in 32-bit little-endian
    // words); opaque uses the skipped-alpha form.
    static CGBitmapLayout native(size_t width, size_t height, bool opaque);
    bool isNative() const noexcept;
};

class CGImage : public NSObject {
    TN_DECLARE_CLASS(CGImage, NSObject)
public:
    // Making: the bytes must hold height rows of bytesPerRow (the last row may stop after its
    // pixels); null for an unsupported layout or too few bytes.
    static rt::Ref<CGImage> create(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                   size_t bytesPerRow, CGColorSpace* space, CGBitmapInfo bitmapInfo,
                                   std::span<const uint8_t> bytes, bool shouldInterpolate = true);
    static rt::Ref<CGImage> create(const CGBitmapLayout& layout, std::vector<uint8_t> bytes,
                                   bool shouldInterpolate = true);
    // The part of the image inside `rect` (pixels, made integral); null when they do not meet.
    rt::Ref<CGImage> createWithImageInRect(CGRect rect) const;

    // Layout
    size_t width() const noexcept { return layout_.width; }
    size_t height() const noexcept { return layout_.height; }
    size_t bitsPerComponent() const noexcept { return layout_.bitsPerComponent; }
    size_t bitsPerPixel() const noexcept { return layout_.bitsPerPixel; }
    size_t bytesPerRow() const noexcept { return layout_.bytesPerRow; }
    CGColorSpace* colorSpace() const noexcept { return space_.get(); }
    CGBitmapInfo bitmapInfo() const noexcept { return layout_.bitmapInfo; }
    CGImageAlphaInfo alphaInfo() const noexcept { return layout_.alphaInfo(); }
    bool shouldInterpolate() const noexcept { return interpolate_; }
    const CGBitmapLayout& layout() const noexcept { return layout_; }

    // Pixels: the image's bytes in its own layout (the data provider's copy on the platform).
    std::span<const uint8_t> bytes() const noexcept { return bytes_; }
    std::vector<uint8_t> copyData() const { return bytes_; }
    // One pixel as premultiplied ARGB (0xAARRGGBB); 0 outside the image.
    uint32_t pixelAt(size_t x, size_t y) const noexcept;

    std::string description() const override;

    CGImage();
    ~CGImage() override;

private:
    // The drawing layer's own copies of the pixels (native colour and mask forms), made once.
    friend struct gfx::detail::ImageAccess;
    CGBitmapLayout layout_;
    rt::Ref<CGColorSpace> space_;
    std::vector<uint8_t> bytes_;
    bool interpolate_ = true;
    struct Native;
    std::unique_ptr<Native> native_;
};
