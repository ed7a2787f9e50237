/*
 * Implements the dispatch functions on DispatchQueue and DispatchGroup. Each entry point raises
 * NSInvalidArgumentException for a nil queue or group and otherwise forwards to the queue or
 * group. Future dispatch_after work waits in one AfterScheduler, which registers with the clock as
 * a time source. In real time its own thread sleeps until the earliest deadline; under manual time
 * each clock step hands due work to the queues and reports it as underway until it has run.
 * dispatch_apply shares indexes between helper blocks and the caller, dispatch_once coordinates
 * through an atomic predicate and one shared condition variable, and dispatch_time works in
 * rt::Clock's monotonic nanoseconds.
 */
#include "platform/dispatch/Dispatch.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSources.h"
#include "platform/dispatch/NSThread.h"
#include "platform/runtime/Exception.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Builds a message such as "dispatch_async: queue is nil" and raises; it never returns.
[[noreturn]] void missingArgument(const char* function, const char* what) {
    rt::raise(rt::NSInvalidArgumentException, std::string(function) + ": " + what + " is nil");
}

// Turns a dispatch time into an absolute monotonic deadline: FOREVER becomes no deadline, NOW
// (zero) becomes the clock's current reading, and any other value is used as it is.
std::optional<int64_t> deadlineOf(dispatch_time_t when) {
    if (when == DISPATCH_TIME_FOREVER) return std::nullopt;
    if (when == DISPATCH_TIME_NOW) return rt::Clock::monotonicNanoseconds();
    return int64_t(when);
}

// Holds dispatch_after work until its time. Real time: its own thread waits for the earliest
// deadline. Manual time: each clock step hands over what fell due, in deadline order, and
// waits for the queues to run it.
class AfterScheduler final : public rt::detail::TimeSource {
public:
    // Allocated once and never deleted, so the detached loop thread and the registration with the
    // clock never refer to a destroyed object.
    static AfterScheduler& shared() {
        static auto* s = new AfterScheduler;
        return *s;
    }

    // A multimap keeps equal deadlines in insertion order. The thread starts on the first add, and
    // the notify lets a sleeping loop shorten its wait when a new, earlier deadline arrives.
    void add(int64_t deadline, dispatch_queue_t queue, dispatch_block_t block) {
        std::lock_guard lock(m_);
        jobs_.emplace(deadline, Job{std::move(queue), std::move(block)});
        if (!threadStarted_) {
            threadStarted_ = true;
            std::thread([this] { loop(); }).detach();
        }
        cv_.notify_all();
    }

    // Uses upper_bound, so a job due exactly at `after` is skipped. For example, with jobs at 5
    // and 9, after=5 gives 9, and after=9 gives none.
    std::optional<int64_t> nextDeadlineAfter(int64_t after) override {
        std::lock_guard lock(m_);
        auto it = jobs_.upper_bound(after);
        if (it == jobs_.end()) return std::nullopt;
        return it->first;
    }

    // handOver takes m_ itself, so it runs before the lock here. The notify wakes the loop so that
    // it re-reads the clock and the mode.
    void timeChanged(int64_t now) override {
        if (rt::Clock::isManual()) handOver(now, true);
        std::lock_guard lock(m_);
        cv_.notify_all();
    }

    // Handed-over work may wait behind other blocks on its queue.
    rt::detail::StepWork workAt(int64_t) override {
        // Counts only tracked hand-overs. Each one is still queued or running until its Done
        // destructor decrements the count.
        return outstanding_.load() > 0 ? rt::detail::StepWork::Underway : rt::detail::StepWork::None;
    }

private:
    struct Job {
        dispatch_queue_t queue;
        dispatch_block_t block;
    };

    // Private so that shared() holds the only instance; it registers with the clock's time sources
    // once.
    AfterScheduler() { rt::detail::registerTimeSource(this); }

    // Takes every job due at or before `now` out under the lock, in deadline order, and then
    // submits them with m_ released. With track set, non-main work is counted in outstanding_
    // until it finishes.
    void handOver(int64_t now, bool track) {
        std::vector<Job> due;
        {
            std::lock_guard lock(m_);
            while (!jobs_.empty() && jobs_.begin()->first <= now) {
                due.push_back(std::move(jobs_.begin()->second));
                jobs_.erase(jobs_.begin());
            }
        }
        for (Job& job : due) {
            // The main queue's work is the main loop's to report.
            if (!track || job.queue->kind() == DispatchQueue::Kind::Main) {
                job.queue->async(std::move(job.block));
                continue;
            }
            // Incremented before submitting, so workAt cannot see zero between the hand-over and
            // the block starting.
            ++outstanding_;
            job.queue->async([this, block = std::move(job.block)] {
                // The destructor decrements the count and notifies the clock even when the block
                // raises, so a manual step never waits for ever on it.
                struct Done {
                    std::atomic<int>& n;
                    ~Done() {
                        --n;
                        rt::detail::notifyClockProgress();
                    }
                } done{outstanding_};
                block();
            });
        }
    }

