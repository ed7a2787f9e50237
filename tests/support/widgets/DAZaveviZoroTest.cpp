/*
 * Tests a scrolling text ticker that draws its text into a label inside a scroll view. Only when
 * the text is more than 50 points wider than the ticker does a timer move the content offset one
 * point per tick, and it turns at both ends. A touch stops the timer and lifting resumes from the
 * same place, while leaving the window drops the timer and coming back restarts it. The fixture
 * fixes text metrics so that widths are exact, and each tick is 0.03 s of the manual clock.
 */
#include "support/widgets/marquee/DAZaveviZoro.h"

#include "platform/graphics/GraphicsSettings.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"
#include "WidgetTesting.h"

#include <gtest/gtest.h>

namespace {

class DAZaveviZoroTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        stage = UIView::make(CGRectMake(0, 100, 480, 44));
        stage->setBackgroundColor(UIColor::blackColor());
        window->addSubview(stage.get());
    }

    // A ticker `over` points narrower than its text, drawn once.
    rt::Ref<DAZaveviZoro> ticker(CGFloat over, const std::string& text = "The longest title of the whole album") {
        // A throwaway ticker measures the text, so the real one can be made exactly `over` points
        // narrower than it.
        rt::Ref<DAZaveviZoro> probe = UIView::make<DAZaveviZoro>(CGRectMake(0, 0, 320, 44));
        const CGFloat width = probe->labelSizeForTextForFont(text, font.get()).width;
        rt::Ref<DAZaveviZoro> t = UIView::make<DAZaveviZoro>(CGRectMake(0, 0, width - over, 44));
        t->setMarqueeStr(text);
        t->setMarqueeFont(font.get());
        stage->addSubview(t.get());
        // Forcing the first drawing here matters because the text is taken at that moment.
        t->layer()->displayIfNeeded();
        return t;
    }

    CGFloat offset(DAZaveviZoro* t) { return t->scrollview()->contentOffset().x; }

    void ticks(int n) {
        // Each 0.03 s step is one timer tick and one point of movement.
        for (int i = 0; i < n; ++i) clock.advance(0.03);
    }

    // Fixed metrics keep every measured width independent of installed fonts for the whole test.
    gfx::FixedTextMetricsScope metrics;
    tn_test::ManualClock clock;
    rt::Ref<UIView> stage;
    rt::Ref<UIFont> font = UIFont::fontWithNameSize("Florencesans SC", 18);
};

}  // namespace

TEST_F(DAZaveviZoroTest, OnlyATextMoreThanFiftyPointsTooWideMoves) {
    struct Case {
        CGFloat over;
        bool moves;
    } cases[] = {{-10, false}, {40, false}, {50, false}, {60, true}};
    for (const auto& c : cases) {
        rt::Ref<DAZaveviZoro> t = ticker(c.over);
        ASSERT_NE(t->scrollview(), nullptr);
        EXPECT_EQ(t->scrollingTimer() != nullptr, c.moves) << c.over;
        EXPECT_EQ(t->direction(), c.moves ? 1 : 0) << c.over;
        ticks(3);
        EXPECT_EQ(offset(t.get()), c.moves ? 3 : 0) << c.over;
        // Each case's ticker is removed so only one is ever in the stage.
        t->removeFromSuperview();
    }
}

TEST_F(DAZaveviZoroTest, AMissingFontMeasuresWithTheFallback) {
    rt::Ref<DAZaveviZoro> t = UIView::make<DAZaveviZoro>(CGRectMake(0, 0, 320, 44));
    CGSize size = t->labelSizeForTextForFont("Title", UIFont::fontWithNameSize("No Such Font Anywhere", 18).get());
    // With the font missing, the fallback measurement gives the stated product.
    EXPECT_EQ(size.width, 54) << "5 × 0.6 × 18";
    // With real metrics switched on, only a lower bound is checked, and fixed metrics are restored
    // afterwards.
    gfx::setFixedTextMetrics(false);
    EXPECT_GT(t->labelSizeForTextForFont("Title", UIFont::fontWithNameSize("No Such Font Anywhere", 18).get()).width,
              20);
    gfx::setFixedTextMetrics(true);
}

