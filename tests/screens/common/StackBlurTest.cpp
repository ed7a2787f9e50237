/*
 * Checks StackBlur: a radius below 1 returns the same image, one pixel keeps its colour, each
 * pixel's fourth byte is kept, padded rows blur like packed ones, a dark-light step is averaged
 * with known weights, a flat image stays flat, and other pixel formats are normalized first. The
 * helpers build a patterned image with any row stride and read its pixel bytes back without the
 * padding.
 */
#include "screens/common/StackBlur.h"

#include "platform/graphics/CGColorSpace.h"
#include "platform/graphics/CGContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 32-bit little-endian with premultiplied alpha first: in memory each pixel is blue, green, red,
// alpha, so byte 3 holds alpha.
constexpr CGBitmapInfo kNativeArgb = kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst;

// A native-layout image of w x h pixels with rows `stride` bytes long; padding bytes are 0xEE.
rt::Ref<UIImage> patternImage(size_t w, size_t h, size_t stride, std::vector<uint8_t>* packedOut = nullptr) {
    std::vector<uint8_t> bytes(stride * h, 0xEE);
    std::vector<uint8_t> packed;
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &bytes[y * stride + x * 4];
            // Alpha stays within 128 to 255, varying by position.
            const uint8_t alpha = static_cast<uint8_t>(128 + (x * 7 + y * 3) % 128);
            // Premultiplied: colour never above alpha.
            p[0] = static_cast<uint8_t>((x * 37 + y * 11) % (alpha + 1));
            p[1] = static_cast<uint8_t>((x * 5 + y * 53) % (alpha + 1));
            // The third byte flips between alpha and 0 like a checkerboard, giving sharp edges for
            // the blur to smooth.
            p[2] = static_cast<uint8_t>(((x + y) % 2 ? alpha : 0));
            p[3] = alpha;
            // The same pixels are gathered without padding, so a caller can compare against a
            // packed image.
            packed.insert(packed.end(), p, p + 4);
        }
    }
    if (packedOut) *packedOut = packed;
    rt::Ref<CGColorSpace> rgb = CGColorSpace::createDeviceRGB();
    rt::Ref<CGImage> cg = CGImage::create(w, h, 8, 32, stride, rgb.get(), kNativeArgb, bytes);
    return UIImage::imageWithCGImage(cg.get());
}

std::vector<uint8_t> pixelBytes(UIImage* image) {
    ::CGImage* cg = image->CGImage();
    // Steps by bytesPerRow but copies only width × 4 bytes per row, so the output holds no
    // padding.
    std::vector<uint8_t> out;
    for (size_t y = 0; y < cg->height(); ++y) {
        const uint8_t* row = cg->bytes().data() + y * cg->bytesPerRow();
        out.insert(out.end(), row, row + cg->width() * 4);
    }
    return out;
}

}  // namespace

TEST(StackBlurTest, RadiusBelowOneAnswersTheSameImage) {
    rt::Ref<UIImage> image = patternImage(8, 8, 32);
    EXPECT_EQ(StackBlur::stackBlur(image.get(), 0).get(), image.get());
    EXPECT_EQ(StackBlur::stackBlur(image.get(), -3).get(), image.get());
    // Radius 1 already blurs, so a new image comes back.
    EXPECT_NE(StackBlur::stackBlur(image.get(), 1).get(), image.get());
}

TEST(StackBlurTest, SinglePixelKeepsItsColourAtAnyRadius) {
    for (int radius : {1, 5, 40}) {
        // A 1×1 image with a 4-byte row; even a radius of 40 only averages the pixel with itself.
        rt::Ref<UIImage> image = patternImage(1, 1, 4);
        std::vector<uint8_t> before = pixelBytes(image.get());
        rt::Ref<UIImage> blurred = StackBlur::stackBlur(image.get(), radius);
        EXPECT_EQ(pixelBytes(blurred.get()), before) << radius;
    }
}

TEST(StackBlurTest, FourthByteOfEveryPixelIsUntouched) {
    // Odd sizes, so edge handling is exercised on both axes.
    rt::Ref<UIImage> image = patternImage(23, 17, 23 * 4);
    std::vector<uint8_t> before = pixelBytes(image.get());
    std::vector<uint8_t> after = pixelBytes(StackBlur::stackBlur(image.get(), 4).get());
    ASSERT_EQ(before.size(), after.size());
    size_t changedColour = 0;
    for (size_t i = 0; i < before.size(); i += 4) {
        EXPECT_EQ(after[i + 3], before[i + 3]) << i / 4;
        changedColour += (after[i] != before[i]) + (after[i + 1] != before[i + 1]) + (after[i + 2] != before[i + 2]);
    }
    // At least one colour byte must change, or the kept fourth byte would prove nothing.
    EXPECT_GT(changedColour, 0u);
}

