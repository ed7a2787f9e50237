// The time the audio layer runs on: the program's one clock (rt::Clock). The null sink consumes
// audio at the pace of this clock, so that the program plays in real time while a test that
// switches the clock to manual time steps through a song exactly, without waiting. Sinks take
// part in manual steps as clock clients: a step stops where a sink's device buffer runs dry and
// waits for its writer to catch up (a bounded real time while the writer is decoding or waiting
// for the network). Thread safe.
#pragma once

#include "platform/dispatch/ClockSources.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace media {

using Nanos = std::chrono::nanoseconds;
using rt::detail::StepWork;

// Something that waits on the clock from a thread of its own (a null sink's writer).
class ClockClient {
public:
    // The earliest time at or after `after` at which the client needs a manual step to stop.
    virtual std::optional<Nanos> nextDeadlineAfter(Nanos after) = 0;
    // The clock moved or changed mode: wake up and look again. Must only wake.
    virtual void timeChanged() = 0;
    // What the client's thread still has to do at `now` (see rt::detail::StepWork).
    virtual StepWork workAt(Nanos now) = 0;

protected:
    ~ClockClient() = default;
};

class MediaClock {
public:
    virtual ~MediaClock() = default;

    // Monotonic time since an arbitrary origin.
    virtual Nanos now() const = 0;
    // A manual clock moves only when told; waits on it never time out by themselves.
    virtual bool isManual() const = 0;
    // Clients are told of every move of the clock; detach returns once no call into the client
    // is under way.
    virtual void attach(ClockClient* client) = 0;
    virtual void detach(ClockClient* client) = 0;
    // A client has caught up: a manual step waiting for it may go on. Call without holding a
    // lock that the client's callbacks take.
    virtual void progress() {}

    // Waits on `cv` (held with `lock`) until this clock reaches `deadline`, the condition
    // variable is notified or, for a manual clock, the clock moves. Spurious returns are allowed:
    // callers loop on their own condition.
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Nanos deadline) const;
};

// The program's clock, rt::Clock, seen as a media clock.
MediaClock& mediaClock();

}  // namespace media
