/*
 * Checks the custom button's choice of title, colour and image per state, its highlight and redraw
 * under a held finger, and its sizing and content layout. The fixture builds one button with
 * values for the normal, highlighted, selected and disabled states and adds it to the shared test
 * window. Each case then changes its flags or drives it through the headless finger helper. Pixel
 * checks read window snapshots, and the layout check fixes text metrics so title sizes can be
 * computed.
 */
#include "UIKitTesting.h"

#include "platform/graphics/GraphicsSettings.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tn_test::ActionLog;
using tn_test::Finger;
using tn_test::near;
using tn_test::pixelAt;
using Log = std::vector<std::string>;

class UIButtonTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        red = tn_test::solidImage(10, 10, UIColor::redColor());
        green = tn_test::solidImage(10, 10, UIColor::greenColor());
        blue = tn_test::solidImage(10, 10, UIColor::blueColor());
        button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(60, 100, 200, 44));
        // Titles cover four states, but colours cover only normal and highlighted, so the selected
        // and disabled cases expect black from normal.
        button->setTitleForState("Играть", UIControlStateNormal);
        button->setTitleForState("Нажата", UIControlStateHighlighted);
        button->setTitleForState("Вкл", UIControlStateSelected);
        button->setTitleForState("Выкл", UIControlStateDisabled);
        button->setTitleColorForState(UIColor::blackColor(), UIControlStateNormal);
        button->setTitleColorForState(UIColor::redColor(), UIControlStateHighlighted);
        button->setImageForState(red.get(), UIControlStateNormal);
        button->setImageForState(green.get(), UIControlStateHighlighted);
        // No image is set for disabled, so that state falls back to the normal red.
        button->setImageForState(blue.get(), UIControlStateSelected);
        window->addSubview(button.get());
    }

    rt::Ref<UIImage> red, green, blue;
    rt::Ref<UIButton> button;
};

TEST_F(UIButtonTest, TitleImageAndColourAreChosenPerState) {
    struct Case {
        bool highlighted, selected, enabled;
        const char* title;
        UIColor* colour;
    };
    // A state without its own value shows the normal state's.
    const std::vector<Case> cases = {
        {false, false, true, "Играть", UIColor::blackColor()},
        {true, false, true, "Нажата", UIColor::redColor()},
        {false, true, true, "Вкл", UIColor::blackColor()},
        {false, false, false, "Выкл", UIColor::blackColor()},
        {true, true, true, "Играть", UIColor::blackColor()},
    };
    // One expected image per case, in case order: the disabled case and the combined case both
    // fall back to red.
    const std::vector<UIImage*> images = {red.get(), green.get(), blue.get(), red.get(), red.get()};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        button->setEnabled(c.enabled);
        button->setSelected(c.selected);
        button->setHighlighted(c.highlighted);
        EXPECT_EQ(button->currentTitle(), c.title);
        EXPECT_EQ(button->titleLabel()->text(), c.title) << "the label shows the new state at once";
        EXPECT_EQ(button->titleLabel()->textColor(), c.colour);
        EXPECT_EQ(button->currentImage(), images[i]);
        EXPECT_EQ(button->imageView()->image(), images[i]);
        // Every flag is reset after each case, so the next one starts from the plain normal state.
        button->setHighlighted(false);
        button->setSelected(false);
        button->setEnabled(true);
    }
    // Clearing a state's own value falls back to the normal one.
    button->setTitleForState("", UIControlStateHighlighted);
    // An empty title counts as unset, so the highlighted lookup returns the normal title.
    EXPECT_EQ(button->titleForState(UIControlStateHighlighted), "Играть");
}

