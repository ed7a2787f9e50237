/*
 * Drives a tap recognizer on a view inside the test window with simulated touches and a manual
 * clock, and checks what its GestureLog records. The view sits at (20, 100) in the window, so
 * window points lose that origin on their way into the view's coordinates. The table test reuses
 * one recognizer across all its cases, which holds only because each case must leave the
 * recognizer back in the Possible state before the next one starts.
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

class UITapGestureRecognizerTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        view = UIView::make(CGRectMake(20, 100, 280, 300));
        window->addSubview(view.get());
        gestures = GestureLog::alloc();
        tap = UITapGestureRecognizer::alloc();
        tap->init();
        gestures->watch(tap.get(), "tap");
        view->addGestureRecognizer(tap.get());
    }

    tn_test::ManualClock clock;
    rt::Ref<UIView> view;
    rt::Ref<GestureLog> gestures;
    rt::Ref<UITapGestureRecognizer> tap;
};

TEST_F(UITapGestureRecognizerTest, AFingerMayWanderALittleAndTapsMustFollowQuickly) {
    struct Case {
        const char* name;
        NSUInteger taps;
        CGFloat wander;
        double pause;
        bool recognized;
    };
    const std::vector<Case> cases = {
        {"still", 1, 0, 0, true},
        {"wandering 8 points", 1, 8, 0, true},
        {"wandering 12 points", 1, 12, 0, false},
        {"a second tap after 0.3 s", 2, 0, 0.3, true},
        {"a second tap after 0.4 s", 2, 0, 0.4, false},
        {"three taps", 3, 2, 0.2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gestures->log.clear();
        tap->setNumberOfTapsRequired(c.taps);
        // Each tap is a new Finger that lands at window point (100, 200), moves sideways by the
        // case's wander and lifts; the pause is applied only between taps, never before the first.
        for (NSUInteger i = 0; i < c.taps; ++i) {
            if (i > 0) clock.advance(c.pause);
            Finger finger(window.get(), {100, 200});
            finger.moveBy(c.wander, 0);
            finger.lift();
        }
        // Advances well past the longest pause in the table, so no case is still waiting on the
        // clock when the log is read.
        clock.advance(1);
        EXPECT_EQ(gestures->log, c.recognized ? Log{"tap 3"} : Log{});
        EXPECT_EQ(tap->state(), UIGestureRecognizerStatePossible);
    }
}

TEST_F(UITapGestureRecognizerTest, FingersOfOneTapMayLandAndLiftApart) {
    tap->setNumberOfTouchesRequired(2);
    auto first = window->raiseTouchesBegan({{100, 200}});
    auto second = window->raiseTouchesBegan({{130, 200}});
    window->raiseTouchesEnded(first, {{100, 200}});
    EXPECT_EQ(gestures->log, Log{});
    window->raiseTouchesEnded(second, {{130, 200}});
    EXPECT_EQ(gestures->log, (Log{"tap 3"}));
    // (100 + 130) / 2 = 115 in the window, minus the view's origin x of 20, gives 95; y is 200 −
    // 100 = 100.
    EXPECT_EQ(gestures->locations.back(), CGPointMake(95, 100)) << "the middle of the two fingers, in the view";

    // A third finger is one too many.
    auto three = window->raiseTouchesBegan({{100, 200}, {120, 200}, {140, 200}});
    window->raiseTouchesEnded(three, {{100, 200}, {120, 200}, {140, 200}});
    EXPECT_EQ(gestures->log, (Log{"tap 3"}));
}
