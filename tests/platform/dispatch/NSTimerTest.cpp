/*
 * Exercises NSTimer against a manual clock that starts at 500 seconds. It covers one-shot and
 * repeating timers, the target-selector and block forms, fire(), invalidate(), and timers created
 * without being scheduled. Advancing the clock on the main thread runs due timers at once.
 * Advancing it from another thread leaves them until the main loop next turns. A repeating timer
 * that fell behind fires once and keeps its original grid of dates.
 */
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// timerFired: receives the firing timer. updateSel takes no argument, and ActionWithoutArgument
// shows that a timer accepts that form too.
const rt::Sel<void(NSTimer*)> timerFiredSel("timerFired:");
const rt::Sel<void()> updateSel("update");

// Holds raw pointers; lastTimer and lastUserInfo are only compared by address and are not retained
// here.
class NSTimerTestTarget : public NSObject {
    TN_DECLARE_CLASS(NSTimerTestTarget, NSObject)
public:
    void timerFired(NSTimer* t) {
        // Stamps each firing with rt::Clock::now(); for example, a 2-second timer made at 500
        // records 502.0.
        firings.push_back(rt::Clock::now());
        lastTimer = t;
        lastUserInfo = t->userInfo();
    }
    void update() { ++updates; }
    std::vector<double> firings;
    int updates = 0;
    NSTimer* lastTimer = nullptr;
    NSObject* lastUserInfo = nullptr;
};

}  // namespace

TN_DEFINE_CLASS(NSTimerTestTarget) {
    b.method<&NSTimerTestTarget::timerFired>(timerFiredSel);
    b.method<&NSTimerTestTarget::update>(updateSel);
}

namespace {

class NSTimerTest : public ::testing::Test {
protected:
    // Each test starts at manual time 500, so a timer with interval 2 made at the start has
    // fireDate 502.
    tn_test::ManualClock clock{500.0};
};

TEST_F(NSTimerTest, OneShotSendsItsSelectorWithItselfOnceAndInvalidates) {
    rt::Ref<NSTimerTestTarget> target = NSTimerTestTarget::alloc();
    rt::Ref<NSObject> info = NSObject::alloc();
    rt::Ref<NSTimer> t =
        NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(2.0, target.get(), timerFiredSel, info.get(), false);
    EXPECT_EQ(t->fireDate(), 502.0);
    EXPECT_EQ(t->timeInterval(), 2.0);
    clock.advance(1.0);
    EXPECT_TRUE(target->firings.empty());
    // Moving on to 506 passes the 502 deadline; the one-shot fires once and is invalidated. After
    // that its userInfo reads null, although the target saw it during the call.
    clock.advance(5.0);
    EXPECT_EQ(target->firings, std::vector<double>{502.0});
    EXPECT_EQ(target->lastTimer, t.get());
    EXPECT_EQ(target->lastUserInfo, info.get());
    EXPECT_FALSE(t->isValid());
    EXPECT_EQ(t->userInfo(), nullptr);
}

TEST_F(NSTimerTest, InvalidateStopsFiringAndReleasesTheTarget) {
    rt::Ref<NSTimerTestTarget> target = NSTimerTestTarget::alloc();
    // The weak reference shows when the last strong owner is gone; after target.reset() the timer
    // is the only owner left.
    rt::Weak<NSTimerTestTarget> watch(target);
    rt::Ref<NSTimer> t =
        NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(1.0, target.get(), timerFiredSel, nullptr, true);
    // raw is used after the reset only while the timer still holds the target, and it is not read
    // after invalidate.
    NSTimerTestTarget* raw = target.get();
    target.reset();
    // The timer keeps its target alive while it is valid.
    ASSERT_FALSE(watch.expired());
    // With interval 1 from 500, advancing 2 seconds fires at 501 and at 502, and each firing is
    // stamped with its own deadline, so the clock stops at each one.
    clock.advance(2.0);
    EXPECT_EQ(raw->firings, (std::vector<double>{501.0, 502.0}));
    t->invalidate();
    EXPECT_FALSE(t->isValid());
    EXPECT_TRUE(watch.expired());
    // Advancing after invalidate would deliver any further firing to a freed target.
    clock.advance(5.0);
}

TEST_F(NSTimerTest, DoesNotFireWhileItsLoopDoesNotRun) {
    int fired = 0;
    rt::Ref<NSTimer> t = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(1.0, false, [&](NSTimer*) { ++fired; });
    // Advancing from another thread leaves the main loop alone.
    std::thread([&] { rt::Clock::advance(3.0); }).join();
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(t->isValid());
    // The timer has been due since 501, so the first turn of the main loop fires it, and as a
    // one-shot it then becomes invalid.
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return fired == 1; }));
    EXPECT_FALSE(t->isValid());
}

