// Pixel probes and scratch files for the drawing tests: colours read back from contexts and
// images as premultiplied 8-bit components, compared with a tolerance.
#pragma once

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

namespace tn_test {

struct RGBA {
    int r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RGBA&, const RGBA&) = default;
    friend std::ostream& operator<<(std::ostream& os, const RGBA& c) {
        return os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
    }
};

inline RGBA fromARGB(uint32_t p) {
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255), int(p >> 24)};
}

// (x, y) in pixel rows counted from the top of the bitmap.
inline RGBA pixel(CGImage* image, size_t x, size_t y) { return fromARGB(image->pixelAt(x, y)); }
inline RGBA pixel(CGContext* ctx, size_t x, size_t y) {
    rt::Ref<CGImage> image = ctx->bitmapCreateImage();
    return pixel(image.get(), x, y);
}

inline bool near(const RGBA& a, const RGBA& b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

// Whether a pixel inside the rectangle (in pixels, clipped to the image) is within `tolerance`
// of the colour: the probe for drawn text, whose glyphs' stems hold the text's colour itself
// somewhere while their edges blend into the background.
inline bool anyPixelNear(CGImage* image, size_t x, size_t y, size_t width, size_t height, const RGBA& colour,
                         int tolerance = 8) {
    for (size_t row = y; row < y + height && row < image->height(); ++row)
        for (size_t column = x; column < x + width && column < image->width(); ++column)
            if (near(pixel(image, column, row), colour, tolerance)) return true;
    return false;
}

inline constexpr RGBA kClear{0, 0, 0, 0};
inline constexpr RGBA kRed{255, 0, 0, 255};
inline constexpr RGBA kGreen{0, 255, 0, 255};
inline constexpr RGBA kBlue{0, 0, 255, 255};
inline constexpr RGBA kBlack{0, 0, 0, 255};
inline constexpr RGBA kWhite{255, 255, 255, 255};

// A folder in the build tree for PNGs that people may look at.
inline std::string outputDirectory() {
    std::filesystem::path dir = std::filesystem::path(TN_GRAPHICS_TEST_OUTPUT) / "png";
    std::filesystem::create_directories(dir);
    return dir.string();
}


}  // namespace tn_test
