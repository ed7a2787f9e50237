/*
 * Checks the task queues end to end. QueueRun gives a queue a TaskRecorder as both owner and
 * observer, adds the tasks, keeps only a weak reference to the queue and starts it. The main loop
 * is then pumped until the recorder has heard "owner" and the weak reference has expired. Each
 * test compares the recorded event texts, and sometimes their threads, with the order it expects.
 * In the expected texts, reason 0 goes with a normal end, 1 with a task that set an error, and 2
 * with cancelAllOperations.
 */
#include "core/tasks/AsyncBlockTask.h"
#include "core/tasks/AsyncTaskQueue.h"
#include "core/tasks/SimpleTaskQueue.h"
#include "core/tasks/TaskRecorder.h"
#include "core/tasks/TestTaskQueue.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using tn_test::TaskRecorder;
using Texts = std::vector<std::string>;

struct QueueRun {
    rt::Ref<TaskRecorder> recorder = TaskRecorder::alloc();
    // Weak, so the test never keeps a queue alive; waitForEnd and the cancel tests need the queue
    // to let itself go.
    rt::Weak<AsyncTaskQueue> queue;

    // A simple queue observed and owned by the recorder, with the creator's reference given up
    // as the program gives it up.
    template <class... Tasks>
    void start(rt::Ref<AsyncTaskQueue> q, const Tasks&... tasks) {
        // The owner is set before start so that the queue's deallocation reaches the recorder as
        // "owner".
        q->setOwner(recorder.get());
        // Adding the observer before the first task is added and before start means "start" of the
        // first task cannot be missed.
        q->addObserver(recorder.get());
        (q->addOperation(tasks.get()), ...);
        // After this call, q is the only strong reference the test holds, and it goes out of scope
        // when start returns.
        queue = q;
        q->start();
    }
    bool waitForEnd() {
        // Both conditions are needed: "owner" alone does not prove the object is gone, and expiry
        // alone misses the owner callback.
        return tn_test::runMainLoopUntil([&] { return recorder->has("owner") && queue.expired(); });
    }
};

rt::Ref<AsyncBlockTask> blockTask(std::string name, AsyncBlockTask::Block block = {}) {
    // An empty block is swapped for a no-op, so every task has something to run.
    return AsyncBlockTask::taskWithName(name, block ? std::move(block) : [](AsyncBlockTask*) {});
}

// With three tasks A, B and C, each task starts only after the one before it has ended. The
// queue's end comes after all three, and "owner" comes last.
TEST(AsyncTaskQueueTest, ThreeTasksDoneInOrderOnOneWorkerThread) {
    rt::AutoreleasePool pool;
    QueueRun run;
    run.start(AsyncTaskQueue::alloc()->init(), blockTask("A"), blockTask("B"), blockTask("C"));
    ASSERT_TRUE(run.waitForEnd());

    EXPECT_EQ(run.recorder->texts(),
              (Texts{"start A", "end A 0", "start B", "end B 0", "start C", "end C 0", "all 0", "owner"}));
    // Every event came from one thread, and that thread is not the test's thread, so the work ran
    // on a single worker.
    std::set<std::thread::id> threads;
    for (const TaskRecorder::Event& e : run.recorder->events()) threads.insert(e.thread);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

// B sets an error, so the queue stops after B, with reason 1, and C never runs.
TEST(AsyncTaskQueueTest, FailureCancelsTheRest) {
    rt::AutoreleasePool pool;
    QueueRun run;
    std::atomic<bool> thirdRan{false};
    rt::Ref<NSError> failure = NSError::errorWithDomain("TestDomain", 3, "broken");
    run.start(AsyncTaskQueue::alloc()->init(), blockTask("A"),
              blockTask("B", [&](AsyncBlockTask* t) { t->setError(failure.get()); }),
              blockTask("C", [&](AsyncBlockTask*) { thirdRan = true; }));
    ASSERT_TRUE(run.waitForEnd());

    EXPECT_EQ(run.recorder->texts(), (Texts{"start A", "end A 0", "start B", "end B 1", "all 1", "owner"}));
    EXPECT_FALSE(thirdRan.load());
}

// Task A spins until it sees cancellation, so the queue is still running A when it is cancelled.
TEST(AsyncTaskQueueTest, CancelWhileRunningTellsTheOwnerFirst) {
    rt::AutoreleasePool pool;
    QueueRun run;
    std::atomic<bool> secondRan{false};
    rt::Ref<AsyncBlockTask> running = blockTask("A", [](AsyncBlockTask* t) {
        // Works until the queue cancels it.
        while (!t->isCancelled()) std::this_thread::yield();
    });
    run.start(AsyncTaskQueue::alloc()->init(), running, blockTask("B", [&](AsyncBlockTask*) { secondRan = true; }));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return run.recorder->has("start A"); }));

    {
        // Draining this pool at the closing brace releases the queue's last hold, which lets
        // "owner" arrive.
        rt::AutoreleasePool inner;  // the queue lets itself go into this pool
        // lock() may come back empty if the queue has already gone, hence the assert.
        rt::Ref<AsyncTaskQueue> queue = run.queue.lock();
        ASSERT_TRUE(queue);
        queue->cancelAllOperations();
    }
    ASSERT_TRUE(run.waitForEnd());
    // A leaves its loop only after the cancel, so the test waits for it to finish before reading
    // the events.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return running->isFinished(); }));

    // The running task's own end reaches nobody.
    EXPECT_EQ(run.recorder->texts(), (Texts{"start A", "owner", "all 2"}));
    // B was queued behind A and never ran.
    EXPECT_FALSE(secondRan.load());
}

