/*
 * Tests layer animations under time moved only by the fixture's ManualClock: when delegates hear
 * start and stop, what fill mode and removal leave after the end, groups at negative speed,
 * keyframes and paths, path morphing, and implicit actions inside and outside transactions. A test
 * adds an animation to a layer, advances the clock, and reads presentation values while model
 * values keep what was set. Delegate notices and transaction completion blocks arrive through the
 * main run loop, which settle() drains without moving time. The fixture makes a 320 by 480
 * screen-root layer; only layers under it get implicit animations.
 */
#include "GraphicsTesting.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSValue.h"
#include "platform/graphics/CAAnimation.h"
#include "platform/graphics/CAAnimationGroup.h"
#include "platform/graphics/CABasicAnimation.h"
#include "platform/graphics/CAKeyframeAnimation.h"
#include "platform/graphics/CALayer.h"
#include "platform/graphics/CAShapeLayer.h"
#include "platform/graphics/CATransaction.h"
#include "platform/runtime/ClassBuilder.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// An animation delegate that writes what it hears into a log.
class AnimationListener : public NSObject {
    TN_DECLARE_CLASS(AnimationListener, NSObject)
public:
    // Appends "start" each time the animation begins, so a duplicate start would show in the log.
    void didStart(CAAnimation*) { log.push_back("start"); }
    // finished is true when the animation ran to its end and false when it was removed, replaced
    // or its layer went away; the tests expect "stop cut" in the latter cases.
    void didStop(CAAnimation*, bool finished) { log.push_back(finished ? "stop finished" : "stop cut"); }
    Log log;
};

// A layer delegate that refuses every action, as a view does.
class NoActions : public NSObject {
    TN_DECLARE_CLASS(NoActions, NSObject)
public:
    // NSNull for every key is the layer's sign for no action, so property changes on a layer with
    // this delegate apply without animation.
    NSObject* actionForLayer(CALayer*, NSString*) { return NSNull::null(); }
};

}  // namespace

// Binds the member functions to the delegate selectors the animation code calls.
TN_DEFINE_CLASS(AnimationListener) {
    b.method<&AnimationListener::didStart>(CAAnimationDelegate::animationDidStart);
    b.method<&AnimationListener::didStop>(CAAnimationDelegate::animationDidStopFinished);
}
// Binds actionForLayer to the selector a layer asks its delegate for an action.
TN_DEFINE_CLASS(NoActions) { b.method<&NoActions::actionForLayer>(CALayerDelegate::actionForLayerForKey); }

namespace {

class CAAnimationTest : public testing::Test {
protected:
    void SetUp() override {
        // Layers added under this root count as on screen, which decides whether setters start
        // implicit animations.
        screen = CALayer::layer();
        screen->setScreenRoot(true);
        screen->setFrame(CGRectMake(0, 0, 320, 480));
    }
    // Runs what the main loop has been given, without moving time.
    void settle() {
        // Keeps turning the loop while runOnce returns true, so notices queued by other notices
        // also run.
        while (NSRunLoop::mainRunLoop()->runOnce(0.001)) {
        }
    }
    // Linear timing makes the value proportional to time: fade(1, 0, 1.0) shows 1 - t at time t,
    // so 0.75 at 0.25 s.
    rt::Ref<CABasicAnimation> fade(double from, double to, double duration) {
        rt::Ref<CABasicAnimation> a = CABasicAnimation::animationWithKeyPath("opacity");
        a->setFromValue(NSNumber::numberWithDouble(from).get());
        a->setToValue(NSNumber::numberWithDouble(to).get());
        a->setDuration(duration);
        a->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear).get());
        return a;
    }
    // Same as fade but for position, giving a point proportionally between from and to.
    rt::Ref<CABasicAnimation> slide(CGPoint from, CGPoint to, double duration) {
        rt::Ref<CABasicAnimation> a = CABasicAnimation::animationWithKeyPath("position");
        a->setFromValue(NSValue::valueWithCGPoint(from).get());
        a->setToValue(NSValue::valueWithCGPoint(to).get());
        a->setDuration(duration);
        a->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear).get());
        return a;
    }

    tn_test::ManualClock clock;
    rt::Ref<CALayer> screen;
};

