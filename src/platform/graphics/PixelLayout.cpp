/*
 * Converts pixel rows between the CGBitmapLayout forms and the native premultiplied ARGB word.
 * Grey, alpha-only and 24-bit RGB layouts are handled byte by byte. 32-bit layouts go through
 * offsetsOf, which turns the alpha position and the byte order into a memory offset for each
 * channel. readMaskRow reuses readRow and then picks either alpha or luminance for each pixel.
 */
#include "platform/graphics/PixelLayout.h"

#include <algorithm>
#include <vector>

// Native pixels are read and written as uint32_t, so the byte each channel occupies in memory
// depends on host byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the native pixel layout assumes a little-endian host");

namespace gfx::detail {

namespace {

// Byte offsets of the channels of a 32-bit pixel in memory; -1 for a missing alpha.
struct Offsets {
    int a = -1, r = 0, g = 1, b = 2;
    bool premultiplied = true;
    int skip = -1;  // the unused byte of the alpha-less forms
};

// For example, PremultipliedFirst with 32Little: logical A, R, G, B at 0, 1, 2, 3 map to memory 3,
// 2, 1, 0, so the bytes run B, G, R, A. In big-endian order they stay at 0 to 3.
Offsets offsetsOf(const CGBitmapLayout& l) {
    // Logical order of the 32-bit word, most significant byte first.
    int la = -1, lr = 0, lg = 1, lb = 2, lx = -1;
    bool premultiplied = true;
    switch (l.alphaInfo()) {
    case kCGImageAlphaPremultipliedFirst: la = 0, lr = 1, lg = 2, lb = 3; break;
    case kCGImageAlphaFirst: la = 0, lr = 1, lg = 2, lb = 3, premultiplied = false; break;
    case kCGImageAlphaNoneSkipFirst: lx = 0, lr = 1, lg = 2, lb = 3; break;
    case kCGImageAlphaPremultipliedLast: la = 3; break;
    case kCGImageAlphaLast: la = 3, premultiplied = false; break;
    // Covers skip-last and every alpha info not listed above.
    default: lx = 3; break;  // skip last: R G B X
    }
    // Any byte order other than exactly 32Little, including the default, is treated as big-endian
    // memory order.
    bool little = (l.bitmapInfo & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
    auto mem = [&](int logical) { return logical < 0 ? -1 : little ? 3 - logical : logical; };
    return {mem(la), mem(lr), mem(lg), mem(lb), premultiplied, mem(lx)};
}

uint32_t pack(unsigned a, unsigned r, unsigned g, unsigned b) { return (a << 24) | (r << 16) | (g << 8) | b; }

}  // namespace

void readRow(const CGBitmapLayout& l, const uint8_t* src, uint32_t* dst, size_t width) {
    if (l.model == kCGColorSpaceModelMonochrome) {
        // Grey pixels read as opaque grey.
        for (size_t x = 0; x < width; ++x) dst[x] = pack(255, src[x], src[x], src[x]);
        return;
    }
    if (l.model != kCGColorSpaceModelRGB) {  // alpha alone
        // Alpha-only pixels read as black with that alpha, which is already a valid premultiplied
        // word.
        for (size_t x = 0; x < width; ++x) dst[x] = pack(src[x], 0, 0, 0);
        return;
    }
    if (l.bitsPerPixel == 24) {
        // 24-bit pixels are taken as R, G, B bytes and made opaque.
        for (size_t x = 0; x < width; ++x, src += 3) dst[x] = pack(255, src[0], src[1], src[2]);
        return;
    }
    Offsets o = offsetsOf(l);
    for (size_t x = 0; x < width; ++x, src += 4) {
        unsigned a = o.a < 0 ? 255 : src[o.a], r = src[o.r], g = src[o.g], b = src[o.b];
        // Straight alpha is premultiplied with rounding; for example, r = 200 and a = 128 give
        // (200·128 + 127) / 255 = 100.
        if (!o.premultiplied) r = premultiply(r, a), g = premultiply(g, a), b = premultiply(b, a);
        else if (o.a >= 0) r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
        dst[x] = pack(a, r, g, b);
    }
}

void writeRow(const CGBitmapLayout& l, const uint32_t* src, uint8_t* dst, size_t width) {
    if (l.model == kCGColorSpaceModelMonochrome) {
        for (size_t x = 0; x < width; ++x) dst[x] = luminance((src[x] >> 16) & 255, (src[x] >> 8) & 255, src[x] & 255);
        return;
    }
    if (l.model != kCGColorSpaceModelRGB) {
        for (size_t x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(src[x] >> 24);
        return;
    }
    if (l.bitsPerPixel == 24) {
        for (size_t x = 0; x < width; ++x, dst += 3) {
            dst[0] = (src[x] >> 16) & 255;
            dst[1] = (src[x] >> 8) & 255;
            dst[2] = src[x] & 255;
        }
        return;
    }
    Offsets o = offsetsOf(l);
    for (size_t x = 0; x < width; ++x, dst += 4) {
        unsigned a = src[x] >> 24, r = (src[x] >> 16) & 255, g = (src[x] >> 8) & 255, b = src[x] & 255;
        // Straight layouts are unpremultiplied; for example, r = 100 and a = 128 give (100·255 +
        // 64) / 128 = 199. Premultiplied layouts get the word's values unchanged.
        if (!o.premultiplied) r = unpremultiply(r, a), g = unpremultiply(g, a), b = unpremultiply(b, a);
        if (o.a >= 0) dst[o.a] = static_cast<uint8_t>(a);
        else dst[o.skip] = 255;
        dst[o.r] = static_cast<uint8_t>(r);
        dst[o.g] = static_cast<uint8_t>(g);
        dst[o.b] = static_cast<uint8_t>(b);
    }
}

void readMaskRow(const CGBitmapLayout& l, const uint8_t* src, uint8_t* dst, size_t width) {
    if (l.model == kCGColorSpaceModelMonochrome) {
        for (size_t x = 0; x < width; ++x) dst[x] = src[x];
        return;
    }
    std::vector<uint32_t> row(width);
    readRow(l, src, row.data(), width);
    // Only 32-bit layouts with a real alpha byte, or non-RGB ones, take alpha. 24-bit and skip
    // layouts give the colour's luminance; for example, opaque white gives (256·255 + 128) >> 8 =
    // 255.
    bool hasAlpha = l.model != kCGColorSpaceModelRGB ||
                    (l.bitsPerPixel == 32 && l.alphaInfo() != kCGImageAlphaNoneSkipFirst &&
                     l.alphaInfo() != kCGImageAlphaNoneSkipLast);
    for (size_t x = 0; x < width; ++x) {
        uint32_t p = row[x];
        dst[x] = hasAlpha ? static_cast<uint8_t>(p >> 24) : luminance((p >> 16) & 255, (p >> 8) & 255, p & 255);
    }
}

}  // namespace gfx::detail
