/*
 * Checks when views draw into their backing store, where window snapshots put labels and images,
 * and how image views and labels place their content. The window tests use the `window` from
 * tn_test::WindowTest. Drawing happens when a snapshot is taken, and colours are read back with
 * pixelAt in points or tn_test::pixel in device pixels. CountingView reaches the drawing code
 * through the selector registered by TN_DEFINE_CLASS. The text tests open a
 * gfx::FixedTextMetricsScope so that widths and line heights are exact numbers.
 * CyrillicWrapsWithRealFonts has no fixed metrics, so it checks only relations between sizes.
 */
#include "UIKitTesting.h"

#include "platform/graphics/GraphicsSettings.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>

using tn_test::kBlack;
using tn_test::kBlue;
using tn_test::kGreen;
using tn_test::kRed;
using tn_test::kWhite;
using tn_test::pixelAt;
using tn_test::RGBA;

namespace {

// A view that draws itself green and counts its drawings.
class CountingView : public UIView {
    // Paired with TN_DEFINE_CLASS(CountingView) after the namespace, which registers the drawRect
    // override.
    TN_DECLARE_CLASS(CountingView, UIView)
public:
    // Fills only the rect it is given and counts every call, so the tests can tell a fresh drawing
    // from a reused backing store.
    void drawRect(CGRect rect) override {
        ++draws;
        UIColor::greenColor()->setFill();
        UIRectFill(rect);
    }
    // Starts at 0, so the first snapshot must raise it to exactly 1 and later checks can count
    // redraws one by one.
    int draws = 0;
};

}  // namespace

// Registers drawRect with the class builder b under UIViewSel::drawRect. The plain UIView later in
// this file has no such entry and expects drawsContent() to be false.
TN_DEFINE_CLASS(CountingView) { b.method<&CountingView::drawRect>(UIViewSel::drawRect); }

// Adds nothing to tn_test::WindowTest; the tests add their views to its `window` and snapshot
// that.
class UIViewDrawingTest : public tn_test::WindowTest {};

// Drawing is lazy and happens when the view is first displayed. A snapshot with nothing invalid
// reuses the stored drawing, and two setNeedsDisplay calls before the display cycle cost one
// drawRect.
TEST_F(UIViewDrawingTest, DrawRectRunsOncePerSetNeedsDisplayWhenDisplayed) {
    auto view = UIView::make<CountingView>(CGRectMake(10, 10, 50, 50));
    window->addSubview(view.get());
    EXPECT_TRUE(view->drawsContent());
    EXPECT_EQ(view->draws, 0) << "nothing is drawn before the view is displayed";

    // The view spans window points 10 to 60, so (30, 30) is green and (70, 30) shows the window's
    // white.
    rt::Ref<UIImage> shot = window->snapshotImage();
    EXPECT_EQ(view->draws, 1);
    EXPECT_EQ(pixelAt(shot.get(), 30, 30), kGreen);
    EXPECT_EQ(pixelAt(shot.get(), 70, 30), kWhite);
    window->snapshotImage();
    EXPECT_EQ(view->draws, 1) << "the backing store is reused";

    view->setNeedsDisplay();
    view->setNeedsDisplay();
    // Waits on the main loop, which must produce the second draw; if it never does, the assertion
    // ends the test before the counts below.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return view->draws == 2; }));
    window->snapshotImage();
    EXPECT_EQ(view->draws, 2) << "the display cycle drew once for both requests";

    // A move keeps the drawing; a resize of a view that does not redraw keeps it too (stretched).
    view->setFrame(CGRectMake(20, 20, 80, 80));
    // With the default content mode, growing from 50 to 80 points reuses the old drawing
    // stretched, so draws stays at 2.
    window->snapshotImage();
    EXPECT_EQ(view->draws, 2);
    // With UIViewContentModeRedraw, the next size change redraws and draws rises to 3.
    view->setContentMode(UIViewContentModeRedraw);
    view->setFrame(CGRectMake(20, 20, 60, 60));
    window->snapshotImage();
    EXPECT_EQ(view->draws, 3);

    // A plain UIView gets no contents even after setNeedsDisplay and a snapshot.
    auto plain = UIView::make(CGRectMake(0, 0, 10, 10));
    window->addSubview(plain.get());
    plain->setNeedsDisplay();
    window->snapshotImage();
    EXPECT_FALSE(plain->drawsContent());
    EXPECT_EQ(plain->layer()->contents(), nullptr) << "a view without drawRect: has no backing store";
}

