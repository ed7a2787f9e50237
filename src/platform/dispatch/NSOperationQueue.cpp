/*
 * Runs queued operations on detached worker threads that share the queue's State through a
 * shared_ptr, so the state outlives the queue object while a worker still uses it. addOperation,
 * setSuspended and setMaxConcurrentOperationCount each call startWorkers under the mutex, which
 * starts threads up to the concurrency limit. Each worker takes operations from the front of
 * pending, lists them in running while start() runs outside the lock, and exits once the queue is
 * closed, suspended or empty. The main queue subclass hands operations to the main dispatch queue
 * and keeps no state.
 */
#include "platform/dispatch/NSOperationQueue.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

struct NSOperationQueue::State {
    mutable std::mutex m;
    std::deque<rt::Ref<NSOperation>> pending;
    std::vector<rt::Ref<NSOperation>> running;
    NSInteger maxConcurrent = NSOperationQueueDefaultMaxConcurrentOperationCount;
    bool suspended = false;
    bool closed = false;  // the queue object is gone
    // Worker threads started and not yet exited; it is raised and lowered only under the mutex.
    size_t workers = 0;
};

namespace {

const rt::Sel<void(NSOperation*)> addOperationSel("addOperation:");
const rt::Sel<void()> cancelAllOperationsSel("cancelAllOperations");
const rt::Sel<NSUInteger()> operationCountSel("operationCount");
const rt::Sel<NSInteger()> maxConcurrentOperationCountSel("maxConcurrentOperationCount");
const rt::Sel<void(NSInteger)> setMaxConcurrentOperationCountSel("setMaxConcurrentOperationCount:");
const rt::Sel<bool()> isSuspendedSel("isSuspended");
const rt::Sel<void(bool)> setSuspendedSel("setSuspended:");

using State = NSOperationQueue::State;

void work(std::shared_ptr<State> s) {
    std::unique_lock lock(s->m);
    // The exit check and the decrement below share one locked section, so startWorkers never
    // counts a worker that has already decided to exit.
    while (!s->closed && !s->suspended && !s->pending.empty()) {
        rt::Ref<NSOperation> op = std::move(s->pending.front());
        s->pending.pop_front();
        s->running.push_back(op);
        lock.unlock();
        {
            rt::AutoreleasePool pool;
            op->start();
        }
        lock.lock();
        std::erase(s->running, op);
        lock.unlock();
        // The reference is released with the mutex unlocked, so whatever that release runs does
        // not run under the queue's lock.
        op.reset();
        lock.lock();
    }
    // The lock is held again here after the loop, so the count stays consistent with startWorkers.
    --s->workers;
}

// Called with the state locked.
void startWorkers(const std::shared_ptr<State>& s) {
    if (s->suspended || s->closed) return;
    // A count of 0 or below uses the dispatch concurrency. For example, with a limit of 4, one
    // running and two pending, wanted is 3; if one worker exists, two threads start.
    size_t limit = s->maxConcurrent > 0 ? size_t(s->maxConcurrent) : size_t(DispatchQueue::concurrency());
    size_t wanted = std::min(limit, s->running.size() + s->pending.size());
    while (s->workers < wanted) {
        ++s->workers;
        std::thread(work, s).detach();
    }
}

}  // namespace

TN_DEFINE_CLASS(NSOperationQueue) {
    b.method<&NSOperationQueue::addOperation>(addOperationSel);
    b.method<&NSOperationQueue::cancelAllOperations>(cancelAllOperationsSel);
    b.method<&NSOperationQueue::operationCount>(operationCountSel);
    b.method<&NSOperationQueue::maxConcurrentOperationCount>(maxConcurrentOperationCountSel);
    b.method<&NSOperationQueue::setMaxConcurrentOperationCount>(setMaxConcurrentOperationCountSel);
    b.method<&NSOperationQueue::isSuspended>(isSuspendedSel);
    b.method<&NSOperationQueue::setSuspended>(setSuspendedSel);
}

NSOperationQueue::NSOperationQueue() : state_(std::make_shared<State>()) {}

NSOperationQueue::~NSOperationQueue() {
    // dropped is declared before the lock, so it is destroyed after the mutex is released and
    // unstarted operations are freed outside it. A running operation still finishes, and its
    // worker then exits because closed is set.
    std::deque<rt::Ref<NSOperation>> dropped;
    std::lock_guard lock(state_->m);
    state_->closed = true;
    dropped.swap(state_->pending);
}

void NSOperationQueue::addOperation(NSOperation* operation) {
    if (!operation) rt::raise(rt::NSInvalidArgumentException, "-[NSOperationQueue addOperation:]: operation is nil");
    // exchange sets the flag and reports whether it was already set, so only one of two concurrent
    // adds of the same operation succeeds.
    if (operation->isExecuting() || operation->isFinished() || operation->enqueued_.exchange(true)) {
        rt::raise(rt::NSInvalidArgumentException,
                  "-[NSOperationQueue addOperation:]: operation is already enqueued on a queue, running or finished");
    }
    std::lock_guard lock(state_->m);
    state_->pending.emplace_back(operation);
    startWorkers(state_);
}

void NSOperationQueue::cancelAllOperations() {
    // cancel() runs on a snapshot, without the queue's mutex held.
    for (rt::Ref<NSOperation>& op : operations()) op->cancel();
}

std::vector<rt::Ref<NSOperation>> NSOperationQueue::operations() const {
    std::lock_guard lock(state_->m);
    std::vector<rt::Ref<NSOperation>> all(state_->running.begin(), state_->running.end());
    all.insert(all.end(), state_->pending.begin(), state_->pending.end());
    return all;
}

NSUInteger NSOperationQueue::operationCount() const {
    std::lock_guard lock(state_->m);
    return state_->running.size() + state_->pending.size();
}

NSInteger NSOperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->m);
    return state_->maxConcurrent;
}

void NSOperationQueue::setMaxConcurrentOperationCount(NSInteger count) {
    std::lock_guard lock(state_->m);
    state_->maxConcurrent = count;
    startWorkers(state_);
}

bool NSOperationQueue::isSuspended() const {
    std::lock_guard lock(state_->m);
    return state_->suspended;
}

void NSOperationQueue::setSuspended(bool suspended) {
    std::lock_guard lock(state_->m);
    state_->suspended = suspended;
    startWorkers(state_);
}

// The main thread's queue: operations go to the main dispatch queue instead of to workers.
class NSMainOperationQueue : public NSOperationQueue {
    TN_DECLARE_CLASS(NSMainOperationQueue, NSOperationQueue)
public:
    void addOperation(NSOperation* operation) override {
        if (!operation) rt::raise(rt::NSInvalidArgumentException, "-[NSOperationQueue addOperation:]: operation is nil");
        rt::Ref<NSOperation> op(operation);
        // The captured Ref keeps the operation alive until the block runs. It is never placed in
        // the state, so operations() and operationCount() leave it out.
        dispatch_async(dispatch_get_main_queue(), [op] {
            rt::AutoreleasePool pool;
            op->start();
        });
    }
};

TN_DEFINE_CLASS(NSMainOperationQueue) {}

NSOperationQueue* NSOperationQueue::mainQueue() {
    // The static is built once, even when several threads call this first; leak() keeps the queue
    // alive for the process.
    static NSOperationQueue* const queue = [] {
        rt::Ref<NSMainOperationQueue> made = NSMainOperationQueue::alloc();
        return static_cast<NSOperationQueue*>(made.leak());
    }();
    return queue;
}
