/*
 * Registers the observer and owner protocols and makes the queue the delegate of each task it
 * runs. Task reports arrive in `taskStarted`, `taskChanged` and `taskFinishedBecause`, which
 * forward them to a copied list of observers. The first failure, the last done task or a cancel
 * wins `claimEnd` and tells the observers of the queue's end once per run. `callAutoRelease` then
 * cuts off the current task, hands the queue's self reference to the autorelease pool and tells
 * the owner. `lock_` guards the owner, current task, self reference and flags; the observer list
 * has its own lock, and the counts are atomic.
 */
#include "core/tasks/AsyncTaskQueue.h"

#include "platform/foundation/NSAssertionHandler.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <utility>

namespace AsyncTaskQueueDelegate {
const rt::Sel<void(AsyncTask*, AsyncTaskQueue*)> taskStartedInQueue("task:startedInQueue:");
const rt::Sel<void(AsyncTask*, AsyncTaskQueue*)> taskChangedInQueue("task:changedInQueue:");
const rt::Sel<void(AsyncTask*, TaskFinishReason, AsyncTaskQueue*)> taskFinishedBecauseInQueue(
    "task:finishedBecause:inQueue:");
const rt::Sel<void(TaskFinishReason, AsyncTaskQueue*)> allTasksFinishedBecauseInQueue(
    "allTasksFinishedBecause:inQueue:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AsyncTaskQueueDelegate");
        // The fourth argument is false here, where the task protocols pass true: these selectors
        // are optional, which is why observers are called with sendIfResponds.
        proto->addMethodDescription(taskStartedInQueue, taskStartedInQueue.types(), false, true);
        proto->addMethodDescription(taskChangedInQueue, taskChangedInQueue.types(), false, true);
        proto->addMethodDescription(taskFinishedBecauseInQueue, taskFinishedBecauseInQueue.types(), false, true);
        proto->addMethodDescription(allTasksFinishedBecauseInQueue, allTasksFinishedBecauseInQueue.types(), false,
                                    true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AsyncTaskQueueDelegate

namespace AsyncTaskQueueOwner {
const rt::Sel<void(AsyncTaskQueue*)> queueDeallocated("queueDeallocated:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("AsyncTaskQueueOwner");
        proto->addMethodDescription(queueDeallocated, queueDeallocated.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace AsyncTaskQueueOwner

namespace {
const rt::Sel<void()> startSel("start");
const rt::Sel<void(NSObject*)> addObserverSel("addObserver:");
const rt::Sel<void(NSObject*)> removeObserverSel("removeObserver:");
const rt::Sel<NSObject*()> ownerSel("owner");
const rt::Sel<void(NSObject*)> setOwnerSel("setOwner:");
const rt::Sel<AsyncTask*()> currentTaskSel("currentTask");
const rt::Sel<void()> callAutoReleaseSel("callAutoRelease");
}  // namespace

TN_DEFINE_CLASS(AsyncTaskQueue) {
    b.adopt(AsyncTaskDelegate::protocol());
    b.method<&AsyncTaskQueue::taskStarted>(AsyncTaskDelegate::taskStarted);
    b.method<&AsyncTaskQueue::taskChanged>(AsyncTaskDelegate::taskChanged);
    b.method<&AsyncTaskQueue::taskFinishedBecause>(AsyncTaskDelegate::taskFinishedBecause);
    b.method<&AsyncTaskQueue::start>(startSel);
    b.method<&AsyncTaskQueue::addObserver>(addObserverSel);
    b.method<&AsyncTaskQueue::removeObserver>(removeObserverSel);
    b.method<&AsyncTaskQueue::owner>(ownerSel);
    b.method<&AsyncTaskQueue::setOwner>(setOwnerSel);
    b.method<&AsyncTaskQueue::currentTask>(currentTaskSel);
    b.method<&AsyncTaskQueue::callAutoRelease>(callAutoReleaseSel);
}

AsyncTaskQueue::~AsyncTaskQueue() = default;

rt::Ref<AsyncTaskQueue> AsyncTaskQueue::init() {
    // One concurrent operation makes the tasks run one after another. Suspending lets the creator
    // add all of them before `start`.
    setMaxConcurrentOperationCount(1);
    setSuspended(true);
    totalCount_.store(0);
    std::lock_guard lock(lock_);
    autorelease_ = true;
    // The queue retains itself so the creator may drop its own reference; `callAutoRelease`, or
    // turning autorelease off, gives this reference up.
    self_ = rt::Ref<AsyncTaskQueue>(this);
    return rt::Ref<AsyncTaskQueue>(this);
}

rt::Ref<AsyncTaskQueue> AsyncTaskQueue::initWithOwner(NSObject* owner) {
    rt::Ref<AsyncTaskQueue> queue = init();
    // A failed init answers null, and no owner is set.
    if (queue) queue->setOwner(owner);
    return queue;
}

void AsyncTaskQueue::addOperation(NSOperation* operation) {
    NSAssert(operation && operation->isKindOfClass(AsyncTask::staticClass()),
             "An AsyncTaskQueue runs only AsyncTask objects, not %@", operation);
    // Each task's reports come back here, and the task holds the queue only weakly.
    static_cast<AsyncTask*>(operation)->setDelegate(this);
    // Counted before the platform queue gets the task, so on a running queue a task that ends at
    // once is already included in the total the done check compares with.
    totalCount_.fetch_add(1);
    NSOperationQueue::addOperation(operation);
}

void AsyncTaskQueue::start() {
    {
        std::lock_guard lock(lock_);
        // A new run starts with no current task, and the end may be claimed again.
        currentTask_ = nullptr;
        ended_ = false;
    }
    // totalCount_ is kept, so every task added before start is waited for; only the completed
    // count restarts at 0.
    completedCount_.store(0);
    setSuspended(false);
}

void AsyncTaskQueue::cancelAllOperations() {
    // If the run has already ended, the platform tasks are still cancelled, but observers and
    // owner hear nothing more.
    if (!claimEnd()) {
        NSOperationQueue::cancelAllOperations();
        return;
    }
    // Keeps the queue alive through the report when its own reference goes to a pool.
    rt::Ref<AsyncTaskQueue> keep(this);
    // Cut off before the cancel, or a running task could see its flag and report its end
    // before the queue lets it go.
    if (autoreleaseWhenAllTasksCompleted()) {
        clearCurrentTaskDelegate();
        for (const rt::Ref<NSOperation>& operation : operations()) static_cast<AsyncTask*>(operation.get())->setDelegate(nullptr);
    }
    NSOperationQueue::cancelAllOperations();
    // The queue lets itself go and tells the owner before the observers hear reason 2.
    callAutoRelease();
    tellAllTasksFinished(TaskFinishReasonCancelled);
}

void AsyncTaskQueue::addObserver(NSObject* observer) {
    // Null observers are ignored. The same observer added twice is kept twice and hears each
    // message twice.
    if (!observer) return;
    std::lock_guard lock(observersLock_);
    observers_.emplace_back(observer);
}

void AsyncTaskQueue::removeObserver(NSObject* observer) {
    // Declared before the guard, so the removed reference is released after the lock is let go.
    // Only the first matching entry is removed.
    std::vector<rt::Ref<NSObject>> removed;
    std::lock_guard lock(observersLock_);
    auto at = std::find_if(observers_.begin(), observers_.end(),
                           [observer](const rt::Ref<NSObject>& o) { return o.get() == observer; });
    if (at == observers_.end()) return;
    removed.push_back(std::move(*at));
    observers_.erase(at);
}

std::vector<rt::Ref<NSObject>> AsyncTaskQueue::observers() const {
    std::lock_guard lock(observersLock_);
    return observers_;
}

rt::Ref<NSObject> AsyncTaskQueue::owner() const {
    std::lock_guard lock(lock_);
    return owner_.lock();
}

void AsyncTaskQueue::setOwner(NSObject* owner) {
    rt::Weak<NSObject> replaced(owner);
    std::lock_guard lock(lock_);
    owner_.swap(replaced);
}

rt::Ref<AsyncTask> AsyncTaskQueue::currentTask() const {
    std::lock_guard lock(lock_);
    return currentTask_;
}

void AsyncTaskQueue::setCurrentTask(AsyncTask* task) {
    // The old task's reference is released after the lock, because `replaced` outlives the guard.
    rt::Ref<AsyncTask> replaced(task);
    std::lock_guard lock(lock_);
    currentTask_.swap(replaced);
}

bool AsyncTaskQueue::autoreleaseWhenAllTasksCompleted() const {
    std::lock_guard lock(lock_);
    return autorelease_;
}

void AsyncTaskQueue::setAutoreleaseWhenAllTasksCompleted(bool autorelease) {
    // Declared first, so a dropped self reference, which may be the last one, is released after
    // the guard unlocks.
    rt::Ref<AsyncTaskQueue> dropped;
    std::lock_guard lock(lock_);
    autorelease_ = autorelease;
    // A queue that does not let itself go at its end is kept by its creator instead.
    if (!autorelease) dropped = std::move(self_);
    else if (!self_ && !ended_) self_ = rt::Ref<AsyncTaskQueue>(this);
}

void AsyncTaskQueue::taskStarted(AsyncTask* task) {
    {
        std::lock_guard lock(lock_);
        // A repeated start report from the same task tells the observers nothing.
        if (currentTask_.get() == task) return;
        currentTask_ = rt::Ref<AsyncTask>(task);
    }
    tellObservers([&](NSObject* o) { rt::sendIfResponds(o, AsyncTaskQueueDelegate::taskStartedInQueue, task, this); });
}

void AsyncTaskQueue::taskChanged(AsyncTask* task) {
    tellObservers([&](NSObject* o) { rt::sendIfResponds(o, AsyncTaskQueueDelegate::taskChangedInQueue, task, this); });
}

void AsyncTaskQueue::taskFinishedBecause(AsyncTask* task, TaskFinishReason reason) {
    // Keeps the queue alive while observers are called and while `callAutoRelease` gives up the
    // self reference.
    rt::Ref<AsyncTaskQueue> keep(this);
    tellObservers([&](NSObject* o) {
        rt::sendIfResponds(o, AsyncTaskQueueDelegate::taskFinishedBecauseInQueue, task, reason, this);
    });
    if (reason == TaskFinishReasonFailed) {
        if (!claimEnd()) return;
        // The current task's delegate is cleared, so nothing more it reports reaches the queue.
        if (autoreleaseWhenAllTasksCompleted()) clearCurrentTaskDelegate();
        // The platform queue's own cancel: the tasks after the failed one end without a report.
        NSOperationQueue::cancelAllOperations();
        tellAllTasksFinished(TaskFinishReasonFailed);
        callAutoRelease();
    } else if (reason == TaskFinishReasonDone) {
        // fetch_add answers the count before adding. With 3 tasks, the third done task sees 2 + 1
        // == 3 and goes on to end the queue; the first two return here. Cancelled tasks (reason 2)
        // only reach the observers above.
        if (completedCount_.fetch_add(1) + 1 != totalCount_.load()) return;
        // A failure or a cancel may already have ended the run.
        if (!claimEnd()) return;
        tellAllTasksFinished(TaskFinishReasonDone);
        callAutoRelease();
    }
}

void AsyncTaskQueue::callAutoRelease() {
    // With autorelease off, the creator owns the queue: nothing is released and the owner is not
    // told.
    if (!autoreleaseWhenAllTasksCompleted()) return;
    clearCurrentTaskDelegate();
    rt::Ref<NSObject> owner;
    {
        std::lock_guard lock(lock_);
        // Alive until the callbacks under way have returned.
        if (self_) rt::autorelease(std::move(self_));
        // The owner is taken and forgotten under the lock, so a second call finds none and
        // `queueDeallocated:` goes out at most once.
        owner = owner_.lock();
        owner_.reset();
    }
    // Sent outside the lock, so the owner may call back into the queue.
    if (owner) rt::sendIfResponds(owner.get(), AsyncTaskQueueOwner::queueDeallocated, this);
}

template <class F>
void AsyncTaskQueue::tellObservers(F send) {
    // `observers()` answers a copy made under its lock, so observers may add or remove observers
    // while they are being told.
    for (const rt::Ref<NSObject>& observer : observers()) send(observer.get());
}

void AsyncTaskQueue::tellAllTasksFinished(TaskFinishReason reason) {
    tellObservers([&](NSObject* o) {
        rt::sendIfResponds(o, AsyncTaskQueueDelegate::allTasksFinishedBecauseInQueue, reason, this);
    });
}

bool AsyncTaskQueue::claimEnd() {
    std::lock_guard lock(lock_);
    // exchange answers the old flag, so the first call in a run sees false and answers true.
    // `start` clears the flag again.
    return !std::exchange(ended_, true);
}

void AsyncTaskQueue::clearCurrentTaskDelegate() {
    // Only the delegate of the task held in `currentTask_` is cleared; with no current task
    // nothing happens.
    if (rt::Ref<AsyncTask> task = currentTask()) task->setDelegate(nullptr);
}
