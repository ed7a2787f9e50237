/*
 * Tests for the dispatch layer: serial queues, detection of a sync that would self-deadlock,
 * current-queue lookup, the main queue, queue lifetime, groups, delayed work, apply and once. Most
 * tests use dispatch_sync on a serial queue as a barrier, because the sync block is queued behind
 * every earlier async block and returns only after they have run. Work sent to the main queue runs
 * only while the main loop turns, so those tests spin it with tn_test::runMainLoopUntil. Timed
 * tests install tn_test::ManualClock, so a deadline falls due only when the test advances that
 * clock.
 */
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSThread.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(DispatchQueueTest, SerialQueueRunsOneBlockAtATimeInOrder) {
    dispatch_queue_t q = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
    std::vector<int> order;
    std::atomic<int> inFlight{0};
    int mostAtOnce = 0;
    // 200 blocks give many chances for overlap or reordering to show. inFlight counts the blocks
    // running at once, and mostAtOnce keeps its peak, which must stay 1 on a serial queue.
    for (int i = 0; i < 200; ++i) {
        dispatch_async(q, [&, i] {
            mostAtOnce = std::max(mostAtOnce, ++inFlight);
            order.push_back(i);
            --inFlight;
        });
    }
    bool onCallingThread = false;
    std::thread::id caller = std::this_thread::get_id();
    // This sync block is queued behind the 200 async ones, so once it returns every earlier block
    // has run. It also checks that dispatch_sync runs its block on the caller's own thread.
    dispatch_sync(q, [&] { onCallingThread = std::this_thread::get_id() == caller; });
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_TRUE(onCallingThread);
}

TEST(DispatchQueueTest, SyncOntoTheQueueYouAreOnRaisesInsteadOfDeadlocking) {
    dispatch_queue_t q = dispatch_queue_create("test.reentrant", DISPATCH_QUEUE_SERIAL);
    std::string name, reason;
    // The inner dispatch_sync targets the queue that is already running this block. The test
    // expects an rt::Exception with NSInternalInconsistencyException instead of a hang.
    dispatch_sync(q, [&] {
        try {
            dispatch_sync(q, [] {});
        } catch (const rt::Exception& e) {
            name = e.name();
            reason = e.reason();
        }
    });
    EXPECT_EQ(name, rt::NSInternalInconsistencyException);
    // The reason must quote the queue label in double quotes.
    EXPECT_NE(reason.find("\"test.reentrant\""), std::string::npos) << reason;

    // Through another queue and back is the same dead lock.
    dispatch_queue_t other = dispatch_queue_create("test.other", DISPATCH_QUEUE_SERIAL);
    bool raised = false;
    // q runs an async block that syncs onto other, and that block syncs back onto q. q is still
    // busy with the outer block, so the last sync must raise too.
    dispatch_async(q, [&] {
        dispatch_sync(other, [&] {
            try {
                dispatch_sync(q, [] {});
            } catch (const rt::Exception&) {
                raised = true;
            }
        });
    });
    // This is a barrier: it returns only after the async block above has finished, so raised is
    // settled when it is read.
    dispatch_sync(q, [] {});
    EXPECT_TRUE(raised);

    EXPECT_THROW(dispatch_sync(dispatch_get_main_queue(), [] {}), rt::Exception);
}

TEST(DispatchQueueTest, CurrentQueueAndItsLabel) {
    dispatch_queue_t q = dispatch_queue_create("test.label", DISPATCH_QUEUE_SERIAL);
    std::string label;
    DispatchQueue* current = nullptr;
    dispatch_async(q, [&] {
        // DISPATCH_CURRENT_QUEUE_LABEL asks for the label of whichever queue is running the block.
        label = dispatch_queue_get_label(DISPATCH_CURRENT_QUEUE_LABEL);
        current = dispatch_get_current_queue().get();
    });
    dispatch_sync(q, [] {});
    EXPECT_EQ(label, "test.label");
    EXPECT_EQ(current, q.get());
    // Outside any block, the test thread counts as running on the main queue.
    EXPECT_EQ(dispatch_get_current_queue(), dispatch_get_main_queue());
    DispatchQueue* onGlobal = nullptr;
    // The pointer comparison below needs the global queue for one priority to be the same object
    // on every call.
    dispatch_sync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                  [&] { onGlobal = dispatch_get_current_queue().get(); });
    EXPECT_EQ(onGlobal, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0).get());
}

