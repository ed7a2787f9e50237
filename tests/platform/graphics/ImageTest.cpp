/*
 * Exercises image decoding, encoding, lookup by name and drawing. JPEGs are built in memory with
 * libjpeg; PNGs are made by drawing into an image context and encoding the result. Both are then
 * decoded back and probed pixel by pixel with the GraphicsTesting.h helpers. Image contexts are
 * used in a fixed order: begin, draw through the current context, take the image, then end. Each
 * helper and test pairs its begin with an end. The named-image test points the shared resource
 * root and screen scale at a temporary folder, then puts them back before finishing.
 */
#include "GraphicsTesting.h"

#include "platform/graphics/GraphicsSettings.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>

using namespace tn_test;

namespace {

// A JPEG of the given size: left half red, right half blue (or one grey level).
std::vector<uint8_t> makeJPEG(int w, int h, bool grey) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // libjpeg needs the error manager attached before jpeg_create_compress.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself and fills out and size when compression finishes;
    // that buffer is released with free below.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space and component count must be set
    // before this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Every scanline is identical, so one row is built once and written image_height times.
    std::vector<uint8_t> row(static_cast<size_t>(w) * (grey ? 1 : 3));
    for (int x = 0; x < w; ++x) {
        if (grey) {
            row[static_cast<size_t>(x)] = 200;
        } else {
            // Split for w = 16: columns 0 to 7 are red and 8 to 15 are blue. The tests probe
            // columns 2 and 13, away from the seam where JPEG blocks blend the two colours.
            bool left = x < w / 2;
            row[static_cast<size_t>(x) * 3] = left ? 255 : 0;
            row[static_cast<size_t>(x) * 3 + 1] = 0;
            row[static_cast<size_t>(x) * 3 + 2] = left ? 0 : 255;
        }
    }
    // next_scanline advances by one for each row written, so the loop stops after image_height
    // rows.
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out of the libjpeg buffer before it is freed.
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Parent folders are created first so nested names such as Sheet.bundle/PaperClip.png can be
    // written.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A square image of `side` pixels in one colour, drawn through an image context.
rt::Ref<UIImage> solid(CGFloat side, CGFloat r, CGFloat g, CGFloat b, CGFloat scale = 1) {
    // Passing false leaves the context with an alpha channel. The scale multiplies the pixel size,
    // so side 4 at scale 2 gives 8 × 8 pixels.
    UIGraphicsBeginImageContextWithOptions({side, side}, false, scale);
    UIGraphicsGetCurrentContext()->setRGBFillColor(r, g, b, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, side, side));
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// 30 × 30: red corners of 10, green edges, a blue centre.
rt::Ref<UIImage> nineSliceSource() {
    // Order matters: green fills everything, blue covers the centre, and the red corners are
    // painted last over the green.
    UIGraphicsBeginImageContext({30, 30});
    CGContext* ctx = UIGraphicsGetCurrentContext();
    ctx->setRGBFillColor(0, 1, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, 30, 30));
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->fillRect(CGRectMake(10, 10, 10, 10));
    ctx->setRGBFillColor(1, 0, 0, 1);
    // Corners go at (0, 0), (20, 0), (0, 20) and (20, 20), each 10 × 10.
    for (CGFloat x : {0.0, 20.0})
        for (CGFloat y : {0.0, 20.0}) ctx->fillRect(CGRectMake(x, y, 10, 10));
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

TEST(UIImageTest, PNGRoundTripKeepsPixels) {
    UIGraphicsBeginImageContext({8, 4});
    CGContext* ctx = UIGraphicsGetCurrentContext();
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, 4, 4));
    // Half-alpha blue stored premultiplied in 8 bits comes to about 128 for both blue and alpha,
    // hence the expected {0, 0, 128, 128} within 1.
    ctx->setRGBFillColor(0, 0, 1, 0.5);
    ctx->fillRect(CGRectMake(4, 0, 4, 4));
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    std::vector<uint8_t> png = UIImagePNGRepresentation(image.get());
    ASSERT_FALSE(png.empty());
    rt::Ref<UIImage> back = UIImage::imageWithData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (CGSize{8, 4}));
    EXPECT_EQ(pixel(back->CGImage(), 1, 1), kRed);
    EXPECT_TRUE(near(pixel(back->CGImage(), 6, 2), RGBA{0, 0, 128, 128}, 1)) << pixel(back->CGImage(), 6, 2);
}

