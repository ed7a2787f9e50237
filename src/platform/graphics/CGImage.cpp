/*
 * Describes bitmap layouts, checks which ones are supported, and builds immutable images that own
 * their bytes, padded to whole rows. It also crops images, reads single pixels as ARGB, and
 * converts between images and cairo image surfaces. ImageAccess builds each image's cairo colour
 * surface and A8 mask surface at most once, through once-flags in the per-image Native state. An
 * image whose bytes are already in the native layout is wrapped without conversion. Every other
 * layout is converted row by row into buffers owned by Native.
 */
#include "platform/graphics/CGImage.h"

#include "platform/graphics/CairoBridge.h"
#include "platform/graphics/PixelLayout.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

TN_DEFINE_CLASS(CGImage) {}

// Accepts only 8-bit integer components. Rows must be long enough for their pixels; for example,
// width 3 at 24 bits per pixel needs at least (72 + 7) / 8 = 9 bytes per row. The zero-size check
// comes first, so later height - 1 arithmetic cannot wrap.
bool CGBitmapLayout::isValid() const noexcept {
    if (width == 0 || height == 0 || bitsPerComponent != 8) return false;
    if (bitmapInfo & kCGBitmapFloatComponents) return false;
    if (bytesPerRow < (width * bitsPerPixel + 7) / 8) return false;
    CGBitmapInfo order = bitmapInfo & kCGBitmapByteOrderMask;
    CGImageAlphaInfo alpha = alphaInfo();
    switch (model) {
    case kCGColorSpaceModelRGB:
        // 24-bit RGB must have no alpha and the default byte order. 32-bit RGB must carry an alpha
        // or skip byte, in one of three byte orders.
        if (bitsPerPixel == 24) return alpha == kCGImageAlphaNone && order == kCGBitmapByteOrderDefault;
        return bitsPerPixel == 32 && alpha != kCGImageAlphaNone && alpha != kCGImageAlphaOnly &&
               (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Big ||
                order == kCGBitmapByteOrder32Little);
    case kCGColorSpaceModelMonochrome: return bitsPerPixel == 8 && alpha == kCGImageAlphaNone;
    case kCGColorSpaceModelUnknown: return bitsPerPixel == 8 && alpha == kCGImageAlphaOnly;
    default: return false;
    }
}

