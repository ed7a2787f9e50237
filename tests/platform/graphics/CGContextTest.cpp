#include "GraphicsTesting.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/UIGraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tn_test;

namespace {


rt::Ref<CGContext> rawContext(size_t w, size_t h) {
    return CGContext::bitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpace::createDeviceRGB().get(),
                                          kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
}

// A context as views draw: origin at the top left, y downwards.
rt::Ref<CGContext> viewContext(CGFloat w, CGFloat h, CGFloat scale = 1) {
    return gfx::createInterfaceBitmapContext({w, h}, false, scale);
}

void save(CGContext* ctx, const char* name) {
    rt::Ref<CGImage> image = ctx->bitmapCreateImage();
    gfx::writePNGFile(image.get(), outputDirectory() + "/" + name + ".png");
}

TEST(CGContextTest, BitmapOriginIsBottomLeftAndInterfaceOriginTopLeft) {
    auto raw = rawContext(20, 20);
    raw->setRGBFillColor(1, 0, 0, 1);
    raw->fillRect(CGRectMake(0, 0, 5, 5));
    EXPECT_EQ(pixel(raw.get(), 2, 17), kRed);  // bottom rows of the bitmap
    EXPECT_EQ(pixel(raw.get(), 2, 2), kClear);

    auto view = viewContext(20, 20);
    view->setRGBFillColor(1, 0, 0, 1);
    view->fillRect(CGRectMake(0, 0, 5, 5));
    EXPECT_EQ(pixel(view.get(), 2, 2), kRed);
    EXPECT_EQ(pixel(view.get(), 2, 17), kClear);
    // The interface context's CTM is the platform's: scaled and flipped.
    auto retina = viewContext(10, 10, 2);
    CGAffineTransform ctm = retina->getCTM();
    EXPECT_EQ(ctm, CGAffineTransformMake(2, 0, 0, -2, 0, 20));
    EXPECT_EQ(retina->bitmapWidth(), 20u);
}

TEST(CGContextTest, FillRulesDifferOnASelfIntersectingStar) {
    for (bool eo : {false, true}) {
        auto ctx = viewContext(100, 100);
        ctx->setRGBFillColor(0, 0, 1, 1);
        for (int i = 0; i < 5; ++i) {
            double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
            double x = 50 + 45 * std::cos(a), y = 50 + 45 * std::sin(a);
            if (i == 0) ctx->moveToPoint(x, y);
            else ctx->addLineToPoint(x, y);
        }
        ctx->closePath();
        if (eo) ctx->eoFillPath();
        else ctx->fillPath();
        EXPECT_TRUE(ctx->isPathEmpty());
        EXPECT_EQ(pixel(ctx.get(), 50, 50), eo ? kClear : kBlue) << (eo ? "even-odd" : "non-zero");
        EXPECT_EQ(pixel(ctx.get(), 50, 15), kBlue);
        EXPECT_EQ(pixel(ctx.get(), 3, 3), kClear);
        save(ctx.get(), eo ? "star-evenodd" : "star-nonzero");
    }
}

TEST(CGContextTest, ClipThenFillAndRestore) {
    auto ctx = viewContext(60, 60);
    ctx->saveGState();
    ctx->addEllipseInRect(CGRectMake(10, 10, 40, 40));
    ctx->clip();
    ctx->setRGBFillColor(0, 1, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, 60, 60));
    ctx->restoreGState();
    EXPECT_EQ(pixel(ctx.get(), 30, 30), kGreen);
    EXPECT_EQ(pixel(ctx.get(), 12, 12), kClear);  // inside the square, outside the circle
    EXPECT_EQ(pixel(ctx.get(), 55, 30), kClear);
    // The clip went with the restored state; the colour too.
    ctx->fillRect(CGRectMake(0, 0, 5, 5));
    EXPECT_EQ(pixel(ctx.get(), 2, 2), kBlack);
    ctx->clipToRect(CGRectMake(0, 0, 20, 60));
    CGRect box = ctx->getClipBoundingBox();
    EXPECT_NEAR(box.size.width, 20, 1e-9);
    EXPECT_NEAR(box.origin.y, 0, 1e-9);
}

