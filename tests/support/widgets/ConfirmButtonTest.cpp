/*
 * Tests a two-step confirm button. The first tap only arms it: the title changes to the confirm
 * text, the frame resizes around its anchor while touches are refused, and a cancel catcher
 * covering the superview is placed behind it. A second tap fires upInside exactly once, and a tap
 * on the catcher disarms it. The fixture adds each button to a panel inside the window and logs
 * its actions. settle() advances the manual clock until the button takes touches again. Further
 * tests cover the tint's boosted saturation, which edge stays put for each toggle mode, the inert
 * disabled form and the armed colour.
 */
#include "support/widgets/confirmbutton/ConfirmButton.h"

#include "platform/graphics/UIStringDrawing.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"
#include "WidgetTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using tn_test::RGBA;

CGFloat widthFor(const std::string& text) {
    // The expected frame width is the title's width in bold 14-point type plus 20 points of
    // padding, and it is compared again after each title change.
    return UIStringDrawing::sizeWithFont(text, UIFont::boldSystemFontOfSize(14).get()).width + 20;
}

size_t count(const std::vector<std::string>& names, const std::string& name) {
    // Gives how many times one action name appears in the log, so repeated firings are caught.
    return size_t(std::count(names.begin(), names.end(), name));
}

class ConfirmButtonTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        panel = UIView::make(CGRectMake(0, 20, 320, 460));
        window->addSubview(panel.get());
        actions = tn_test::ActionLog::alloc();
    }

    rt::Ref<ConfirmButton> place(rt::Ref<ConfirmButton> button, CGPoint anchor = {300, 40}) {
        // The anchor is set before the button joins the panel, and every placed button is watched
        // by the action log.
        button->setAnchor(anchor);
        panel->addSubview(button.get());
        actions->watch(button.get());
        return button;
    }

    // Lets a running change of title play out: the colour, the frame, then touches again.
    void settle(ConfirmButton* button) {
        // A jump of 0.3 s covers the colour change, then 0.05 s steps go on until touches are
        // allowed again. The ASSERT stops the test if they never come back.
        clock.advance(0.3);
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] {
            clock.advance(0.05);
            return button->isUserInteractionEnabled();
        }));
    }

    tn_test::ManualClock clock;
    rt::Ref<UIView> panel;
    rt::Ref<tn_test::ActionLog> actions;
};

}  // namespace

TEST_F(ConfirmButtonTest, OnlyTheSecondTapFiresAndOnlyOnce) {
    rt::Ref<ConfirmButton> button = place(ConfirmButton::buttonWithTitleConfirm("Download all", "Sure?"));
    // The initial size comes from the first title only, at a height of 26.
    EXPECT_EQ(button->frame().size, CGSizeMake(widthFor("Download all"), 26));

    ASSERT_TRUE(tn_test::tapControl(button.get()));
    EXPECT_EQ(count(actions->names, "upInside:"), 0u) << "the first tap only arms";
    EXPECT_TRUE(button->isArmed());
    EXPECT_EQ(button->currentTitle(), "Sure?");
    ASSERT_NE(button->cancelOverlay(), nullptr);
    EXPECT_FALSE(button->isUserInteractionEnabled()) << "touches are refused while the title changes";
    settle(button.get());
    EXPECT_EQ(button->frame().size.width, widthFor("Sure?"));

    ASSERT_TRUE(tn_test::tapControl(button.get()));
    EXPECT_EQ(count(actions->names, "upInside:"), 1u);
    EXPECT_TRUE(button->isConfirmed());
    EXPECT_EQ(button->cancelOverlay(), nullptr);
    // One subview left in the panel means only the button remains after firing.
    EXPECT_EQ(panel->subviews().size(), 1u) << "the catcher left the superview";

    tn_test::tapControl(button.get());
    tn_test::tapControl(button.get());
    EXPECT_EQ(count(actions->names, "upInside:"), 1u) << "later taps do nothing";
}

TEST_F(ConfirmButtonTest, ATapElsewhereCancels) {
    rt::Ref<ConfirmButton> button = place(ConfirmButton::buttonWithTitleConfirm("Delete", "Really delete?"));
    rt::Ref<UIColor> tint = UIColor::colorWithRedGreenBlueAlpha(0.8, 0.2, 0.2, 1);
    button->setTintColor(tint.get());
    ASSERT_TRUE(tn_test::tapControl(button.get()));
    settle(button.get());
    UIButton* catcher = button->cancelOverlay();
    ASSERT_NE(catcher, nullptr);
    // The catcher is a 1024-point square at the panel's origin, much larger than the 320×460
    // panel.
    EXPECT_EQ(catcher->frame(), CGRectMake(0, 0, 1024, 1024)) << "at the superview's bounds origin";
    // The button is re-added above the catcher, so taps on the button itself still reach it.
    EXPECT_EQ(panel->subviews().back().get(), button.get()) << "the button stays in front of the catcher";

    // The window point (20, 400) is (20, 380) in the panel, far from the button at the top right,
    // so it lands on the catcher.
    tn_test::Finger finger(window.get(), {20, 400});
    EXPECT_EQ(finger.view(), catcher);
    finger.lift();
    settle(button.get());
    EXPECT_FALSE(button->isArmed());
    EXPECT_EQ(button->cancelOverlay(), nullptr);
    EXPECT_EQ(button->currentTitle(), "Delete");
    EXPECT_EQ(button->frame().size.width, widthFor("Delete"));
    // The body animates back to the tint and keeps it.
    ASSERT_NE(button->colorLayer()->animationForKey("colorAnimation"), nullptr) << "kept when finished";
    EXPECT_TRUE(CGColor::equalToColor(button->colorLayer()->presentationBackgroundColor().get(),
                                      button->tint()->CGColor()));
    EXPECT_EQ(count(actions->names, "upInside:"), 0u);
}

