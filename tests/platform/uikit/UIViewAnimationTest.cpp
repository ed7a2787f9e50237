/*
 * Checks UIView block animations on a manual clock: model values change as soon as the animation
 * block runs, presentation values follow the timing curve as the clock advances, and completion
 * blocks report whether their animation ran to the end. Completions after an interruption, a
 * removal or a block with nothing to animate are posted to the main run loop, so tests call
 * settle() before reading them. curve() supplies the expected eased fraction for a named timing
 * function, and the last tests check that snapshots and touch handling follow the presentation
 * state.
 */
#include "UIKitTesting.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/graphics/CAMediaTimingFunction.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Returns the eased progress of the named curve at time fraction t, for comparing with
// presentation values.
double curve(const char* name, double t) { return CAMediaTimingFunction::functionWithName(name)->solveForInput(t); }

class UIViewAnimationTest : public testing::Test {
protected:
    // Runs what the main loop has been given, without moving time (posted completions).
    void settle() {
        // Loops while runOnce returns true, with a 0.001-second limit per pass, so work posted
        // during one pass still runs before settle returns.
        while (NSRunLoop::mainRunLoop()->runOnce(0.001)) {
        }
    }

    tn_test::ManualClock clock;
};

}  // namespace

TEST_F(UIViewAnimationTest, ModelValuesAtOncePresentationOnTheCurveCompletionOnce) {
    auto view = UIView::make(CGRectMake(0, 0, 100, 100));
    std::vector<bool> completions;
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        1.0, 0, UIViewAnimationOptionCurveEaseIn,
        [&] {
            view->setAlpha(0);
            view->setFrame(CGRectMake(100, 0, 100, 100));
        },
        [&](bool finished) { completions.push_back(finished); });

    EXPECT_EQ(view->alpha(), 0) << "the model value changes at once";
    EXPECT_EQ(view->frame().origin.x, 100);
    EXPECT_EQ(view->presentationAlpha(), 1) << "the screen still shows the old value";
    EXPECT_TRUE(view->hasRunningAnimations());

    clock.advance(0.5);
    // Ease-in at half time is under 0.4, so alpha shows 1 − eased and the x origin 100 × eased,
    // both behind the linear halfway values of 0.5 and 50.
    double eased = curve(kCAMediaTimingFunctionEaseIn, 0.5);
    EXPECT_LT(eased, 0.4) << "ease in is behind linear at half time";
    EXPECT_NEAR(view->presentationAlpha(), 1 - eased, 1e-9);
    EXPECT_NEAR(view->presentationFrame().origin.x, 100 * eased, 1e-9);
    EXPECT_TRUE(completions.empty());

    clock.advance(0.5);
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_FALSE(view->hasRunningAnimations());
    EXPECT_EQ(view->presentationAlpha(), 0);
    clock.advance(1);
    EXPECT_EQ(completions.size(), 1u) << "once";
}

TEST_F(UIViewAnimationTest, DefaultCurveIsEaseInOutAndHalfwayAtHalfTime) {
    auto view = UIView::make(CGRectMake(0, 0, 10, 10));
    UIView::animateWithDurationAnimations(0.4, [&] { view->setCenter({105, 205}); });
    // The animation's times are read off the monotonic clock, whose start differs from run to
    // run, so the fraction carries a rounding error of a few units in the last place.
    clock.advance(0.1);
    // The center starts at (5, 5); 0.1 s of 0.4 s is a fraction of 0.25, passed through the
    // ease-in-out curve.
    EXPECT_NEAR(view->presentationCenter().x, 5 + 100 * curve(kCAMediaTimingFunctionEaseInEaseOut, 0.25), 1e-6);
    clock.advance(0.1);
    // At half time the curve gives 0.5, so x is 5 + 50 = 55 and y is 5 + 100 = 105.
    EXPECT_NEAR(view->presentationCenter().x, 55, 1e-6);
    EXPECT_NEAR(view->presentationCenter().y, 105, 1e-6);
    clock.advance(0.25);
    EXPECT_EQ(view->presentationCenter(), CGPointMake(105, 205));
}

