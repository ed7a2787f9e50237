/*
 * Tests the swipe recognizer's acceptance rules with synthetic pans on views in a test window
 * whose clock is driven by hand. A table of cases varies the allowed directions, stroke, duration
 * and finger count. Each case builds a fresh view and recognizer and removes the view afterwards,
 * so nothing carries over between cases. A second test checks that direction is judged in the
 * view's own rotated coordinates.
 */
#include "GestureTesting.h"

#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tn_test::GestureLog;
using Log = std::vector<std::string>;

class UISwipeGestureRecognizerTest : public tn_test::WindowTest {
protected:
    tn_test::ManualClock clock;
};

TEST_F(UISwipeGestureRecognizerTest, AQuickStrokeOfTheAllowedDirectionIsRecognized) {
    constexpr auto right = UISwipeGestureRecognizerDirectionRight, left = UISwipeGestureRecognizerDirectionLeft,
                   up = UISwipeGestureRecognizerDirectionUp, down = UISwipeGestureRecognizerDirectionDown;
    struct Case {
        const char* name;
        NSUInteger directions;
        CGPoint stroke;  // in five equal moves
        double duration;
        NSUInteger fingers;
        bool recognized;
    };
    const std::vector<Case> cases = {
        {"right", right, {100, 0}, 0.1, 1, true},
        {"left against right", right, {-100, 0}, 0.1, 1, false},
        {"left among left and right", left | right, {-100, 0}, 0.1, 1, true},
        {"up", up, {0, -100}, 0.1, 1, true},
        {"up against down", down, {0, -100}, 0.1, 1, false},
        {"straying within half the distance", right, {100, 40}, 0.1, 1, true},
        {"straying further", right, {100, 60}, 0.1, 1, false},
        {"too short", right, {45, 0}, 0.1, 1, false},
        {"too slow", right, {100, 0}, 1.0, 1, false},
        {"one finger short", right, {100, 0}, 0.1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view per case, removed at the end of the loop, so an earlier case's recognizer
        // never hears a later stroke.
        auto view = UIView::make(CGRectMake(20, 100, 280, 300));
        window->addSubview(view.get());
        auto swipe = UISwipeGestureRecognizer::alloc();
        swipe->init();
        swipe->setDirection(UISwipeGestureRecognizerDirection(c.directions));
        swipe->setNumberOfTouchesRequired(c.fingers);
        auto gestures = GestureLog::alloc();
        gestures->watch(swipe.get(), "swipe");
        view->addGestureRecognizer(swipe.get());
        // raisePan splits the stroke into 5 equal moves spread over the case's duration.
        ASSERT_TRUE(tn_test::raisePan(view.get(), c.stroke, c.duration, 5));
        EXPECT_EQ(gestures->log, c.recognized ? Log{"swipe 3"} : Log{});
        view->removeFromSuperview();
    }
}

TEST_F(UISwipeGestureRecognizerTest, DirectionsAreTheViewsOwn) {
    // A view turned a quarter: the finger's stroke down the screen is a stroke right in it.
    auto turned = UIView::make(CGRectMake(60, 100, 200, 200));
    // A quarter turn maps the screen's downward stroke onto the view's rightward direction, and
    // the screen's rightward stroke onto another direction, which is why the first swipe fails.
    turned->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
    window->addSubview(turned.get());
    auto swipe = UISwipeGestureRecognizer::alloc();
    swipe->init();
    auto gestures = GestureLog::alloc();
    gestures->watch(swipe.get(), "swipe");
    turned->addGestureRecognizer(swipe.get());
    ASSERT_TRUE(tn_test::raiseSwipe(turned.get(), UISwipeGestureRecognizerDirectionRight));
    EXPECT_EQ(gestures->log, Log{});
    ASSERT_TRUE(tn_test::raiseSwipe(turned.get(), UISwipeGestureRecognizerDirectionDown));
    EXPECT_EQ(gestures->log, (Log{"swipe 3"}));
}
