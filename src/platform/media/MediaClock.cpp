/*
 * Puts the program's clock, rt::Clock, behind the MediaClock interface. Time and manual mode are
 * read straight from it. Each attached client is wrapped in an adapter registered as one of the
 * clock's time sources, which turns raw nanosecond counts into Nanos. The adapters are owned in a
 * map keyed by client, so detach can find and unregister the one that attach made.
 */
#include "platform/media/MediaClock.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSources.h"

#include <map>

namespace media {

void MediaClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Nanos deadline) const {
    if (isManual()) {
        // A manual clock has no real-time timeout, so only a notify ends this wait. A deadline
        // already reached returns at once.
        if (now() < deadline) cv.wait(lock);
        return;
    }
    const Nanos left = deadline - now();
    // A deadline already past returns without waiting.
    if (left > Nanos::zero()) cv.wait_for(lock, left);
}

namespace {

// A clock client registered with the program's clock as one of its time sources.
class ClientSource final : public rt::detail::TimeSource {
public:
    explicit ClientSource(ClockClient* client) : client_(client) {}
    std::optional<int64_t> nextDeadlineAfter(int64_t after) override {
        auto d = client_->nextDeadlineAfter(Nanos(after));
        if (!d) return std::nullopt;
        return d->count();
    }
    void timeChanged(int64_t) override { client_->timeChanged(); }
    rt::detail::StepWork workAt(int64_t now) override { return client_->workAt(Nanos(now)); }

private:
    ClockClient* client_;
};

class ProgramClock final : public MediaClock {
public:
    Nanos now() const override { return Nanos(rt::Clock::monotonicNanoseconds()); }
    bool isManual() const override { return rt::Clock::isManual(); }

    void attach(ClockClient* client) override {
        auto source = std::make_unique<ClientSource>(client);
        // The registry gets only the raw pointer; the map below keeps the adapter alive until
        // detach.
        rt::detail::registerTimeSource(source.get());
        std::lock_guard<std::mutex> lock(mutex_);
        sources_[client] = std::move(source);
    }

    void detach(ClockClient* client) override {
        std::unique_ptr<ClientSource> source;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = sources_.find(client);
            // Detaching a client that was never attached does nothing.
            if (it == sources_.end()) return;
            source = std::move(it->second);
            sources_.erase(it);
        }
        // Done after the map lock is dropped. The adapter is freed only when `source` goes out of
        // scope, after it has been unregistered.
        rt::detail::unregisterTimeSource(source.get());
    }

    void progress() override { rt::detail::notifyClockProgress(); }

private:
    std::mutex mutex_;
    std::map<ClockClient*, std::unique_ptr<ClientSource>> sources_;
};

}  // namespace

MediaClock& mediaClock() {
    // Never deleted, so no destructor runs at exit while other threads may still use it.
    static ProgramClock* const clock = new ProgramClock();
    return *clock;
}

}  // namespace media