    // Runs for ever on the detached thread and re-reads the time and the mode on each pass. Due
    // work is handed over untracked with the lock dropped, and then the checks run again.
    void loop() {
        std::unique_lock lock(m_);
        for (;;) {
            int64_t now = rt::Clock::monotonicNanoseconds();
            bool manual = rt::Clock::isManual();
            // Manual steps hand work over themselves, so that they can wait for it.
            if (!manual && !jobs_.empty() && jobs_.begin()->first <= now) {
                lock.unlock();
                handOver(now, false);
                lock.lock();
                continue;
            }
            if (jobs_.empty() || manual) {
                cv_.wait(lock);
            } else {
                // The sleep is capped at one hour (3.6e12 ns). A job due in two hours is therefore
                // rechecked after one, and an early wake-up simply recomputes.
                int64_t wait = std::min<int64_t>(jobs_.begin()->first - now, 3'600'000'000'000);
                cv_.wait_for(lock, std::chrono::nanoseconds(wait));
            }
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::multimap<int64_t, Job> jobs_;
    bool threadStarted_ = false;
    // Atomic because queue threads decrement it without holding m_.
    std::atomic<int> outstanding_{0};
};

}  // namespace

// Queues

dispatch_queue_t dispatch_get_main_queue() { return DispatchQueue::mainQueue(); }

// The flags argument is ignored.
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long) { return DispatchQueue::globalQueue(priority); }

// The attribute is ignored, and a null label becomes an empty string, so the queue always has a
// string label.
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t) {
    return DispatchQueue::makeSerial(label ? label : "");
}

dispatch_queue_t dispatch_get_current_queue() {
    if (DispatchQueue* q = DispatchQueue::runningQueue()) return q;
    return NSThread::isMainThread() ? DispatchQueue::mainQueue() : DispatchQueue::globalQueue(DISPATCH_QUEUE_PRIORITY_DEFAULT);
}

// A null handle (DISPATCH_CURRENT_QUEUE_LABEL) selects the current queue. The result points into
// that queue's own label string.
const char* dispatch_queue_get_label(const dispatch_queue_t& queue) {
    DispatchQueue* q = queue ? queue.get() : dispatch_get_current_queue().get();
    return q->label().c_str();
}

// Submitting

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    // An empty block is dropped inside async, after the queue check.
    if (!queue) missingArgument("dispatch_async", "queue");
    queue->async(std::move(block));
}

void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!queue) missingArgument("dispatch_sync", "queue");
    queue->sync(std::move(block));
}

// The queue is checked before the block, so a nil queue raises even when the block is empty.
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!queue) missingArgument("dispatch_after", "queue");
    if (!block) return;
    std::optional<int64_t> deadline = deadlineOf(when);
    if (!deadline) return;
    // A deadline at or before now skips the scheduler and goes straight to async. An empty block
    // or a FOREVER time is dropped above.
    if (*deadline <= rt::Clock::monotonicNanoseconds()) {
        queue->async(std::move(block));
        return;
    }
    AfterScheduler::shared().add(*deadline, queue, std::move(block));
}

