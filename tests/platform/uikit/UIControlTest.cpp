/*
 * Checks control touch tracking, the enabled state, target storage and action sending. The fixture
 * places one 100 by 40 control at (100,100) in the shared test window, with an action log watching
 * it. Table-driven cases drive a headless finger through moves, lifts and cancels, then compare
 * the action names and the highlight the log saw at each action. Further cases check that hit
 * testing skips disabled controls, that targets are held weakly and merged per selector, and that
 * a null target sends the action up the responder chain.
 */
#include "UIKitTesting.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/HeadlessDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tn_test::ActionLog;
using tn_test::Finger;
using Log = std::vector<std::string>;

namespace {

// A superview that answers "upInside:" itself, for actions sent up the responder chain.
class CatchingView : public UIView {
    TN_DECLARE_CLASS(CatchingView, UIView)
public:
    void upInside(NSObject* sender) {
        ++caught;
        lastSender = sender;
    }
    int caught = 0;
    NSObject* lastSender = nullptr;
};

}  // namespace

// The method is registered under the log's own upInside selector, so this view answers the very
// action the control sends.
TN_DEFINE_CLASS(CatchingView) { b.method<&CatchingView::upInside>(ActionLog::upInside); }

class UIControlTest : public tn_test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        control = UIView::make<UIControl>(CGRectMake(100, 100, 100, 40));
        window->addSubview(control.get());
        log = ActionLog::alloc();
        log->watch(control.get());
    }

    rt::Ref<UIControl> control;
    rt::Ref<ActionLog> log;
};

TEST_F(UIControlTest, TouchesBecomeTheEventsOfTheirPathWithHighlightWhileInside) {
    struct Step {
        enum Kind { Move, Lift, Cancel } kind;
        CGPoint at;
    };
    // The control spans x 100 to 200 and y 100 to 140. inMargin, at y 175, lies 35 below it yet
    // still counts as inside, while outside at 300 does not.
    constexpr CGPoint inside{150, 120}, alsoInside{160, 125}, inMargin{150, 175}, outside{150, 300}, further{150, 320};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Log events;
        std::vector<bool> highlighted;  // at each action, as the target saw it
    };
    const std::vector<Case> cases = {
        {"tap", {{Step::Lift, inside}}, {"touchDown:", "upInside:"}, {true, false}},
        {"drag inside", {{Step::Move, alsoInside}, {Step::Lift, alsoInside}},
         {"touchDown:", "dragInside:", "upInside:"}, {true, true, false}},
        {"the margin around the bounds counts as inside", {{Step::Move, inMargin}, {Step::Lift, inMargin}},
         {"touchDown:", "dragInside:", "upInside:"}, {true, true, false}},
        {"out, then up outside", {{Step::Move, outside}, {Step::Lift, outside}},
         {"touchDown:", "dragExit:", "upOutside:"}, {true, false, false}},
        {"out, further out, back in",
         {{Step::Move, outside}, {Step::Move, further}, {Step::Move, inside}, {Step::Lift, inside}},
         {"touchDown:", "dragExit:", "dragOutside:", "dragEnter:", "upInside:"}, {true, false, false, true, false}},
        {"cancelled", {{Step::Cancel, inside}}, {"touchDown:", "cancel:"}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same control and log serve every case, so both lists are cleared before each one.
        log->names.clear();
        log->highlightedAtAction.clear();
        // Every case starts with a touch down at inside, so every expected list opens with
        // touchDown: and a true highlight.
        Finger finger(window.get(), inside);
        EXPECT_TRUE(control->isTracking());
        for (const Step& step : c.steps) {
            if (step.kind == Step::Move) finger.moveTo(step.at);
            else if (step.kind == Step::Lift) finger.lift();
            else finger.cancel();
        }
        EXPECT_EQ(log->names, c.events);
        EXPECT_EQ(log->highlightedAtAction, c.highlighted);
        EXPECT_FALSE(control->isHighlighted());
        EXPECT_FALSE(control->isTracking());
        // lastSender is weak; lock yields the control, which is still alive here.
        EXPECT_EQ(log->lastSender.lock().get(), control.get());
    }
}

TEST_F(UIControlTest, ADisabledControlGetsNothingAndTheTouchGoesBeneath) {
    control->setEnabled(false);
    EXPECT_EQ(control->state(), UIControlStateDisabled);
    UIView* hit = window->raiseTap({150, 120});
    EXPECT_EQ(hit, window.get()) << "hit testing passes a disabled control by";
    EXPECT_TRUE(log->names.empty());

    // Disabled under the finger: the rest of the touch is dropped and the highlight goes.
    control->setEnabled(true);
    Finger finger(window.get(), {150, 120});
    EXPECT_TRUE(control->isHighlighted());
    control->setEnabled(false);
    EXPECT_FALSE(control->isHighlighted());
    finger.lift();
    EXPECT_EQ(log->names, (Log{"touchDown:"}));
}