TEST(DispatchQueueTest, MainQueueDrainsOnTheMainLoop) {
    std::atomic<bool> ran{false};
    bool onMain = false;
    DispatchQueue* current = nullptr;
    // The hop through a global queue makes sure the main-queue block is submitted from a thread
    // other than main.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        dispatch_async(dispatch_get_main_queue(), [&] {
            onMain = NSThread::isMainThread();
            current = dispatch_get_current_queue().get();
            ran = true;
        });
    });
    // The main-queue block runs only when the main loop turns, so the test spins the loop until
    // ran is set.
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(current, dispatch_get_main_queue().get());

    // dispatch_sync onto the main queue from elsewhere waits for the main loop to run it.
    std::atomic<bool> returned{false};
    int value = 0;
    // The worker blocks inside dispatch_sync until the main loop, spun below, runs its block.
    // Calling join before spinning would deadlock.
    std::thread worker([&] {
        // A value of -1 would mean the block ran on the worker thread and not on the main thread.
        dispatch_sync(dispatch_get_main_queue(), [&] { value = NSThread::isMainThread() ? 1 : -1; });
        returned = true;
    });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(value, 1);
}

TEST(DispatchQueueTest, ReleasedQueueFinishesItsWork) {
    std::atomic<int> done{0};
    rt::Weak<DispatchQueue> watch;
    {
        dispatch_queue_t q = dispatch_queue_create("ImagesQueue", DISPATCH_QUEUE_SERIAL);
        // The weak reference lets the test see when the queue object is destroyed.
        watch = q;
        for (int i = 0; i < 3; ++i) dispatch_async(q, [&] { ++done; });
    }
    // Both conditions must hold: all three blocks ran, and the queue was freed afterwards.
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return done.load() == 3 && watch.expired(); }));
}

TEST(DispatchGroupTest, NotifyRunsAfterAllWorkAndWaitReturns) {
    dispatch_group_t group = dispatch_group_create();
    std::atomic<int> finished{0};
    for (int i = 0; i < 10; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] { ++finished; });
    int seenByNotify = -1;
    bool notified = false;
    // Notify is registered after the work was submitted. It must fire only when the group is
    // empty, so it sees all 10 increments.
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] {
        seenByNotify = finished.load();
        notified = true;
    });
    // A wait with no time limit returns 0 once every block has left the group.
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    EXPECT_EQ(finished.load(), 10);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return notified; }));
    EXPECT_EQ(seenByNotify, 10);
    // An empty group notifies at once.
    bool again = false;
    // The group is already empty, so this notify fires on the next main-loop turn without any new
    // work.
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] { again = true; });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return again; }));
}

TEST(DispatchGroupTest, WaitTimesOutOnTheClock) {
    // ManualClock replaces the time source that dispatch uses, so deadlines pass only when the
    // test advances it.
    tn_test::ManualClock clock;
    dispatch_group_t group = dispatch_group_create();
    dispatch_group_enter(group);
    // One enter without a leave keeps the group busy, so a wait with DISPATCH_TIME_NOW returns
    // nonzero at once.
    EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    // The deadline is one second of manual time after now.
    dispatch_time_t deadline = dispatch_time(DISPATCH_TIME_NOW, int64_t(NSEC_PER_SEC));
    std::atomic<long> result{-1};
    std::thread waiter([&] { result = dispatch_group_wait(group, deadline); });
    // Advancing by exactly 1.0 s reaches the deadline, so the waiter wakes with a nonzero timeout
    // result and the join returns.
    clock.advance(1.0);
    waiter.join();
    EXPECT_NE(result.load(), 0);
    // This leave balances the enter, so the group is empty and a NOW wait returns 0.
    dispatch_group_leave(group);
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    // A leave with no matching enter must throw.
    EXPECT_THROW(dispatch_group_leave(group), rt::Exception);
}