CGBitmapLayout CGBitmapLayout::native(size_t width, size_t height, bool opaque) {
    CGBitmapLayout l;
    l.width = width;
    l.height = height;
    l.bytesPerRow = width * 4;
    // Opaque images use the skipped-alpha form, and cairo's RGB24 format maps to this form. Rows
    // are exactly width × 4 bytes with no padding.
    l.bitmapInfo = (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little;
    return l;
}

// An image that passes this test can be wrapped by cairo directly. The 4-byte row multiple is
// checked because cairo strides for 32-bit formats are multiples of 4.
bool CGBitmapLayout::isNative() const noexcept {
    return model == kCGColorSpaceModelRGB && bitsPerComponent == 8 && bitsPerPixel == 32 && bytesPerRow % 4 == 0 &&
           (bitmapInfo & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little &&
           (alphaInfo() == kCGImageAlphaPremultipliedFirst || alphaInfo() == kCGImageAlphaNoneSkipFirst);
}

// Holds one once-flag, surface and backing buffer for the colour form, and another set for the
// mask form. The two forms are built independently on first request by any thread.
struct CGImage::Native {
    std::once_flag colourOnce, maskOnce;
    gfx::detail::SurfacePtr colour, mask;
    std::vector<uint8_t> colourBytes, maskBytes;
};

CGImage::CGImage() : native_(std::make_unique<Native>()) {}
CGImage::~CGImage() = default;

rt::Ref<CGImage> CGImage::create(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                 size_t bytesPerRow, CGColorSpace* space, CGBitmapInfo bitmapInfo,
                                 std::span<const uint8_t> bytes, bool shouldInterpolate) {
    CGBitmapLayout l;
    l.width = width;
    l.height = height;
    l.bitsPerComponent = bitsPerComponent;
    l.bitsPerPixel = bitsPerPixel;
    l.bytesPerRow = bytesPerRow;
    l.model = space ? space->model() : kCGColorSpaceModelUnknown;
    l.bitmapInfo = bitmapInfo;
    if (!l.isValid()) return nullptr;
    // The last row only needs its pixel bytes. For example, 2 rows of 16 bytes with 3 RGBA pixels
    // need 16 + 12 = 28 bytes, not 32.
    size_t needed = bytesPerRow * (height - 1) + (width * bitsPerPixel + 7) / 8;
    if (bytes.size() < needed) return nullptr;
    // The copy is zero-filled to full rows, so the short last row allowed above still yields
    // height × bytesPerRow bytes.
    std::vector<uint8_t> copy(bytesPerRow * height, 0);
    std::memcpy(copy.data(), bytes.data(), std::min(bytes.size(), copy.size()));
    return create(l, std::move(copy), shouldInterpolate);
}

rt::Ref<CGImage> CGImage::create(const CGBitmapLayout& layout, std::vector<uint8_t> bytes, bool shouldInterpolate) {
    if (!layout.isValid()) return nullptr;
    // Pads a vector that has a short last row out to full rows. A vector that falls short even of
    // the last row's pixels gives null.
    if (bytes.size() < layout.bytesPerRow * layout.height) {
        size_t needed = layout.bytesPerRow * (layout.height - 1) + (layout.width * layout.bitsPerPixel + 7) / 8;
        if (bytes.size() < needed) return nullptr;
        bytes.resize(layout.bytesPerRow * layout.height, 0);
    }
    auto image = CGImage::alloc();
    image->layout_ = layout;
    // An alpha-only layout keeps a null colour space.
    if (layout.model == kCGColorSpaceModelRGB) image->space_ = CGColorSpace::createDeviceRGB();
    else if (layout.model == kCGColorSpaceModelMonochrome) image->space_ = CGColorSpace::createDeviceGray();
    image->bytes_ = std::move(bytes);
    image->interpolate_ = shouldInterpolate;
    return image;
}

rt::Ref<CGImage> CGImage::createWithImageInRect(CGRect rect) const {
    // The rectangle is clipped to the image before it is made integral, so the coordinates are
    // whole pixels before they are cast to sizes.
    CGRect r = CGRectIntegral(CGRectIntersection(
        rect, CGRectMake(0, 0, static_cast<CGFloat>(layout_.width), static_cast<CGFloat>(layout_.height))));
    if (CGRectIsEmpty(r)) return nullptr;
    size_t x0 = static_cast<size_t>(r.origin.x), y0 = static_cast<size_t>(r.origin.y);
    size_t w = static_cast<size_t>(r.size.width), h = static_cast<size_t>(r.size.height);
    CGBitmapLayout l = layout_;
    l.width = w;
    l.height = h;
    // With 8-bit components, bits per pixel divided by 8 is the byte count of one pixel: 4, 3 or
    // 1.
    size_t bpp = layout_.bitsPerPixel / 8;
    // New rows are rounded up to a 4-byte multiple; 3 pixels of 3 bytes give 9 bytes, rounded to
    // 12. The padding bytes stay zero.
    l.bytesPerRow = (w * bpp + 3) / 4 * 4;
    std::vector<uint8_t> out(l.bytesPerRow * h, 0);
    for (size_t y = 0; y < h; ++y)
        std::memcpy(out.data() + y * l.bytesPerRow, bytes_.data() + (y0 + y) * layout_.bytesPerRow + x0 * bpp, w * bpp);
    return create(l, std::move(out), interpolate_);
}

uint32_t CGImage::pixelAt(size_t x, size_t y) const noexcept {
    // Coordinates outside the image return 0, which is transparent black.
    if (x >= layout_.width || y >= layout_.height) return 0;
    uint32_t p = 0;
    // readRow converts a single pixel from the image's layout into the 32-bit ARGB word.
    gfx::detail::readRow(layout_, bytes_.data() + y * layout_.bytesPerRow + x * (layout_.bitsPerPixel / 8), &p, 1);
    return p;
}

std::string CGImage::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<CGImage %p> (%zu x %zu)", static_cast<const void*>(this), layout_.width,
                  layout_.height);
    return buf;
}

