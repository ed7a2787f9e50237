#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSources.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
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

// Each stop must see the timer its loop is taking out at that moment as work under way: when the
// loop was looked at just before and after it took the timer, the step saw neither a due timer
// nor an item being handled and went on, so the timer's block read a later time. A loop is in
// that window when the step finds it busy, so each second begins with a block posted to it.
TEST(ClockTest, AdvanceNeverPassesATimerItsLoopIsTakingOut) {
    constexpr int kFirings = 300;
    tn_test::ManualClock clock(0.0);
    std::atomic<NSRunLoop*> loop{nullptr};
    std::vector<double> firings;
    std::mutex m;
    std::thread worker([&] {
        rt::AutoreleasePool pool;
        rt::Ref<NSTimer> t = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(1.0, true, [&](NSTimer* self) {
            std::lock_guard lock(m);
            firings.push_back(rt::Clock::now());
            if (firings.size() == kFirings) self->invalidate();
        });
        loop = NSRunLoop::currentRunLoop();
        NSRunLoop::currentRunLoop()->run();
    });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return loop.load() != nullptr && loop.load()->isRunning(); }));
    for (int i = 0; i < kFirings; ++i) {
        loop.load()->performBlock([] {});
        clock.advance(1.0);
    }
    worker.join();
    std::vector<double> expected;
    for (int i = 1; i <= kFirings; ++i) expected.push_back(double(i));
    std::lock_guard lock(m);
    EXPECT_EQ(firings, expected);
}

// A time source with one deadline whose work at that stop is what the test says, until the test
// lets it finish. It writes down when the clock asked about it.
class ScriptedSource final : public rt::detail::TimeSource {
public:
    ScriptedSource(int64_t deadline, rt::detail::StepWork work) : deadline_(deadline), work_(work) {
        rt::detail::registerTimeSource(this);
    }
    ~ScriptedSource() { rt::detail::unregisterTimeSource(this); }

    std::optional<int64_t> nextDeadlineAfter(int64_t after) override {
        if (after < deadline_) return deadline_;
        return std::nullopt;
    }
    void timeChanged(int64_t) override {}
    rt::detail::StepWork workAt(int64_t now) override {
        std::lock_guard lock(m_);
        if (now == deadline_) ++asksAtDeadline_;
        cv_.notify_all();
        return now >= deadline_ && !finished_ ? work_ : rt::detail::StepWork::None;
    }

    // Waits (a bounded real time) until the clock has asked `n` times at the deadline.
    bool waitForAsks(int n) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return asksAtDeadline_ >= n; });
    }
    // The work is done: the clock's reading at that moment.
    int64_t finish() {
        {
            std::lock_guard lock(m_);
            finished_ = true;
        }
        int64_t at = rt::Clock::monotonicNanoseconds();
        rt::detail::notifyClockProgress();
        return at;
    }

private:
    const int64_t deadline_;
    const rt::detail::StepWork work_;
    std::mutex m_;
    std::condition_variable cv_;
    int asksAtDeadline_ = 0;
    bool finished_ = false;
};

// Work under way is waited for two seconds of real time; zero stands for a thread that is
// scheduled later than any such bound.
class UnderwayBound {
public:
    explicit UnderwayBound(std::chrono::nanoseconds bound) { rt::detail::setUnderwayWorkBound(bound); }
    ~UnderwayBound() { rt::detail::setUnderwayWorkBound(std::chrono::seconds(2)); }
};

// Work that has fallen due holds the clock at its stop however late its thread gets to it; work
// under way holds it only for the bound, since it may be waiting for the very thread that steps.
TEST(ClockTest, DueWorkHoldsTheStopAndWorkUnderWayOnlyForTheBound) {
    struct Case {
        rt::detail::StepWork work;
        bool heldAtTheStop;
    };
    const Case cases[] = {{rt::detail::StepWork::Due, true}, {rt::detail::StepWork::Underway, false}};
    const pid_t stepping = gettid();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.work));
        tn_test::ManualClock clock(0.0);
        UnderwayBound bound(std::chrono::nanoseconds(0));
        const int64_t start = rt::Clock::monotonicNanoseconds();
        const int64_t stop = start + 1'000'000'000;
        const int64_t end = start + 2'000'000'000;
        ScriptedSource source(stop, c.work);
        std::promise<void> advanced;
        std::optional<int64_t> finishedAt;
        // The late thread. Due work is finished only once the stepping thread has gone to sleep
        // after looking at it, which a step that gave up at once never does at the stop; work
        // under way is finished only after the clock has gone on without it.
        std::thread late([&] {
            if (!source.waitForAsks(1)) return;
            if (c.heldAtTheStop) {
                tn_test::pollUntil([&] { return tn_test::isThreadAsleep(stepping); });
            } else {
                advanced.get_future().wait_for(std::chrono::seconds(10));
            }
            finishedAt = source.finish();
        });
        clock.advance(2.0);
        advanced.set_value();
        late.join();
        EXPECT_EQ(finishedAt, c.heldAtTheStop ? stop : end);
        EXPECT_EQ(rt::Clock::monotonicNanoseconds(), end);
    }
}

}  // namespace