TEST_F(UIViewAnimationTest, ReplacedAnimationCompletesWithNo) {
    auto view = UIView::make(CGRectMake(0, 0, 10, 10));
    std::vector<std::string> log;
    UIView::animateWithDurationAnimationsCompletion(1.0, [&] { view->setAlpha(0); },
                                                    [&](bool finished) { log.push_back(finished ? "first YES" : "first NO"); });
    clock.advance(0.5);
    // The first animation's alpha on screen at its half time, from which the second must start.
    double onScreen = view->presentationAlpha();
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        1.0, 0, UIViewAnimationOptionBeginFromCurrentState | UIViewAnimationOptionCurveLinear, [&] { view->setAlpha(1); },
        [&](bool finished) { log.push_back(finished ? "second YES" : "second NO"); });
    EXPECT_TRUE(log.empty()) << "the interrupted completion waits for the run loop";
    EXPECT_NEAR(view->presentationAlpha(), onScreen, 1e-9) << "begins from what is on screen";
    settle();
    // settle runs the first animation's posted completion, which reports NO because it was
    // replaced.
    EXPECT_EQ(log, std::vector<std::string>{"first NO"});
    clock.advance(0.5);
    // Linear from onScreen to 1, so at 0.5 s the alpha is halfway between them.
    EXPECT_NEAR(view->presentationAlpha(), onScreen + (1 - onScreen) * 0.5, 1e-9);
    clock.advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"first NO", "second YES"}));

    // Without BeginFromCurrentState the new animation starts from the old model value.
    UIView::animateWithDurationAnimations(1.0, [&] { view->setAlpha(0); });
    clock.advance(0.5);
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(1.0, 0, UIViewAnimationOptionCurveLinear,
                                                               [&] { view->setAlpha(0.5); }, nullptr);
    // The new animation runs from the first's model value 0 toward 0.5, so at its start the screen
    // shows 0, not the first animation's halfway alpha.
    EXPECT_NEAR(view->presentationAlpha(), 0, 1e-9);
    view->removeAllAnimations();
    // With the animations removed, the model value shows at once.
    EXPECT_EQ(view->presentationAlpha(), 0.5);
    settle();
}

TEST_F(UIViewAnimationTest, RemovingAnimationsCompletesTheirBlocksWithNo) {
    auto view = UIView::make(CGRectMake(0, 0, 10, 10));
    std::vector<bool> completions;
    UIView::animateWithDurationAnimationsCompletion(1.0, [&] { view->setBackgroundColor(UIColor::redColor()); },
                                                    [&](bool finished) { completions.push_back(finished); });
    clock.advance(0.5);
    rt::Ref<UIColor> halfway = view->presentationBackgroundColor();
    CGFloat r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(halfway);
    halfway->getRedGreenBlueAlpha(&r, &g, &b, &a);
    // Halfway from no colour to red gives red 1 at alpha 0.5: it is the alpha that fades.
    EXPECT_NEAR(a, 0.5, 1e-9) << "no colour fades in from clear";
    EXPECT_NEAR(r, 1, 1e-9);
    view->removeAllAnimations();
    settle();
    // Removal reports NO, and only once settle has run the posted completion.
    EXPECT_EQ(completions, std::vector<bool>{false});
}

TEST_F(UIViewAnimationTest, DelayHoldsTheOldValueOnScreen) {
    auto view = UIView::make(CGRectMake(0, 0, 10, 10));
    bool done = false;
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(0.5, 0.5, UIViewAnimationOptionCurveLinear,
                                                               [&] { view->setAlpha(0); }, [&](bool) { done = true; });
    clock.advance(0.4);
    // At 0.4 s the 0.5 s delay has not ended, so the old alpha 1 still shows.
    EXPECT_EQ(view->presentationAlpha(), 1);
    clock.advance(0.35);
    // 0.75 s is 0.25 s into the 0.5 s linear run after the delay, a fraction of 0.5.
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    EXPECT_FALSE(done);
    clock.advance(0.25);
    EXPECT_TRUE(done);
}

