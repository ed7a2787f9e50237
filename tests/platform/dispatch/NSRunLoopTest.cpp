/*
 * Tests for NSRunLoop: one loop per thread, posting blocks across threads, turn ordering, nested
 * runs, date limits, file descriptor sources, autorelease draining, ending when nothing is left,
 * and an outside event source that joins the loop's wait. PipeLoop acts as an outside event loop
 * built on a pipe. Its prepareWait adds the read end to the poll set and chooses the timeout, and
 * its handleReady reads what arrived or runs a pending idle callback. OutsideLoopScope installs a
 * source on the main loop for one test and removes it on exit. Tests on the main loop turn it with
 * runOnce or tn_test::runMainLoopUntil.
 */
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(NSRunLoopTest, EachThreadHasItsOwnLoop) {
    NSRunLoop* main = NSRunLoop::mainRunLoop();
    // On the test thread, currentRunLoop is the main loop.
    EXPECT_EQ(NSRunLoop::currentRunLoop(), main);
    NSRunLoop* other = nullptr;
    bool ranWithNothing = true;
    std::thread([&] {
        // The first call on a new thread gives that thread its own loop.
        other = NSRunLoop::currentRunLoop();
        // Nothing scheduled: the turn ends at once instead of waiting for the date.
        ranWithNothing = other->runBeforeDate(rt::Clock::now() + 60.0);
    }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, main);
    // runBeforeDate returns false when the loop had nothing to run.
    EXPECT_FALSE(ranWithNothing);
}

TEST(NSRunLoopTest, PostFromAnotherThreadWakesTheLoop) {
    std::atomic<bool> ran{false};
    bool onMain = false;
    std::thread poster([&] {
        // A post from the poster thread must wake the main loop if it is asleep.
        NSRunLoop::mainRunLoop()->performBlock([&] {
            onMain = NSThread::isMainThread();
            ran = true;
        });
    });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return ran.load(); }));
    poster.join();
    EXPECT_TRUE(onMain);
}

TEST(NSRunLoopTest, PostedWorkRunsInOrderAndWorkItPostsWaitsForTheNextTurn) {
    std::vector<std::string> order;
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    loop->performBlock([&] {
        order.push_back("a");
        // This block is posted while the turn is running, so it must wait for the next turn and
        // not run after b.
        loop->performBlock([&] { order.push_back("c"); });
    });
    loop->performBlock([&] { order.push_back("b"); });
    // One turn with a 1 s limit runs only the items that were queued before the turn began.
    EXPECT_TRUE(loop->runOnce(1.0));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order.back(), "c");
}

TEST(NSRunLoopTest, NestedRunEndsAtStopAndTheOuterRunGoesOn) {
    std::vector<std::string> order;
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    bool innerSawRunning = false;
    loop->performBlock([&] {
        order.push_back("outer begins");
        loop->performBlock([&] {
            order.push_back("inner item");
            innerSawRunning = loop->isRunning();
            // stop ends the innermost run, which is the nested one started below, not the outer
            // one.
            loop->stop();
        });
        // This nested run inside an item keeps handling posted items until stop is called.
        loop->run();
        order.push_back("outer ends");
    });
    // The test posts this before the loop turns, so it is ahead of the inner item in the queue.
    loop->performBlock([&] { order.push_back("after"); });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return order.size() == 4; }));
    // "after" was posted before the inner item, so the nested run handles it first.
    EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "after", "inner item", "outer ends"}));
    EXPECT_TRUE(innerSawRunning);
}

TEST(NSRunLoopTest, RunUntilDateReturnsWhenTheDatePasses) {
    // Manual time starts at 100.0.
    tn_test::ManualClock clock(100.0);
    std::atomic<NSRunLoop*> loop{nullptr};
    std::atomic<bool> returned{false};
    std::thread runner([&] {
        // A source keeps the loop from having nothing to run.
        rt::Ref<NSTimer> t = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(1000.0, false, [](NSTimer*) {});
        loop = NSRunLoop::currentRunLoop();
        // The date is the absolute time 102.0, two seconds after the clock's start.
        loop.load()->runUntilDate(102.0);
        returned = true;
        t->invalidate();
    });
    // The test waits until the runner's loop is inside runUntilDate before moving time.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return loop.load() && loop.load()->isRunning(); }));
    // At 101.0 the date has not yet passed.
    clock.advance(1.0);
    EXPECT_FALSE(returned.load());
    // At 102.0 the date has passed, so the runner must wake from its wait and return.
    clock.advance(1.0);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return returned.load(); }));
    runner.join();
}