TEST_F(CAAnimationTest, FillModeAndRemovalDecideWhatStaysAfterTheEnd) {
    // One row: the fill mode, whether the animation is removed on completion, whether its key is
    // still on the layer after the end, and the opacity shown one second past the end.
    struct Case {
        const char* fill;
        bool removed;
        bool kept;
        double after;
    };
    // A removed animation leaves the model value 1 whatever its fill; a kept one holds the end
    // value 0 only with a forwards or both fill, and with fill "removed" it stays listed but shows
    // 1.
    const Case cases[] = {
        {kCAFillModeRemoved, true, false, 1},
        {kCAFillModeForwards, true, false, 1},
        {kCAFillModeRemoved, false, true, 1},
        {kCAFillModeForwards, false, true, 0},
        {kCAFillModeBoth, false, true, 0},
    };
    for (const Case& c : cases) {
        // A label for failure messages naming the case.
        std::string what = std::string(c.fill) + (c.removed ? ", removed" : ", kept");
        auto layer = CALayer::layer();
        auto listener = AnimationListener::alloc();
        auto a = fade(1, 0, 1.0);
        a->setFillMode(c.fill);
        a->setRemovedOnCompletion(c.removed);
        a->setDelegate(listener.get());
        layer->addAnimationForKey(a.get(), "fade");
        EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"fade"}) << what;
        // The layer holds its own copy, so later changes to a do not reach the running animation.
        EXPECT_NE(layer->animationForKey("fade"), a.get()) << "the layer runs a copy";

        // A quarter of the way through a 1 s fade from 1 to 0: 1 - 0.25 = 0.75.
        clock.advance(0.25);
        EXPECT_EQ(listener->log, Log{"start"}) << what;
        EXPECT_NEAR(layer->presentationOpacity(), 0.75, 1e-6) << what;
        EXPECT_EQ(layer->opacity(), 1) << "the model value stays: " << what;
        // Reaching t = 1.0 ends the fade, and the stop reports finished.
        clock.advance(0.75);
        EXPECT_EQ(listener->log, (Log{"start", "stop finished"})) << what;
        // One more second checks that the stop is not sent again and shows what the fill leaves.
        clock.advance(1);
        EXPECT_EQ(listener->log.size(), 2u) << "once: " << what;
        EXPECT_NEAR(layer->presentationOpacity(), c.after, 1e-6) << what;
        EXPECT_EQ(!layer->animationKeys().empty(), c.kept) << what;
        EXPECT_FALSE(layer->hasRunningAnimations()) << what;
        // Removing an animation that has already stopped sends no second stop, and the
        // presentation falls back to the model value 1.
        layer->removeAllAnimations();
        settle();
        EXPECT_EQ(listener->log.size(), 2u) << "a stopped animation does not stop again: " << what;
        EXPECT_EQ(layer->presentationOpacity(), 1) << what;
    }
}

TEST_F(CAAnimationTest, DelegatesHearStartThenStopEvenWhenCutShort) {
    auto layer = CALayer::layer();
    auto early = AnimationListener::alloc(), replaced = AnimationListener::alloc(), orphaned = AnimationListener::alloc();

    auto later = fade(1, 0, 1.0);
    // Starts 5 s from now, so it is removed before it ever begins; its delegate still hears start
    // and then a cut stop.
    later->setBeginTime(CACurrentMediaTime() + 5);
    later->setDelegate(early.get());
    layer->addAnimationForKey(later.get(), "later");
    layer->removeAnimationForKey("later");
    EXPECT_TRUE(early->log.empty()) << "told on the next turn, not inside the removal";
    settle();
    EXPECT_EQ(early->log, (Log{"start", "stop cut"}));

    auto first = slide({0, 0}, {100, 0}, 1.0);
    first->setDelegate(replaced.get());
    layer->addAnimationForKey(first.get(), "move");
    clock.advance(0.5);
    // Added under the key of the half-run slide, it replaces it, and the first slide's delegate
    // hears a cut stop.
    layer->addAnimationForKey(slide({0, 0}, {0, 100}, 1.0).get(), "move");
    settle();
    EXPECT_EQ(replaced->log, (Log{"start", "stop cut"})) << "an animation under the same key replaces it";
    EXPECT_EQ(layer->animationKeys().size(), 1u);

    {
        // The layer is released at the end of the block while its fade is running; after settle
        // the delegate has heard start and a cut stop.
        auto gone = CALayer::layer();
        auto a = fade(1, 0, 1.0);
        a->setDelegate(orphaned.get());
        gone->addAnimationForKey(a.get(), "fade");
    }
    settle();
    EXPECT_EQ(orphaned->log, (Log{"start", "stop cut"})) << "a layer that goes away stops its animations";
}

