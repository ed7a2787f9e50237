/*
 * Tests a compose sheet controller shown over a root controller in a test window. It covers the
 * sheet's layout above the keyboard for several orientations and sizes, text and title set before
 * the view loads, the order in which post and cancel report to the delegate and then the
 * completion closure ahead of the exit slide, and the drawing of its ruled lines and dimmed
 * backdrop. Each test gets a fresh root controller and an unloaded sheet. A manual clock drives
 * every animation, so each step advances it and then gives the main loop a pass. The last test
 * checks that the text view rebuilds its account line only when the name actually changes.
 */
#include "support/widgets/compose/ComposeViewController.h"
#include "support/widgets/compose/ComposeRuledView.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"
#include "WidgetTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tn_test::RGBA;

// Writes down what the sheet tells its delegate, into a log shared with the closure.
class ComposeListener : public NSObject {
    TN_DECLARE_CLASS(ComposeListener, NSObject)
public:
    // The log pointer must be set before the sheet finishes, because this method writes through it
    // unconditionally.
    void finished(ComposeViewController*, NSInteger result) { log->push_back("delegate " + std::to_string(result)); }
    std::vector<std::string>* log = nullptr;
};

class ComposeViewControllerTest : public tn_test::WindowTest {
protected:
    // The root becomes the window's root controller so that present() has a controller to present
    // from. The sheet is only initialised here, which lets the text test see isViewLoaded still
    // false.
    void SetUp() override {
        WindowTest::SetUp();
        root = UIViewController::alloc();
        root->init();
        window->setRootViewController(root.get());
        sheet = ComposeViewController::alloc();
        sheet->init();
    }

    // Presents the sheet as the settings screen does and lets the presentation finish.
    void present() {
        sheet->setTitle("VK");
        root->presentViewControllerAnimatedCompletion(sheet.get(), true, nullptr);
        // One second is past the end of the presentation animation, and the always-true predicate
        // lets queued main-loop work run once after the clock jump.
        clock.advance(1.0);
        tn_test::runMainLoopUntil([] { return true; });
    }

    tn_test::ManualClock clock;
    rt::Ref<UIViewController> root;
    rt::Ref<ComposeViewController> sheet;
};

}  // namespace

TN_DEFINE_CLASS(ComposeListener) {
    // Binds finished to the delegate's finish selector, so the sheet reaching its delegate lands
    // in this C++ method.
    b.method<&ComposeListener::finished>(ComposeViewControllerDelegate::composeViewControllerDidFinishWithResult);
}

