#include "platform/media/MediaClock.h"

#include <atomic>

namespace media {

void MediaClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Nanos deadline) const {
    if (isManual()) {
        if (now() < deadline) cv.wait(lock);
        return;
    }
    const Nanos left = deadline - now();
    if (left > Nanos::zero()) cv.wait_for(lock, left);
}

Nanos SystemMediaClock::now() const {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

namespace {
SystemMediaClock& systemClock() {
    static SystemMediaClock* const clock = new SystemMediaClock();
    return *clock;
}
std::atomic<MediaClock*> installed{nullptr};
}  // namespace

MediaClock& mediaClock() {
    MediaClock* c = installed.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

void setMediaClock(MediaClock* clock) { installed.store(clock, std::memory_order_release); }

}  // namespace media