TEST(CGContextTest, LinearGradientEndpointsAndExtension) {
    auto g = CGGradient::createWithColorComponents(CGColorSpace::createDeviceRGB().get(), {1, 0, 0, 1, 0, 0, 1, 1},
                                                   std::nullopt, 2);
    auto ctx = viewContext(100, 10);
    ctx->drawLinearGradient(g.get(), {0, 0}, {100, 0}, 0);
    EXPECT_TRUE(near(pixel(ctx.get(), 0, 5), kRed, 4)) << pixel(ctx.get(), 0, 5);
    EXPECT_TRUE(near(pixel(ctx.get(), 99, 5), kBlue, 4)) << pixel(ctx.get(), 99, 5);
    RGBA mid = pixel(ctx.get(), 50, 5);
    EXPECT_NEAR(mid.r, 127, 4);
    EXPECT_NEAR(mid.b, 127, 4);

    // Between 25 and 75 only, then extended before the start alone.
    auto part = viewContext(100, 10);
    part->drawLinearGradient(g.get(), {25, 0}, {75, 0}, 0);
    EXPECT_EQ(pixel(part.get(), 10, 5), kClear);
    EXPECT_EQ(pixel(part.get(), 90, 5), kClear);
    auto before = viewContext(100, 10);
    before->drawLinearGradient(g.get(), {25, 0}, {75, 0}, kCGGradientDrawsBeforeStartLocation);
    EXPECT_EQ(pixel(before.get(), 10, 5), kRed);
    EXPECT_EQ(pixel(before.get(), 90, 5), kClear);
    auto after = viewContext(100, 10);
    after->drawLinearGradient(g.get(), {25, 0}, {75, 0}, kCGGradientDrawsAfterEndLocation);
    EXPECT_EQ(pixel(after.get(), 10, 5), kClear);
    EXPECT_EQ(pixel(after.get(), 90, 5), kBlue);
}

TEST(CGContextTest, RadialGradientContinuesPastItsEnd) {
    // The overlay's dimming: black from alpha 0 at the centre to 0.75 at the radius, and on.
    auto g = CGGradient::createWithColorComponents(CGColorSpace::createDeviceRGB().get(),
                                                   {0, 0, 0, 0, 0, 0, 0, 0.75}, std::vector<CGFloat>{0, 1}, 2);
    auto ctx = viewContext(100, 100);
    ctx->drawRadialGradient(g.get(), {50, 50}, 0, {50, 50}, 40, kCGGradientDrawsAfterEndLocation);
    EXPECT_LE(pixel(ctx.get(), 50, 50).a, 3);
    EXPECT_NEAR(pixel(ctx.get(), 70, 50).a, 96, 4);
    EXPECT_NEAR(pixel(ctx.get(), 2, 2).a, 191, 2);
    auto bounded = viewContext(100, 100);
    bounded->drawRadialGradient(g.get(), {50, 50}, 0, {50, 50}, 40, 0);
    EXPECT_EQ(pixel(bounded.get(), 2, 2), kClear);
}

TEST(CGContextTest, ShadowFallsDownwardsInTheInterfaceContext) {
    auto ctx = viewContext(60, 60);
    ctx->setShadowWithColor({0, 10}, 0, CGColor::createRGB(0, 0, 1, 1).get());
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(CGRectMake(10, 10, 20, 20));
    EXPECT_EQ(pixel(ctx.get(), 20, 20), kRed);
    EXPECT_EQ(pixel(ctx.get(), 20, 35), kBlue);  // below the square
    EXPECT_EQ(pixel(ctx.get(), 20, 5), kClear);
    // A blurred shadow fades at its edge.
    auto soft = viewContext(60, 60);
    soft->setShadowWithColor({0, 0}, 8, CGColor::createGray(0, 1).get());
    soft->setRGBFillColor(1, 1, 1, 1);
    soft->fillRect(CGRectMake(20, 20, 20, 20));
    int edge = pixel(soft.get(), 42, 30).a;
    EXPECT_GT(edge, 10);
    EXPECT_LT(edge, 200);
    EXPECT_EQ(pixel(soft.get(), 30, 30), kWhite);
    save(soft.get(), "shadow-soft");
}