TEST(NSRunLoopTest, FileDescriptorSourceCallsBackWhenReady) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    std::string received;
    unsigned seenEvents = 0;
    // The callback reads the pipe itself, and events carries the ready flags the loop saw.
    NSRunLoop::FdSourceId reader = loop->addFileDescriptor(fds[0], NSRunLoop::FdReadable, [&](unsigned events) {
        seenEvents |= events;
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) received.append(buf, size_t(n));
    });
    // A returned id of 0 would mean the source was not added.
    ASSERT_NE(reader, 0u);
    // The write comes from another thread, so the readiness has to wake the main loop's wait.
    std::thread([&] { ASSERT_EQ(write(fds[1], "ping", 4), 4); }).join();
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return received == "ping"; }));
    EXPECT_TRUE(seenEvents & NSRunLoop::FdReadable);

    bool writable = false;
    NSRunLoop::FdSourceId writer =
        loop->addFileDescriptor(fds[1], NSRunLoop::FdWritable, [&](unsigned events) { writable = events & NSRunLoop::FdWritable; });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return writable; }));
    // The writer is removed at once so that it does not fire on every later turn.
    loop->removeFileDescriptor(writer);

    // A removed source hears nothing more.
    loop->removeFileDescriptor(reader);
    ASSERT_EQ(write(fds[1], "more", 4), 4);
    // One short turn gives the removed reader a chance to fire, and received must stay "ping".
    loop->runOnce(0.05);
    EXPECT_EQ(received, "ping");
    close(fds[0]);
    close(fds[1]);
}

TEST(NSRunLoopTest, ReaderSeesTheEndOfItsStream) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    bool ended = false;
    NSRunLoop::FdSourceId reader = loop->addFileDescriptor(fds[0], NSRunLoop::FdReadable, [&](unsigned events) {
        char buf[8];
        // A read that returns 0 means end of stream, and the read is tried only on a readable
        // event.
        if ((events & NSRunLoop::FdReadable) && read(fds[0], buf, sizeof buf) == 0) ended = true;
    });
    // Closing the only write end makes the read end report readable with end of stream.
    close(fds[1]);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return ended; }));
    loop->removeFileDescriptor(reader);
    close(fds[0]);
}

TEST(NSRunLoopTest, AutoreleasePoolIsDrainedAfterEachItem) {
    rt::Weak<NSObject> handedBack;
    bool aliveDuringItem = false, goneInNextItem = false;
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    loop->performBlock([&] {
        rt::Ref<NSObject> o = NSObject::alloc();
        handedBack = o;
        // The only strong reference moves into the autorelease pool.
        rt::autorelease(std::move(o));
        aliveDuringItem = !handedBack.expired();
    });
    bool done = false;
    loop->performBlock([&] {
        // A later item sees the object gone, so the pool was drained between the two items.
        goneInNextItem = handedBack.expired();
        done = true;
    });
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return done; }));
    EXPECT_TRUE(aliveDuringItem);
    EXPECT_TRUE(goneInNextItem);
}

TEST(NSRunLoopTest, RunEndsWhenNothingIsLeftToRun) {
    int fired = 0;
    std::thread([&] {
        // A repeating 1 ms timer runs on a new thread and invalidates itself after three fires.
        // The loop then has no source left, so run returns and the join completes.
        NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(0.001, true, [&](NSTimer* t) {
            if (++fired == 3) t->invalidate();
        });
        NSRunLoop::currentRunLoop()->run();
    }).join();
    EXPECT_EQ(fired, 3);
}