namespace gfx::detail {

cairo_surface_t* ImageAccess::surface(const CGImage* image) {
    CGImage::Native& n = *image->native_;
    // call_once means concurrent first draws build a single surface; later calls only return the
    // stored pointer.
    std::call_once(n.colourOnce, [&] {
        const CGBitmapLayout& l = image->layout_;
        int w = static_cast<int>(l.width), h = static_cast<int>(l.height);
        // Native layouts are wrapped in place, with no copy. The skipped-alpha form maps to RGB24
        // so that cairo ignores the unused byte.
        if (l.isNative()) {
            auto* data = const_cast<uint8_t*>(image->bytes_.data());
            cairo_format_t fmt = l.alphaInfo() == kCGImageAlphaNoneSkipFirst ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
            n.colour.reset(cairo_image_surface_create_for_data(data, fmt, w, h, static_cast<int>(l.bytesPerRow)));
            return;
        }
        // Other layouts are converted into an ARGB32 buffer that uses cairo's own stride for the
        // width. The buffer lives in Native and backs the surface.
        int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
        n.colourBytes.assign(static_cast<size_t>(stride) * l.height, 0);
        for (size_t y = 0; y < l.height; ++y)
            readRow(l, image->bytes_.data() + y * l.bytesPerRow,
                    reinterpret_cast<uint32_t*>(n.colourBytes.data() + y * static_cast<size_t>(stride)), l.width);
        n.colour.reset(cairo_image_surface_create_for_data(n.colourBytes.data(), CAIRO_FORMAT_ARGB32, w, h, stride));
    });
    return n.colour.get();
}

cairo_surface_t* ImageAccess::maskSurface(const CGImage* image) {
    CGImage::Native& n = *image->native_;
    // Built separately from the colour surface. readMaskRow reduces each pixel of the image's
    // layout to one alpha byte in an A8 buffer.
    std::call_once(n.maskOnce, [&] {
        const CGBitmapLayout& l = image->layout_;
        int w = static_cast<int>(l.width), h = static_cast<int>(l.height);
        int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
        n.maskBytes.assign(static_cast<size_t>(stride) * l.height, 0);
        for (size_t y = 0; y < l.height; ++y)
            readMaskRow(l, image->bytes_.data() + y * l.bytesPerRow, n.maskBytes.data() + y * static_cast<size_t>(stride),
                        l.width);
        n.mask.reset(cairo_image_surface_create_for_data(n.maskBytes.data(), CAIRO_FORMAT_A8, w, h, stride));
    });
    return n.mask.get();
}

rt::Ref<CGImage> ImageAccess::imageFromSurface(cairo_surface_t* surface) {
    // Flushing makes pending cairo drawing visible in the data pointer before it is read.
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    cairo_format_t fmt = cairo_image_surface_get_format(surface);
    // Only 32-bit formats map onto a native layout; other formats and empty surfaces give null.
    if (w <= 0 || h <= 0 || (fmt != CAIRO_FORMAT_ARGB32 && fmt != CAIRO_FORMAT_RGB24)) return nullptr;
    CGBitmapLayout l = CGBitmapLayout::native(static_cast<size_t>(w), static_cast<size_t>(h), fmt == CAIRO_FORMAT_RGB24);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> bytes(l.bytesPerRow * l.height);
    // Copies width × 4 bytes from each row, because the cairo stride may be longer than the
    // image's packed rows.
    for (int y = 0; y < h; ++y) std::memcpy(bytes.data() + y * l.bytesPerRow, data + y * stride, l.bytesPerRow);
    // Byte 3 of each little-endian word is the alpha byte. RGB24 leaves that byte undefined, so it
    // is set to 255 to give later readers a defined, opaque value.
    if (fmt == CAIRO_FORMAT_RGB24)
        for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    return CGImage::create(l, std::move(bytes));
}

}  // namespace gfx::detail
