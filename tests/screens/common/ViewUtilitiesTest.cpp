/*
 * Exercises small view helpers on the headless UIKit driver: the image-view reflection, a bar item
 * built from an image pair, the star bar item, a touch-transparent overlay, the underlined label
 * and keyboard dismissal. Each test takes its window from the WindowTest fixture and builds its
 * view. It then checks returned values, pixels read from rendered images, or the selector names an
 * ActionLog records when a simulated finger touches a control. Raw pixels from CGImage::pixelAt
 * are packed 32-bit values, read here with alpha in the top byte, red in the next and blue in the
 * low byte.
 */
#include "screens/common/Keyboard.h"
#include "screens/common/UIBarButtonItemExtensions.h"
#include "screens/common/UIImageViewReflection.h"
#include "screens/common/UnderlineLabel.h"
#include "screens/common/UntochableOverlayView.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/UIKitTesting.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

namespace {

using tn_test::ActionLog;

// Adds nothing to WindowTest; it only names the group and gives each test the fixture's window.
class ViewUtilitiesTest : public tn_test::WindowTest {};

// An image whose top half is red and bottom half blue, 40 x 40.
rt::Ref<UIImage> twoBandImage() {
    // Scale 1 makes one point one pixel, so each band is exactly 20 rows; the non-opaque context
    // keeps an alpha channel.
    UIGraphicsBeginImageContextWithOptions({40, 40}, false, 1);
    UIColor::redColor()->setFill();
    UIRectFill(CGRectMake(0, 0, 40, 20));
    UIColor::blueColor()->setFill();
    UIRectFill(CGRectMake(0, 20, 40, 20));
    // The image has to be taken while the context is still current; after
    // UIGraphicsEndImageContext there is nothing to read it from.
    rt::Ref<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

TEST_F(ViewUtilitiesTest, ReflectionMirrorsTheBottomAndFadesDownwards) {
    // The fractional width checks that the reflection's pixel width is whole: the test expects 80
    // for 80.7, so the fraction is dropped.
    rt::Ref<UIImageView> view = UIView::make<UIImageView>(CGRectMake(0, 0, 80.7, 80));
    view->setImage(twoBandImage().get());
    // A zero height gives no image at all rather than an empty one.
    EXPECT_FALSE(UIImageViewReflection::reflectedImageWithHeight(view.get(), 0));
    // The view is 80 points tall over a 40-pixel image, so 30 points of reflection map to 15 image
    // rows, all inside the 20-row blue band.
    rt::Ref<UIImage> reflection = UIImageViewReflection::reflectedImageWithHeight(view.get(), 30);
    ASSERT_TRUE(reflection);
    ::CGImage* cg = reflection->CGImage();
    EXPECT_EQ(cg->width(), 80u);
    EXPECT_EQ(cg->height(), 30u);
    // The top row is the image's bottom (blue) and nearly opaque; the bottom row nearly clear.
    const uint32_t top = cg->pixelAt(40, 0);
    // Alpha, blue and red are checked in turn: the first reflected row is the blue band, nearly
    // opaque.
    EXPECT_GE(top >> 24, 0xF0u);
    EXPECT_GE(top & 0xFF, 0xF0u);
    EXPECT_LE((top >> 16) & 0xFF, 0x08u);
    EXPECT_LE(cg->pixelAt(40, 29) >> 24, 0x10u);
    // Only two rows are compared, so this checks that alpha falls from row 10 to row 20, not that
    // every step falls.
    EXPECT_GT(cg->pixelAt(40, 10) >> 24, cg->pixelAt(40, 20) >> 24);
    // 30 of 80 view points cover only the blue half of the image: no red anywhere.
    for (size_t y = 0; y < 30; ++y) EXPECT_LE((cg->pixelAt(10, y) >> 16) & 0xFF, 0x08u) << y;
}

TEST_F(ViewUtilitiesTest, ImageItemFiresOnTouchDownAndShowsSelectedBackground) {
    rt::Ref<UIImage> normal = UIImage::imageNamed("settingsButton");
    rt::Ref<UIImage> selected = UIImage::imageNamed("edit_btn");
    rt::Ref<ActionLog> log = ActionLog::alloc();
    // The selector is touchDown:, so the item should fire as the finger lands, not on release.
    rt::Ref<UIBarButtonItem> item = UIBarButtonItemExtensions::itemWithImageSelectedImageTargetAction(
        normal.get(), selected.get(), log.get(), ActionLog::touchDown.sel());
    UIView* holder = item->customView();
    ASSERT_TRUE(holder);
    // The custom view is a holder with exactly one button in it, so subviews()[0] is the button.
    ASSERT_EQ(holder->subviews().size(), 1u);
    auto* button = dynamic_cast<UIButton*>(holder->subviews()[0].get());
    ASSERT_TRUE(button);
    // The button takes the normal image's size at the holder's origin, and the holder is sized to
    // match it.
    EXPECT_TRUE(CGRectEqualToRect(button->frame(), CGRectMake(0, 0, normal->size().width, normal->size().height)));
    EXPECT_TRUE(CGRectEqualToRect(holder->frame(), button->frame()));
    EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal), normal.get());
    EXPECT_EQ(button->backgroundImageForState(UIControlStateSelected), selected.get());

    // Only the origin changes, so in window coordinates the button's centre is 100 plus half the
    // image size on each axis.
    holder->setFrame(CGRectMake(100, 100, holder->frame().size.width, holder->frame().size.height));
    window->addSubview(holder);
    // Constructing the Finger puts the touch down, which alone must produce the one touchDown:
    // entry.
    tn_test::Finger finger(window.get(), tn_test::centreInWindow(button));
    ASSERT_EQ(log->names.size(), 1u);
    EXPECT_EQ(log->names[0], "touchDown:");
    // Lifting adds no entry: no action is wired for touch-up.
    finger.lift();
    EXPECT_EQ(log->names.size(), 1u);
}