TEST_F(UIViewDrawingTest, WindowSnapshotShowsLabelsAndImagesWhereTheGeometrySays) {
    // Fixed metrics for the whole test give the 12-point characters and 24-point lines the probe
    // coordinates rely on.
    gfx::FixedTextMetricsScope fixedText;
    auto label = UIView::make<UILabel>(CGRectMake(20, 40, 200, 30));
    label->setFont(UIFont::systemFontOfSize(20).get());
    label->setText("ABC");
    auto centred = UIView::make<UILabel>(CGRectMake(20, 100, 200, 30));
    centred->setFont(UIFont::systemFontOfSize(20).get());
    centred->setTextAlignment(NSTextAlignmentCenter);
    centred->setText("AB");
    auto imageView = UIView::make<UIImageView>(CGRectMake(100, 200, 40, 40));
    imageView->setImage(tn_test::solidImage(10, 10, UIColor::redColor()).get());
    for (UIView* v : std::initializer_list<UIView*>{label.get(), centred.get(), imageView.get()}) window->addSubview(v);

    // The snapshot is encoded as PNG and then decoded, so the probes check what the encoded image
    // holds: the 320 × 480 window at scale 1.
    std::vector<uint8_t> png = window->snapshotPNG();
    ASSERT_FALSE(png.empty());
    // Also written to the output directory so it can be inspected; the test stops if the write
    // fails.
    ASSERT_TRUE(window->writeSnapshotPNG(tn_test::outputDirectory() + "/window-label-image.png"));
    rt::Ref<UIImage> shot = UIImage::imageWithData(png);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->size(), CGSizeMake(320, 480));

    // Fixed metrics: 12 points a character, lines 24 high, centred in the 30-point label, so
    // the baseline is at 40 + 3 + 20 and each character a box 14 high above it.
    struct Probe {
        const char* what;
        CGFloat x, y;
        RGBA colour;
    };
    // Worked numbers: the characters start at x 20 and advance 12 each, so the text ends at 56.
    // The boxes run from y 49 to 63, which places 47 above them and 64 below. The centred "AB" is
    // 24 wide, so it starts at 20 + (200 − 24) / 2 = 108. The 10 × 10 image is stretched over
    // points 100 to 139 and 200 to 239.
    const Probe probes[] = {
        {"first character", 26, 56, kBlack},
        {"between the first two", 31.5, 56, kWhite},
        {"second character", 38, 56, kBlack},
        {"third character", 50, 56, kBlack},
        {"after the text", 60, 56, kWhite},
        {"above the characters", 26, 47, kWhite},
        {"below the baseline", 26, 64, kWhite},
        {"centred text starts at 108", 114, 116, kBlack},
        {"left of the centred text", 105, 116, kWhite},
        {"image, top-left pixel", 100, 200, kRed},
        {"image, middle", 120, 220, kRed},
        {"image, bottom-right pixel", 139, 239, kRed},
        {"left of the image", 99, 220, kWhite},
        {"right of the image", 140, 220, kWhite},
        {"above the image", 120, 199, kWhite},
    };
    // Each probe's description goes into the failure message.
    for (const Probe& p : probes) EXPECT_EQ(pixelAt(shot.get(), p.x, p.y), p.colour) << p.what;
}

