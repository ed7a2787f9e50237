// The time the audio layer runs on. The null sink consumes audio at the pace of this clock, so
// that a program plays in real time while a test moves a manual clock and sees exactly the
// frames that time allows, without waiting. Thread safe; shared by every sink of the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace media {

using Nanos = std::chrono::nanoseconds;

// Something that waits on the clock from a thread of its own (a null sink's writer). A manual
// clock asks it where to stop and whether it is still busy, so that one long step of manual
// time plays exactly what real time would.
class ClockClient {
public:
    // The earliest time after `after` at which the client needs the clock to stop.
    virtual std::optional<Nanos> nextDeadlineAfter(Nanos after) = 0;
    // The clock moved: wake up and look again.
    virtual void timeChanged() = 0;
    // Work due at `now` is still under way on the client's thread.
    virtual bool busyAt(Nanos now) = 0;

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
    // Clients are told of every move of a manual clock; detach returns once no call into the
    // client is under way.
    virtual void attach(ClockClient* client) = 0;
    virtual void detach(ClockClient* client) = 0;

    // Waits on `cv` (held with `lock`) until this clock reaches `deadline`, the condition
    // variable is notified or, for a manual clock, the clock moves. Spurious returns are allowed:
    // callers loop on their own condition.
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Nanos deadline) const;
};

// The clock of the running program: the steady system clock, or the one installed for tests.
MediaClock& mediaClock();
// Installs the clock that sinks opened from now on use (nullptr restores the system clock).
// The clock must outlive every sink that uses it.
void setMediaClock(MediaClock* clock);

// The steady system clock.
class SystemMediaClock final : public MediaClock {
public:
    Nanos now() const override;
    bool isManual() const override { return false; }
    void attach(ClockClient*) override {}
    void detach(ClockClient*) override {}
};

}  // namespace media
