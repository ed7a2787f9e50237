/*
 * Drives a pan recognizer on a view inside the window with synthetic touches, timed by a manual
 * clock. The checks cover translation, velocity and location, their reading in each view's
 * coordinates, and resetting the translation. Further checks cover fingers joining or leaving
 * mid-gesture and the minimum and maximum touch counts. The log entries "pan 1", "pan 2" and "pan
 * 3" are compared against the began, changed and ended states.
 */
#include "GestureTesting.h"

#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tn_test::Finger;
using tn_test::GestureLog;
using Log = std::vector<std::string>;

class UIPanGestureRecognizerTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        view = UIView::make(CGRectMake(20, 100, 280, 300));
        window->addSubview(view.get());
        gestures = GestureLog::alloc();
        pan = UIPanGestureRecognizer::alloc();
        pan->init();
        gestures->watch(pan.get(), "pan");
        view->addGestureRecognizer(pan.get());
    }

    // Time moves only where the test advances this clock, so the intervals that velocity divides
    // by are exact.
    tn_test::ManualClock clock;
    rt::Ref<UIView> view;
    rt::Ref<GestureLog> gestures;
    rt::Ref<UIPanGestureRecognizer> pan;
};

TEST_F(UIPanGestureRecognizerTest, TranslationAndVelocityFollowTheFingerOnTheClock) {
    struct Case {
        const char* name;
        CGPoint translation;
        double duration;
        int steps;
        CGPoint velocityAtEnd;
    };
    // The speed is that of the last tenth of a second: equal steps give the drag's own speed.
    const std::vector<Case> cases = {
        {"a slow drag down", {0, 200}, 2.0, 20, {0, 100}},
        {"a quick flick down", {0, 60}, 0.06, 3, {0, 1000}},
        {"a drag to the left", {-150, 0}, 0.3, 10, {-500, 0}},
        {"a drag up and right", {90, -120}, 0.3, 3, {300, -400}},
    };
    // Worked speeds: 200 points in 20 steps over 2 s is 10 points per 0.1 s, giving 100. 60 in 3
    // steps over 0.06 s is 20 per 0.02 s, giving 1000. -150 in 10 steps over 0.3 s gives -500, and
    // 90, -120 in 3 steps over 0.3 s gives 300, -400.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each case, so front() and back() belong to this drag alone.
        gestures = GestureLog::alloc();
        gestures->watch(pan.get(), "pan");
        ASSERT_TRUE(tn_test::raisePan(view.get(), c.translation, c.duration, c.steps));
        ASSERT_GE(gestures->log.size(), 2u);
        EXPECT_EQ(gestures->log.front(), "pan 1");
        EXPECT_EQ(gestures->log.back(), "pan 3");
        EXPECT_EQ(gestures->translations.back(), c.translation) << "counted from where the finger went down";
        CGPoint v = gestures->velocities.back();
        // The tolerance grows with the expected speed: 1e-6 × 1001 for the 1000-point flick.
        EXPECT_NEAR(v.x, c.velocityAtEnd.x, 1e-6 * (1 + std::fabs(c.velocityAtEnd.x)));
        EXPECT_NEAR(v.y, c.velocityAtEnd.y, 1e-6 * (1 + std::fabs(c.velocityAtEnd.y)));
        CGPoint centre = tn_test::centreInWindow(view.get());
        // The last location is the drag's end point in window coordinates (nullptr view),
        // converted into the view.
        EXPECT_EQ(gestures->locations.back(),
                  view->convertPointFromView({centre.x + c.translation.x, centre.y + c.translation.y}, nullptr));
    }

    // A finger that stops before lifting has no speed left.
    Finger finger(window.get(), {100, 200});
    clock.advance(0.05);
    finger.moveBy(0, 80);
    // Half a second of stillness exceeds the tenth-of-a-second window, so no movement remains to
    // give a speed.
    clock.advance(0.5);
    finger.lift();
    EXPECT_EQ(pan->velocityInView(view.get()), CGPointMake(0, 0));
}