// An outside event loop of one pipe: it waits for the pipe's read end and reads what arrived.
class PipeLoop final : public NSRunLoop::ExternalEventSource {
public:
    PipeLoop() {
        // If pipe fails, both ends become -1.
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~PipeLoop() {
        close(fds_[0]);
        close(fds_[1]);
    }
    // Every wait gets the read end added to the poll set. A negative waitMs keeps the loop's own
    // timeout, and any other value replaces it; for example, waitMs 0 gives a zero timeout, so the
    // wait does not sleep.
    int prepareWait(std::vector<pollfd>& fds, int timeoutMs) override {
        ++prepared;
        fds.push_back(pollfd{fds_[0], POLLIN, 0});
        return waitMs < 0 ? timeoutMs : waitMs;
    }
    bool handleReady(std::span<const pollfd> fds) override {
        ++handled;
        // A pending idle callback runs once and reports work done, before any read is tried.
        if (onIdle) {
            auto idle = std::move(onIdle);
            onIdle = nullptr;
            idle();
            return true;
        }
        // The source expects exactly its one descriptor back, and anything else, or a missing
        // POLLIN, counts as nothing handled.
        if (fds.size() != 1 || !(fds[0].revents & POLLIN)) return false;
        char buf[16];
        ssize_t n = read(fds_[0], buf, sizeof buf);
        if (n > 0) received.append(buf, size_t(n));
        if (onReceive) onReceive();
        // The method returns true only when bytes were read.
        return n > 0;
    }
    int writeEnd() const { return fds_[1]; }

    int waitMs = -1;
    // prepared and handled count the calls, so a test can check that each wait was paired with a
    // handling step.
    int prepared = 0, handled = 0;
    std::string received;
    std::function<void()> onReceive;
    std::function<void()> onIdle;

private:
    int fds_[2];
};

// Installs an outside loop on the main loop for a test's scope.
struct OutsideLoopScope {
    explicit OutsideLoopScope(NSRunLoop::ExternalEventSource* source) { NSRunLoop::mainRunLoop()->setExternalEventSource(source); }
    // Clearing the source on exit keeps the loop from holding a PipeLoop that has gone out of
    // scope at the end of the test.
    ~OutsideLoopScope() { NSRunLoop::mainRunLoop()->setExternalEventSource(nullptr); }
};

TEST(NSRunLoopTest, OutsideLoopIsWokenByItsDescriptorsAndHandledAfterEveryWait) {
    PipeLoop outside;
    OutsideLoopScope scope(&outside);
    // The data arrives from another thread, so only the outside descriptor in the poll set can
    // wake the loop for it.
    std::thread([&] { ASSERT_EQ(write(outside.writeEnd(), "glib", 4), 4); }).join();
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return outside.received == "glib"; }));
    // Each prepared wait was handled, ready or not.
    EXPECT_EQ(outside.prepared, outside.handled);

    // The loop's own sources still wake it while the outside loop waits.
    bool posted = false;
    std::thread([&] { NSRunLoop::mainRunLoop()->performBlock([&] { posted = true; }); }).join();
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return posted; }));
    // A posted block carries no pipe data, so received is unchanged.
    EXPECT_EQ(outside.received, "glib");
}

TEST(NSRunLoopTest, OutsideLoopShortensTheWait) {
    PipeLoop outside;
    OutsideLoopScope scope(&outside);
    // Work of the outside loop that needs no descriptor (an idle callback): it asks for no
    // wait, and the turn handles it at once instead of sleeping for its whole limit.
    bool idleRan = false;
    // waitMs of 0 makes prepareWait ask for no wait.
    outside.waitMs = 0;
    outside.onIdle = [&] {
        idleRan = true;
        // Once the idle work is done, the loop's own timeout is restored.
        outside.waitMs = -1;
    };
    auto start = std::chrono::steady_clock::now();
    // The limit is 30 s, and finishing well under 20 s shows the turn did not sleep out the limit.
    EXPECT_TRUE(NSRunLoop::mainRunLoop()->runOnce(30.0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(idleRan);
}

TEST(NSRunLoopTest, OutsideLoopTakesPartInNestedRuns) {
    PipeLoop outside;
    OutsideLoopScope scope(&outside);
    bool nestedSawSecond = false;
    // This runs inside handleReady. On the first byte it writes a second byte and spins the loop
    // again from within the handler.
    outside.onReceive = [&] {
        if (outside.received != "1") return;
        // A handler of the outside loop runs the loop again, as a synchronous wait does.
        std::thread([&] { ASSERT_EQ(write(outside.writeEnd(), "2", 1), 1); }).join();
        // The nested run must also poll the outside descriptor, or "12" would never arrive.
        nestedSawSecond = tn_test::runMainLoopUntil([&] { return outside.received == "12"; });
    };
    // This is written on the test thread before the loop turns, so the first wait finds it ready
    // at once.
    ASSERT_EQ(write(outside.writeEnd(), "1", 1), 1);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return outside.received == "12"; }));
    EXPECT_TRUE(nestedSawSecond);
    // Even with nesting, each prepareWait must be paired with a handleReady.
    EXPECT_EQ(outside.prepared, outside.handled);
}

TEST(NSRunLoopTest, OutsideLoopIsSetOnTheLoopsOwnThread) {
    PipeLoop outside;
    bool raised = false;
    std::thread([&] {
        try {
            // Setting the main loop's source from a thread other than main must throw.
            NSRunLoop::mainRunLoop()->setExternalEventSource(&outside);
        } catch (const rt::Exception&) {
            raised = true;
        }
    }).join();
    EXPECT_TRUE(raised);
}

}  // namespace