TEST(CGContextTest, InnerShadowStaysInsideTheClip) {
    // A frame around a hole is filled far off to the left; only its shadow, moved back over the
    // hole, falls inside the clip: a line along the top inside edge.
    auto ctx = viewContext(100, 40);
    CGRect outline = CGRectMake(10.5, 10.5, 79, 19);
    CGRect r = CGRectInset(outline, -3, -3);
    auto shape = CGPath::createMutable();
    shape->addRect(r);
    shape->addRect(outline);
    ctx->saveGState();
    ctx->setShadowWithColor({std::round(r.size.width) + 0.1, 1.1}, 0, CGColor::createRGB(1, 1, 1, 1).get());
    ctx->addRect(outline);
    ctx->clip();
    ctx->translateCTM(-std::round(r.size.width), 0);
    ctx->addPath(shape.get());
    ctx->setGrayFillColor(0.5, 1);
    ctx->eoFillPath();
    ctx->restoreGState();
    EXPECT_GT(pixel(ctx.get(), 50, 11).a, 100);  // the line under the top edge
    EXPECT_EQ(pixel(ctx.get(), 50, 20), kClear);  // the middle stays clear
    EXPECT_EQ(pixel(ctx.get(), 50, 5), kClear);   // nothing outside the clip
}

TEST(CGContextTest, ClearBlendModeCutsAHole) {
    auto ctx = viewContext(40, 40);
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, 40, 40));
    ctx->setBlendMode(kCGBlendModeClear);
    ctx->fillEllipseInRect(CGRectMake(10, 10, 20, 20));
    EXPECT_EQ(pixel(ctx.get(), 20, 20), kClear);
    EXPECT_EQ(pixel(ctx.get(), 2, 2), kRed);
}

TEST(CGContextTest, AlphaAndTransparencyLayers) {
    auto ctx = viewContext(40, 20);
    ctx->setAlpha(0.5);
    ctx->setRGBFillColor(1, 1, 1, 1);
    ctx->fillRect(CGRectMake(0, 0, 20, 20));
    EXPECT_NEAR(pixel(ctx.get(), 5, 5).a, 128, 2);
    // Inside a layer two overlapping squares are composited once: the overlap is no darker.
    auto layered = viewContext(40, 20);
    layered->setAlpha(0.5);
    layered->beginTransparencyLayer();
    layered->setRGBFillColor(0, 0, 0, 1);
    layered->fillRect(CGRectMake(0, 0, 25, 20));
    layered->fillRect(CGRectMake(15, 0, 25, 20));
    layered->endTransparencyLayer();
    EXPECT_NEAR(pixel(layered.get(), 5, 5).a, 128, 2);
    EXPECT_NEAR(pixel(layered.get(), 20, 5).a, 128, 2);
}

TEST(CGContextTest, StrokesWithDashesCapsAndWidth) {
    auto ctx = viewContext(100, 20);
    ctx->setRGBStrokeColor(0, 0, 0, 1);
    ctx->setLineWidth(4);
    ctx->setLineDash(0, {10, 10});
    ctx->moveToPoint(0, 10);
    ctx->addLineToPoint(100, 10);
    ctx->strokePath();
    EXPECT_EQ(pixel(ctx.get(), 5, 10), kBlack);
    EXPECT_EQ(pixel(ctx.get(), 15, 10), kClear);
    EXPECT_EQ(pixel(ctx.get(), 25, 10), kBlack);
    EXPECT_EQ(pixel(ctx.get(), 5, 15), kClear);  // beyond half the width
    auto round = viewContext(40, 20);
    round->setLineWidth(10);
    round->setLineCap(kCGLineCapRound);
    round->strokeLineSegments({{10, 10}, {30, 10}});
    EXPECT_EQ(pixel(round.get(), 7, 10), kBlack);  // the cap reaches past the end
    EXPECT_EQ(pixel(round.get(), 5, 5), kClear);   // but is round
}

TEST(CGContextTest, TransformsApplyToPathsWhenAdded) {
    auto ctx = viewContext(100, 100);
    ctx->translateCTM(50, 50);
    ctx->rotateCTM(std::numbers::pi / 2);
    ctx->addRect(CGRectMake(0, 0, 30, 10));  // rotated to point down the screen
    ctx->translateCTM(1000, 1000);           // no effect on the path already added
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillPath();
    EXPECT_EQ(pixel(ctx.get(), 45, 70), kRed);
    EXPECT_EQ(pixel(ctx.get(), 70, 55), kClear);
}