TEST(UIImageTest, JPEGDecodesColourAndGrey) {
    rt::Ref<UIImage> image = UIImage::imageWithData(makeJPEG(16, 8, false));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (CGSize{16, 8}));
    EXPECT_TRUE(near(pixel(image->CGImage(), 2, 4), kRed, 8)) << pixel(image->CGImage(), 2, 4);
    EXPECT_TRUE(near(pixel(image->CGImage(), 13, 4), kBlue, 8)) << pixel(image->CGImage(), 13, 4);
    // JPEG has no alpha, so the decoded image reports its alpha byte as skipped.
    EXPECT_EQ(image->CGImage()->alphaInfo(), kCGImageAlphaNoneSkipFirst);
    rt::Ref<UIImage> grey = UIImage::imageWithData(makeJPEG(4, 4, true));
    ASSERT_TRUE(grey);
    // The single grey channel of 200 comes back as equal red, green and blue, fully opaque.
    EXPECT_TRUE(near(pixel(grey->CGImage(), 1, 1), RGBA{200, 200, 200, 255}, 2)) << pixel(grey->CGImage(), 1, 1);
    // And back out as PNG.
    rt::Ref<UIImage> again = UIImage::imageWithData(UIImagePNGRepresentation(image.get()));
    ASSERT_TRUE(again);
    EXPECT_TRUE(near(pixel(again->CGImage(), 13, 4), kBlue, 8));
}

TEST(UIImageTest, BrokenAndOversizedDataGiveNil) {
    std::vector<uint8_t> jpeg = makeJPEG(16, 8, false);
    // Data matching no known signature, a JPEG cut to 20 bytes and a PNG cut in half each give
    // null rather than a partial image.
    EXPECT_FALSE(UIImage::imageWithData(std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(UIImage::imageWithData(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20)));
    std::vector<uint8_t> png = UIImagePNGRepresentation(solid(4, 1, 0, 0).get());
    EXPECT_FALSE(UIImage::imageWithData(std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)));
    // A header that claims 100000 × 100000 pixels is refused before anything is allocated.
    std::vector<uint8_t> huge = png;
    // Overwrites the width and height fields of the PNG header chunk, which follow the 8-byte
    // signature and the chunk's length and type.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
    huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
    EXPECT_FALSE(UIImage::imageWithData(huge));
    EXPECT_FALSE(UIImage::imageWithContentsOfFile("/nonexistent/file.png"));
}

TEST(UIImageTest, NamedImagesComeFromTheResourceRootAtTheScreensScale) {
    TempDir root;
    // The resource root is shared by every later lookup, so the old value is saved and restored at
    // the end.
    std::string previous = gfx::resourceRoot();
    gfx::setResourceRoot(root.path());
    writeFile(root.path() + "/icon.png", UIImagePNGRepresentation(solid(4, 1, 0, 0).get()));
    writeFile(root.path() + "/icon@2x.png", UIImagePNGRepresentation(solid(8, 0, 0, 1).get()));
    writeFile(root.path() + "/Sheet.bundle/PaperClip.png", UIImagePNGRepresentation(solid(2, 0, 1, 0).get()));
    writeFile(root.path() + "/cover.jpg", makeJPEG(4, 4, false));

    // At screen scale 1 the plain file is chosen: 4 pixels square and red.
    rt::Ref<UIImage> one = UIImage::imageNamed("icon");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->scale(), 1);
    EXPECT_EQ(one->size(), (CGSize{4, 4}));
    // A second lookup of the same name returns the very same object.
    EXPECT_EQ(UIImage::imageNamed("icon").get(), one.get());  // cached
    // The name resolves with or without its extension, including in subfolders and for .jpg files.
    ASSERT_TRUE(UIImage::imageNamed("icon.png"));
    EXPECT_EQ(pixel(UIImage::imageNamed("icon.png")->CGImage(), 1, 1), kRed);
    EXPECT_TRUE(UIImage::imageNamed("Sheet.bundle/PaperClip"));
    EXPECT_TRUE(UIImage::imageNamed("cover.jpg"));
    EXPECT_FALSE(UIImage::imageNamed("missing"));
    // Parent-directory and absolute names are refused, so lookups stay inside the resource root.
    EXPECT_FALSE(UIImage::imageNamed("../icon"));
    EXPECT_FALSE(UIImage::imageNamed("/etc/passwd"));

    // At screen scale 2, "icon" resolves to the @2x file: 8 pixels wide, still 4 points, and blue.
    gfx::setScreenScale(2);
    rt::Ref<UIImage> two = UIImage::imageNamed("icon");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->scale(), 2);
    EXPECT_EQ(two->size(), (CGSize{4, 4}));
    EXPECT_EQ(two->CGImage()->width(), 8u);
    EXPECT_EQ(pixel(two->CGImage(), 1, 1), kBlue);
    // A name that says @2x is scale 2 whatever the screen.
    gfx::setScreenScale(1);
    rt::Ref<UIImage> named2x = UIImage::imageNamed("icon@2x.png");
    ASSERT_TRUE(named2x);
    EXPECT_EQ(named2x->scale(), 2);
    // The screen scale is already back to 1 here, so only the root needs restoring.
    gfx::setResourceRoot(previous);
}