TEST_F(CAAnimationTest, AGroupAtSpeedMinusOneRunsBackwardsAndStopsOnce) {
    auto layer = CALayer::layer();
    layer->setPosition({0, 0});
    auto listener = AnimationListener::alloc();
    auto group = CAAnimationGroup::animation();
    // Members with duration 0 play over the group's 1.0 s, as the marks below show.
    group->setAnimations({slide({0, 0}, {100, 0}, 0), fade(1, 0, 0)});
    group->setDuration(1.0);
    group->setSpeed(-1);
    group->setFillMode(kCAFillModeForwards);
    group->setRemovedOnCompletion(false);
    group->setDelegate(listener.get());
    layer->addAnimationForKey(group.get(), "back");

    // Each mark is a time and the expected x: at speed -1 the group starts from its end, so at
    // 0.25 s it is at 0.75 of the slide, x = 75, and the fade shows 1 - 0.75 = 0.25.
    const std::pair<double, double> marks[] = {{0.25, 75}, {0.5, 50}, {0.75, 25}};
    double now = 0;
    for (const auto& [at, x] : marks) {
        clock.advance(at - now);
        now = at;
        EXPECT_NEAR(layer->presentationPosition().x, x, 1e-6) << "members play from their ends at " << at;
        EXPECT_NEAR(layer->presentationOpacity(), 1 - x / 100, 1e-6) << at;
    }
    // At 1.0 s the backwards play ends; the forwards fill keeps the values it reached, x = 0.
    clock.advance(0.5);
    EXPECT_EQ(listener->log, (Log{"start", "stop finished"}));
    EXPECT_NEAR(layer->presentationPosition().x, 0, 1e-6) << "kept where the backwards play ends";
    // Two more seconds with the group kept on the layer must not send another stop.
    clock.advance(2);
    EXPECT_EQ(listener->log.size(), 2u) << "the delegate hears the stop once";
}

TEST_F(CAAnimationTest, AStarFlightRunsItsPathBackwardsWhileFadingLate) {
    // The shape of the favourites star: a keyframe along a path at speed -1 and a late fade,
    // grouped with an ease-in curve.
    CGPoint start{10, 300}, tab{92, 442};
    auto path = CGPath::createMutable();
    path->moveToPoint(tab.x, tab.y);
    // The path runs from the tab (92, 442) to the row (10, 300); at speed -1 the star flies from
    // the row to the tab.
    path->addCurveToPoint(92, 371, 51, 286, start.x, start.y);
    auto flight = CAKeyframeAnimation::animationWithKeyPath("position");
    flight->setPath(path.get());
    flight->setDuration(0.75);
    flight->setSpeed(-1);
    auto fadeOut = fade(1, 0, 0.75);
    // With no from value the fade starts from the layer's opacity, 1 here, as the expected values
    // show.
    fadeOut->setFromValue(nullptr);
    // Starting 0.3 s into the group, the fade has 0.45 s of its 0.75 s before the group ends.
    fadeOut->setBeginTime(0.3);
    auto group = CAAnimationGroup::animation();
    group->setAnimations({flight, fadeOut});
    group->setDuration(0.75);
    group->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn).get());
    group->setFillMode(kCAFillModeForwards);
    group->setRemovedOnCompletion(false);
    auto star = CALayer::layer();
    star->addAnimationForKey(group.get(), "flight");

    EXPECT_NEAR(star->presentationPosition().x, start.x, 1e-6) << "it leaves from the row";
    EXPECT_NEAR(star->presentationPosition().y, start.y, 1e-6);
    EXPECT_EQ(star->presentationOpacity(), 1) << "the fade waits";
    // At 0.749 s the ease-in group is almost at its end, so the star is within a point of the tab.
    clock.advance(0.749);
    EXPECT_NEAR(star->presentationPosition().x, tab.x, 1) << "and lands on the tab";
    EXPECT_NEAR(star->presentationPosition().y, tab.y, 1);
    clock.advance(0.001);
    // At the group's end the fade has run 0.45 of 0.75 s, so it shows 1 - 0.6 = 0.4 and holds
    // there.
    EXPECT_NEAR(star->presentationOpacity(), 1 - 0.45 / 0.75, 1e-6) << "the fade is cut where the group ends";
    // CGPointZero is the model position here, since the star's position was never set.
    EXPECT_EQ(star->presentationPosition(), CGPointZero)
        << "a member without fill of its own leaves at its end, even in a group kept filled";
}