// Repeated 20 times because the worker's end and the main thread's failure race, and which one
// wins changes from run to run.
TEST(AsyncTaskQueueTest, FailureFromAnotherThreadEndsTheTaskOnce) {
    rt::Ref<NSError> failure = NSError::errorWithDomain("TestDomain", 2, "late");
    // Whichever comes first, the worker's own end or the main thread's failure, the task ends
    // once and the queue once.
    for (int run = 0; run < 20; ++run) {
        rt::AutoreleasePool pool;
        QueueRun queue;
        queue.start(AsyncTaskQueue::alloc()->init(), blockTask("A", [&](AsyncBlockTask* t) {
                        // The closure holds its own reference, so the task outlives its run until
                        // the failure has been set.
                        rt::Ref<AsyncBlockTask> task(t);
                        // The failure is set from the main thread while the worker may still be
                        // finishing A.
                        dispatch_async(dispatch_get_main_queue(), [task, &failure] { task->setError(failure.get()); });
                    }),
                    blockTask("B"));
        ASSERT_TRUE(queue.waitForEnd());
        std::atomic<bool> drained{false};  // the failure's closure has run
        // The main queue runs closures in the order they were queued, so once this one has run,
        // the failure's closure has run too.
        dispatch_async(dispatch_get_main_queue(), [&drained] { drained = true; });
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return drained.load(); }));
        // Whether A ended normally or with the error, it must have ended exactly once.
        size_t endsOfA = queue.recorder->count("end A 0") + queue.recorder->count("end A 1");
        size_t ends = queue.recorder->count("all 0") + queue.recorder->count("all 1");
        EXPECT_EQ(endsOfA, 1u) << run;
        EXPECT_EQ(ends, 1u) << run;
        EXPECT_EQ(queue.recorder->count("owner"), 1u) << run;
        // If the failure won the race, it ended the queue, so B never started.
        if (queue.recorder->has("end A 1")) {
            EXPECT_FALSE(queue.recorder->has("start B")) << run;
        }
    }
}

// Setting the same progress twice reports one change. The move from 0.5 to 0.75 reports a second
// change. The second setError adds nothing, giving two "change" events and one end.
TEST(AsyncTaskQueueTest, RepeatedProgressAndErrorAreReportedOnce) {
    rt::AutoreleasePool pool;
    QueueRun run;
    rt::Ref<NSError> failure = NSError::errorWithDomain("TestDomain", 1, "once");
    run.start(AsyncTaskQueue::alloc()->init(), blockTask("A", [&](AsyncBlockTask* t) {
                  t->setProgress(0.5f);
                  t->setProgress(0.5f);
                  t->setProgress(0.75f);
                  t->setError(failure.get());
                  t->setError(failure.get());
              }));
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.recorder->texts(), (Texts{"start A", "change A", "change A", "end A 1", "all 1", "owner"}));
}