// At scale 2 the 320-point window snapshots 640 pixels wide. The view covers points 10 to 15,
// which are pixels 20 to 29, so pixel 29 is green and pixel 30 is white.
TEST_F(UIViewDrawingTest, SnapshotsFollowTheScreenScale) {
    gfx::setScreenScale(2);
    auto view = UIView::make<CountingView>(CGRectMake(10, 10, 5, 5));
    window->addSubview(view.get());
    rt::Ref<UIImage> shot = window->snapshotImage();
    // Scale 1 is restored before the ASSERT below, so a failure that ends the test early still
    // leaves scale 1 for later tests.
    gfx::setScreenScale(1);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->scale(), 2);
    EXPECT_EQ(shot->CGImage()->width(), 640u);
    EXPECT_EQ(tn_test::pixel(shot->CGImage(), 29, 29), kGreen);
    EXPECT_EQ(tn_test::pixel(shot->CGImage(), 30, 30), kWhite);
}

// Each case snapshots a fresh 40 × 40 view with a blue background, so blue marks where the image
// is not. For the 20 × 10 image, aspect fit scales by 2 to 40 × 20 at y 10 to 30. Aspect fill
// scales by 4 to 80 × 40 and covers the view. Centre puts it at x 10 to 30, y 15 to 25. Top puts
// it at y 0 to 10.
TEST(UIImageViewTest, ContentModesPlaceTheImage) {
    rt::Ref<UIImage> wide = tn_test::solidImage(20, 10, UIColor::redColor());
    // A 3 × 3 image with 1-point caps; stretched by scale to fill, it leaves no blue even at the
    // corners.
    rt::Ref<UIImage> resizable = tn_test::solidImage(3, 3, UIColor::redColor())
                                     ->resizableImageWithCapInsets(UIEdgeInsetsMake(1, 1, 1, 1));
    struct Probe {
        CGFloat x, y;
        RGBA colour;
    };
    struct Case {
        const char* what;
        UIViewContentMode mode;
        UIImage* image;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"scale to fill", UIViewContentModeScaleToFill, wide.get(), {{20, 2, kRed}, {20, 37, kRed}}},
        {"aspect fit", UIViewContentModeScaleAspectFit, wide.get(), {{20, 5, kBlue}, {20, 20, kRed}, {20, 35, kBlue}}},
        {"aspect fill", UIViewContentModeScaleAspectFill, wide.get(), {{1, 1, kRed}, {38, 38, kRed}}},
        {"centre", UIViewContentModeCenter, wide.get(), {{5, 20, kBlue}, {20, 20, kRed}, {20, 12, kBlue}}},
        {"top is the top of the screen", UIViewContentModeTop, wide.get(), {{20, 5, kRed}, {20, 20, kBlue}}},
        {"bottom", UIViewContentModeBottom, wide.get(), {{20, 35, kRed}, {20, 5, kBlue}}},
        {"left", UIViewContentModeLeft, wide.get(), {{5, 20, kRed}, {35, 20, kBlue}}},
        {"right", UIViewContentModeRight, wide.get(), {{35, 20, kRed}, {5, 20, kBlue}}},
        {"top left", UIViewContentModeTopLeft, wide.get(), {{5, 5, kRed}, {35, 5, kBlue}, {5, 20, kBlue}}},
        {"bottom right", UIViewContentModeBottomRight, wide.get(), {{35, 35, kRed}, {5, 35, kBlue}}},
        {"a resizable image fills the view", UIViewContentModeScaleToFill, resizable.get(), {{0, 0, kRed}, {20, 20, kRed}, {39, 39, kRed}}},
    };
    // The ASSERT stops at the first case that yields no snapshot and names it.
    for (const Case& c : cases) {
        auto view = UIView::make<UIImageView>(CGRectMake(0, 0, 40, 40));
        view->setBackgroundColor(UIColor::blueColor());
        view->setContentMode(c.mode);
        view->setImage(c.image);
        rt::Ref<UIImage> shot = view->snapshotImage();
        ASSERT_TRUE(shot) << c.what;
        for (const Probe& p : c.probes) EXPECT_EQ(pixelAt(shot.get(), p.x, p.y), p.colour) << c.what << " at " << p.x << ", " << p.y;
    }
}