TEST_F(CAAnimationTest, KeyframesMeetTheirValuesAtTheirKeyTimes) {
    auto layer = CALayer::layer();
    auto keyframes = CAKeyframeAnimation::animationWithKeyPath("opacity");
    // Opacity passes 0, 1 and 0.5 at key times 0, 0.2 and 1; marks: 0.1 s is halfway to 1 (0.5);
    // 0.6 s is halfway from 1 to 0.5 (0.75); 0.9 s is 0.875 of the way, giving 1 - 0.5 x 0.875 =
    // 0.5625.
    keyframes->setValues({NSNumber::numberWithDouble(0), NSNumber::numberWithDouble(1), NSNumber::numberWithDouble(0.5)});
    keyframes->setKeyTimes({0, 0.2, 1});
    keyframes->setDuration(1);
    layer->addAnimationForKey(keyframes.get(), "k");
    auto steps = CAKeyframeAnimation::animationWithKeyPath("position");
    steps->setValues({NSValue::valueWithCGPoint({0, 0}), NSValue::valueWithCGPoint({10, 0}), NSValue::valueWithCGPoint({20, 0})});
    // Discrete values with no key times hold for equal thirds: 0 until 1/3 s, 10 until 2/3 s, then
    // 20.
    steps->setCalculationMode(kCAAnimationDiscrete);
    steps->setDuration(1);
    layer->addAnimationForKey(steps.get(), "s");

    struct Mark {
        double at, opacity, x;
    };
    const Mark marks[] = {{0.1, 0.5, 0}, {0.2, 1, 0}, {0.6, 0.75, 10}, {0.9, 0.5625, 20}};
    double now = 0;
    for (const Mark& m : marks) {
        clock.advance(m.at - now);
        now = m.at;
        EXPECT_NEAR(layer->presentationOpacity(), m.opacity, 1e-6) << m.at;
        EXPECT_NEAR(layer->presentationPosition().x, m.x, 1e-6) << "discrete values hold: " << m.at;
    }
}

TEST_F(CAAnimationTest, AlongAPathLinearGivesEachSegmentEqualTimePacedEqualDistance) {
    auto path = CGPath::createMutable();
    // Two segments, 100 then 300 long: linear mode gives each half of the 2 s, so at 1 s the layer
    // is at the corner (100, 0); paced mode moves at constant speed, covering 200 of 400 by then,
    // 100 along and 100 down.
    path->moveToPoint(0, 0);
    path->addLineToPoint(100, 0);
    path->addLineToPoint(100, 300);
    const std::pair<const char*, CGPoint> cases[] = {{kCAAnimationLinear, {100, 0}}, {kCAAnimationPaced, {100, 100}}};
    for (const auto& [mode, half] : cases) {
        auto layer = CALayer::layer();
        auto along = CAKeyframeAnimation::animationWithKeyPath("position");
        along->setPath(path.get());
        along->setCalculationMode(mode);
        along->setDuration(2);
        layer->addAnimationForKey(along.get(), "along");
        clock.advance(1);
        EXPECT_NEAR(layer->presentationPosition().x, half.x, 1e-6) << mode;
        EXPECT_NEAR(layer->presentationPosition().y, half.y, 1e-6) << mode;
        // Runs this case's animation to its end before the next case.
        clock.advance(1);
    }
}