TEST(DispatchAfterTest, RunsWhenManualTimeReachesIt) {
    tn_test::ManualClock clock;
    std::vector<std::string> order;
    std::mutex m;
    auto note = [&](const char* what) {
        std::lock_guard lock(m);
        order.push_back(what);
    };
    dispatch_queue_t serial = dispatch_queue_create("test.after", DISPATCH_QUEUE_SERIAL);
    // There are three jobs: one on the main queue due at 2 s, one on the serial queue due at 1 s,
    // and one at DISPATCH_TIME_FOREVER that must never run.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * int64_t(NSEC_PER_SEC)), dispatch_get_main_queue(), [&] { note("main@2"); });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 1 * int64_t(NSEC_PER_SEC)), serial, [&] { note("serial@1"); });
    dispatch_after(DISPATCH_TIME_FOREVER, dispatch_get_main_queue(), [&] { note("never"); });
    // At 1.0 s only serial@1 is due.
    clock.advance(1.0);
    // The step waited for the serial queue to run what fell due.
    EXPECT_EQ(order, std::vector<std::string>{"serial@1"});
    // The total is now 1.9 s, so main@2 is still pending.
    clock.advance(0.9);
    EXPECT_EQ(order.size(), 1u);
    // The extra 0.1 s brings the total to 2.0 s. The check right after expects main@2 to have run
    // by the time advance returns, without any explicit spin of the main loop.
    clock.advance(0.1);
    EXPECT_EQ(order, (std::vector<std::string>{"serial@1", "main@2"}));
    // Even 100 more seconds never fire the FOREVER job.
    clock.advance(100.0);
    EXPECT_EQ(order.size(), 2u);
}

TEST(DispatchAfterTest, RunsOnRealTime) {
    std::atomic<bool> ran{false};
    // This uses one millisecond of real time; the test only needs the main loop to run the block
    // eventually.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(NSEC_PER_MSEC)), dispatch_get_main_queue(), [&] { ran = true; });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return ran.load(); }));
}

TEST(DispatchApplyTest, VisitsEachIndexOnce) {
    constexpr size_t kCount = 1000;
    // There is one atomic counter per index, because iterations run at the same time on the global
    // queue.
    std::vector<std::atomic<int>> visits(kCount);
    dispatch_apply(kCount, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t i) { ++visits[i]; });
    // dispatch_apply returns only after every iteration, so the counts are final here, and each
    // must be exactly 1.
    for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(visits[i].load(), 1) << i;

    std::vector<size_t> serialOrder;
    // On a serial queue the iterations run one after another, so the plain vector needs no lock
    // and the order comes out as 0 to 4.
    dispatch_apply(5, dispatch_queue_create("test.apply", DISPATCH_QUEUE_SERIAL), [&](size_t i) { serialOrder.push_back(i); });
    EXPECT_EQ(serialOrder, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST(DispatchOnceTest, RunsOnceUnderContention) {
    dispatch_once_t token{0};
    std::atomic<int> runs{0};
    std::atomic<int> value{0};
    constexpr int kThreads = 8;
    // The latch releases all eight threads together so that they race on the token.
    std::latch start(kThreads);
    std::vector<int> seen(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            dispatch_once(&token, [&] {
                ++runs;
                // The yield widens the window in which other threads reach dispatch_once while the
                // block is still running. They must wait and then read 42.
                std::this_thread::yield();
                value = 42;
            });
            seen[size_t(t)] = value.load();
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(runs.load(), 1);
    // Every thread sees 42, so dispatch_once returned to each caller only after the block had
    // finished.
    EXPECT_EQ(seen, std::vector<int>(kThreads, 42));
}

}  // namespace
