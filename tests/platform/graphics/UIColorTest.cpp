/*
 * Checks UIColor against the CGColor it wraps. Named greys, clear included, are expected in a
 * monochrome colour space and other named colours in RGB. Components are read back in white, RGB
 * and HSB forms, and isEqual depends on the colour space as well as the values. setFill paints
 * into whatever context UIGraphics has current, and does nothing when none is open.
 */
#include "GraphicsTesting.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"

#include <gtest/gtest.h>

using namespace tn_test;

namespace {

TEST(UIColorTest, NamedGreysAreGreyColours) {
    // Each grey is expected in the monochrome space; the streamed description names the colour
    // that fails.
    for (UIColor* c : {UIColor::blackColor(), UIColor::whiteColor(), UIColor::grayColor(), UIColor::darkGrayColor(),
                       UIColor::lightGrayColor(), UIColor::clearColor()})
        EXPECT_EQ(c->CGColor()->colorSpace()->model(), kCGColorSpaceModelMonochrome) << c->description();
    for (UIColor* c : {UIColor::redColor(), UIColor::orangeColor(), UIColor::brownColor()})
        EXPECT_EQ(c->CGColor()->colorSpace()->model(), kCGColorSpaceModelRGB) << c->description();
    // Pointers are compared, so a named colour is expected to be the same object on each call.
    EXPECT_EQ(UIColor::redColor(), UIColor::redColor());
    // A description gives the device space, then the components with alpha last: one white value
    // for a grey, three channels for RGB.
    EXPECT_EQ(UIColor::grayColor()->description(), "UIDeviceWhiteColorSpace 0.5 1");
    EXPECT_EQ(UIColor::orangeColor()->description(), "UIDeviceRGBColorSpace 1 0.5 0 1");
}

TEST(UIColorTest, ComponentsAcrossForms) {
    // The -1 values show whether a getter wrote a component at all.
    CGFloat r = -1, g = -1, b = -1, a = -1;
    // A grey converts to RGB with every channel equal to its white, here 0.25, and keeps its alpha
    // of 0.5.
    EXPECT_TRUE(UIColor::colorWithWhiteAlpha(0.25, 0.5)->getRedGreenBlueAlpha(&r, &g, &b, &a));
    EXPECT_EQ(r, 0.25);
    EXPECT_EQ(b, 0.25);
    EXPECT_EQ(a, 0.5);
    CGFloat w = -1;
    // An RGB colour refuses to give a white value, so the call returns false.
    EXPECT_FALSE(UIColor::redColor()->getWhiteAlpha(&w, &a));
    CGFloat h = 0, s = 0, v = 0;
    // Worked: for (0, 0.5, 1) the maximum is blue at 1 and the minimum is red at 0. Brightness is
    // therefore 1 and saturation is 1, and the hue is (4 - 0.5) * 60 = 210 degrees, given as the
    // fraction 210/360.
    ASSERT_TRUE(UIColor::colorWithRedGreenBlueAlpha(0, 0.5, 1, 1)->getHueSaturationBrightnessAlpha(&h, &s, &v, &a));
    EXPECT_NEAR(h, 210.0 / 360.0, 1e-9);
    EXPECT_NEAR(s, 1, 1e-9);
    EXPECT_NEAR(v, 1, 1e-9);
    // Going back from those HSB values must give the first RGB values, within rounding.
    rt::Ref<UIColor> back = UIColor::colorWithHueSaturationBrightnessAlpha(h, s, v, 1);
    back->getRedGreenBlueAlpha(&r, &g, &b, &a);
    EXPECT_NEAR(r, 0, 1e-9);
    EXPECT_NEAR(g, 0.5, 1e-9);
    EXPECT_NEAR(b, 1, 1e-9);
    EXPECT_TRUE(UIColor::colorWithRedGreenBlueAlpha(1, 0, 0, 1)->isEqual(UIColor::redColor()));
    // Both colours are 0, 0, 0, but the one built from RGB lies in the RGB space while blackColor
    // is monochrome.
    EXPECT_FALSE(UIColor::colorWithRedGreenBlueAlpha(0, 0, 0, 1)->isEqual(UIColor::blackColor()));  // other space
    rt::Ref<UIColor> faded = UIColor::redColor()->colorWithAlphaComponent(0.25);
    EXPECT_EQ(faded->CGColor()->alpha(), 0.25);
}

TEST(UIColorTest, SetFillsTheCurrentContext) {
    UIGraphicsBeginImageContext({2, 2});
    UIColor::blueColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 2, 2));
    EXPECT_EQ(pixel(UIGraphicsGetCurrentContext(), 0, 0), kBlue);
    UIGraphicsEndImageContext();
    // Once the context has ended, nothing is current, and setFill must return quietly.
    UIColor::blueColor()->setFill();  // no context: nothing happens
}

}  // namespace
