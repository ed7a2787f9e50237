/*
 * Blurs images with Stack Blur. stackBlur first brings the image to 32-bit pixel units, using
 * normalize when it is not, then copies its bytes, runs blurPixels over them and wraps the result
 * in a new image. blurPixels does a horizontal pass from the pixels into three integer channel
 * planes, then a vertical pass from the planes back into the pixels. Each pass slides a stack of
 * 2r+1 entries along with three running sums.
 */
#include "screens/common/StackBlur.h"

#include "platform/graphics/CGContext.h"

#include <algorithm>
#include <array>
#include <vector>

namespace StackBlur {

void blurPixels(uint8_t* pixels, size_t width, size_t height, size_t bytesPerRow, int radius) {
    if (radius < 1 || width == 0 || height == 0) return;
    const int w = static_cast<int>(width), h = static_cast<int>(height), r = radius;
    const int wm = w - 1, hm = h - 1;
    // Weights rise from 1 to r+1 at the centre and fall back to 1, so they total (r+1)^2. For r =
    // 2 there are 5 entries, weighted 1, 2, 3, 2, 1, and divsum is 9.
    const int div = 2 * r + 1;
    const int divsum = (r + 1) * (r + 1);
    // Every quotient is a byte: a table of bytes keeps a wide radius's table in the cache.
    std::vector<uint8_t> quotient(static_cast<size_t>(256) * divsum);
    // Every weighted sum of bytes is at most 255 * divsum, so it indexes within the table's 256 *
    // divsum entries and reads back sum / divsum.
    for (size_t i = 0; i < quotient.size(); ++i) quotient[i] = static_cast<uint8_t>(i / divsum);
    const size_t count = width * height;
    // The horizontal pass writes here instead of into the pixels, and the vertical pass reads from
    // here while writing the pixels.
    std::vector<int> planes[3] = {std::vector<int>(count), std::vector<int>(count), std::vector<int>(count)};
    // Filled on the first row (or column) with the clamped position of the entry that enters the
    // window, then reused for every later row (or column).
    std::vector<int> neighbour(std::max(width, height));
    std::vector<std::array<int, 3>> stack(div);

    // Rows are addressed by their own length: an image whose rows carry padding after their
    // pixels would otherwise be read and written skewed, one row running into the next.
    auto unit = [&](int x, int y) { return pixels + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) * 4; };