TEST(AsyncTaskQueueTest, SilentObserverAndOwnerHearNothing) {
    rt::AutoreleasePool pool;
    // A plain object that answers no queue callback, used as both owner and observer.
    rt::Ref<NSObject> silent = NSObject::alloc();
    rt::Ref<TaskRecorder> recorder = TaskRecorder::alloc();
    rt::Weak<AsyncTaskQueue> weak;
    {
        rt::Ref<AsyncTaskQueue> queue = AsyncTaskQueue::alloc()->initWithOwner(silent.get());
        queue->addObserver(silent.get());
        // The recorder is added after the silent observer and still hears every event.
        queue->addObserver(recorder.get());
        queue->addOperation(blockTask("A").get());
        weak = queue;
        queue->start();
    }
    // No "owner" is ever recorded here, because the recorder is not the owner, so the test waits
    // only for the queue to go.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return weak.expired(); }));
    EXPECT_EQ(recorder->texts(), (Texts{"start A", "end A 0", "all 0"}));
}

// A queue with no tasks records nothing and stays alive until cancelled.
TEST(AsyncTaskQueueTest, EmptyQueueWaitsUntilCancelled) {
    rt::AutoreleasePool pool;
    QueueRun run;
    run.start(AsyncTaskQueue::alloc()->init());
    EXPECT_TRUE(run.recorder->texts().empty());
    EXPECT_FALSE(run.queue.expired());

    {
        rt::AutoreleasePool inner;
        run.queue.lock()->cancelAllOperations();
    }
    ASSERT_TRUE(run.waitForEnd());
    // On cancel, the owner hears before the observer gets "all 2".
    EXPECT_EQ(run.recorder->texts(), (Texts{"owner", "all 2"}));
}

// Adding an operation that is not a task throws NSInternalInconsistencyException and leaves the
// count at 0.
TEST(AsyncTaskQueueTest, OnlyTasksMayBeAdded) {
    rt::AutoreleasePool pool;
    rt::Ref<AsyncTaskQueue> queue = AsyncTaskQueue::alloc()->init();
    rt::Ref<NSBlockOperation> plain = NSBlockOperation::blockOperationWithBlock([] {});
    try {
        queue->addOperation(plain.get());
        ADD_FAILURE() << "a plain operation was accepted";
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), rt::NSInternalInconsistencyException);
    }
    EXPECT_EQ(queue->totalCount(), 0);
    // The queue is cancelled even though it was never started.
    queue->cancelAllOperations();
}

TEST(AsyncTaskQueueTest, QueueKeptByItsCreatorWhenNotSelfReleasing) {
    rt::AutoreleasePool pool;
    rt::Ref<TaskRecorder> recorder = TaskRecorder::alloc();
    rt::Ref<AsyncTaskQueue> queue = AsyncTaskQueue::alloc()->initWithOwner(recorder.get());
    // With self-release turned off, the queue outlives its work: no "owner" is recorded, and it
    // still reports one completed task with A as the current task.
    queue->setAutoreleaseWhenAllTasksCompleted(false);
    queue->addObserver(recorder.get());
    queue->addOperation(blockTask("A").get());
    queue->start();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return recorder->has("all 0"); }));
    EXPECT_FALSE(recorder->has("owner"));
    EXPECT_EQ(queue->completedCount(), 1);
    EXPECT_EQ(queue->currentTask()->name(), "A");
}

// Both tasks use the queue as their data source, so what one task stores the queue can hand back.
TEST(SimpleTaskQueueTest, TasksShareValues) {
    rt::AutoreleasePool pool;
    QueueRun run;
    rt::Ref<SimpleTaskQueue> queue = SimpleTaskQueue::alloc()->init();
    rt::Ref<TestTask> first = TestTask::alloc();
    first->initWithName("first");
    first->setDataSource(queue.get());
    rt::Ref<TestTask> second = TestTask::alloc();
    second->initWithName("second");
    second->setDataSource(queue.get());
    // The extra reference lets the test read the queue after it is done, so only "owner" is
    // awaited and not expiry.
    rt::Ref<SimpleTaskQueue> keep = queue;
    run.start(std::move(queue), first, second);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return run.recorder->has("owner"); }));

    // The shared sample value ends at 2, "first" reported five changes, and "second" ended at full
    // progress.
    rt::Ref<NSObject> count = keep->objectForKeyFromTask(TestTaskSampleKey.get(), nullptr);
    ASSERT_TRUE(count && count->isKindOfClass(NSNumber::staticClass()));
    EXPECT_EQ(static_cast<NSNumber*>(count.get())->longValue(), 2);
    EXPECT_EQ(run.recorder->count("change first"), 5u);
    EXPECT_FLOAT_EQ(second->progress(), 1.0f);
}

}  // namespace
