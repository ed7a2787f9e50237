// How the clock reaches everything that waits for a time, for the platform layers that keep
// time of their own (run loops, the dispatch_after scheduler, the audio sink). They register as
// time sources so that manual time can find their next deadline, wake them and wait for them;
// sleeping threads wait on the clock. Not for application code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace rt::detail {

// What a source's thread still has to do at a stop of manual time.
enum class StepWork {
    // Nothing: the step may go on.
    None,
    // Work has fallen due and the thread takes it up as soon as it runs (it is idle on its loop,
    // or asleep and woken). The step waits for it however late the thread is scheduled.
    Due,
    // Work is under way and may itself wait on something outside the clock's reach (the network,
    // another thread, the stepping one): the step waits for it a bounded real time.
    Underway,
};

class TimeSource {
public:
    // The earliest pending deadline strictly after `after` (monotonic nanoseconds).
    virtual std::optional<int64_t> nextDeadlineAfter(int64_t after) = 0;
    // The clock moved or changed mode: recompute waits. Called with the registry locked, so it
    // must only wake (or hand work on) and never register or unregister a source.
    virtual void timeChanged(int64_t now) = 0;
    // What another thread still has to do at `now`, which manual time waits for.
    virtual StepWork workAt(int64_t now) = 0;

protected:
    ~TimeSource() = default;
};

void registerTimeSource(TimeSource* source);
// Returns once no clock step is calling into the source any more.
void unregisterTimeSource(TimeSource* source);

// A time source finished a piece of work that a manual step may be waiting for.
void notifyClockProgress();

// How long a manual step waits for work under way (two seconds); tests that need a step to give
// up at once set it for their scope.
void setUnderwayWorkBound(std::chrono::nanoseconds bound);

// Blocks the calling thread until the clock reaches `deadlineNs` (manual time: until advance()
// gets there).
void sleepUntil(int64_t deadlineNs);

// Waits on `cv` until `ready()` holds or the clock reaches `deadlineNs`; false on time-out.
// Manual time is looked at again every few milliseconds of real time.
template <class Ready>
bool waitUntilClock(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t deadlineNs, Ready ready);

int64_t nanosecondsFromSeconds(double seconds);

}  // namespace rt::detail

#include "platform/dispatch/Clock.h"

template <class Ready>
bool rt::detail::waitUntilClock(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t deadlineNs,
                                Ready ready) {
    for (;;) {
        if (ready()) return true;
        int64_t now = Clock::monotonicNanoseconds();
        if (now >= deadlineNs) return false;
        auto slice = Clock::isManual() ? std::chrono::nanoseconds(std::chrono::milliseconds(5))
                                       : std::chrono::nanoseconds(deadlineNs - now);
        cv.wait_for(lock, slice);
    }
}
