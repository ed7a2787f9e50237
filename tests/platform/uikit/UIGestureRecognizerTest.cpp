/*
 * Exercises how gesture recognizers share touches with the views they sit on and with each other.
 * A fixture gives each case a fresh TouchLogView, 280 by 300 at (20, 100), and a fresh GestureLog.
 * add<R> creates a recognizer, registers it with the log under a name and attaches it, so every
 * action is logged as "name state" with UIKit's state numbers (1 began, 2 changed, 3 recognized, 4
 * cancelled). The view's log shows what its touch handlers heard, "began 2" naming two touches.
 * Finger and the tn_test raise helpers make the touches, and a manual clock drives the timeouts
 * that tap recognizers wait on.
 */
#include "GestureTesting.h"

#include "platform/foundation/NSSet.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using tn_test::Finger;
using tn_test::GestureDelegate;
using tn_test::GestureLog;
using tn_test::TouchLogView;
using Log = std::vector<std::string>;

namespace {

// A recognizer made of the hooks alone, as libraries write theirs: it writes down what it hears
// and recognizes when the finger lifts after moving right.
class HookRecognizer : public UIGestureRecognizer {
    TN_DECLARE_CLASS(HookRecognizer, UIGestureRecognizer)
public:
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override {
        UIGestureRecognizer::touchesBeganWithEvent(touches, event);
        heard.push_back("began");
        // Moves the platform does not allow are ignored.
        setState(UIGestureRecognizerStateChanged);
    }
    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override {
        UIGestureRecognizer::touchesMovedWithEvent(touches, event);
        heard.push_back("moved");
        // Only one finger is used with it, so any touch of the set stands for the finger. A step
        // left of its previous location fails the gesture, and a failed recognizer hears no more
        // of that touch.
        auto* t = static_cast<UITouch*>(touches->anyObject());
        if (t->locationInView(view()).x < t->previousLocationInView(view()).x) setState(UIGestureRecognizerStateFailed);
    }
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override {
        UIGestureRecognizer::touchesEndedWithEvent(touches, event);
        heard.push_back("ended");
        // A move to the right leaves it possible, so the end recognizes it; a recognizer that
        // failed on the way never gets here.
        if (state() == UIGestureRecognizerStatePossible) setState(UIGestureRecognizerStateRecognized);
    }
    void touchesCancelledWithEvent(NSSet* touches, UIEvent* event) override {
        UIGestureRecognizer::touchesCancelledWithEvent(touches, event);
        heard.push_back("cancelled");
        // A cancel fails it, which sends no action and leaves the gesture log unchanged.
        setState(UIGestureRecognizerStateFailed);
    }
    // Recorded after the base reset, as the last entry of every gesture.
    void reset() override {
        UIGestureRecognizer::reset();
        heard.push_back("reset");
    }
    Log heard;
};

// A target whose action takes no argument.
class PlainTarget : public NSObject {
    TN_DECLARE_CLASS(PlainTarget, NSObject)
public:
    static const rt::Sel<void()> fire;
    // Takes no argument, unlike ActionLog's actions, whose names end in a colon.
    void onFire() { ++fired; }
    int fired = 0;
};
// TN_DEFINE_CLASS(PlainTarget) binds this selector to onFire.
const rt::Sel<void()> PlainTarget::fire("fire");

}  // namespace

TN_DEFINE_CLASS(HookRecognizer) {}
TN_DEFINE_CLASS(PlainTarget) { b.method<&PlainTarget::onFire>(PlainTarget::fire); }

class UIGestureRecognizerTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        freshView();
    }

    // Removing the old view takes its recognizers out of the window, so each case starts with only
    // the recognizers its setUp adds; the new GestureLog starts empty.
    void freshView() {
        if (view) view->removeFromSuperview();
        view = UIView::make<TouchLogView>(CGRectMake(20, 100, 280, 300));
        window->addSubview(view.get());
        gestures = GestureLog::alloc();
    }

    // Attaches to the fixture's view unless another view is given; the name prefixes each of the
    // recognizer's log entries.
    template <class R>
    rt::Ref<R> add(const std::string& name, UIView* on = nullptr) {
        rt::Ref<R> r = R::alloc();
        r->init();
        gestures->watch(r.get(), name);
        (on ? on : view.get())->addGestureRecognizer(r.get());
        return r;
    }

    tn_test::ManualClock clock;
    rt::Ref<TouchLogView> view;
    rt::Ref<GestureLog> gestures;
};

TEST_F(UIGestureRecognizerTest, RecognizersOnOneViewDecideWhoseGestureATouchIs) {
    enum class Gesture { Tap, TwoFingerTap, DragDown, SwipeRight, SwipeLeft };
    struct Case {
        const char* name;
        std::function<void()> setUp;
        Gesture gesture;
        // Entries of the gesture log, in order.
        Log actions;
        // What the view's touch handlers heard, in order.
        Log viewHeard;
    };
    // Declared outside the setUp lambdas, so a delegate made there lives through the gesture that
    // follows, until the next case replaces it.
    rt::Ref<GestureDelegate> delegate;
    auto tapRequiringPan = [&] {
        auto tap = add<UITapGestureRecognizer>("tap");
        auto pan = add<UIPanGestureRecognizer>("pan");
        tap->requireGestureRecognizerToFail(pan.get());
    };
    auto panRequiringSwipe = [&] {
        auto pan = add<UIPanGestureRecognizer>("pan");
        auto swipe = add<UISwipeGestureRecognizer>("swipe");
        pan->requireGestureRecognizerToFail(swipe.get());
    };
    // Makes a fresh delegate, lets the case set its answers, and installs it on the recognizer.
    auto withDelegate = [&](UIGestureRecognizer* r, const std::function<void(GestureDelegate*)>& set) {
        delegate = GestureDelegate::alloc();
        set(delegate.get());
        r->setDelegate(delegate.get());
    };
    // A drag is ten moves of 10 points: the pan begins at the second (past its 10 points); a
    // swipe is five moves of 20 points: recognized at the third (past 50).
    const Log drag{"pan 1", "pan 2", "pan 2", "pan 2", "pan 2", "pan 2", "pan 2", "pan 2", "pan 2", "pan 3"};
    // The view's log when a pan is refused its beginning: all ten moves reach the view, and the
    // touch ends normally.
    const Log movedTen{"began 1", "moved", "moved", "moved", "moved", "moved",
                       "moved",   "moved", "moved", "moved", "moved", "ended 1"};
    const std::vector<Case> cases = {
        {"a tap waits for the pan to fail and takes the view's touch", tapRequiringPan, Gesture::Tap, {"tap 3"},
         {"began 1", "cancelled 1"}},
        {"a drag is the pan's that the tap waits for", tapRequiringPan, Gesture::DragDown, drag,
         {"began 1", "moved", "cancelled 1"}},
        {"a swipe cancels the view's touches",
         [&] {
             // A lone swipe recognizer, as created, takes the rightward stroke; the view's touch
             // is cancelled after two moves.
             add<UISwipeGestureRecognizer>("swipe");
         },
         Gesture::SwipeRight, {"swipe 3"}, {"began 1", "moved", "moved", "cancelled 1"}},
        {"a swipe the other way leaves the touch to the view",
         [&] {
             // The same lone swipe fails on a leftward stroke, so the view hears all five moves
             // and the end.
             add<UISwipeGestureRecognizer>("swipe");
         },
         Gesture::SwipeLeft, {}, {"began 1", "moved", "moved", "moved", "moved", "moved", "ended 1"}},
        {"shouldReceiveTouch NO keeps the touch for the view",
         [&] {
             auto tap = add<UITapGestureRecognizer>("tap");
             // With receive false, the tap never sees the touch.
             withDelegate(tap.get(), [](GestureDelegate* d) { d->receive = false; });
         },
         Gesture::Tap, {}, {"began 1", "ended 1"}},
        {"a two-finger tap recognizer ignores one finger",
         [&] {
             // Needs two fingers, so a one-finger tap fails it and the view's touch ends normally.
             add<UITapGestureRecognizer>("tap")->setNumberOfTouchesRequired(2);
         },
         Gesture::Tap, {}, {"began 1", "ended 1"}},
        {"two fingers make the two-finger tap",
         [&] {
             add<UITapGestureRecognizer>("tap")->setNumberOfTouchesRequired(2);
         },
         Gesture::TwoFingerTap, {"tap 3"}, {"began 2", "cancelled 2"}},
        {"a one-finger tap recognizer fails on two fingers",
         [&] {
             add<UITapGestureRecognizer>("tap");
         },
         Gesture::TwoFingerTap, {}, {"began 2", "ended 2"}},
        {"a recognizer that leaves the touches to the view",
         [&] {
             // With cancelsTouchesInView off, the tap is recognized and the view still gets its
             // end, not a cancel.
             add<UITapGestureRecognizer>("tap")->setCancelsTouchesInView(false);
         },
         Gesture::Tap, {"tap 3"}, {"began 1", "ended 1"}},
        {"the delegate refuses the beginning",
         [&] {
             auto pan = add<UIPanGestureRecognizer>("pan");
             // begin false keeps the pan from moving from possible to began.
             withDelegate(pan.get(), [](GestureDelegate* d) { d->begin = false; });
         },
         Gesture::DragDown, {}, movedTen},
        {"a pan takes a swipe's stroke first",
         [&] {
             add<UIPanGestureRecognizer>("pan");
             // With no failure requirement, the pan's lower 10-point threshold wins: it begins at
             // the first 20-point move and the swipe never reports.
             add<UISwipeGestureRecognizer>("swipe");
         },
         Gesture::SwipeRight, {"pan 1", "pan 2", "pan 2", "pan 2", "pan 2", "pan 3"}, {"began 1", "cancelled 1"}},
        {"a delegate lets the pan and the swipe recognize together",
         [&] {
             auto pan = add<UIPanGestureRecognizer>("pan");
             add<UISwipeGestureRecognizer>("swipe");
             // With the together answer, the swipe is recognized at the third move, 60 points
             // against its 50, between the pan's changes.
             withDelegate(pan.get(), [](GestureDelegate* d) { d->together = true; });
         },
         Gesture::SwipeRight, {"pan 1", "pan 2", "pan 2", "swipe 3", "pan 2", "pan 2", "pan 3"},
         {"began 1", "cancelled 1"}},
        {"a pan that waits for a swipe lets the stroke be the swipe's", panRequiringSwipe, Gesture::SwipeRight,
         {"swipe 3"}, {"began 1", "moved", "moved", "cancelled 1"}},
        {"a pan that waits for a swipe begins where the swipe fails", panRequiringSwipe, Gesture::DragDown,
         {"pan 1", "pan 2", "pan 2", "pan 2", "pan 2", "pan 2", "pan 3"},
         {"began 1", "moved", "moved", "moved", "moved", "cancelled 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshView();
        c.setUp();
        switch (c.gesture) {
            case Gesture::Tap: ASSERT_TRUE(tn_test::tapView(view.get())); break;
            case Gesture::TwoFingerTap: ASSERT_TRUE(tn_test::tapView(view.get(), 2)); break;
            case Gesture::DragDown: ASSERT_TRUE(tn_test::raisePan(view.get(), {0, 100}, 0.3)); break;
            case Gesture::SwipeRight:
                ASSERT_TRUE(tn_test::raiseSwipe(view.get(), UISwipeGestureRecognizerDirectionRight));
                break;
            case Gesture::SwipeLeft: ASSERT_TRUE(tn_test::raiseSwipe(view.get(), UISwipeGestureRecognizerDirectionLeft)); break;
        }
        EXPECT_EQ(gestures->log, c.actions);
        EXPECT_EQ(view->log, c.viewHeard);
        // Every recognizer must be back to possible, so the next gesture starts clean.
        for (const auto& r : view->gestureRecognizers())
            EXPECT_EQ(r->state(), UIGestureRecognizerStatePossible) << "ready for the next gesture";
    }
}

TEST_F(UIGestureRecognizerTest, RecognizersOfTheViewsAroundATouchSeeItAndControlsKeepTheirOwnTaps) {
    // inner sits at (40, 40) in the view, so its centre is (90, 90) in the view's coordinates.
    auto inner = UIView::make<TouchLogView>(CGRectMake(40, 40, 100, 100));
    view->addSubview(inner.get());
    auto outerTap = add<UITapGestureRecognizer>("outer");
    // This pan is attached to the window, two levels above the touched view.
    auto windowPan = add<UIPanGestureRecognizer>("window", window.get());
    ASSERT_TRUE(tn_test::tapView(inner.get()));
    EXPECT_EQ(gestures->log, (Log{"outer 3"}));
    EXPECT_EQ(inner->log, (Log{"began 1", "cancelled 1"}));
    EXPECT_EQ(view->log, Log{}) << "the touch stays with the view it began on";
    ASSERT_EQ(gestures->locations.size(), 1u);
    EXPECT_EQ(gestures->locations[0], CGPointMake(90, 90)) << "where the tap was, in the recognizer's view";

    // A drag there is the window's pan.
    gestures->log.clear();
    // Three moves of 20 points: the window's pan begins at the first and changes at the other two.
    ASSERT_TRUE(tn_test::raisePan(inner.get(), {60, 0}, 0.2, 3));
    EXPECT_EQ(gestures->log, (Log{"window 1", "window 2", "window 2", "window 3"}));

    // A button's tap is its own: the tap around it does not begin. Two fingers are not the
    // button's gesture.
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(150, 150, 100, 60));
    view->addSubview(button.get());
    auto actions = tn_test::ActionLog::alloc();
    button->addTargetActionForControlEvents(actions.get(), tn_test::ActionLog::upInside, UIControlEventTouchUpInside);
    gestures->log.clear();
    // With one required touch, the outer tap does not begin while a button takes its own tap.
    ASSERT_TRUE(tn_test::tapControl(button.get()));
    EXPECT_EQ(actions->names, (Log{"upInside:"}));
    EXPECT_EQ(gestures->log, Log{});
    // Requiring two fingers makes a two-finger tap on the button the recognizer's gesture, not the
    // button's.
    outerTap->setNumberOfTouchesRequired(2);
    ASSERT_TRUE(tn_test::tapView(button.get(), 2));
    EXPECT_EQ(gestures->log, (Log{"outer 3"}));
    EXPECT_EQ(actions->names, (Log{"upInside:"})) << "the recognizer took the touches from the button";
}

TEST_F(UIGestureRecognizerTest, TargetsAreWeakAndActionsTakeTheRecognizerOrNothing) {
    auto tap = add<UITapGestureRecognizer>("tap");
    auto plain = PlainTarget::alloc();
    // The same target and action given twice count as one pair.
    tap->addTargetAction(plain.get(), PlainTarget::fire);
    tap->addTargetAction(plain.get(), PlainTarget::fire);
    {
        // This target is released at the end of the block; the recognizer does not keep it alive,
        // and its action is skipped.
        auto gone = PlainTarget::alloc();
        tap->addTargetAction(gone.get(), PlainTarget::fire);
    }
    ASSERT_TRUE(tn_test::tapView(view.get()));
    EXPECT_EQ(plain->fired, 1) << "a pair is added once; a target that went is skipped";
    EXPECT_EQ(gestures->log, (Log{"tap 3"}));

    // A null action removes every action of the target. The GestureLog's own target stays, so the
    // tap is still logged.
    tap->removeTargetAction(plain.get(), nullptr);
    ASSERT_TRUE(tn_test::tapView(view.get()));
    EXPECT_EQ(plain->fired, 1);
    EXPECT_EQ(gestures->log, (Log{"tap 3", "tap 3"}));
}

TEST_F(UIGestureRecognizerTest, SubclassHooksHearTheirTouchesAndAResetFollowsTheEnd) {
    auto hooks = add<HookRecognizer>("hooks");
    // (100, 200) lies inside the view, which spans window x 20…300 and y 100…400.
    Finger right(window.get(), {100, 200});
    EXPECT_EQ(hooks->state(), UIGestureRecognizerStatePossible) << "possible to changed is not a move";
    // A 30-point move to the right does not fail it, so the lift recognizes it and a reset
    // follows.
    right.moveBy(30, 0);
    right.lift();
    EXPECT_EQ(gestures->log, (Log{"hooks 3"}));
    EXPECT_EQ(hooks->heard, (Log{"began", "moved", "ended", "reset"}));
    EXPECT_EQ(hooks->state(), UIGestureRecognizerStatePossible);

    // Failed: it hears nothing more of the touch, and is reset when the finger lifts.
    hooks->heard.clear();
    Finger left(window.get(), {100, 200});
    // The first move left fails it; the second is not heard.
    left.moveBy(-30, 0);
    left.moveBy(-30, 0);
    EXPECT_EQ(hooks->state(), UIGestureRecognizerStateFailed);
    left.lift();
    EXPECT_EQ(hooks->heard, (Log{"began", "moved", "reset"}));

    // A cancelled touch reaches the hooks.
    hooks->heard.clear();
    Finger cancelled(window.get(), {100, 200});
    // Cancelling the finger reaches the hook, which fails, so no action is logged and the gesture
    // log keeps its one entry.
    cancelled.cancel();
    EXPECT_EQ(hooks->heard, (Log{"began", "cancelled", "reset"}));
    EXPECT_EQ(gestures->log, (Log{"hooks 3"}));
    // The view's touches: the first is cancelled when the hooks recognize, the second ends
    // normally since the hooks failed, and the third is cancelled with the finger.
    EXPECT_EQ(view->log, (Log{"began 1", "moved", "cancelled 1", "began 1", "moved", "moved", "ended 1", "began 1",
                              "cancelled 1"}));
}

TEST_F(UIGestureRecognizerTest, TurningARecognizerOffOrRemovingItCancelsItsGesture) {
    auto pan = add<UIPanGestureRecognizer>("pan");
    Finger finger(window.get(), {100, 200});
    // 40 points down is past the pan's threshold, so it has begun.
    finger.moveBy(0, 40);
    ASSERT_EQ(pan->state(), UIGestureRecognizerStateBegan);
    // Disabling cancels the gesture at once (state 4 in the log), and the recognizer ends up
    // possible again.
    pan->setEnabled(false);
    EXPECT_EQ(gestures->log, (Log{"pan 1", "pan 4"}));
    finger.moveBy(0, 40);
    finger.lift();
    EXPECT_EQ(gestures->log, (Log{"pan 1", "pan 4"})) << "it hears no more of the touch";
    EXPECT_EQ(pan->state(), UIGestureRecognizerStatePossible);

    // Off, it takes no touches; on again, it does.
    ASSERT_TRUE(tn_test::raisePan(view.get(), {0, 50}, 0.2, 5));
    EXPECT_EQ(gestures->log.size(), 2u);
    pan->setEnabled(true);
    ASSERT_TRUE(tn_test::raisePan(view.get(), {0, 50}, 0.2, 5));
    EXPECT_EQ(gestures->log.back(), "pan 3");

    // Removed during its gesture: cancelled, and the view no longer its.
    gestures->log.clear();
    Finger again(window.get(), {100, 200});
    again.moveBy(0, 40);
    // Removing the recognizer during its gesture cancels it and clears its view; the lift then
    // adds nothing to the log.
    view->removeGestureRecognizer(pan.get());
    EXPECT_EQ(pan->view(), nullptr);
    again.lift();
    EXPECT_EQ(gestures->log, (Log{"pan 1", "pan 4"}));
    EXPECT_TRUE(view->gestureRecognizers().empty());
}

TEST_F(UIGestureRecognizerTest, ARecognitionHeldForAFailureOnTheClockGoesAheadWhenItFails) {
    // The platform's pairing of a single tap with a double tap.
    auto single = add<UITapGestureRecognizer>("single");
    auto twice = add<UITapGestureRecognizer>("double");
    twice->setNumberOfTapsRequired(2);
    // The single tap waits for the double tap to fail, which happens on the clock once no second
    // tap has come.
    single->requireGestureRecognizerToFail(twice.get());

    ASSERT_TRUE(tn_test::tapView(view.get()));
    // The double tap is still possible 0.3 s after the tap; by 0.4 s it has failed and the single
    // tap is recognized.
    clock.advance(0.3);
    EXPECT_EQ(gestures->log, Log{}) << "the double tap may still come";
    clock.advance(0.1);
    EXPECT_EQ(gestures->log, (Log{"single 3"}));
    EXPECT_EQ(single->state(), UIGestureRecognizerStatePossible);

    gestures->log.clear();
    ASSERT_TRUE(tn_test::tapView(view.get()));
    // A second tap 0.2 s after the first makes the double tap, and the single tap, still waiting,
    // never reports.
    clock.advance(0.2);
    ASSERT_TRUE(tn_test::tapView(view.get()));
    clock.advance(1);
    EXPECT_EQ(gestures->log, (Log{"double 3"}));
}

// The platform's delaying of touch ends: while a recognizer that delays them is still possible
// after the finger lifted, the view hears nothing of the end; it hears a cancel when the
// recognizer recognizes and the held end once every such recognizer has failed.
TEST_F(UIGestureRecognizerTest, AnEndWaitsForTheRecognizersStillDeciding) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        int taps;  // 0.2 s apart
        Log heardAtOnce;  // once the last finger lifted
        Log heardLater;   // once the recognizers have decided
        Log actions;
    };
    // Each case makes its own double-tap recognizer and sets its taps and flags.
    auto doubleTap = [&] { return add<UITapGestureRecognizer>("double"); };
    const std::vector<Case> cases = {
        {"one tap of a double tap: the end comes when it fails",
         [&] { doubleTap()->setNumberOfTapsRequired(2); }, 1, {"began 1"}, {"began 1", "ended 1"}, {}},
        {"a double tap: both touches are cancelled", [&] { doubleTap()->setNumberOfTapsRequired(2); }, 2,
         {"began 1", "began 1", "cancelled 1", "cancelled 1"}, {"began 1", "began 1", "cancelled 1", "cancelled 1"},
         {"double 3"}},
        {"a double tap that does not delay ends: the end comes at once",
         [&] {
             // With delaysTouchesEnded off, the end reaches the view at the lift, even while the
             // double tap is still deciding.
             auto twice = doubleTap();
             twice->setNumberOfTapsRequired(2);
             twice->setDelaysTouchesEnded(false);
         },
         1, {"began 1", "ended 1"}, {"began 1", "ended 1"}, {}},
        {"a tap waiting for a double tap to fail: cancelled when it goes ahead",
         [&] {
             auto twice = doubleTap();
             twice->setNumberOfTapsRequired(2);
             // When the double tap fails, the waiting single tap recognizes and cancels the held
             // touch.
             add<UITapGestureRecognizer>("single")->requireGestureRecognizerToFail(twice.get());
         },
         1, {"began 1"}, {"began 1", "cancelled 1"}, {"single 3"}},
        {"the same tap leaving the touches to the view: the end comes when both decided",
         [&] {
             auto twice = doubleTap();
             twice->setNumberOfTapsRequired(2);
             auto single = add<UITapGestureRecognizer>("single");
             single->requireGestureRecognizerToFail(twice.get());
             // Not cancelling, the single tap lets the held end go to the view once both
             // recognizers have decided.
             single->setCancelsTouchesInView(false);
         },
         1, {"began 1"}, {"began 1", "ended 1"}, {"single 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshView();
        c.setUp();
        for (int i = 0; i < c.taps; ++i) {
            // The taps of a case come 0.2 s apart, within the double tap's wait.
            if (i > 0) clock.advance(0.2);
            ASSERT_TRUE(tn_test::tapView(view.get()));
        }
        EXPECT_EQ(view->log, c.heardAtOnce);
        // 0.3 s after the last tap nothing has been decided; 0.1 s later the wait is over.
        clock.advance(0.3);
        EXPECT_EQ(view->log, c.heardAtOnce) << "a second tap may still come";
        clock.advance(0.1);
        EXPECT_EQ(view->log, c.heardLater);
        EXPECT_EQ(gestures->log, c.actions);
    }

    // A recognizer taken off its view while deciding holds the end no longer.
    freshView();
    auto twice = doubleTap();
    twice->setNumberOfTapsRequired(2);
    ASSERT_TRUE(tn_test::tapView(view.get()));
    EXPECT_EQ(view->log, (Log{"began 1"}));
    // Removing the deciding recognizer releases the held end at once.
    view->removeGestureRecognizer(twice.get());
    EXPECT_EQ(view->log, (Log{"began 1", "ended 1"}));
}

TEST_F(UIGestureRecognizerTest, ASliderKeepsADragAlongItsTrackFromAPanAroundIt) {
    auto pan = add<UIPanGestureRecognizer>("pan");
    // The slider sits in the view at (20, 40), 200 by 30, with a pan on the view around it.
    auto slider = UIView::make<UISlider>(CGRectMake(20, 40, 200, 30));
    view->addSubview(slider.get());
    // dragSlider reaches 0.8 along the track, and the pan reports nothing.
    EXPECT_NEAR(tn_test::dragSlider(slider.get(), 0.8f), 0.8f, 0.01f);
    EXPECT_EQ(gestures->log, Log{});

    // Down from the thumb is the pan's: the slider loses the touch.
    auto actions = tn_test::ActionLog::alloc();
    actions->watch(slider.get());
    CGRect b = slider->bounds();
    CGRect thumb = slider->thumbRectForBoundsTrackRectValue(b, slider->trackRectForBounds(b), slider->value());
    // Starts at the thumb's centre, converted to window coordinates by passing a nil view.
    Finger down(window.get(), slider->convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr));
    // Mostly downward, 30 points across the track, so the pan begins and the slider's touch is
    // cancelled.
    down.moveBy(2, 30);
    down.lift();
    EXPECT_EQ(gestures->log, (Log{"pan 1", "pan 3"}));
    EXPECT_EQ(actions->names.back(), "cancel:");

    // Turned upright (as the volume slider is), the slider's track runs down the screen.
    gestures->log.clear();
    slider->setValue(0.5f);
    // 3π/2 turns the slider upright, so a move down the screen now runs along its track; the
    // slider keeps that drag and the pan stays silent.
    slider->setTransform(CGAffineTransformMakeRotation(3 * M_PI / 2));
    thumb = slider->thumbRectForBoundsTrackRectValue(b, slider->trackRectForBounds(b), slider->value());
    CGPoint start = slider->convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr);
    Finger along(window.get(), start);
    along.moveBy(0, 20);
    along.moveBy(0, 20);
    along.lift();
    EXPECT_EQ(gestures->log, Log{});
    EXPECT_LT(slider->value(), 0.5f) << "down the screen is towards the minimum of the turned slider";
}
