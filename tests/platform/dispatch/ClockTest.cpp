#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Events = std::vector<std::pair<std::string, double>>;

const rt::Sel<void(NSTimer*)> tickSel("tick:");
const rt::Sel<void(NSObject*)> laterSel("later:");

// Writes down what fired and what the clock read then.
class ClockTestRecorder : public NSObject {
    TN_DECLARE_CLASS(ClockTestRecorder, NSObject)
public:
    void tick(NSTimer*) { events.emplace_back("timer", rt::Clock::now()); }
    void later(NSObject*) { events.emplace_back("delayed", rt::Clock::now()); }
    Events events;
};

}  // namespace

TN_DEFINE_CLASS(ClockTestRecorder) {
    b.method<&ClockTestRecorder::tick>(tickSel);
    b.method<&ClockTestRecorder::later>(laterSel);
}

namespace {

TEST(ClockTest, AdvanceStopsAtEveryDeadlineInOrder) {
    struct Case {
        double delay;
        Events expected;
    };
    const Case cases[] = {
        {4.5, {{"timer", 1003.0}, {"delayed", 1004.5}, {"timer", 1006.0}, {"timer", 1009.0}}},
        {7.5, {{"timer", 1003.0}, {"timer", 1006.0}, {"delayed", 1007.5}, {"timer", 1009.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        tn_test::ManualClock clock(1000.0);
        rt::Ref<ClockTestRecorder> recorder = ClockTestRecorder::alloc();
        rt::Ref<NSTimer> timer =
            NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(3.0, recorder.get(), tickSel, nullptr, true);
        NSDelayedPerforming::performSelectorWithObjectAfterDelay(recorder.get(), laterSel, nullptr, c.delay);
        clock.advance(9.0);
        EXPECT_EQ(recorder->events, c.expected);
        EXPECT_EQ(rt::Clock::now(), 1009.0);
        EXPECT_EQ(timer->fireDate(), 1012.0);
        timer->invalidate();
    }
}

TEST(ClockTest, ManualTimeMovesOnlyThroughAdvance) {
    tn_test::ManualClock clock(1'000'000.0);
    double wall = rt::Clock::now();
    int64_t mono = rt::Clock::monotonicNanoseconds();
    EXPECT_EQ(wall, 1'000'000.0);
    EXPECT_EQ(rt::Clock::now(), wall);
    clock.advance(0.25);
    EXPECT_EQ(rt::Clock::now(), 1'000'000.25);
    EXPECT_EQ(rt::Clock::monotonicNanoseconds() - mono, 250'000'000);
    EXPECT_EQ(rt::Clock::wallForMonotonicNanoseconds(mono), 1'000'000.0);
    EXPECT_EQ(rt::Clock::monotonicNanosecondsForWall(1'000'001.0), mono + 1'000'000'000);
    // A delay turns into the same nanosecond count that dispatch_after waits for.
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_NOW, 250'000'000) - dispatch_time(DISPATCH_TIME_NOW, 0), 250'000'000u);
}

TEST(ClockTest, AdvanceIsAnErrorOnTheRealClockOrBackwards) {
    EXPECT_FALSE(rt::Clock::isManual());
    EXPECT_THROW(rt::Clock::advance(1.0), rt::Exception);
    tn_test::ManualClock clock;
    EXPECT_THROW(rt::Clock::advance(-1.0), rt::Exception);
}

TEST(ClockTest, RealClockReadsTheSystemTime) {
    double before = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count()) / 1000.0;
    double now = rt::Clock::now();
    EXPECT_NEAR(now, before, 5.0);
    double first = rt::Clock::monotonic();
    EXPECT_LE(first, rt::Clock::monotonic());
}

// A repeating timer on another thread's running loop keeps step with manual time: each stop
// waits for that loop to fire before moving on.
TEST(ClockTest, AdvanceWaitsForOtherThreadsRunningLoops) {
    tn_test::ManualClock clock(0.0);
    std::atomic<NSRunLoop*> loop{nullptr};
    std::vector<double> firings;
    std::mutex m;
    std::thread worker([&] {
        rt::AutoreleasePool pool;
        rt::Ref<NSTimer> t = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(1.0, true, [&](NSTimer* self) {
            std::lock_guard lock(m);
            firings.push_back(rt::Clock::now());
            if (firings.size() == 3) self->invalidate();
        });
        loop = NSRunLoop::currentRunLoop();
        // Returns once the timer is gone.
        NSRunLoop::currentRunLoop()->run();
    });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return loop.load() != nullptr && loop.load()->isRunning(); }));
    clock.advance(5.0);
    worker.join();
    std::lock_guard lock(m);
    EXPECT_EQ(firings, (std::vector<double>{1.0, 2.0, 3.0}));
}

}  // namespace
