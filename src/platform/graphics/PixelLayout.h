// Conversion between the bitmap layouts that images and bitmap contexts may use and the native
// one the drawing layer works in (premultiplied ARGB in 32-bit little-endian words).
// Internal to the graphics library.
#pragma once

#include "platform/graphics/CGImage.h"

#include <cstdint>

namespace gfx::detail {

// One row into native pixels, and back. Colour written into a grey layout is the luminance of
// the premultiplied colour (as if over black); into an alpha-only layout, the alpha.
void readRow(const CGBitmapLayout& layout, const uint8_t* src, uint32_t* dst, size_t width);
void writeRow(const CGBitmapLayout& layout, const uint32_t* src, uint8_t* dst, size_t width);
// The value a pixel gives as a mask: the grey level for grey images, else the alpha (opaque
// colour images give their luminance).
void readMaskRow(const CGBitmapLayout& layout, const uint8_t* src, uint8_t* dst, size_t width);

inline uint8_t premultiply(unsigned c, unsigned a) { return static_cast<uint8_t>((c * a + 127) / 255); }
inline uint8_t unpremultiply(unsigned c, unsigned a) {
    return a == 0 ? 0 : static_cast<uint8_t>(c >= a ? 255 : (c * 255 + a / 2) / a);
}
inline uint8_t luminance(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

}  // namespace gfx::detail