TEST_F(UIButtonTest, HighlightedWhileTouchedAndRedrawnOnTheStateChange) {
    auto log = ActionLog::alloc();
    log->watch(button.get());
    button->setBackgroundImageForState(tn_test::solidImage(4, 4, UIColor::blueColor()).get(), UIControlStateNormal);
    button->setBackgroundImageForState(tn_test::solidImage(4, 4, UIColor::greenColor()).get(), UIControlStateHighlighted);
    button->setShowsTouchWhenHighlighted(true);
    CGPoint corner{65, 105};  // inside the button, clear of its content

    rt::Ref<UIImage> before = window->snapshotImage();
    EXPECT_TRUE(near(pixelAt(before.get(), corner.x, corner.y), tn_test::kBlue));
    // The finger goes down at the button's centre and stays until lift, so the held state can be
    // snapshotted in between.
    Finger finger(window.get(), tn_test::centreInWindow(button.get()));
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->titleLabel()->text(), "Нажата");
    rt::Ref<UIImage> held = window->snapshotImage();
    EXPECT_TRUE(near(pixelAt(held.get(), corner.x, corner.y), tn_test::kGreen));
    // The glow shows at the middle of the content while held.
    tn_test::RGBA middle = pixelAt(held.get(), 160, 122);
    EXPECT_GT(middle.r, 150);
    finger.lift();
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(log->names, (Log{"touchDown:", "upInside:"}));
    // touchDown: still sees the button highlighted, while upInside: sees it already cleared.
    EXPECT_EQ(log->highlightedAtAction, (std::vector<bool>{true, false}));
    rt::Ref<UIImage> after = window->snapshotImage();
    EXPECT_TRUE(near(pixelAt(after.get(), corner.x, corner.y), tn_test::kBlue));
}

TEST_F(UIButtonTest, SizesAndPlacesItsContent) {
    // Fixed metrics make the title's measured size the same on every run, so the arithmetic below
    // holds.
    gfx::FixedTextMetricsScope fixedText;
    auto plain = UIButton::buttonWithType(UIButtonTypeCustom);
    plain->titleLabel()->setFont(UIFont::boldSystemFontOfSize(10).get());
    plain->setTitleForState("ABCD", UIControlStateNormal);
    plain->setImageForState(red.get(), UIControlStateNormal);
    plain->setContentEdgeInsets(UIEdgeInsetsMake(5, 6, 5, 6));
    plain->sizeToFit();
    CGSize title = plain->titleLabel()->sizeThatFits(CGSizeZero);
    // Width is left inset 6, image 10, title width rounded up, right inset 6. Height is the insets
    // plus the taller of the 10-point image and the title.
    EXPECT_EQ(plain->frame().size.width, 6 + 10 + std::ceil(title.width) + 6);
    EXPECT_EQ(plain->frame().size.height, 5 + std::max(CGFloat(10), std::ceil(title.height)) + 5);

    // Centred by default: the image, then the title just after it.
    plain->setFrame(CGRectMake(0, 0, 100, 40));
    plain->layoutIfNeeded();
    CGFloat total = 10 + std::ceil(title.width);
    // The content area is 100 - (6 + 6) = 88 wide. The image and title are centred together and
    // floored: a 30-wide title gives a total of 40 and x = floor(6 + 24) = 30.
    EXPECT_EQ(plain->imageView()->frame().origin.x, std::floor(6 + (88 - total) / 2));
    EXPECT_EQ(plain->titleLabel()->frame().origin.x, plain->imageView()->frame().origin.x + 10);
    // Insets leave 40 - 5 - 5 = 30 of height, so the 10-point image sits at 5 + (30 - 10)/2 = 15.
    EXPECT_EQ(plain->imageView()->frame().origin.y, 15);
    plain->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
    plain->layoutIfNeeded();
    EXPECT_EQ(plain->imageView()->frame().origin.x, 6);
    plain->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
    plain->layoutIfNeeded();
    // Right alignment ends the title at 100 - 6 = 94.
    EXPECT_EQ(CGRectGetMaxX(plain->titleLabel()->frame()), 94);

    // A background image is the least size.
    auto backed = UIButton::buttonWithType(UIButtonTypeCustom);
    backed->setBackgroundImageForState(tn_test::solidImage(30, 25, UIColor::blueColor()).get(), UIControlStateNormal);
    backed->sizeToFit();
    // With no title or image, the background image's 30 by 25 sets the size.
    EXPECT_EQ(backed->frame().size, CGSizeMake(30, 25));
    EXPECT_EQ(backed->buttonType(), UIButtonTypeCustom);
}