// The view is snapshotted on its own, without a window; setHighlighted(true) swaps in the green
// image.
TEST(UIImageViewTest, HighlightedImageShowsWhileHighlighted) {
    auto view = UIView::make<UIImageView>(CGRectMake(0, 0, 4, 4));
    view->setImage(tn_test::solidImage(4, 4, UIColor::redColor()).get());
    view->setHighlightedImage(tn_test::solidImage(4, 4, UIColor::greenColor()).get());
    EXPECT_EQ(pixelAt(view->snapshotImage().get(), 2, 2), kRed);
    view->setHighlighted(true);
    EXPECT_EQ(pixelAt(view->snapshotImage().get(), 2, 2), kGreen);
}

// At 12 points a character and 24 a line, the ten characters of "Привет мир" measure 120, not the
// 19 UTF-8 bytes. A width of 80 wraps after "Привет", which is 72 wide, onto two lines, 48 high.
// Every word of "Один два три" is at most 48 wide, so a width of 50 gives three lines, capped at
// two. sizeToFit on one line gives 12 × 12 = 144.
TEST(UILabelTest, MeasuresCharactersNotBytes) {
    gfx::FixedTextMetricsScope fixedText;
    auto label = UIView::make<UILabel>();
    label->setFont(UIFont::systemFontOfSize(20).get());
    label->setText("Привет мир");
    EXPECT_EQ(label->sizeThatFits(CGSizeZero), CGSizeMake(120, 24)) << "ten characters of 12 points, one line";

    label->setNumberOfLines(0);
    EXPECT_EQ(label->sizeThatFits({80, 0}), CGSizeMake(72, 48)) << "wrapped after the first word";
    label->setText("Один два три");
    label->setNumberOfLines(2);
    EXPECT_EQ(label->sizeThatFits({50, 0}).height, 48) << "no more than two lines";

    label->setNumberOfLines(1);
    label->sizeToFit();
    EXPECT_EQ(label->frame().size, CGSizeMake(144, 24));
}

// Real font widths are not known in advance, so the test checks relations only: a width one point
// short of the single line forces a second line. The −1 allows for rounding.
TEST(UILabelTest, CyrillicWrapsWithRealFonts) {
    auto label = UIView::make<UILabel>();
    label->setFont(UIFont::systemFontOfSize(17).get());
    label->setText("Привет мир");
    CGSize line = label->sizeThatFits(CGSizeZero);
    EXPECT_GT(line.width, 40);
    label->setNumberOfLines(0);
    CGSize wrapped = label->sizeThatFits({line.width - 1, 0});
    EXPECT_LT(wrapped.width, line.width);
    EXPECT_GE(wrapped.height, line.height * 2 - 1) << "two lines";
}

// The text needs 120 points at size 20 in a 60-point label, so fitting takes 20 × 60 / 120 = 10. A
// minimum of 8 lets the size reach 10; a minimum of 12 stops it at 12.
TEST(UILabelTest, ShrinksOneLineToItsWidthDownToTheMinimum) {
    gfx::FixedTextMetricsScope fixedText;
    auto label = UIView::make<UILabel>(CGRectMake(0, 0, 60, 30));
    label->setFont(UIFont::systemFontOfSize(20).get());
    label->setText("ABCDEFGHIJ");  // 120 points at 20
    EXPECT_EQ(label->fontForDrawing()->pointSize(), 20) << "no shrinking unless asked";
    label->setAdjustsFontSizeToFitWidth(true);
    EXPECT_EQ(label->fontForDrawing()->pointSize(), 20) << "no minimum: the size stays";
    label->setMinimumFontSize(8);
    EXPECT_EQ(label->fontForDrawing()->pointSize(), 10);
    label->setMinimumFontSize(12);
    EXPECT_EQ(label->fontForDrawing()->pointSize(), 12);
}
