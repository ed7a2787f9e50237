// A queue that runs its tasks one at a time, in the order added, on one worker thread of its own.
// It starts suspended: the creator adds the tasks, then calls `start`. It tells its observers of
// each task's start, change and end and, once, of its own end: all tasks done (reason 0), the
// first failure (reason 1: the tasks after it are cancelled) or `cancelAllOperations` (reason 2).
//
// Ownership: a queue owns itself from `init` until its end, when it gives up that reference at
// the end of the current autorelease pool and tells its owner `queueDeallocated:` (once). The
// creator's own reference may go at any time; with `autoreleaseWhenAllTasksCompleted` set to NO
// the creator keeps the queue alive instead. The observers are retained, the owner is not.
//
// Threads: observers and the owner are called on the worker thread, except for a failure that a
// task reports from another thread; observers that touch the interface move to the main queue.
#pragma once

#include "core/tasks/AsyncTask.h"
#include "platform/dispatch/NSOperationQueue.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class AsyncTaskQueue;

// What the observers hear; all optional.
namespace AsyncTaskQueueDelegate {
extern const rt::Sel<void(AsyncTask*, AsyncTaskQueue*)> taskStartedInQueue;  // "task:startedInQueue:"
extern const rt::Sel<void(AsyncTask*, AsyncTaskQueue*)> taskChangedInQueue;  // "task:changedInQueue:"
extern const rt::Sel<void(AsyncTask*, TaskFinishReason, AsyncTaskQueue*)>
    taskFinishedBecauseInQueue;  // "task:finishedBecause:inQueue:"
extern const rt::Sel<void(TaskFinishReason, AsyncTaskQueue*)>
    allTasksFinishedBecauseInQueue;  // "allTasksFinishedBecause:inQueue:"
rt::Protocol* protocol();
}  // namespace AsyncTaskQueueDelegate

// What the owner hears, if it responds.
namespace AsyncTaskQueueOwner {
extern const rt::Sel<void(AsyncTaskQueue*)> queueDeallocated;  // "queueDeallocated:"
rt::Protocol* protocol();
}  // namespace AsyncTaskQueueOwner

class AsyncTaskQueue : public NSOperationQueue {
    TN_DECLARE_CLASS(AsyncTaskQueue, NSOperationQueue)
public:
    // Making queues: one task at a time, suspended, no tasks, releasing itself at its end.
    rt::Ref<AsyncTaskQueue> init();
    rt::Ref<AsyncTaskQueue> initWithOwner(NSObject* owner);

    // Tasks. Anything but an AsyncTask is a programming error (assertion). The queue becomes
    // the task's delegate.
    void addOperation(NSOperation* operation) override;
    // Runs the tasks added so far.
    void start();
    // Cancels every task, releases the queue and tells the observers reason 2.
    void cancelAllOperations() override;

    // Observers and owner
    void addObserver(NSObject* observer);
    void removeObserver(NSObject* observer);
    std::vector<rt::Ref<NSObject>> observers() const;
    rt::Ref<NSObject> owner() const;
    void setOwner(NSObject* owner);

    // Progress of the run
    rt::Ref<AsyncTask> currentTask() const;
    void setCurrentTask(AsyncTask* task);
    int32_t totalCount() const noexcept { return totalCount_.load(); }
    void setTotalCount(int32_t count) noexcept { totalCount_.store(count); }
    int32_t completedCount() const noexcept { return completedCount_.load(); }
    void setCompletedCount(int32_t count) noexcept { completedCount_.store(count); }
    bool autoreleaseWhenAllTasksCompleted() const;
    void setAutoreleaseWhenAllTasksCompleted(bool autorelease);

    // As the tasks' AsyncTaskDelegate
    void taskStarted(AsyncTask* task);
    void taskChanged(AsyncTask* task);
    void taskFinishedBecause(AsyncTask* task, TaskFinishReason reason);
    // The queue's end: the current task is cut off, the queue lets itself go, the owner is told.
    void callAutoRelease();

    AsyncTaskQueue() noexcept = default;
    ~AsyncTaskQueue() override;

private:
    // Calls `send` for each observer of a copy of the list, in order.
    template <class F>
    void tellObservers(F send);
    void tellAllTasksFinished(TaskFinishReason reason);
    // The first caller of a run wins the queue's end; later ones answer false.
    bool claimEnd();
    void clearCurrentTaskDelegate();

    mutable std::mutex lock_;
    rt::Weak<NSObject> owner_;
    rt::Ref<AsyncTask> currentTask_;
    rt::Ref<AsyncTaskQueue> self_;  // the queue's own reference until its end
    bool autorelease_{true};
    bool ended_{false};
    mutable std::mutex observersLock_;
    std::vector<rt::Ref<NSObject>> observers_;
    std::atomic<int32_t> totalCount_{0};
    std::atomic<int32_t> completedCount_{0};
};