TEST_F(ConfirmButtonTest, TintGainsSaturationCappedAtOne) {
    rt::Ref<ConfirmButton> button = ConfirmButton::buttonWithTitleConfirm("A", "B");
    struct Case {
        rt::Ref<UIColor> tint;
        std::vector<CGFloat> rgb;
    } cases[] = {
        // hue 0, saturation 0.5 -> 0.65, brightness 1
        {UIColor::colorWithRedGreenBlueAlpha(1, 0.5, 0.5, 0.4), {1, 0.35, 0.35}},
        // saturation 0.95 would go past 1: capped, so no negative components
        {UIColor::colorWithRedGreenBlueAlpha(0.8, 0.04, 0.04, 1), {0.8, 0, 0}},
    };
    for (const auto& c : cases) {
        button->setTintColor(c.tint.get());
        CGFloat got[4];
        button->tint()->CGColor()->getRGBA(got);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.rgb[i], 1e-5) << i;
        EXPECT_EQ(got[3], 1) << "alpha 1";
        // The body layer's colour is updated immediately to the adjusted tint, not the one that
        // was passed in.
        EXPECT_TRUE(CGColor::equalToColor(button->colorLayer()->backgroundColor(), button->tint()->CGColor()));
    }
}

// Mode 0 keeps the right edge, mode 1 the left edge, and mode 2 the centre to within a point.
TEST_F(ConfirmButtonTest, ToggleAnimationKeepsItsEdge) {
    struct Case {
        NSInteger mode;
        const char* edge;
    } cases[] = {{0, "right"}, {1, "left"}, {2, "centre"}};
    for (const auto& c : cases) {
        rt::Ref<ConfirmButton> button = place(ConfirmButton::buttonWithTitleConfirm("Go", "Go on, then"), {250, 100});
        button->setToggleAnimation(c.mode);
        CGRect before = button->frame();
        ASSERT_TRUE(tn_test::tapControl(button.get()));
        settle(button.get());
        CGRect after = button->frame();
        // The confirm title is longer than the first, so the button widens in every mode.
        EXPECT_GT(after.size.width, before.size.width) << c.edge;
        switch (c.mode) {
        case 0: EXPECT_DOUBLE_EQ(CGRectGetMaxX(after), CGRectGetMaxX(before)) << c.edge; break;
        case 1: EXPECT_DOUBLE_EQ(CGRectGetMinX(after), CGRectGetMinX(before)) << c.edge; break;
        default: EXPECT_NEAR(CGRectGetMidX(after), CGRectGetMidX(before), 1.0) << c.edge; break;
        }
        // The layers end where the new frame is: the body spans the button.
        EXPECT_EQ(button->colorLayer()->frame().origin.x, 0) << c.edge;
        EXPECT_EQ(button->colorLayer()->frame().size.width, after.size.width) << c.edge;
        // Each case disarms and removes its button, so the next case starts with an empty panel.
        button->cancel();
        settle(button.get());
        button->removeFromSuperview();
    }
}

TEST_F(ConfirmButtonTest, TheDisabledFormIgnoresEveryTouch) {
    rt::Ref<ConfirmButton> button = place(ConfirmButton::buttonWithDisabledTitle("Done"));
    // Two taps on the disabled form neither arm it, fire it nor add a catcher.
    tn_test::tapControl(button.get());
    tn_test::tapControl(button.get());
    EXPECT_TRUE(actions->names.empty());
    EXPECT_EQ(button->cancelOverlay(), nullptr);
    EXPECT_FALSE(button->isArmed());

    // An armed button turned inert by its owner stops reacting too.
    rt::Ref<ConfirmButton> other = place(ConfirmButton::buttonWithTitleConfirm("Save", "Save all?"), {300, 200});
    ASSERT_TRUE(tn_test::tapControl(other.get()));
    settle(other.get());
    // The owner disables an armed button, and the new title replaces the confirm text after
    // settling.
    other->disableWithTitle("Saved");
    settle(other.get());
    EXPECT_EQ(other->currentTitle(), "Saved");
    tn_test::tapControl(other.get());
    EXPECT_EQ(count(actions->names, "upInside:"), 0u);
}

TEST_F(ConfirmButtonTest, TheBodyTurnsGreenWhenArmed) {
    rt::Ref<ConfirmButton> button = place(ConfirmButton::buttonWithTitleConfirm("Buy", "Buy now"));
    rt::Ref<UIImage> before = button->snapshotImage();
    ASSERT_TRUE(tn_test::tapControl(button.get()));
    settle(button.get());
    rt::Ref<UIImage> after = button->snapshotImage();
    tn_test::writePNG(before.get(), "confirm-button-normal");
    tn_test::writePNG(after.get(), "confirm-button-armed");
    // The point (4, 13) lies inside the body at half of its 26-point height, and the checks only
    // compare channels against each other.
    RGBA blue = tn_test::pixelAt(before.get(), 4, 13), green = tn_test::pixelAt(after.get(), 4, 13);
    EXPECT_GT(blue.b, blue.r + 60) << blue;
    EXPECT_GT(green.g, green.r + 40) << green;
    EXPECT_GT(green.g, green.b + 60) << green;
}
