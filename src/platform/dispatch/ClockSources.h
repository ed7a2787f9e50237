// How the clock reaches everything that waits for a time, for the platform layers that keep
// time of their own (run loops, the dispatch_after scheduler, the audio sink). They register as
// time sources so that manual time can find their next deadline, wake them and wait for them;
// sleeping threads wait on the clock. Not for application code.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace rt::detail {

class TimeSource {
public:
    // The earliest pending deadline strictly after `after` (monotonic nanoseconds).
    virtual std::optional<int64_t> nextDeadlineAfter(int64_t after) = 0;
    // The clock moved or changed mode: recompute waits. Called with the registry locked, so it
    // must only wake (or hand work on) and never register or unregister a source.
    virtual void timeChanged(int64_t now) = 0;
    // Work due at `now` that another thread is about to handle; manual time waits for it.
    virtual bool busyAt(int64_t now) = 0;

protected:
    ~TimeSource() = default;
};

void registerTimeSource(TimeSource* source);
// Returns once no clock step is calling into the source any more.
void unregisterTimeSource(TimeSource* source);

// A time source finished a piece of work that a manual step may be waiting for.
void notifyClockProgress();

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

#include <chrono>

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