// The five cases vary only the window size, orientation and attachment flag. Going from 460 to 548
// points of height adds 88 points and moves the container down 44, while a height of 300 pins it
// at 0 and keeps the full 202-point card. With an attachment, the text narrows from 312 to 228 and
// its scroll indicator moves 85 points inward.
TEST_F(ComposeViewControllerTest, TheCardIsLaidOutAboveTheKeyboard) {
    struct Case {
        const char* name;
        UIInterfaceOrientation orientation;
        int width, height;
        bool attachment;
        CGFloat containerY;
        CGRect back;
        CGSize text;
        CGFloat clipX;
        CGFloat indicatorRight;
    } cases[] = {
        {"portrait 460", UIInterfaceOrientationPortrait, 320, 460, false, 21, {{4, 0}, {312, 202}}, {312, 155}, 243, 0},
        {"portrait 548", UIInterfaceOrientationPortrait, 320, 548, false, 65, {{4, 0}, {312, 202}}, {312, 155}, 243, 0},
        {"attachment", UIInterfaceOrientationPortrait, 320, 460, true, 21, {{4, 0}, {312, 202}}, {228, 155}, 243, -85},
        {"landscape", UIInterfaceOrientationLandscapeRight, 480, 320, false, 0, {{4, 0}, {312, 140}}, {312, 93}, 243, 0},
        {"too short", UIInterfaceOrientationPortrait, 320, 300, false, 0, {{4, 0}, {312, 202}}, {312, 155}, 243, 0},
    };
    // Loading the view builds the subviews, and the layout method is then called directly without
    // presenting.
    sheet->view();
    for (const auto& c : cases) {
        sheet->setHasAttachment(c.attachment);
        sheet->layoutWithOrientationWidthHeight(c.orientation, c.width, c.height);
        EXPECT_EQ(sheet->containerView()->frame().origin.y, c.containerY) << c.name;
        EXPECT_EQ(sheet->backView()->frame(), c.back) << c.name;
        EXPECT_EQ(sheet->sheetView()->frame(), CGRectMake(0, 0, c.back.size.width, c.back.size.height)) << c.name;
        // The navigation bar height is asserted, not just expected, because the text container's y
        // of 44 and its height of back height minus 44 both derive from it.
        ASSERT_EQ(sheet->navigationBar()->frame().size.height, 44) << c.name;
        EXPECT_EQ(sheet->sheetView()->textView()->frame().size, c.text) << c.name;
        EXPECT_EQ(sheet->sheetView()->textViewContainer()->frame().origin.y, 44) << c.name;
        EXPECT_EQ(sheet->sheetView()->textViewContainer()->frame().size.height, c.back.size.height - 44) << c.name;
        EXPECT_EQ(sheet->paperclipView()->frame().origin.x, c.clipX) << c.name;
        EXPECT_EQ(sheet->paperclipView()->isHidden(), !c.attachment) << c.name;
        EXPECT_EQ(sheet->sheetView()->attachmentView()->isHidden(), !c.attachment) << c.name;
        EXPECT_EQ(sheet->sheetView()->textView()->scrollIndicatorInsets().right, c.indicatorRight) << c.name;
        if (c.attachment) {
            EXPECT_EQ(sheet->sheetView()->attachmentView()->frame().origin, CGPointMake(228, 54)) << c.name;
        }
    }
    // The orientation mask is checked while autorotation is refused, and the per-orientation query
    // accepts portrait but not landscape.
    EXPECT_EQ(sheet->supportedInterfaceOrientations(), 30u);
    EXPECT_FALSE(sheet->shouldAutorotate());
    EXPECT_TRUE(sheet->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationPortrait));
    EXPECT_FALSE(sheet->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationLandscapeLeft));
}

TEST_F(ComposeViewControllerTest, TextAndTitleBeforeTheViewLoads) {
    // Text set on an unloaded sheet is stored and read back without forcing the view to load.
    sheet->setText("Привет, ВКонтакте");
    EXPECT_FALSE(sheet->isViewLoaded());
    EXPECT_EQ(sheet->text(), "Привет, ВКонтакте");
    present();
    EXPECT_EQ(sheet->sheetNavigationItem()->title(), "VK");
    EXPECT_EQ(sheet->sheetNavigationItem()->leftBarButtonItem()->title(), "Отмена");
    EXPECT_EQ(sheet->sheetNavigationItem()->rightBarButtonItem()->title(), "Отправить");
    EXPECT_TRUE(sheet->sheetView()->textView()->isFirstResponder()) << "the keyboard comes up";
    EXPECT_EQ(sheet->backgroundView()->alpha(), 1);
    // Even with no attachment, the attachment image view already holds an image after presenting.
    EXPECT_NE(sheet->sheetView()->attachmentImageView()->image(), nullptr) << "the link placeholder";
}