TEST_F(UIPanGestureRecognizerTest, TranslationReadsInEachViewsCoordinatesAndCanBeSet) {
    auto scaled = UIView::make(CGRectMake(0, 0, 100, 100));
    scaled->setTransform(CGAffineTransformMakeScale(2, 2));
    view->addSubview(scaled.get());

    Finger finger(window.get(), {100, 200});
    clock.advance(0.1);
    finger.moveBy(30, 40);
    ASSERT_EQ(pan->state(), UIGestureRecognizerStateBegan);
    EXPECT_EQ(pan->translationInView(view.get()), CGPointMake(30, 40));
    // The scale of 2 halves readings in scaled: 30, 40 becomes 15, 20. The velocity of 300, 400 in
    // view, from 30, 40 over 0.1 s, likewise becomes 150, 200.
    EXPECT_EQ(pan->translationInView(scaled.get()), CGPointMake(15, 20)) << "points of a view drawn twice as large";
    CGPoint v = pan->velocityInView(scaled.get());
    EXPECT_NEAR(v.x, 150, 1e-6);
    EXPECT_NEAR(v.y, 200, 1e-6);

    // The player's way: take the movement and start again from zero.
    pan->setTranslationInView(CGPointZero, view.get());
    EXPECT_EQ(pan->translationInView(view.get()), CGPointZero);
    finger.moveBy(0, 10);
    EXPECT_EQ(pan->translationInView(view.get()), CGPointMake(0, 10));
    // Setting 5, 5 in the doubled view equals 10, 10 in view, which the next check reads.
    pan->setTranslationInView({5, 5}, scaled.get());
    EXPECT_EQ(pan->translationInView(scaled.get()), CGPointMake(5, 5));
    EXPECT_EQ(pan->translationInView(view.get()), CGPointMake(10, 10));
    finger.lift();
    EXPECT_EQ(gestures->log, (Log{"pan 1", "pan 2", "pan 3"}));
}

TEST_F(UIPanGestureRecognizerTest, FingersLandingAndLiftingDoNotMoveTheGesture) {
    auto touches = window->raiseTouchesBegan({{100, 200}, {140, 200}});
    window->raiseTouchesMoved(touches, {{100, 230}, {140, 230}});
    ASSERT_EQ(pan->state(), UIGestureRecognizerStateBegan);
    EXPECT_EQ(pan->numberOfTouches(), 2u);
    // The midpoint of fingers at x 100 and x 140 is 120.
    EXPECT_EQ(pan->locationInView(nullptr), CGPointMake(120, 230)) << "the middle of the fingers";
    EXPECT_EQ(pan->translationInView(nullptr), CGPointMake(0, 30));

    // One finger lifts: the middle jumps to the other, the gesture stays where it was.
    window->raiseTouchesEnded({touches[0]}, {{100, 230}});
    window->raiseTouchesMoved({touches[1]}, {{140, 240}});
    // After the lift the midpoint jumps from 120 to 140, but x translation stays 0; only the
    // 10-point move of the remaining finger adds to y, giving 40.
    EXPECT_EQ(pan->translationInView(nullptr), CGPointMake(0, 40));
    window->raiseTouchesEnded({touches[1]}, {{140, 240}});
    EXPECT_EQ(gestures->log, (Log{"pan 1", "pan 2", "pan 3"}));

    // With two fingers required, one finger does not pan, and the gesture ends when one of two
    // lifts.
    pan->setMinimumNumberOfTouches(2);
    ASSERT_TRUE(tn_test::raisePan(view.get(), {0, 100}, 0.2, 5));
    // A single-finger drag adds no log entries while two fingers are required.
    EXPECT_EQ(gestures->log.size(), 3u);
    touches = window->raiseTouchesBegan({{100, 200}, {140, 200}});
    window->raiseTouchesMoved(touches, {{100, 230}, {140, 230}});
    window->raiseTouchesEnded({touches[0]}, {{100, 230}});
    EXPECT_EQ(pan->state(), UIGestureRecognizerStateEnded);
    window->raiseTouchesEnded({touches[1]}, {{140, 230}});
    // The two-finger gesture goes straight from began to ended, with no changed entry.
    EXPECT_EQ(gestures->log, (Log{"pan 1", "pan 2", "pan 3", "pan 1", "pan 3"}));

    // A finger beyond the maximum is left out.
    pan->setMinimumNumberOfTouches(1);
    pan->setMaximumNumberOfTouches(1);
    touches = window->raiseTouchesBegan({{100, 200}, {140, 200}});
    // With a maximum of one, only one of the two landing fingers is counted.
    EXPECT_EQ(pan->numberOfTouches(), 1u);
    window->raiseTouchesEnded(touches, {{100, 200}, {140, 200}});
}