TEST_F(UIViewAnimationTest, BlocksThatAnimateNothingCompleteOnTheNextTurn) {
    auto view = UIView::make(CGRectMake(0, 0, 10, 10));
    std::vector<bool> completions;
    // An empty block, a zero duration, animations turned off and performWithoutAnimation each
    // change alpha at once without a running animation; only the first three give completions.
    UIView::animateWithDurationAnimationsCompletion(1.0, [] {}, [&](bool f) { completions.push_back(f); });
    UIView::animateWithDurationAnimationsCompletion(0, [&] { view->setAlpha(0.2); }, [&](bool f) { completions.push_back(f); });
    UIView::setAnimationsEnabled(false);
    UIView::animateWithDurationAnimationsCompletion(1.0, [&] { view->setAlpha(0.3); }, [&](bool f) { completions.push_back(f); });
    UIView::setAnimationsEnabled(true);
    UIView::performWithoutAnimation([&] {
        UIView::animateWithDurationAnimations(1.0, [&] { view->setAlpha(0.4); });
    });
    EXPECT_FALSE(view->hasRunningAnimations());
    // No animation runs, so the screen shows the last model value, 0.4.
    EXPECT_EQ(view->presentationAlpha(), 0.4);
    EXPECT_TRUE(completions.empty());
    settle();
    EXPECT_EQ(completions, (std::vector<bool>{true, true, true}));
}

TEST_F(UIViewAnimationTest, SettingAPropertyTwiceInOneBlockIsOneAnimation) {
    auto view = UIView::make(CGRectMake(0, 0, 10, 10));
    std::vector<bool> completions;
    UIView::animateWithDurationAnimationsCompletion(1.0, [&] {
        view->setAlpha(0.5);
        view->setAlpha(0);
    }, [&](bool f) { completions.push_back(f); });
    clock.advance(1.0);
    EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(UIViewAnimationTest, RotationsTurnRatherThanShrink) {
    auto view = UIView::make(CGRectMake(0, 0, 10, 10));
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        1.0, 0, UIViewAnimationOptionCurveLinear, [&] { view->setTransform(CGAffineTransformMakeRotation(std::numbers::pi / 2)); },
        nullptr);
    clock.advance(0.5);
    // Halfway through a linear turn to π/2 the transform is a rotation by π/4: a and d are cos
    // π/4, about 0.707, where interpolating the matrix entries from 1 to 0 would give 0.5 and
    // shrink the view.
    CGAffineTransform t = view->presentationTransform();
    CGAffineTransform expected = CGAffineTransformMakeRotation(std::numbers::pi / 4);
    EXPECT_NEAR(t.a, expected.a, 1e-9);
    EXPECT_NEAR(t.b, expected.b, 1e-9);
    EXPECT_NEAR(t.c, expected.c, 1e-9);
    EXPECT_NEAR(t.d, expected.d, 1e-9);
    // Lets the rotation finish before the test ends.
    clock.advance(0.5);
}

TEST_F(UIViewAnimationTest, SnapshotsShowThePresentationValues) {
    auto window = UIView::make<UIWindow>(CGRectMake(0, 0, 100, 100));
    window->setBackgroundColor(UIColor::whiteColor());
    window->setHidden(false);
    auto box = UIView::make(CGRectMake(0, 0, 20, 20));
    box->setBackgroundColor(UIColor::redColor());
    window->addSubview(box.get());
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(1.0, 0, UIViewAnimationOptionCurveLinear,
                                                               [&] { box->setFrame(CGRectMake(60, 0, 20, 20)); }, nullptr);
    clock.advance(0.5);
    // The snapshot draws presentation values, so the box is found where the clock puts it, not at
    // its model x of 60.
    rt::Ref<UIImage> shot = window->snapshotImage();
    EXPECT_EQ(tn_test::pixelAt(shot.get(), 40, 10), tn_test::kRed) << "halfway, at x 30 to 50";
    EXPECT_EQ(tn_test::pixelAt(shot.get(), 10, 10), tn_test::kWhite);
    EXPECT_EQ(tn_test::pixelAt(shot.get(), 70, 10), tn_test::kWhite);
    EXPECT_EQ(box->frame().origin.x, 60) << "the model value is back after the snapshot";
    clock.advance(0.5);
    shot = window->snapshotImage();
    EXPECT_EQ(tn_test::pixelAt(shot.get(), 70, 10), tn_test::kRed);
}

