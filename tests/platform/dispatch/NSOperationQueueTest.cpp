/*
 * Tests for NSOperationQueue: one-at-a-time ordering on a worker thread, suspension, cancellation,
 * the rule that an operation belongs to one queue, release when the queue is destroyed, block
 * operations, and the main queue. A recording operation subclass marks that main began and then
 * calls an optional body. Gate lets a test hold a running operation in place while the test acts
 * on the queue. Completion is usually awaited by spinning the main loop until operationCount
 * reaches zero.
 */
#include "platform/dispatch/NSOperationQueue.h"
#include "platform/runtime/Runtime.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Records what the queue did with it.
class NSOperationQueueTestOperation : public NSOperation {
    TN_DECLARE_CLASS(NSOperationQueueTestOperation, NSOperation)
public:
    void main() override {
        // ran is set before the body runs, so it records that main began even for operations with
        // no body.
        ran = true;
        if (body) body(this);
    }
    std::function<void(NSOperationQueueTestOperation*)> body;
    // ran is atomic because main runs on a queue thread while the test reads the value.
    std::atomic<bool> ran{false};
};

}  // namespace

TN_DEFINE_CLASS(NSOperationQueueTestOperation) {}

namespace {

using Operation = NSOperationQueueTestOperation;

// A gate that a test opens while an operation waits at it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(m);
        // The wait gives up after 10 seconds so a failing test cannot hang. The predicate also
        // covers a release that happened before the wait began.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    }
    void release() {
        std::lock_guard lock(m);
        // open is set under the lock, so a waiter that has checked it but not yet slept still gets
        // the notify.
        open = true;
        cv.notify_all();
    }
};

TEST(NSOperationQueueTest, OneAtATimeInOrderOnOneThread) {
    rt::Ref<NSOperationQueue> queue = NSOperationQueue::alloc();
    // With a concurrency of 1 and the queue suspended, all five operations are queued before any
    // of them starts.
    queue->setMaxConcurrentOperationCount(1);
    queue->setSuspended(true);
    std::mutex m;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> inFlight{0};
    std::atomic<int> mostAtOnce{0};
    std::vector<rt::Ref<Operation>> ops;
    for (int i = 0; i < 5; ++i) {
        rt::Ref<Operation> op = Operation::alloc();
        op->body = [&, i](Operation*) {
            int now = ++inFlight;
            mostAtOnce = std::max(mostAtOnce.load(), now);
            {
                std::lock_guard lock(m);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            }
            // The yield gives a second operation the chance to overlap, if the queue allowed that.
            std::this_thread::yield();
            --inFlight;
        };
        queue->addOperation(op.get());
        ops.push_back(op);
    }
    // Suspended from the start: nothing has begun.
    EXPECT_EQ(queue->operationCount(), 5u);
    for (auto& op : ops) EXPECT_FALSE(op->isExecuting() || op->isFinished());
    queue->setSuspended(false);
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return queue->operationCount() == 0; }));
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(mostAtOnce.load(), 1);
    // One worker thread ran all five operations, and it was not the test thread.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    for (auto& op : ops) EXPECT_TRUE(op->isFinished());
}

TEST(NSOperationQueueTest, CancelAllReachesTheRunningOperationAndSkipsTheRest) {
    rt::Ref<NSOperationQueue> queue = NSOperationQueue::alloc();
    queue->setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    rt::Ref<Operation> first = Operation::alloc();
    first->body = [&](Operation* self) {
        started = true;
        // The first operation blocks here, so the cancel below happens while it is executing.
        gate.wait();
        sawCancel = self->isCancelled();
    };
    rt::Ref<Operation> second = Operation::alloc();
    rt::Ref<Operation> third = Operation::alloc();
    queue->addOperation(first.get());
    queue->addOperation(second.get());
    queue->addOperation(third.get());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return started.load(); }));
    // The cancel reaches the running operation, which reads isCancelled after the gate opens. It
    // also marks the second and third operations, whose main never runs.
    queue->cancelAllOperations();
    gate.release();
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return queue->operationCount() == 0; }));
    EXPECT_TRUE(sawCancel.load());
    EXPECT_FALSE(second->ran.load());
    EXPECT_FALSE(third->ran.load());
    // Cancelled operations that never ran still end up finished, which is what lets operationCount
    // reach 0.
    for (Operation* op : {first.get(), second.get(), third.get()}) {
        EXPECT_TRUE(op->isCancelled());
        EXPECT_TRUE(op->isFinished());
    }
}

TEST(NSOperationQueueTest, AnOperationIsQueuedOnce) {
    rt::Ref<NSOperationQueue> queue = NSOperationQueue::alloc();
    queue->setSuspended(true);
    rt::Ref<Operation> op = Operation::alloc();
    queue->addOperation(op.get());
    // Adding an operation that is already in a queue throws, whether the target is the same queue
    // or another one. Adding nil also throws.
    EXPECT_THROW(queue->addOperation(op.get()), rt::Exception);
    rt::Ref<NSOperationQueue> other = NSOperationQueue::alloc();
    EXPECT_THROW(other->addOperation(op.get()), rt::Exception);
    EXPECT_THROW(other->addOperation(nullptr), rt::Exception);
    // The failed adds leave the first queue holding its single operation.
    EXPECT_EQ(queue->operations().size(), 1u);
}

TEST(NSOperationQueueTest, QueueThatGoesAwayDropsWhatHasNotStarted) {
    rt::Ref<Operation> op = Operation::alloc();
    rt::Weak<Operation> watch(op);
    {
        rt::Ref<NSOperationQueue> queue = NSOperationQueue::alloc();
        // The queue is suspended, so op never starts, and after op.reset() only the queue holds
        // it.
        queue->setSuspended(true);
        queue->addOperation(op.get());
        op.reset();
    }
    // Destroying the queue releases the operations that had not started.
    EXPECT_TRUE(watch.expired());
}

TEST(NSOperationQueueTest, BlockOperationRunsItsClosure) {
    rt::Ref<NSOperationQueue> queue = NSOperationQueue::alloc();
    std::atomic<bool> ran{false};
    // The queue keeps the block operation alive after the temporary Ref ends.
    queue->addOperation(NSBlockOperation::blockOperationWithBlock([&] { ran = true; }).get());
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return ran.load() && queue->operationCount() == 0; }));
}

}  // namespace

TEST(NSOperationQueueTest, TheMainQueueRunsOnTheMainThreadInOrder) {
    NSOperationQueue* main = NSOperationQueue::mainQueue();
    // mainQueue returns the same object on every call.
    EXPECT_EQ(main, NSOperationQueue::mainQueue());
    std::vector<int> order;
    std::atomic<bool> offMain{false};
    const std::thread::id mainThread = std::this_thread::get_id();
    // Added from another thread, as a finished load adds its handler.
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            main->addOperation(NSBlockOperation::blockOperationWithBlock([&, i] {
                                   if (std::this_thread::get_id() != mainThread) offMain = true;
                                   order.push_back(i);
                               }).get());
    }).join();
    rt::Ref<NSBlockOperation> cancelled = NSBlockOperation::blockOperationWithBlock([&] { order.push_back(99); });
    main->addOperation(cancelled.get());
    // The operation is cancelled after being added but before the loop turns. Its block never
    // runs, yet the operation must become finished.
    cancelled->cancel();
    EXPECT_TRUE(order.empty()) << "nothing runs before the main loop turns";
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return order.size() == 3 && cancelled->isFinished(); }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(offMain);
}