TEST(UIImageTest, ResizableCornersKeepTheirSize) {
    rt::Ref<UIImage> source = nineSliceSource();
    for (UIImageResizingMode mode : {UIImageResizingModeStretch, UIImageResizingModeTile}) {
        // The cap insets of 10 keep each 10 × 10 source corner at full size in a 100 × 60 target.
        // Corners stay at 0 to 10 and at 90 to 100 by 50 to 60, and the middle spans 10 to 90.
        // Both modes give the same probes because each source edge and the centre are a single
        // colour.
        rt::Ref<UIImage> resizable = source->resizableImageWithCapInsetsResizingMode(UIEdgeInsetsMake(10, 10, 10, 10), mode);
        UIGraphicsBeginImageContext({100, 60});
        resizable->drawInRect(CGRectMake(0, 0, 100, 60));
        rt::Ref<UIImage> out = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        CGImage* img = out->CGImage();
        EXPECT_EQ(pixel(img, 1, 1), kRed);
        EXPECT_EQ(pixel(img, 8, 8), kRed);
        EXPECT_EQ(pixel(img, 98, 58), kRed);
        // (91, 51) lies inside the bottom-right corner, which starts at (90, 50).
        EXPECT_EQ(pixel(img, 91, 51), kRed);
        EXPECT_EQ(pixel(img, 12, 5), kGreen);  // the corner ends at 10
        EXPECT_EQ(pixel(img, 50, 5), kGreen);
        EXPECT_EQ(pixel(img, 5, 30), kGreen);
        EXPECT_EQ(pixel(img, 50, 30), kBlue);
        EXPECT_EQ(pixel(img, 88, 30), kBlue);
    }
    // The stretchable form: 10 columns kept, the eleventh stretched, the rest kept.
    rt::Ref<UIImage> stretchable = source->stretchableImageWithLeftCapWidthTopCapHeight(10, 10);
    // The right and bottom insets are the 30-pixel side minus the cap of 10 minus the one
    // stretched pixel: 30 − 10 − 1 = 19.
    EXPECT_EQ(stretchable->capInsets(), UIEdgeInsetsMake(10, 10, 19, 19));
    EXPECT_EQ(stretchable->leftCapWidth(), 10);
    UIGraphicsBeginImageContext({100, 60});
    stretchable->drawInRect(CGRectMake(0, 0, 100, 60));
    rt::Ref<UIImage> out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // Column 10 and row 10 are stretched across the middle. (50, 5) therefore samples source (10,
    // 5), which is green, and (50, 20) samples source (10, 10), which is blue. (95, 55) maps back
    // into the red corner at source (25, 25).
    EXPECT_EQ(pixel(out->CGImage(), 5, 5), kRed);
    EXPECT_EQ(pixel(out->CGImage(), 50, 5), kGreen);
    EXPECT_EQ(pixel(out->CGImage(), 50, 20), kBlue);
    EXPECT_EQ(pixel(out->CGImage(), 95, 55), kRed);
    // Saves the result for viewing by eye.
    gfx::writePNGFile(out->CGImage(), outputDirectory() + "/stretchable.png");
}

TEST(UIImageTest, DrawsUprightInInterfaceContexts) {
    UIGraphicsBeginImageContext({10, 10});
    UIGraphicsGetCurrentContext()->setRGBFillColor(1, 0, 0, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 10, 5));  // top half red
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // A 20 × 20-point context at scale 2 holds 40 × 40 pixels, so pixel coordinates are twice the
    // point coordinates.
    UIGraphicsBeginImageContextWithOptions({20, 20}, false, 2);
    image->drawAtPoint({5, 5});
    rt::Ref<UIImage> out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(out->scale(), 2);
    // Point (6, 6) lies one point into the image's top half, which is red only if the image is
    // drawn upright rather than flipped.
    EXPECT_EQ(pixel(out->CGImage(), 12, 12), kRed);   // point (6, 6)
    EXPECT_EQ(pixel(out->CGImage(), 12, 32), kClear);  // point (6, 16): bottom half
    // Point (1, 1) lies outside the image drawn at (5, 5).
    EXPECT_EQ(pixel(out->CGImage(), 2, 2), kClear);
}

TEST(UIImageTest, CroppingTakesPixels) {
    rt::Ref<UIImage> source = nineSliceSource();
    // The crop rectangle runs past the 30-pixel edge, so it is clipped to 10 pixels, all of them
    // in the red bottom-right corner.
    rt::Ref<CGImage> corner = source->CGImage()->createWithImageInRect(CGRectMake(20, 20, 15, 15));
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->width(), 10u);
    EXPECT_EQ(pixel(corner.get(), 5, 5), kRed);
    // A rectangle wholly outside the image gives null.
    EXPECT_FALSE(source->CGImage()->createWithImageInRect(CGRectMake(40, 40, 5, 5)));
}

}  // namespace