TEST_F(ComposeViewControllerTest, PostTellsTheDelegateThenTheClosureThenLeaves) {
    std::vector<std::string> log;
    rt::Ref<ComposeListener> listener = ComposeListener::alloc();
    listener->log = &log;
    sheet->setDelegate(listener.get());
    sheet->setText("отзыв");
    // The value -1 is a sentinel, so a closure that never ran fails the equality check further
    // down.
    CGFloat containerYWhenTold = -1;
    sheet->setCompletionHandler([&](ComposeResult result) {
        log.push_back("closure " + std::to_string(result) + " " + sheet->text());
        containerYWhenTold = sheet->containerView()->frame().origin.y;
    });
    present();
    const CGFloat restingY = sheet->containerView()->frame().origin.y;
    const CGFloat viewHeight = sheet->view()->frame().size.height;
    // The resting y has to be above the view's height, otherwise the later off-screen check would
    // pass without any movement.
    ASSERT_LT(restingY, viewHeight);

    ASSERT_TRUE(tn_test::tapView(sheet->navigationBar()->rightButtonView()));
    // The delegate entry comes first, and the closure can still read the text when it runs.
    EXPECT_EQ(log, (std::vector<std::string>{"delegate 1", "closure 1 отзыв"}));
    EXPECT_EQ(containerYWhenTold, restingY) << "told before the exit starts";
    EXPECT_FALSE(sheet->sheetView()->textView()->isFirstResponder()) << "the keyboard goes down";
    EXPECT_EQ(sheet->text(), "отзыв");

    // A second press while it leaves is ignored (the bar's action arriving again).
    clock.advance(0.2);
    // These presses are sent straight to the sheet view, bypassing the bar, while the exit is 0.2
    // s in.
    sheet->sheetView()->postButtonPressed();
    sheet->sheetView()->cancelButtonPressed();
    EXPECT_EQ(log.size(), 2u);

    // After a total of 0.41 s, the presentation position equals the model position, so the slide
    // is over even though dismissal has not yet completed.
    clock.advance(0.21);
    EXPECT_EQ(sheet->containerView()->layer()->presentationPosition().y,
              sheet->containerView()->layer()->position().y);
    EXPECT_EQ(sheet->containerView()->frame().origin.y, viewHeight) << "off screen at 0.4 s";
    EXPECT_EQ(root->presentedViewController(), sheet.get()) << "still presented";
    clock.advance(0.1);
    // Only after the extra 0.1 s does the root stop presenting the sheet.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_EQ(sheet->backgroundView()->alpha(), 0);
    EXPECT_EQ(sheet->text(), "отзыв") << "still readable afterwards";
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(ComposeViewControllerTest, CancelReportsNoughtAndTheExitIgnoresItsArguments) {
    std::vector<ComposeResult> results;
    // Collecting every result also catches a second report, not just the wrong value.
    sheet->setCompletionHandler([&](ComposeResult r) { results.push_back(r); });
    present();
    ASSERT_TRUE(tn_test::tapView(sheet->navigationBar()->leftButtonView()));
    EXPECT_EQ(results, std::vector<ComposeResult>{ComposeResultCancelled});
    clock.advance(0.6);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return root->presentedViewController() == nullptr; }));

    // Dismissing by hand, unanimated and with a completion: it still animates, and the given
    // completion never runs.
    rt::Ref<ComposeViewController> other = ComposeViewController::alloc();
    other->init();
    // A second sheet is presented unanimated, only so it can be dismissed by hand below.
    root->presentViewControllerAnimatedCompletion(other.get(), false, nullptr);
    clock.advance(1.0);
    tn_test::runMainLoopUntil([] { return true; });
    bool ran = false;
    // The call asks for no animation and passes a completion, yet the sheet is still presented
    // straight afterwards.
    other->dismissViewControllerAnimatedCompletion(false, [&] { ran = true; });
    EXPECT_EQ(root->presentedViewController(), other.get());
    clock.advance(0.2);
    EXPECT_GT(other->backgroundView()->layer()->presentationOpacity(), 0.5f) << "the backdrop clears from 0.1 s";
    clock.advance(0.4);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return root->presentedViewController() == nullptr; }));
    // A further second and another loop pass are allowed so that a late completion would have had
    // its chance to set ran.
    clock.advance(1.0);
    tn_test::runMainLoopUntil([] { return true; });
    EXPECT_FALSE(ran);
}