TEST(StackBlurTest, PaddedRowsBlurAsThePackedImage) {
    struct Case {
        size_t w, h, stride;
        int radius;
    };
    // Strides 64, 64 and 124 leave 12, 36 and 4 padding bytes per row; radius 40 is wider than
    // both sides of the last image.
    for (Case c : {Case{13, 9, 13 * 4 + 12, 3}, Case{7, 20, 64, 5}, Case{30, 4, 30 * 4 + 4, 40}}) {
        std::vector<uint8_t> packedBytes;
        rt::Ref<UIImage> padded = patternImage(c.w, c.h, c.stride, &packedBytes);
        rt::Ref<UIImage> packed = patternImage(c.w, c.h, c.w * 4);
        // The helper's packed bytes must match a stride-free build before the blurs are compared.
        ASSERT_EQ(pixelBytes(packed.get()), packedBytes);
        rt::Ref<UIImage> fromPadded = StackBlur::stackBlur(padded.get(), c.radius);
        rt::Ref<UIImage> fromPacked = StackBlur::stackBlur(packed.get(), c.radius);
        // The result keeps the input's row stride.
        EXPECT_EQ(fromPadded->CGImage()->bytesPerRow(), c.stride);
        EXPECT_EQ(pixelBytes(fromPadded.get()), pixelBytes(fromPacked.get())) << c.w << "x" << c.h;
    }
}

TEST(StackBlurTest, BlurAveragesAStepAndKeepsAFlatImageFlat) {
    // A 9-pixel row, dark left of the middle and light right: radius 1 weighs 1, 2, 1 over 4.
    std::vector<uint8_t> row;
    // Pixels 0 to 3 are 0 and 4 to 8 are 200, all opaque.
    for (int x = 0; x < 9; ++x) {
        const uint8_t v = x < 4 ? 0 : 200;
        row.insert(row.end(), {v, v, v, 255});
    }
    rt::Ref<CGColorSpace> rgb = CGColorSpace::createDeviceRGB();
    rt::Ref<CGImage> cg = CGImage::create(9, 1, 8, 32, 36, rgb.get(), kNativeArgb, row);
    std::vector<uint8_t> out = pixelBytes(StackBlur::stackBlur(UIImage::imageWithCGImage(cg.get()).get(), 1).get());
    // With weights 1, 2, 1 over 4: pixel 2 sees 0,0,0 and gives 0; pixel 3 sees 0,0,200 and gives
    // 50; pixel 4 sees 0,200,200 and gives 150; pixel 5 sees all 200.
    EXPECT_EQ(out[2 * 4], 0);
    EXPECT_EQ(out[3 * 4], 200 / 4);
    EXPECT_EQ(out[4 * 4], 200 * 3 / 4);
    EXPECT_EQ(out[5 * 4], 200);

    std::vector<uint8_t> flat(16 * 16 * 4);
    // Every colour byte is at most the alpha of 200, as premultiplied data requires.
    for (size_t i = 0; i < flat.size(); i += 4) flat[i] = 40, flat[i + 1] = 80, flat[i + 2] = 120, flat[i + 3] = 200;
    rt::Ref<CGImage> flatImage = CGImage::create(16, 16, 8, 32, 64, rgb.get(), kNativeArgb, flat);
    // A weighted average of equal values is that value, so radius 6 leaves every byte unchanged.
    EXPECT_EQ(pixelBytes(StackBlur::stackBlur(UIImage::imageWithCGImage(flatImage.get()).get(), 6).get()), flat);
}

TEST(StackBlurTest, ImageOfAnotherPixelSizeIsNormalizedFirst) {
    rt::Ref<CGColorSpace> grey = CGColorSpace::createDeviceGray();
    std::vector<uint8_t> levels(6 * 4, 90);
    // An 8-bit grey image with no alpha and 6-byte rows.
    rt::Ref<CGImage> cg = CGImage::create(6, 4, 8, 8, 6, grey.get(), kCGImageAlphaNone, levels);
    ASSERT_TRUE(cg);
    rt::Ref<UIImage> normal = StackBlur::normalize(UIImage::imageWithCGImage(cg.get()).get());
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->CGImage()->bitsPerPixel(), 32u);
    // 24 = 6 pixels × 4 bytes, so the normalized rows carry no padding.
    EXPECT_EQ(normal->CGImage()->bytesPerRow(), 24u);
    // The blur is given the grey original, not the normalized copy, so it has to normalize the
    // image itself.
    rt::Ref<UIImage> blurred = StackBlur::stackBlur(UIImage::imageWithCGImage(cg.get()).get(), 2);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->CGImage()->bitsPerPixel(), 32u);
    // A flat grey stays the same grey, opaque.
    EXPECT_EQ(blurred->CGImage()->pixelAt(3, 2), 0xFF5A5A5Au);
}
