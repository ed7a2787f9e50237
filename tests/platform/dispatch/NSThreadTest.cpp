/*
 * Checks what NSThread reports about threads. The bootstrapping thread is the main thread, and
 * other threads get their own NSThread objects that keep a name. A detached selector runs off the
 * main thread and receives its argument. Sleeping waits on the manual clock, not on real time. The
 * tests wait for work on other threads by polling a flag with runMainLoopUntil.
 */
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSThread.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The class definition below binds this selector to NSThreadTestWorker::work, so its
// void(NSObject*) signature has to match that method.
const rt::Sel<void(NSObject*)> workSel("work:");

// Records, from inside the thread that runs work:, what that call saw. `done` is atomic because
// the main thread polls it while the worker writes it; the other fields are read only after done
// is seen true, and it is stored last.
class NSThreadTestWorker : public NSObject {
    TN_DECLARE_CLASS(NSThreadTestWorker, NSObject)
public:
    void work(NSObject* arg) {
        argument = arg;
        onMain = NSThread::isMainThread();
        thread = NSThread::currentThread();
        done = true;
    }
    std::atomic<bool> done{false};
    NSObject* argument = nullptr;
    // Starts true, so a test that expects false fails if work: never ran.
    bool onMain = true;
    NSThread* thread = nullptr;
};

}  // namespace

// Registers work under workSel, so sending workSel through the runtime reaches the C++ method.
TN_DEFINE_CLASS(NSThreadTestWorker) { b.method<&NSThreadTestWorker::work>(workSel); }

namespace {

TEST(NSThreadTest, TheThreadThatBootstrappedIsTheMainThread) {
    EXPECT_TRUE(NSThread::isMainThread());
    EXPECT_EQ(NSThread::currentThread(), NSThread::mainThread());
    bool otherIsMain = true;
    NSThread* other = nullptr;
    // The lambda captures by reference and is joined before the checks, so otherIsMain and other
    // are written before they are read; the name set here is seen by a later currentThread() on
    // the same thread.
    std::thread([&] {
        otherIsMain = NSThread::isMainThread();
        other = NSThread::currentThread();
        other->setName("worker");
        EXPECT_EQ(NSThread::currentThread()->name(), "worker");
    }).join();
    EXPECT_FALSE(otherIsMain);
    // `other` is only compared by address after its thread has ended; it is never dereferenced
    // here.
    EXPECT_NE(other, NSThread::mainThread());
}

TEST(NSThreadTest, DetachedSelectorRunsOnANewThreadWithItsArgument) {
    rt::Ref<NSThreadTestWorker> worker = NSThreadTestWorker::alloc();
    rt::Ref<NSObject> arg = NSObject::alloc();
    // The new thread is not joined; the test learns that it finished only through worker->done.
    NSThread::detachNewThreadSelectorToTargetWithObject(workSel, worker.get(), arg.get());
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return worker->done.load(); }));
    EXPECT_EQ(worker->argument, arg.get());
    EXPECT_FALSE(worker->onMain);
    EXPECT_NE(worker->thread, NSThread::mainThread());
}

TEST(NSThreadTest, SleepFollowsManualTime) {
    tn_test::ManualClock clock(0.0);
    // Both start at -1, so a negative value means the thread has not reached that point yet; the
    // manual clock starts at 0.
    std::atomic<double> began{-1}, ended{-1};
    NSThread::detachNewThreadWithBlock([&] {
        began = rt::Clock::now();
        NSThread::sleepForTimeInterval(5.0);
        ended = rt::Clock::now();
    });
    // Manual time stops at the sleeper's deadline and lets it wake; however late the thread
    // began, a few more seconds reach it.
    for (int i = 0; i < 30 && ended.load() < 0; ++i) {
        // Each round first waits until the thread has read its start time, so every 1-second step
        // comes after began. It then gives the sleeper 50 ms of real time to wake. Thirty rounds
        // allow up to 30 manual seconds.
        tn_test::runMainLoopUntil([&] { return began.load() >= 0; });
        clock.advance(1.0);
        tn_test::runMainLoopUntil([&] { return ended.load() >= 0; }, 0.05);
    }
    ASSERT_GE(ended.load(), 0.0);
    // The sleep must span at least 5 manual seconds; the upper bound leaves two seconds of slack
    // for a wake that is seen one or two steps late.
    EXPECT_GE(ended.load() - began.load(), 5.0);
    EXPECT_LE(ended.load() - began.load(), 7.0);
}

}  // namespace