void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block) {
    if (!queue) missingArgument("dispatch_apply", "queue");
    if (iterations == 0 || !block) return;
    // isSerial holds for both main and serial queues. All indexes run in order inside one sync, so
    // on the main thread the main queue raises just as dispatch_sync does.
    if (queue->isSerial()) {
        queue->sync([&] {
            for (size_t i = 0; i < iterations; ++i) block(i);
        });
        return;
    }
    // The state is shared through a shared_ptr because helper blocks can start after the caller
    // has returned. Such a late helper finds next already at or past total and returns without
    // touching finished.
    struct State {
        std::atomic<size_t> next{0};
        size_t total = 0;
        std::function<void(size_t)> block;
        std::mutex m;
        std::condition_variable cv;
        size_t finished = 0;
    };
    auto state = std::make_shared<State>();
    state->total = iterations;
    state->block = block;
    auto work = [state] {
        size_t mine = 0;
        // fetch_add hands each index to exactly one thread. Each thread keeps taking indexes until
        // the counter reaches total.
        for (size_t i; (i = state->next.fetch_add(1)) < state->total; ++mine) state->block(i);
        // A thread that got no index returns without taking the mutex.
        if (mine == 0) return;
        std::lock_guard lock(state->m);
        state->finished += mine;
        // finished counts completed calls, so it equals total only after the last call has
        // returned.
        if (state->finished == state->total) state->cv.notify_all();
    };
    // The caller takes indexes too, so a saturated pool only slows the calls down.
    size_t helpers = std::min<size_t>(size_t(DispatchQueue::concurrency()), iterations - 1);
    // The number of helpers is at most concurrency() and at most iterations-1. For example, 3
    // iterations with 4 workers gives 2 helpers plus the caller, and 1 iteration gives none.
    for (size_t h = 0; h < helpers; ++h) queue->async(work);
    // On a global queue, sync runs the block on the calling thread, so the caller takes indexes as
    // well.
    queue->sync(work);
    std::unique_lock lock(state->m);
    // Waits for helpers that are still running their last index.
    state->cv.wait(lock, [&] { return state->finished == state->total; });
}

// Groups

dispatch_group_t dispatch_group_create() { return DispatchGroup::alloc(); }

void dispatch_group_enter(const dispatch_group_t& group) {
    if (!group) missingArgument("dispatch_group_enter", "group");
    group->enter();
}

void dispatch_group_leave(const dispatch_group_t& group) {
    if (!group) missingArgument("dispatch_group_leave", "group");
    group->leave();
}

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!group) missingArgument("dispatch_group_async", "group");
    if (!queue) missingArgument("dispatch_group_async", "queue");
    if (!block) return;
    // Enters before submitting, so a wait or notify that happens before the block runs still
    // counts this work. The closure holds the group until the block has run.
    group->enter();
    queue->async([group, block = std::move(block)] {
        struct Leave {
            DispatchGroup& g;
            // Leaves even when the block raises.
            ~Leave() { g.leave(); }
        } leave{*group};
        block();
    });
}

long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout) {
    if (!group) missingArgument("dispatch_group_wait", "group");
    // Returns 0 when the group emptied and 1 on time-out. NOW polls against the current time, and
    // FOREVER waits without a deadline.
    return group->wait(deadlineOf(timeout)) ? 0 : 1;
}

void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block) {
    if (!group) missingArgument("dispatch_group_notify", "group");
    if (!queue) missingArgument("dispatch_group_notify", "queue");
    // An empty block is ignored by notify.
    group->notify(queue.get(), std::move(block));
}

// Once

void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block) {
    // The predicate holds 0 before the block has run, kRunning while it runs, and kDone
    // afterwards.
    constexpr long kRunning = 1, kDone = 2;
    // This acquire pairs with the release store in Finish, so the block's writes are visible to a
    // caller that takes this fast path.
    if (predicate->load(std::memory_order_acquire) == kDone) return;
    struct Waiters {
        std::mutex m;
        std::condition_variable cv;
    };
    // One mutex and condition variable serve every predicate. Each waiter rechecks only its own
    // predicate, and the object is never freed.
    static auto* waiters = new Waiters;
    long expected = 0;
    // Only the thread that moves the predicate from 0 to kRunning runs the block.
    if (predicate->compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
        // Done even when the block raises, so that no caller waits for ever.
        struct Finish {
            dispatch_once_t* p;
            ~Finish() {
                std::lock_guard lock(waiters->m);
                // Storing under the mutex stops a waiter from checking, missing the store, and
                // then sleeping through the notify.
                p->store(kDone, std::memory_order_release);
                waiters->cv.notify_all();
            }
        } finish{predicate};
        // An empty block just marks the predicate done.
        if (block) block();
        return;
    }
    std::unique_lock lock(waiters->m);
    waiters->cv.wait(lock, [&] { return predicate->load(std::memory_order_acquire) == kDone; });
}

// Time

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    // FOREVER stays FOREVER whatever the delta.
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    int64_t base = when == DISPATCH_TIME_NOW ? rt::Clock::monotonicNanoseconds() : int64_t(when);
    // A positive delta that would overflow int64 saturates to FOREVER.
    if (delta > 0 && base > std::numeric_limits<int64_t>::max() - delta) return DISPATCH_TIME_FOREVER;
    // For example, base 100 and delta -500 give -400, which the next line turns into 1.
    int64_t t = base + delta;
    // Zero would read as "now" again; the past is the earliest moment.
    return t <= 0 ? dispatch_time_t(1) : dispatch_time_t(t);
}
