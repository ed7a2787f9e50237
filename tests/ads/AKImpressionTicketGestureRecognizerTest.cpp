// The zig-zag that opens the ad's "Creative Info" dialog, made of real touches on an ad view.
#include "ads/AdViewTesting.h"
#include "ads/track/AKImpressionTicketGestureRecognizer.h"
#include "ads/view/AKWebView.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"

namespace {

using tn_test::AdViewTest;
using tn_test::Finger;

// Builds an ad web view inside the test window and strokes it with synthetic fingers. A
// ManualClock fixes time for the touches.
class AKImpressionTicketGestureRecognizerTest : public AdViewTest {
protected:
    void SetUp() override {
        AdViewTest::SetUp();
        if (IsSkipped()) return;
        // The view spans y from 100 to 200, so the stroke start at (100, 150) lies inside it.
        view = makeAdWebView(CGRectMake(0, 100, 320, 100));
        // A dialog is set on the view, and the tests take a shown alert as the sign that the
        // gesture opened it.
        view->setAdDebugDialog("debug-7"_ns);
    }

    // One finger from the left part of the view through the moves (dx, dy), then lifted;
    // answers whether the dialog came up (and closes it).
    bool stroke(const std::vector<CGPoint>& moves, int fingers = 1) {
        CGPoint start = CGPointMake(100, 150);
        // The optional second finger lands at (200, 150) and stays still while the first one
        // moves, then lifts after it.
        Finger finger(window.get(), start);
        std::unique_ptr<Finger> second;
        if (fingers > 1) second = std::make_unique<Finger>(window.get(), CGPointMake(200, 150));
        for (CGPoint m : moves) finger.moveBy(m.x, m.y);
        finger.lift();
        if (second) second->lift();
        auto alerts = UIAlertView::shownAlerts();
        // Tapping button 0 on each shown alert dismisses it, so the next case starts with no alert
        // on screen.
        for (const auto& alert : alerts) alert->raiseButtonTap(0);
        tn_test::drainMainLoop();
        return !alerts.empty();
    }

    // A stroke of `points` in steps of 5 (and what is left), in the direction.
    static void add(std::vector<CGPoint>& moves, CGFloat points, int direction) {
        while (points > 0) {
            CGFloat step = std::min<CGFloat>(5, points);
            moves.push_back(CGPointMake(direction * step, 0));
            points -= step;
        }
    }
    // Right, left, right, left, with the given lengths.
    static std::vector<CGPoint> zigzag(CGFloat first, CGFloat second, CGFloat third, CGFloat fourth) {
        std::vector<CGPoint> moves;
        add(moves, first, 1);
        add(moves, second, -1);
        add(moves, third, 1);
        add(moves, fourth, -1);
        return moves;
    }

    tn_test::ManualClock clock;
    rt::Ref<AKWebView> view;
};

TEST_F(AKImpressionTicketGestureRecognizerTest, RightLeftRightLeftOpensTheDialog) {
    struct Case {
        const char* name;
        std::vector<CGPoint> moves;
        bool opens;
    };
    // Two strokes and half a third stroke, then a move 6 across before the third stroke goes on.
    std::vector<CGPoint> jump = zigzag(20, 20, 10, 0);
    jump.push_back(CGPointMake(5, 6));
    add(jump, 10, 1);
    add(jump, 5, -1);
    std::vector<CGPoint> small = zigzag(20, 20, 20, 5);
    // Index 2 falls inside the first stroke, after 10 points to the right.
    small.insert(small.begin() + 2, CGPointMake(5, 5));  // up to 5 points across is allowed
    // The cases show that the first three strokes need at least 15 points each, the fourth needs
    // only 1, and a fifth stroke cancels the gesture.
    const Case cases[] = {
        {"strokes of 15", zigzag(15, 15, 15, 1), true},
        {"strokes of 20 and a short last one", zigzag(20, 20, 20, 2), true},
        {"a move of 5 across", small, true},
        {"strokes of 14", zigzag(14, 14, 14, 14), false},
        {"second stroke of 14", zigzag(20, 14, 20, 10), false},
        {"first stroke to the left", [] {
             std::vector<CGPoint> m;
             add(m, 20, -1);
             add(m, 20, 1);
             add(m, 20, -1);
             add(m, 20, 1);
             return m;
         }(),
         false},
        {"a jump of 6 across", jump, false},
        {"only three strokes", zigzag(20, 20, 20, 0), false},
        {"a fifth stroke", [] {
             std::vector<CGPoint> m = zigzag(20, 20, 20, 20);
             add(m, 5, 1);
             return m;
         }(),
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(stroke(c.moves), c.opens) << c.name;
}

TEST_F(AKImpressionTicketGestureRecognizerTest, TwoFingersFailAndTheRecognizerStartsOver) {
    // A second finger makes a good zigzag fail. Afterwards the recognizer is back at kNothing with
    // no distance, and a one-finger zigzag opens the dialog again.
    EXPECT_FALSE(stroke(zigzag(20, 20, 20, 10), 2));
    auto* recognizer = rt::as<AKImpressionTicketGestureRecognizer>(view->vars()->gesture.get());
    ASSERT_NE(recognizer, nullptr);
    EXPECT_EQ(recognizer->gestureState(), AKImpressionTicketGestureRecognizer::kNothing);
    EXPECT_EQ(recognizer->distanceMoved(), 0u);
    EXPECT_TRUE(stroke(zigzag(20, 20, 20, 10)));
}

TEST_F(AKImpressionTicketGestureRecognizerTest, StrokeLengthsAreWholePoints) {
    auto* recognizer = rt::as<AKImpressionTicketGestureRecognizer>(view->vars()->gesture.get());
    Finger finger(window.get(), CGPointMake(100, 150));
    for (int i = 0; i < 4; ++i) finger.moveBy(3.6, 0);
    EXPECT_EQ(recognizer->gestureState(), AKImpressionTicketGestureRecognizer::kFirstRight);
    // Each move's length is added to the whole points so far and the sum cut: 3, 6, 9, 12.
    EXPECT_EQ(recognizer->distanceMoved(), 12u);
    // Turning left while the first stroke is at 12 points, short of 15, fails the recognizer.
    finger.moveBy(-2.5, 0);
    EXPECT_EQ(recognizer->state(), UIGestureRecognizerStateFailed);
    finger.lift();
}

}  // namespace
