/*
 * Exercises the per-thread stack of graphics contexts. Beginning an image context pushes it,
 * ending pops it, and an image is taken from the image context on top. The scale sets pixels per
 * point, and a scale of 0 means the screen scale set through gfx. End removes only image contexts,
 * and an empty size still pushes an entry for its End to balance. Contexts pushed on one thread
 * are not seen by another.
 */
#include "GraphicsTesting.h"

#include "platform/graphics/GraphicsSettings.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tn_test;

namespace {

TEST(UIGraphicsTest, ImageContextsNest) {
    // Each test must start with an empty stack, so a context left open by an earlier test fails
    // here.
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    UIGraphicsBeginImageContext({10, 10});
    CGContext* outer = UIGraphicsGetCurrentContext();
    ASSERT_NE(outer, nullptr);
    outer->setRGBFillColor(1, 0, 0, 1);
    outer->fillRect(CGRectMake(0, 0, 10, 10));

    // An opaque 5x5 context at scale 1 becomes current above the outer one.
    UIGraphicsBeginImageContextWithOptions({5, 5}, true, 1);
    CGContext* inner = UIGraphicsGetCurrentContext();
    ASSERT_NE(inner, outer);
    inner->setRGBFillColor(0, 0, 1, 1);
    inner->fillRect(CGRectMake(0, 0, 2, 2));
    // The image has to be taken before End pops its context.
    rt::Ref<UIImage> innerImage = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();

    EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
    rt::Ref<UIImage> outerImage = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);

    ASSERT_TRUE(innerImage && outerImage);
    EXPECT_EQ(innerImage->size(), (CGSize{5, 5}));
    EXPECT_EQ(pixel(innerImage->CGImage(), 0, 0), kBlue);
    // The 2x2 blue fill leaves pixel (4,4) untouched.
    EXPECT_EQ(pixel(innerImage->CGImage(), 4, 4), kBlack);  // an opaque context starts black
    EXPECT_EQ(outerImage->size(), (CGSize{10, 10}));
    // The outer red fill survives the inner context coming and going.
    EXPECT_EQ(pixel(outerImage->CGImage(), 9, 9), kRed);
    // With the stack empty there is no image to take, so the result is a null Ref.
    EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
}

TEST(UIGraphicsTest, ScaleGivesPixelsPerPoint) {
    // Worked: 10x4 points at scale 2 make a 20x8 pixel bitmap, while size() stays in points.
    UIGraphicsBeginImageContextWithOptions({10, 4}, false, 2);
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), (CGSize{10, 4}));
    EXPECT_EQ(image->CGImage()->width(), 20u);
    // Scale 0 is the main screen's.
    gfx::setScreenScale(2);
    UIGraphicsBeginImageContextWithOptions({3, 3}, false, 0);
    rt::Ref<UIImage> screen = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // The screen scale is reset before the checks, so later tests see scale 1.
    gfx::setScreenScale(1);
    // Worked: 3 points at the screen scale of 2 give 6 pixels.
    EXPECT_EQ(screen->CGImage()->width(), 6u);
}

TEST(UIGraphicsTest, EndOnlyRemovesImageContextsAndEmptySizesBalance) {
    // An interface context pushed with UIGraphicsPushContext is not an image context.
    auto view = gfx::createInterfaceBitmapContext({4, 4}, false, 1);
    UIGraphicsPushContext(view.get());
    UIGraphicsEndImageContext();  // not an image context: stays
    EXPECT_EQ(UIGraphicsGetCurrentContext(), view.get());
    // A zero width pushes an entry with no context, so the current context reads null, and the
    // matching End removes just that entry.
    UIGraphicsBeginImageContext({0, 10});
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), view.get());
    UIRectFill(CGRectMake(0, 0, 2, 2));
    // No fill colour was set on this context, and the test expects the filled pixel to be black.
    EXPECT_EQ(pixel(view.get(), 1, 1), kBlack);
    UIGraphicsPopContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

TEST(UIGraphicsTest, EachThreadHasItsOwnStack) {
    UIGraphicsBeginImageContext({4, 4});
    // Pointer value 1 shows whether the other thread wrote anything.
    CGContext* seen = reinterpret_cast<CGContext*>(1);
    // join() comes before seen is read, so the thread's write is complete.
    std::thread([&] { seen = UIGraphicsGetCurrentContext(); }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_NE(UIGraphicsGetCurrentContext(), nullptr);
    UIGraphicsEndImageContext();
}

}  // namespace