TEST(CGContextTest, ClipToGreyMaskFadesLikeTheReflection) {
    // A 1 × h grey mask from black to white, stretched over the context: white keeps.
    const size_t h = 30;
    auto mask = CGContext::bitmapContextCreate(nullptr, 1, h, 8, 0, CGColorSpace::createDeviceGray().get(),
                                               kCGImageAlphaNone);
    ASSERT_TRUE(mask);
    auto g = CGGradient::createWithColorComponents(CGColorSpace::createDeviceGray().get(), {0, 1, 1, 1}, std::nullopt, 2);
    mask->drawLinearGradient(g.get(), {0, 0}, {0, static_cast<CGFloat>(h)}, kCGGradientDrawsAfterEndLocation);
    rt::Ref<CGImage> maskImage = mask->bitmapCreateImage();
    EXPECT_EQ(maskImage->bitsPerPixel(), 8u);
    auto ctx = rawContext(40, h);
    ctx->clipToMask(CGRectMake(0, 0, 40, static_cast<CGFloat>(h)), maskImage.get());
    ctx->setRGBFillColor(1, 1, 1, 1);
    ctx->fillRect(CGRectMake(0, 0, 40, static_cast<CGFloat>(h)));
    EXPECT_GT(pixel(ctx.get(), 20, 0).a, 240);      // top row: opaque
    EXPECT_LT(pixel(ctx.get(), 20, h - 1).a, 15);   // bottom row: transparent
    int middle = pixel(ctx.get(), 20, h / 2).a;
    EXPECT_GT(middle, 90);
    EXPECT_LT(middle, 170);
}

TEST(CGContextTest, ForeignLayoutsKeepTheCallersBytes) {
    // RGBA with alpha last, on the caller's buffer, as the blur's normalising step draws.
    std::vector<uint8_t> bytes(4 * 4 * 2, 0);
    auto ctx = CGContext::bitmapContextCreate(bytes.data(), 4, 2, 8, 16, CGColorSpace::createDeviceRGB().get(),
                                              kCGImageAlphaPremultipliedLast);
    ASSERT_TRUE(ctx);
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(CGRectMake(0, 0, 2, 2));
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(bytes[8], 0);  // third pixel untouched
    // Bytes written by the caller are what the next image holds.
    bytes[8] = 10;
    bytes[11] = 255;
    rt::Ref<CGImage> image = ctx->bitmapCreateImage();
    EXPECT_EQ(pixel(image.get(), 2, 0), (RGBA{10, 0, 0, 255}));
    EXPECT_EQ(image->alphaInfo(), kCGImageAlphaPremultipliedLast);
    // Drawing again keeps the caller's pixel.
    ctx->fillRect(CGRectMake(0, 0, 1, 1));
    EXPECT_EQ(bytes[8], 10);
    // Non-premultiplied alpha is not drawable, as on the platform.
    EXPECT_FALSE(CGContext::bitmapContextCreate(nullptr, 4, 4, 8, 0, CGColorSpace::createDeviceRGB().get(),
                                                kCGImageAlphaLast));
    EXPECT_FALSE(CGContext::bitmapContextCreate(nullptr, 4, 4, 16, 0, CGColorSpace::createDeviceRGB().get(),
                                                kCGImageAlphaPremultipliedFirst));
}

TEST(CGContextTest, ImagesDrawWithTheirFirstRowAtTheTopInBitmapSpace) {
    auto src = rawContext(2, 2);
    src->setRGBFillColor(0, 0, 1, 1);
    src->fillRect(CGRectMake(0, 1, 2, 1));  // the top row (y up)
    rt::Ref<CGImage> image = src->bitmapCreateImage();
    EXPECT_EQ(pixel(image.get(), 0, 0), kBlue);
    auto dst = rawContext(20, 20);
    dst->setInterpolationQuality(kCGInterpolationNone);
    dst->drawImage(CGRectMake(0, 0, 20, 20), image.get());
    EXPECT_EQ(pixel(dst.get(), 5, 2), kBlue);
    EXPECT_EQ(pixel(dst.get(), 5, 17), kClear);
    // In a flipped context the same call shows the image upside down, as on the platform.
    auto view = viewContext(20, 20);
    view->setInterpolationQuality(kCGInterpolationNone);
    view->drawImage(CGRectMake(0, 0, 20, 20), image.get());
    EXPECT_EQ(pixel(view.get(), 5, 17), kBlue);
}

}  // namespace