TEST_F(ComposeViewControllerTest, RuledLinesAndBackdrop) {
    rt::Ref<ComposeRuledView> ruled = UIView::make<ComposeRuledView>(CGRectMake(0, 0, 100, 60));
    rt::Ref<UIImage> lines = ruled->snapshotImage();
    tn_test::writePNG(lines.get(), "compose-ruled-lines");
    // In a 60-point-high view, rules fall every 20 points from y 0. Their alpha is 0.15, so the
    // red channel is 0.5 × 0.15 × 255, about 19, once premultiplied.
    for (int y : {0, 20, 40}) {
        RGBA rule = tn_test::pixelAt(lines.get(), 50, y);
        EXPECT_NEAR(rule.a, 0.15 * 255, 6) << y;
        EXPECT_NEAR(rule.r, 0.5 * 0.15 * 255, 4) << y << ": grey 0.5, premultiplied";
    }
    // Midway between two rules, at y 10, the view is fully transparent.
    EXPECT_EQ(tn_test::pixelAt(lines.get(), 50, 10).a, 0);

    rt::Ref<ComposeBackgroundView> backdrop = UIView::make<ComposeBackgroundView>(CGRectMake(0, 0, 320, 480));
    // The offset moves the centre from (160, 240) of the 320×480 view up to (160, 0).
    backdrop->setCenterOffset({0, -240});
    rt::Ref<UIImage> dark = backdrop->snapshotImage();
    tn_test::writePNG(dark.get(), "compose-backdrop");
    // Centre at the middle of the top edge; 0.7 within 20 points, 0.85 past half the key
    // window's height (240), between them in proportion.
    EXPECT_NEAR(tn_test::pixelAt(dark.get(), 160, 5).a, 0.7 * 255, 4);
    // At y 130, the distance of 130 lies halfway between 20 and 240, so alpha is 0.7 + 0.15 × 110
    // / 220 = 0.775.
    EXPECT_NEAR(tn_test::pixelAt(dark.get(), 160, 130).a, 0.775 * 255, 5);
    // The point (20, 470) is about 490 points from the centre, past 240, so it takes the full
    // 0.85.
    EXPECT_NEAR(tn_test::pixelAt(dark.get(), 20, 470).a, 0.85 * 255, 4);
    // A red channel near zero shows the dimming is dark rather than tinted.
    EXPECT_LT(tn_test::pixelAt(dark.get(), 160, 130).r, 5);

    present();
    // The whole presented sheet is written out for viewing only, with nothing asserted about it.
    tn_test::writePNG(window->snapshotImage().get(), "compose-sheet");
}

TEST_F(ComposeViewControllerTest, TheAccountLineIsBuiltOncePerName) {
    ComposeTextView* text = sheet->sheetView()->textView();
    // With no account name, the from button's frame is zero and the ruled view sits 202 points
    // above the content.
    EXPECT_EQ(text->fromButtonFrame(), CGRectZero);
    EXPECT_EQ(text->ruledView()->frame().origin.y, -202);
    text->setAccountName("Анна");
    // Setting the same name twice counts as a single build of the account line.
    text->setAccountName("Анна");
    EXPECT_EQ(text->accountLineBuilds(), 1);
    // The buttons and insets checked below are placed by layout, so the layout is forced first.
    text->layoutIfNeeded();
    ASSERT_NE(text->fromButton(), nullptr);
    EXPECT_EQ(text->fromButton()->titleForState(UIControlStateNormal), "От:");
    // The from button sits at y -21, above the text, in the 25-point top inset, and the ruled
    // lines move down to y 30.
    EXPECT_EQ(text->fromButtonFrame().origin, CGPointMake(12, -21));
    EXPECT_EQ(text->accountButton()->frame().origin.x, CGRectGetMaxX(text->fromButtonFrame()) + 3);
    EXPECT_EQ(text->contentInset().top, 25);
    EXPECT_EQ(text->ruledView()->frame().origin.y, 30);
    // An empty name removes both buttons, and that removal counts as a second build.
    text->setAccountName("");
    EXPECT_EQ(text->fromButton(), nullptr);
    EXPECT_EQ(text->accountButton(), nullptr);
    EXPECT_EQ(text->accountLineBuilds(), 2);
}