TEST_F(CAAnimationTest, ShapesMorphPointByPointWhenBuiltAlike) {
    auto shape = CAShapeLayer::layer();
    auto small = CGPath::createWithRect(CGRectMake(0, 0, 10, 10));
    auto large = CGPath::createWithRect(CGRectMake(0, 0, 30, 50));
    auto morph = CABasicAnimation::animationWithKeyPath("path");
    morph->setFromValue(small.get());
    morph->setToValue(large.get());
    morph->setDuration(1);
    morph->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear).get());
    // Rectangles are built alike, so they blend point by point: at 0.5 s of linear timing 10 x 10
    // to 30 x 50 gives 20 x 30.
    shape->addAnimationForKey(morph.get(), "morph");
    auto shadow = CABasicAnimation::animationWithKeyPath("shadowPath");
    shadow->setFromValue(small.get());
    // A rectangle and an ellipse are built differently, so the shown shadow path is one or the
    // other, never a blend.
    shadow->setToValue(CGPath::createWithEllipseInRect(CGRectMake(0, 0, 30, 50)).get());
    shadow->setDuration(1);
    shape->addAnimationForKey(shadow.get(), "shadow");
    clock.advance(0.5);
    rt::Ref<CGPath> between = shape->presentationPath();
    ASSERT_TRUE(between);
    EXPECT_EQ(between->boundingBox(), CGRectMake(0, 0, 20, 30));
    // No path was ever set, so the model value stays null while the animation shows its own.
    EXPECT_EQ(shape->path(), nullptr) << "the model path is untouched";
    rt::Ref<CGPath> shadowShown = shape->presentationShadowPath();
    EXPECT_EQ(shadowShown->elements().size(), CGPath::createWithEllipseInRect(CGRectMake(0, 0, 30, 50))->elements().size())
        << "paths built differently switch at halfway";
}

// A path changed in place after it was set is not the model path: the layer answers, shows and
// animates from the path as it was set.
TEST_F(CAAnimationTest, APathChangedInPlaceAfterItWasSetIsNotWhatTheLayerAnimatesFrom) {
    // The same steps run once for path and once for shadowPath, through each property's setter,
    // model getter and shown getter.
    struct PathKey {
        const char* key;
        std::function<void(CAShapeLayer*, const CGPath*)> set;
        std::function<const CGPath*(const CAShapeLayer*)> model;
        std::function<rt::Ref<CGPath>(const CAShapeLayer*)> shown;
    };
    const PathKey keys[] = {
        {"path", [](CAShapeLayer* l, const CGPath* p) { l->setPath(p); }, [](const CAShapeLayer* l) { return l->path(); },
         [](const CAShapeLayer* l) { return l->presentationPath(); }},
        {"shadowPath", [](CAShapeLayer* l, const CGPath* p) { l->setShadowPath(p); },
         [](const CAShapeLayer* l) { return l->shadowPath(); },
         [](const CAShapeLayer* l) { return l->presentationShadowPath(); }},
    };
    for (const PathKey& k : keys) {
        auto shape = CAShapeLayer::layer();
        auto path = CGPath::createWithRect(CGRectMake(0, 0, 10, 10));
        k.set(shape.get(), path.get());
        // The path is changed after it was set; the layer still answers with the 10 x 10 rectangle
        // it was given.
        path->addRect(CGRectMake(0, 0, 90, 90));
        ASSERT_TRUE(k.model(shape.get())) << k.key;
        EXPECT_EQ(k.model(shape.get())->boundingBox(), CGRectMake(0, 0, 10, 10)) << k.key;
        EXPECT_EQ(k.shown(shape.get())->boundingBox(), CGRectMake(0, 0, 10, 10)) << k.key;
        // From the model path to a rectangle: built alike, they morph point by point (the
        // changed path, built otherwise, would switch at halfway).
        auto grow = CABasicAnimation::animationWithKeyPath(k.key);
        // No from value, so the animation starts from the model path (10 x 10); at 0.25 s of
        // linear timing the shown box is 10 + 0.25 x 20 = 15 wide and 10 + 0.25 x 40 = 20 high.
        grow->setToValue(CGPath::createWithRect(CGRectMake(0, 0, 30, 50)).get());
        grow->setDuration(1);
        grow->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear).get());
        shape->addAnimationForKey(grow.get(), "grow");
        clock.advance(0.25);
        CGRect between = k.shown(shape.get())->boundingBox();
        EXPECT_NEAR(between.size.width, 15, 1e-6) << k.key;
        EXPECT_NEAR(between.size.height, 20, 1e-6) << k.key;
        // Takes the animation past its end before the path is set again.
        clock.advance(1);
        // Set again, the change is the model path.
        k.set(shape.get(), path.get());
        EXPECT_EQ(k.model(shape.get())->boundingBox(), CGRectMake(0, 0, 90, 90)) << k.key;
    }
}

