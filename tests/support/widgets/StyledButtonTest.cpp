/*
 * Checks StyledButton's colour handling and drawing: which title and shadow colours a base colour
 * gets, the colour each tested type number selects, when the gradient is rebuilt, the capped
 * lighten and darken helpers, the shading seen in snapshots, and how a button loaded from an
 * interface archive ends up. Each test makes its own buttons, and the colour checks read
 * components back through rgbaOf so whole colours compare exactly as four values.
 */
#include "support/widgets/styledbutton/StyledButton.h"

#include "WidgetTesting.h"

#include <gtest/gtest.h>

namespace {

using tn_test::RGBA;

rt::Ref<StyledButton> makeButton(CGRect frame = CGRectMake(0, 0, 100, 24)) { return UIView::make<StyledButton>(frame); }

// Greys come back as three equal colour components plus alpha, so grey and RGB colours compare in
// the same four-value form.
std::vector<CGFloat> rgbaOf(UIColor* color) {
    CGFloat c[4];
    color->CGColor()->getRGBA(c);
    return {c[0], c[1], c[2], c[3]};
}

// Integer mean of the three colour channels, truncated, with alpha left out; the shading checks
// compare these levels against fixed margins.
int level(const RGBA& p) { return (p.r + p.g + p.b) / 3; }

}  // namespace

// A colour is light when the mean of its components is above 0.8: (0.81, 0.8, 0.8) averages about
// 0.803 and is light, (0.79, 0.8, 0.8) about 0.797 and is not, and the green averages about 0.498.
// Light bases get a black title with a white shadow at 0.6 alpha, dark ones the reverse.
TEST(StyledButtonTest, TitleAndShadowFollowTheLightnessThreshold) {
    struct Case {
        rt::Ref<UIColor> base;
        bool light;
    } cases[] = {
        {UIColor::colorWithRedGreenBlueAlpha(0.85, 0.85, 0.85, 1), true},  // type 0
        {UIColor::colorWithRedGreenBlueAlpha(0.81, 0.8, 0.8, 1), true},    // mean just above 0.8
        {UIColor::colorWithRedGreenBlueAlpha(0.79, 0.8, 0.8, 1), false},   // mean just below
        {UIColor::colorWithWhiteAlpha(0.9, 1), true},
        {UIColor::colorWithWhiteAlpha(0.5, 1), false},
        {UIColor::colorWithRedGreenBlueAlpha(0.439, 0.741, 0.314, 1), false},
    };
    for (const auto& c : cases) {
        rt::Ref<StyledButton> button = makeButton();
        button->setColor(c.base.get());
        EXPECT_EQ(StyledButton::isLightColor(c.base.get()), c.light);
        EXPECT_EQ(rgbaOf(button->titleColorForState(UIControlStateNormal)),
                  (c.light ? std::vector<CGFloat>{0, 0, 0, 1} : std::vector<CGFloat>{1, 1, 1, 1}));
        EXPECT_EQ(rgbaOf(button->titleShadowColorForState(UIControlStateNormal)),
                  (c.light ? std::vector<CGFloat>{1, 1, 1, 0.6} : std::vector<CGFloat>{0, 0, 0, 0.6}));
    }
}

// Types 7 and −1 both give the same colour as a new button's default.
TEST(StyledButtonTest, TypesAndTheSameColourObject) {
    rt::Ref<StyledButton> button = makeButton();
    EXPECT_EQ(rgbaOf(button->color()), (std::vector<CGFloat>{0, 0.33, 0.8, 1})) << "the default";
    struct Case {
        NSInteger type;
        std::vector<CGFloat> rgba;
    } cases[] = {
        {0, {0.85, 0.85, 0.85, 1}}, {2, {0.18, 0.59, 0.71, 1}}, {5, {0.74, 0.21, 0.18, 1}},
        {6, {0.13, 0.13, 0.13, 1}}, {7, {0, 0.33, 0.8, 1}},     {-1, {0, 0.33, 0.8, 1}},
    };
    for (const auto& c : cases) {
        button->setType(c.type);
        EXPECT_EQ(rgbaOf(button->color()), c.rgba) << c.type;
    }

    rt::Ref<UIColor> green = UIColor::colorWithRedGreenBlueAlpha(0.439, 0.741, 0.314, 1);
    button->setColor(green.get());
    CGGradient* gradient = button->gradient();
    ASSERT_NE(gradient, nullptr);
    ASSERT_EQ(gradient->stops().size(), 2u);
    // The top stop adds 0.12 to each channel of the green: 0.741 + 0.12 = 0.861 and 0.439 + 0.12 =
    // 0.559.
    EXPECT_NEAR(gradient->stops()[0].rgba[1], 0.861, 1e-9) << "lightened by 0.12 at the top";
    EXPECT_NEAR(gradient->stops()[0].rgba[0], 0.559, 1e-9);
    EXPECT_NEAR(gradient->stops()[1].rgba[2], 0.314, 1e-9) << "the colour itself at the bottom";
    // The gradient is compared by pointer: passing the very same colour object keeps it, while an
    // equal colour in a new object makes a new gradient.
    button->setColor(green.get());
    EXPECT_EQ(button->gradient(), gradient) << "the same colour object rebuilds nothing";
    button->setColor(UIColor::colorWithRedGreenBlueAlpha(0.439, 0.741, 0.314, 1).get());
    EXPECT_NE(button->gradient(), gradient) << "an equal but new colour is taken";
}