TEST_F(UIControlTest, TargetsAreHeldWeaklyAndCanBeRemoved) {
    auto other = ActionLog::alloc();
    // The fixture's log already watches the control, so other makes a second target.
    control->addTargetActionForControlEvents(other.get(), ActionLog::upInside, UIControlEventTouchUpInside);
    // Registering the same pair again adds events, not a second action.
    control->addTargetActionForControlEvents(other.get(), ActionLog::upInside, UIControlEventTouchUpOutside);
    // Actions for the same target and selector are merged: the pair answers touch up outside but
    // is listed once.
    EXPECT_EQ(control->actionsForTargetForControlEvent(other.get(), UIControlEventTouchUpOutside),
              std::vector<rt::SEL>{ActionLog::upInside});
    EXPECT_EQ(control->allTargets().size(), 2u);

    rt::Weak<ActionLog> gone(log);
    // Dropping the test's only strong reference frees the log, since the control's hold on it is
    // weak.
    log = nullptr;
    EXPECT_TRUE(gone.expired()) << "the control does not keep its target alive";
    ASSERT_TRUE(tn_test::tapControl(control.get()));
    EXPECT_EQ(other->names, (Log{"upInside:"}));
    // After the tap, only other remains among the targets.
    EXPECT_EQ(control->allTargets().size(), 1u);

    control->removeTargetActionForControlEvents(other.get(), ActionLog::upInside, UIControlEventTouchUpInside);
    tn_test::tapControl(control.get());
    EXPECT_EQ(other->names.size(), 1u) << "no longer sent for touch up inside";
    // Removing touch up inside leaves only the touch up outside registration.
    EXPECT_EQ(control->allControlEvents(), UIControlEventTouchUpOutside);
    // A null target, null action and every event together remove every registration.
    control->removeTargetActionForControlEvents(nullptr, nullptr, UIControlEventAllEvents);
    EXPECT_TRUE(control->allTargets().empty());
    EXPECT_EQ(control->allControlEvents(), 0u);
}

TEST_F(UIControlTest, ActionsGoUpTheResponderChainWithoutATargetAndTakeTheEvent) {
    auto holder = UIView::make<CatchingView>(CGRectMake(0, 200, 320, 100));
    window->addSubview(holder.get());
    auto inner = UIView::make<UIControl>(CGRectMake(10, 10, 100, 40));
    holder->addSubview(inner.get());
    // A null target means the action climbs the responder chain, here to holder.
    inner->addTargetActionForControlEvents(nullptr, ActionLog::upInside, UIControlEventTouchUpInside);
    inner->addTargetActionForControlEvents(log.get(), ActionLog::actionWithEvent, UIControlEventTouchUpInside);
    ASSERT_TRUE(tn_test::tapControl(inner.get()));
    EXPECT_EQ(holder->caught, 1);
    EXPECT_EQ(holder->lastSender, inner.get());
    ASSERT_EQ(log->names, (Log{"action:withEvent:"}));
    ASSERT_TRUE(log->lastEvent);
    ASSERT_EQ(log->lastEvent->touches().size(), 1u);
    // When the action is sent, the event's single touch is already in the ended phase.
    EXPECT_EQ(log->lastEvent->touches()[0]->phase(), UITouchPhaseEnded);

    // Sent by code: no event, same targets.
    log->lastEvent = nullptr;
    // Sent from code, the actions reach the same targets but carry no event.
    inner->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(holder->caught, 2);
    EXPECT_EQ(log->names.size(), 2u);
    EXPECT_EQ(log->lastEvent, nullptr);
    // The fixture's control is watched by the log, so value changed arrives as valueChanged:.
    control->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(log->names.back(), "valueChanged:");
}

TEST_F(UIControlTest, StateCombinesHighlightedDisabledAndSelected) {
    control->setSelected(true);
    control->setHighlighted(true);
    EXPECT_EQ(control->state(), UIControlStateSelected | UIControlStateHighlighted);
    control->setEnabled(false);
    // Disabling clears the highlight, so the state shows disabled in place of highlighted.
    EXPECT_EQ(control->state(), UIControlStateSelected | UIControlStateDisabled);
}