TEST_F(NSTimerTest, RepeatingTimerThatFellBehindFiresOnceAndKeepsItsCadence) {
    int fired = 0;
    rt::Ref<NSTimer> t = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(1.0, true, [&](NSTimer*) { ++fired; });
    // The clock moves from 500 to 503.5 without the main loop running, so the deadlines 501, 502
    // and 503 are all missed.
    std::thread([&] { rt::Clock::advance(3.5); }).join();
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return fired == 1; }));
    // A further turn adds no firing, because the missed deadlines collapse into one.
    NSRunLoop::mainRunLoop()->runOnce(0.02);
    EXPECT_EQ(fired, 1);
    // The next date stays on the original grid, 500 + 4, and is not 503.5 + 1.
    EXPECT_EQ(t->fireDate(), 504.0);
    // 503.5 + 0.5 reaches 504, which gives the second firing.
    clock.advance(0.5);
    EXPECT_EQ(fired, 2);
    t->invalidate();
}

TEST_F(NSTimerTest, FireRunsTheActionWithoutChangingTheSchedule) {
    std::vector<double> seen;
    rt::Ref<NSTimer> repeating =
        NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(10.0, true, [&](NSTimer* t) { seen.push_back(t->timeInterval()); });
    // fire() runs the block now but leaves the fireDate at 500 + 10.
    repeating->fire();
    EXPECT_EQ(seen, std::vector<double>{10.0});
    EXPECT_TRUE(repeating->isValid());
    EXPECT_EQ(repeating->fireDate(), 510.0);
    repeating->invalidate();

    // This timer is on no loop; fire() on a one-shot still runs the block and then invalidates it.
    rt::Ref<NSTimer> once = NSTimer::timerWithTimeIntervalRepeatsBlock(10.0, false, [&](NSTimer*) { seen.push_back(0); });
    once->fire();
    EXPECT_FALSE(once->isValid());
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(NSTimerTest, UnscheduledTimerFiresOnlyOnceAdded) {
    int fired = 0;
    rt::Ref<NSTimer> t = NSTimer::timerWithTimeIntervalRepeatsBlock(1.0, false, [&](NSTimer*) { ++fired; });
    // The clock reaches 502 while no loop holds the timer, so nothing fires.
    clock.advance(2.0);
    EXPECT_EQ(fired, 0);
    // Its date was set at creation, so it is already due.
    NSRunLoop::currentRunLoop()->addTimer(t.get());
    // Even an advance of zero lets the current loop run the timers that are due.
    clock.advance(0.0);
    EXPECT_EQ(fired, 1);
}

TEST_F(NSTimerTest, ActionWithoutArgument) {
    rt::Ref<NSTimerTestTarget> target = NSTimerTestTarget::alloc();
    rt::Ref<NSTimer> t =
        NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(3.0, target.get(), updateSel, nullptr, true);
    // A 3-second repeating timer started at 500: nine seconds pass 503, 506 and 509, so update is
    // sent three times.
    clock.advance(9.0);
    EXPECT_EQ(target->updates, 3);
    t->invalidate();
}

TEST_F(NSTimerTest, ZeroIntervalIsTheSmallestInterval) {
    // An interval of 0 is raised; timeInterval reports the raised value.
    rt::Ref<NSTimer> t = NSTimer::timerWithTimeIntervalRepeatsBlock(0.0, true, [](NSTimer*) {});
    EXPECT_EQ(t->timeInterval(), 0.0001);
}

}  // namespace