TEST_F(ViewUtilitiesTest, StarItemShowsTheStarAndNeverSends) {
    rt::Ref<ActionLog> log = ActionLog::alloc();
    rt::Ref<StarBarButtonItem> item = StarBarButtonItem::alloc();
    item->initWithTargetAction(log.get(), ActionLog::touchDown.sel());
    rt::Ref<UIButton> button = item->button();
    ASSERT_TRUE(button);
    // The button is disabled, so the target given to initWithTargetAction is never sent anything,
    // as the tap at the end confirms.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->contentMode(), UIViewContentModeCenter);
    rt::Ref<UIImage> star = UIImage::imageNamed("star");
    EXPECT_EQ(item->defaultImage(), star.get());
    EXPECT_EQ(item->selectedImage(), UIImage::imageNamed("star_active").get());
    // Because the button is disabled, the star a user sees is the disabled-state image, and
    // setSelected swaps that image, not the selected-state one.
    EXPECT_EQ(button->imageForState(UIControlStateDisabled), star.get());
    // The frame is twice the star's size on each axis and the content is centred, leaving half the
    // star's size as margin on every side.
    EXPECT_EQ(button->frame().size.width, star->size().width * 2);
    EXPECT_EQ(button->frame().size.height, star->size().height * 2);
    item->setSelected(true);
    EXPECT_EQ(button->imageForState(UIControlStateDisabled), item->selectedImage().get());
    item->setSelected(false);
    EXPECT_EQ(button->imageForState(UIControlStateDisabled), star.get());

    window->addSubview(item->customView());
    tn_test::Finger finger(window.get(), tn_test::centreInWindow(button.get()));
    finger.lift();
    EXPECT_TRUE(log->names.empty());
}

TEST_F(ViewUtilitiesTest, OverlayLetsEveryTouchThrough) {
    rt::Ref<ActionLog> log = ActionLog::alloc();
    rt::Ref<UIButton> button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(50, 50, 100, 44));
    log->watch(button.get());
    window->addSubview(button.get());
    rt::Ref<UntochableOverlayView> overlay = UIView::make<UntochableOverlayView>(window->bounds());
    // Interaction is switched on, so the pass-through must come from hitTest itself rather than
    // from interaction being off.
    overlay->setUserInteractionEnabled(true);
    window->addSubview(overlay.get());
    // Even a point well inside its bounds hits nothing, so no touch stops at the overlay.
    EXPECT_EQ(overlay->hitTestWithEvent(CGPointMake(10, 10), nullptr), nullptr);
    // The overlay was added after the button and covers the whole window, yet the button still
    // gets a full tap ending in upInside:.
    EXPECT_TRUE(tn_test::tapControl(button.get()));
    ASSERT_FALSE(log->names.empty());
    EXPECT_EQ(log->names.back(), "upInside:");
}

TEST_F(ViewUtilitiesTest, UnderlineFollowsTheTextInItsColour) {
    rt::Ref<UnderlineLabel> label = UIView::make<UnderlineLabel>(CGRectMake(0, 0, 200, 24));
    // With no text the underline has no width.
    EXPECT_EQ(label->underlineWidth(), 0);
    label->setText("Условия");
    label->setTextColor(UIColor::colorWithRedGreenBlueAlpha(0, 0.5, 0, 0.4).get());
    label->setBackgroundColor(UIColor::whiteColor());
    const CGFloat width = label->underlineWidth();
    // The width follows the text, wider than a few letters but short of the label's 200 points.
    EXPECT_GT(width, 20);
    EXPECT_LT(width, 200);
    window->addSubview(label.get());
    rt::Ref<UIImage> shot = UIScreen::mainScreen()->snapshotImage();
    // The line is drawn opaque whatever the colour's alpha, 1 point wide centred 3 points above
    // the bottom: it covers half of each of the two pixel rows it straddles.
    for (CGFloat y : {24 - 3 - 1, 24 - 3}) {
        // The line is opaque (0, 0.5, 0) covering half of a white pixel: red is about 0.5 × 255 ≈
        // 127 and green about (127.5 + 255) / 2 ≈ 191; drawing it at 0.4 alpha would give lighter
        // values.
        tn_test::RGBA line = tn_test::pixelAt(shot.get(), 2, y);
        EXPECT_NEAR(line.r, 127, 20) << y;
        EXPECT_NEAR(line.g, 191, 20) << y;
        // Ten points past the text's end the row stays white, so the line stops with the text.
        tn_test::RGBA past = tn_test::pixelAt(shot.get(), width + 10, y);
        EXPECT_GE(past.r, 240) << y;
    }
}

TEST_F(ViewUtilitiesTest, DismissKeyboardTakesItFromAnyField) {
    rt::Ref<UIViewController> controller = UIViewController::alloc();
    controller->init();
    window->setRootViewController(controller.get());
    rt::Ref<UITextField> field = UIView::make<UITextField>(CGRectMake(10, 10, 200, 30));
    controller->view()->addSubview(field.get());
    ASSERT_TRUE(field->becomeFirstResponder());
    // The subview count is kept to show that dismissing adds and removes no views.
    const size_t subviews = controller->view()->subviews().size();
    // Only the controller is passed; the first responder is found and resigned inside the
    // controller's view.
    Keyboard::dismissKeyboard(controller.get());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(controller->view()->subviews().size(), subviews);
}