// A sheet whose Post button sends it down the screen; the button is tapped again while the sheet
// is on its way, by a finger at the button's place in the model (where the sheet is going).
TEST_F(UIViewAnimationTest, AViewOnItsWayTakesNoTouchesUnlessItsAnimationAllowsThem) {
    struct Case {
        const char* name;
        double delay;
        UIViewAnimationOptions options;
        bool secondTapTaken;
    };
    const std::vector<Case> cases = {
        {"the default refuses them", 0, UIViewAnimationOptionCurveEaseInOut, false},
        {"while the animation waits for its delay too", 0.5, UIViewAnimationOptionCurveEaseInOut, false},
        {"allowing user interaction lets them through", 0,
         UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionCurveEaseIn, true},
    };
    // One window serves every case; each case adds a fresh sheet and removes it at the end, so no
    // earlier sheet can take the taps.
    auto window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = UIView::make(CGRectMake(0, 40, 320, 200));
        window->addSubview(sheet.get());
        auto post = UIView::make<UIButton>(CGRectMake(220, 10, 80, 30));
        sheet->addSubview(post.get());
        auto log = tn_test::ActionLog::alloc();
        post->addTargetActionForControlEvents(log.get(), tn_test::ActionLog::upInside, UIControlEventTouchUpInside);
        std::vector<bool> completions;

        // The first tap, before any animation, must reach the button and log one action.
        ASSERT_TRUE(tn_test::tapControl(post.get()));
        ASSERT_EQ(log->names.size(), 1u);
        // Moves the sheet's center from (160, 140) down to (160, 300) over 0.3 s after the case's
        // delay, taking the button's model place with it.
        UIView::animateWithDurationDelayOptionsAnimationsCompletion(
            0.3, c.delay, c.options, [&] { sheet->setCenter({160, 300}); },
            [&](bool finished) { completions.push_back(finished); });
        // 0.1 s in: mid-flight for the cases without delay, still inside the 0.5 s delay for the
        // second.
        clock.advance(0.1);
        EXPECT_EQ(tn_test::tapControl(post.get()), c.secondTapTaken);
        EXPECT_EQ(log->names.size(), c.secondTapTaken ? 2u : 1u);

        // A full second covers the 0.5 s delay plus the 0.3 s run, so every case has finished
        // here.
        clock.advance(1);
        EXPECT_EQ(completions, std::vector<bool>{true});
        EXPECT_TRUE(tn_test::tapControl(post.get())) << "at rest it takes touches again";
        sheet->removeFromSuperview();
    }

    // An animation taken off gives the touches back at once, to the view's subviews too.
    auto panel = UIView::make(CGRectMake(0, 40, 320, 200));
    window->addSubview(panel.get());
    auto button = UIView::make<UIButton>(CGRectMake(20, 20, 80, 30));
    panel->addSubview(button.get());
    UIView::animateWithDurationAnimations(1.0, [&] { panel->setAlpha(0.5); });
    // 0.2 s into a one-second fade the panel is animating, so its button refuses the tap.
    clock.advance(0.2);
    EXPECT_FALSE(tn_test::tapControl(button.get()));
    panel->removeAllAnimations();
    EXPECT_TRUE(tn_test::tapControl(button.get()));
    settle();
    window->setHidden(true);
}