// Each colour channel moves by the amount and is clamped to 0…1, while alpha is untouched: 0.95 +
// 0.1 stops at 1, 0.03 − 0.1 stops at 0, and grey 0.3 ± 0.5 gives 0.8 and 0.
TEST(StyledButtonTest, OwnLightenAndDarkenAreCapped) {
    struct Case {
        rt::Ref<UIColor> color;
        CGFloat amount;
        std::vector<CGFloat> lighter, darker;
    } cases[] = {
        {UIColor::colorWithRedGreenBlueAlpha(0.95, 0.5, 0.03, 0.7), 0.1, {1, 0.6, 0.13, 0.7}, {0.85, 0.4, 0, 0.7}},
        {UIColor::colorWithWhiteAlpha(0.3, 0.5), 0.5, {0.8, 0.8, 0.8, 0.5}, {0, 0, 0, 0.5}},
    };
    for (const auto& c : cases) {
        std::vector<CGFloat> lighter = rgbaOf(StyledButton::lightenColorValue(c.color.get(), c.amount).get());
        std::vector<CGFloat> darker = rgbaOf(StyledButton::darkenColorValue(c.color.get(), c.amount).get());
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(lighter[i], c.lighter[i], 1e-9) << i;
            EXPECT_NEAR(darker[i], c.darker[i], 1e-9) << i;
        }
    }
}

TEST(StyledButtonTest, ShadingInnerLineAndHighlight) {
    rt::Ref<StyledButton> button = makeButton(CGRectMake(0, 0, 100, 24));
    button->setType(6);  // near black: the light inner line stands out
    rt::Ref<UIImage> normal = button->snapshotImage();
    tn_test::writePNG(normal.get(), "styled-button-normal");
    button->setHighlighted(true);
    rt::Ref<UIImage> held = button->snapshotImage();
    tn_test::writePNG(held.get(), "styled-button-highlighted");

    // Rows 7 and 19 sit in the upper and lower body of the 24-point-high button, clear of the edge
    // rows 1 and 23 checked below.
    const CGFloat x = 20;
    RGBA upper = tn_test::pixelAt(normal.get(), x, 7), lower = tn_test::pixelAt(normal.get(), x, 19);
    EXPECT_GT(level(upper), level(lower) + 5) << upper << " over " << lower;
    RGBA heldUpper = tn_test::pixelAt(held.get(), x, 7), heldLower = tn_test::pixelAt(held.get(), x, 19);
    EXPECT_LT(level(heldUpper) + 5, level(heldLower)) << "upside down while held";

    // The inner line right under the top edge, only when not held.
    RGBA line = tn_test::pixelAt(normal.get(), x, 1), heldLine = tn_test::pixelAt(held.get(), x, 1);
    EXPECT_GT(level(line), level(upper) + 20) << line;
    EXPECT_LT(level(heldLine), level(upper)) << heldLine;
    // Outside the rounded corner nothing is drawn; the border is darker than the body.
    EXPECT_EQ(tn_test::pixelAt(normal.get(), 0, 0).a, 0);
    RGBA border = tn_test::pixelAt(normal.get(), 50, 23);
    EXPECT_LT(level(border), level(lower)) << border;
}

// The button is archived and loaded back; the type and the red background set before archiving do
// not survive, and loading leaves the default blue, a clear background, a (0, −1) title shadow and
// the white title a dark base gets.
TEST(StyledButtonTest, FromAnInterfaceFileTheInheritedMakingThenSetup) {
    rt::Ref<StyledButton> archived = makeButton(CGRectMake(180, 54, 100, 24));
    archived->setTag(12);
    archived->setType(3);  // the base colour is not archived: setup gives the default again
    archived->setBackgroundColor(UIColor::redColor());
    rt::Ref<NSArray> objects = tn_test::loadArchivedInterfaceFile({archived});
    ASSERT_TRUE(objects);
    auto* button = rt::as<StyledButton>(objects->objectAtIndex(0));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame(), CGRectMake(180, 54, 100, 24)) << "the inherited initialiser reads the view";
    EXPECT_EQ(button->tag(), 12);
    ASSERT_TRUE(button->titleLabel()) << "and makes the button's parts";
    EXPECT_EQ(rgbaOf(button->color()), (std::vector<CGFloat>{0, 0.33, 0.8, 1}));
    ASSERT_TRUE(button->gradient());
    EXPECT_EQ(rgbaOf(button->backgroundColor()), (std::vector<CGFloat>{0, 0, 0, 0}));
    EXPECT_EQ(button->titleLabel()->shadowOffset(), CGSizeMake(0, -1));
    EXPECT_EQ(rgbaOf(button->titleColorForState(UIControlStateNormal)), (std::vector<CGFloat>{1, 1, 1, 1}));
}
