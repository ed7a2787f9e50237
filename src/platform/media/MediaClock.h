// The time the audio layer runs on. The null sink consumes audio at the pace of this clock, so
// that a program plays in real time while a test moves a manual clock and sees exactly the
// frames that time allows, without waiting. Thread safe; shared by every sink of the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace media {

using Nanos = std::chrono::nanoseconds;

class MediaClock {
public:
    virtual ~MediaClock() = default;

    // Monotonic time since an arbitrary origin.
    virtual Nanos now() const = 0;
    // A manual clock moves only when told; waits on it never time out by themselves.
    virtual bool isManual() const = 0;
    // Called on the advancing thread after a manual clock moved; the returned id unregisters.
    virtual uint64_t addAdvanceListener(std::function<void()> listener) = 0;
    virtual void removeAdvanceListener(uint64_t id) = 0;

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
    uint64_t addAdvanceListener(std::function<void()>) override { return 0; }
    void removeAdvanceListener(uint64_t) override {}
};

}  // namespace media