TEST_F(DAZaveviZoroTest, TurnsAtBothEndsOnTheSameTick) {
    // With a 60-point overhang, the offset ranges from 0 to 60.
    rt::Ref<DAZaveviZoro> t = ticker(60);
    rt::Ref<UIImage> atStart = stage->snapshotImage();
    ticks(60);
    EXPECT_EQ(offset(t.get()), 60);
    ticks(1);
    // The tick that finds the end both flips the direction and moves, so 60 is followed straight
    // away by 59.
    EXPECT_EQ(offset(t.get()), 59) << "turned and moved back on one tick";
    EXPECT_EQ(t->direction(), -1);
    ticks(59);
    // The same happens at the start: 59 ticks back reach 0, and the next tick goes to 1.
    EXPECT_EQ(offset(t.get()), 0);
    ticks(1);
    EXPECT_EQ(offset(t.get()), 1);
    EXPECT_EQ(t->direction(), 1);
    ticks(59);
    rt::Ref<UIImage> atEnd = stage->snapshotImage();
    tn_test::writePNG(atStart.get(), "marquee-start");
    tn_test::writePNG(atEnd.get(), "marquee-end");
    // The whole text has moved 60 points to the left, and its last glyph ends at the ticker's edge.
    const CGFloat tickerWidth = t->frame().size.width;
    EXPECT_GT(tn_test::pixelAt(atStart.get(), 3, 22).r, 200) << "the first glyph at the start";
    // Each pixel at the end matches the pixel 60 points further right at the start, to within 8.
    for (CGFloat x : {3.0, 31.0, 100.0, 180.0, 250.0})
        EXPECT_TRUE(tn_test::near(tn_test::pixelAt(atEnd.get(), x, 22), tn_test::pixelAt(atStart.get(), x + 60, 22), 8))
            << x;
    EXPECT_GT(tn_test::pixelAt(atEnd.get(), tickerWidth - 6, 22).r, 200);
}

TEST_F(DAZaveviZoroTest, ATouchStopsItAndLiftingResumesInPlace) {
    // An 80-point overhang leaves room for twelve ticks without reaching the end.
    rt::Ref<DAZaveviZoro> t = ticker(80);
    ticks(10);
    tn_test::Finger finger(window.get(), tn_test::centreInWindow(t.get()));
    EXPECT_EQ(finger.view(), t->scrollview());
    // Touching removes the timer, so further ticks leave the offset at 10.
    EXPECT_EQ(t->scrollingTimer(), nullptr);
    ticks(10);
    EXPECT_EQ(offset(t.get()), 10) << "still under the finger";
    finger.lift();
    EXPECT_NE(t->scrollingTimer(), nullptr);
    EXPECT_EQ(offset(t.get()), 10);
    ticks(2);
    EXPECT_EQ(offset(t.get()), 12) << "from the same place, the same way";
}

TEST_F(DAZaveviZoroTest, StartAndStopAreIdempotent) {
    rt::Ref<DAZaveviZoro> still = ticker(0);
    still->stopScrolling();
    EXPECT_EQ(still->scrollingTimer(), nullptr);

    rt::Ref<DAZaveviZoro> t = ticker(100);
    // A second start keeps the same timer, which the single point per tick confirms.
    NSTimer* first = t->scrollingTimer();
    t->startScrolling();
    EXPECT_EQ(t->scrollingTimer(), first) << "no second timer";
    ticks(5);
    EXPECT_EQ(offset(t.get()), 5) << "one point per tick";
}

TEST_F(DAZaveviZoroTest, TextIsTakenAtTheFirstDrawing) {
    rt::Ref<DAZaveviZoro> t = ticker(100, "First song of the evening, long enough");
    t->setMarqueeStr("Second");
    t->setNeedsDisplay();
    t->layer()->displayIfNeeded();
    ASSERT_EQ(t->scrollview()->subviews().size(), 1u);
    // Only one label exists after redrawing, and it still holds the text from the first drawing.
    auto* label = static_cast<UILabel*>(t->scrollview()->subviews()[0].get());
    EXPECT_EQ(label->text(), "First song of the evening, long enough");
}

TEST_F(DAZaveviZoroTest, NoTimerOutOfTheWindow) {
    rt::Ref<DAZaveviZoro> t = ticker(100);
    // Keeping a reference lets the test check the timer after the ticker has dropped it.
    rt::Ref<NSTimer> timer(t->scrollingTimer());
    ASSERT_NE(timer, nullptr);
    t->removeFromSuperview();
    EXPECT_EQ(t->scrollingTimer(), nullptr);
    EXPECT_FALSE(timer->isValid()) << "the run loop lets the ticker go";
    ticks(3);
    stage->addSubview(t.get());
    EXPECT_NE(t->scrollingTimer(), nullptr) << "back in a window it moves again";

    rt::Ref<DAZaveviZoro> still = ticker(0);
    still->removeFromSuperview();
    stage->addSubview(still.get());
    // A ticker whose text fits gets no timer when it comes back to a window either.
    EXPECT_EQ(still->scrollingTimer(), nullptr) << "a text that fits stays still";
}