TEST_F(CAAnimationTest, AStandaloneLayerAnimatesAChangeAViewsLayerDoesNot) {
    auto standalone = CALayer::layer();
    auto backing = CALayer::layer();
    auto refuser = NoActions::alloc();
    backing->setDelegate(refuser.get());
    auto offscreen = CALayer::layer();
    screen->addSublayer(standalone.get());
    screen->addSublayer(backing.get());

    // The same change on three layers: one on screen with no delegate, one whose delegate refuses
    // actions, one under no screen root.
    for (CALayer* l : {standalone.get(), backing.get(), offscreen.get()}) l->setOpacity(0);
    EXPECT_EQ(standalone->animationKeys(), std::vector<std::string>{"opacity"});
    EXPECT_TRUE(backing->animationKeys().empty()) << "the delegate's NSNull means no action";
    EXPECT_TRUE(offscreen->animationKeys().empty()) << "a layer on no screen does not animate";
    EXPECT_EQ(standalone->opacity(), 0) << "the model value changes at once";
    EXPECT_EQ(standalone->presentationOpacity(), 1) << "the screen starts from the old value";
    // Halfway through the transaction's duration; only bounds are checked, since the implicit
    // action's curve is not fixed here.
    clock.advance(0.125);
    float halfway = standalone->presentationOpacity();
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 1);
    clock.advance(0.125);
    // At 0.25 s the implicit animation is over and removed.
    EXPECT_EQ(standalone->presentationOpacity(), 0) << "over the transaction's 0.25 s";
    EXPECT_TRUE(standalone->animationKeys().empty());
    EXPECT_EQ(backing->presentationOpacity(), 0);
}

TEST_F(CAAnimationTest, ATransactionWithActionsOffChangesAtOnce) {
    auto layer = CALayer::layer();
    screen->addSublayer(layer.get());
    CATransaction::begin();
    // With actions off both setters apply at once: no animation keys, and the presentation already
    // equals the model.
    CATransaction::setDisableActions(true);
    layer->setPosition({200, 100});
    layer->setBackgroundColor(CGColor::createRGB(1, 0, 0, 1).get());
    CATransaction::commit();
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(layer->presentationPosition(), (CGPoint{200, 100}));

    // Outside it actions are back, with a transaction's duration when one is given.
    CATransaction::begin();
    // The move from x = 200 to x = 0 then takes 1 s: between the two at 0.5 s, at 0 by 1 s.
    CATransaction::setAnimationDuration(1.0);
    layer->setPosition({0, 100});
    CATransaction::commit();
    clock.advance(0.5);
    EXPECT_GT(layer->presentationPosition().x, 0);
    EXPECT_LT(layer->presentationPosition().x, 200);
    clock.advance(0.5);
    EXPECT_EQ(layer->presentationPosition(), (CGPoint{0, 100}));
}

TEST_F(CAAnimationTest, ATransactionCompletesWhenItsAnimationsHaveStopped) {
    auto layer = CALayer::layer();
    screen->addSublayer(layer.get());
    Log log;
    CATransaction::begin();
    // The completion block waits for every animation started in the transaction: the 0.25 s
    // implicit bounds change and the explicit 1 s fade, so it runs only after 1 s.
    CATransaction::setAnimationDuration(0.25);
    CATransaction::setCompletionBlock([&] { log.push_back("first done"); });
    auto explicitFade = fade(1, 0, 1.0);
    layer->addAnimationForKey(explicitFade.get(), "colorAnimation");
    layer->setBounds(CGRectMake(0, 0, 80, 26));
    CATransaction::commit();
    clock.advance(0.5);
    EXPECT_TRUE(log.empty()) << "the explicit animation is still running";
    clock.advance(0.5);
    EXPECT_EQ(log, Log{"first done"});

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    CATransaction::setCompletionBlock([&] { log.push_back("second done"); });
    layer->setBounds(CGRectMake(0, 0, 40, 26));
    CATransaction::commit();
    // With actions off nothing runs, and the block is queued for the next turn of the loop instead
    // of being called inside commit.
    EXPECT_EQ(log.size(), 1u) << "with nothing to wait for it completes on the next turn";
    settle();
    EXPECT_EQ(log, (Log{"first done", "second done"}));
}

}  // namespace