    for (int y = 0; y < h; ++y) {
        std::array<int, 3> sum{}, inSum{}, outSum{};
        // Seeds the window for x = 0. Positions left of the edge repeat the first pixel. outSum
        // takes the centre and the left half, inSum the right half.
        for (int i = -r; i <= r; ++i) {
            const uint8_t* p = unit(std::clamp(i, 0, wm), y);
            std::array<int, 3>& entry = stack[i + r];
            const int weight = r + 1 - std::abs(i);
            for (int c = 0; c < 3; ++c) {
                entry[c] = p[c];
                sum[c] += p[c] * weight;
                (i > 0 ? inSum : outSum)[c] += p[c];
            }
        }
        // pointer is the stack slot of the window's centre.
        int pointer = r;
        const size_t rowStart = static_cast<size_t>(y) * width;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Writes the weighted mean, then subtracts the left half once as the window moves
                // right. With r = 1 and a row starting a, b, the first output is (a + 2a + b) / 4.
                planes[c][rowStart + x] = quotient[sum[c]];
                sum[c] -= outSum[c];
            }
            const int start = pointer - r;
            // The slot r places behind the centre holds the leaving pixel. It is overwritten with
            // the pixel entering at x + r + 1, clamped to the last column.
            std::array<int, 3>& oldest = stack[start < 0 ? start + div : start];
            if (y == 0) neighbour[x] = std::min(x + r + 1, wm);
            const uint8_t* p = unit(neighbour[x], y);
            for (int c = 0; c < 3; ++c) {
                outSum[c] -= oldest[c];
                oldest[c] = p[c];
                inSum[c] += p[c];
                sum[c] += inSum[c];
            }
            // The new centre moves from the right-half sum to the left-half sum.
            if (++pointer == div) pointer = 0;
            const std::array<int, 3>& moving = stack[pointer];
            for (int c = 0; c < 3; ++c) {
                outSum[c] += moving[c];
                inSum[c] -= moving[c];
            }
        }
    }

    // The same sliding window runs down each column of the planes and writes the results back into
    // the pixel units. The fourth byte of each unit is never written.
    for (int x = 0; x < w; ++x) {
        std::array<int, 3> sum{}, inSum{}, outSum{};
        for (int i = -r; i <= r; ++i) {
            const size_t index = static_cast<size_t>(std::clamp(i, 0, hm)) * width + x;
            std::array<int, 3>& entry = stack[i + r];
            const int weight = r + 1 - std::abs(i);
            for (int c = 0; c < 3; ++c) {
                entry[c] = planes[c][index];
                sum[c] += entry[c] * weight;
                (i > 0 ? inSum : outSum)[c] += entry[c];
            }
        }
        int pointer = r;
        for (int y = 0; y < h; ++y) {
            uint8_t* out = unit(x, y);
            for (int c = 0; c < 3; ++c) {
                out[c] = quotient[sum[c]];
                sum[c] -= outSum[c];
            }
            const int start = pointer - r;
            std::array<int, 3>& oldest = stack[start < 0 ? start + div : start];
            // Stores the entering row's offset (row times width) so that the index only adds x.
            if (x == 0) neighbour[y] = std::min(y + r + 1, hm) * w;
            const size_t index = static_cast<size_t>(neighbour[y]) + x;
            for (int c = 0; c < 3; ++c) {
                outSum[c] -= oldest[c];
                oldest[c] = planes[c][index];
                inSum[c] += oldest[c];
                sum[c] += inSum[c];
            }
            if (++pointer == div) pointer = 0;
            const std::array<int, 3>& moving = stack[pointer];
            for (int c = 0; c < 3; ++c) {
                outSum[c] += moving[c];
                inSum[c] -= moving[c];
            }
        }
    }
}

// Redraws the image into a 4-bytes-per-pixel RGBA context sized from the image's size, with rows
// packed at width * 4 bytes.
rt::Ref<UIImage> normalize(UIImage* image) {
    if (!image || !image->CGImage()) return nullptr;
    const CGSize size = image->size();
    const size_t width = static_cast<size_t>(size.width), height = static_cast<size_t>(size.height);
    rt::Ref<CGColorSpace> rgb = CGColorSpace::createDeviceRGB();
    rt::Ref<CGContext> context = CGContext::bitmapContextCreate(nullptr, width, height, 8, width * 4, rgb.get(),
                                                                kCGImageAlphaPremultipliedLast);
    // When no context can be made, normalize answers null and stackBlur keeps the original image.
    if (!context) return nullptr;
    context->setInterpolationQuality(kCGInterpolationDefault);
    context->drawImage(CGRectMake(0, 0, width, height), image->CGImage());
    rt::Ref<CGImage> made = context->bitmapCreateImage();
    return UIImage::imageWithCGImage(made.get());
}

rt::Ref<UIImage> stackBlur(UIImage* image, int radius) {
    if (!image) return nullptr;
    ::CGImage* source = image->CGImage();
    // Any empty image, not only 0 x 0: the neighbour clamps need at least one row and column.
    if (radius < 1 || !source || source->width() == 0 || source->height() == 0) return image;
    rt::Ref<UIImage> normalized;
    // Any depth other than 32 bits per pixel is redrawn first, because blurPixels steps through
    // 4-byte units.
    if (source->bitsPerPixel() != 32) {
        normalized = normalize(image);
        if (!normalized) return image;
        source = normalized->CGImage();
    }
    // The blur works on a copy of the bytes. The new image reuses the source's layout and
    // interpolation flag, so it has the same format.
    std::vector<uint8_t> bytes = source->copyData();
    blurPixels(bytes.data(), source->width(), source->height(), source->bytesPerRow(), radius);
    rt::Ref<CGImage> blurred = CGImage::create(source->layout(), std::move(bytes), source->shouldInterpolate());
    // If the blurred image cannot be built, the unblurred receiver is returned.
    if (!blurred) return image;
    return UIImage::imageWithCGImage(blurred.get());
}

}  // namespace StackBlur
