#include "platform/media/NullAudioSink.h"

#include <algorithm>

namespace media {

NullAudioSink::NullAudioSink(MediaClock& clock) : clock_(clock) { clock_.attach(this); }

NullAudioSink::~NullAudioSink() { clock_.detach(this); }

std::optional<Nanos> NullAudioSink::nextDeadlineAfter(Nanos after) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A writer that has not caught up yet gets a stop where the clock stands, so the step waits
    // for it before time moves; one only, so that a stuck writer cannot hold the clock.
    if (workLocked(after) != StepWork::None && after != nudgedFrom_) {
        nudgedFrom_ = after;
        return after;
    }
    if (format_.rate <= 0 || paused_ || consumed_ >= written_) return std::nullopt;
    // The moment the device buffer runs dry: the writer must have had its turn by then.
    const Nanos empty = timeWhenConsumed(written_);
    if (empty <= after) return std::nullopt;
    return empty;
}

Nanos NullAudioSink::timeWhenConsumed(int64_t frames) const {
    // The inverse of update(): the first time at which `frames` count as consumed.
    const __int128 numerator = static_cast<__int128>(frames - anchorFrames_) * 1'000'000'000;
    const __int128 nanos = numerator <= 0 ? 0 : (numerator + format_.rate - 1) / format_.rate;
    return anchorTime_ + Nanos(static_cast<int64_t>(nanos));
}

StepWork NullAudioSink::workLocked(Nanos now) const {
    if (!writerActive_) return StepWork::None;
    // A writer outside the sink is decoding, or waiting for the network.
    if (waiting_ == 0) return StepWork::Underway;
    // A waiting writer has been woken by the move of the clock (or by an interrupt, which it
    // still has to come back and look at) and only has to run.
    if (interrupted_ || waitingSince_ != now) return StepWork::Due;
    return StepWork::None;
}

void NullAudioSink::timeChanged() {
    // Taking the lock orders the wake-up after a waiter has started waiting.
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    cv_.notify_all();
}

void NullAudioSink::settle(std::unique_lock<std::mutex>& lock, std::optional<Nanos> deadline) {
    ++waiting_;
    waitingSince_ = clock_.now();
    const uint64_t generation = generation_;
    // The clock's step waits for this writer; it is told without the sink's lock, which the
    // clock's own calls take.
    lock.unlock();
    clock_.progress();
    lock.lock();
    // On a manual clock a move of the clock ends the wait; on the real clock time always moves
    // on, and the wait lasts until the deadline (or, while paused, until something changes).
    const bool clockStill = !clock_.isManual() || clock_.now() == waitingSince_;
    if (generation_ == generation && clockStill) {
        if (deadline) clock_.waitUntil(lock, cv_, *deadline);
        else cv_.wait(lock);
    }
    --waiting_;
}

StepWork NullAudioSink::workAt(Nanos now) {
    std::lock_guard<std::mutex> lock(mutex_);
    return workLocked(now);
}

void NullAudioSink::setWriterActive(bool active) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active && !writerActive_) startAt_ = clock_.now();
        writerActive_ = active;
    }
    if (!active) clock_.progress();
}

std::unique_ptr<AudioSink> makeNullAudioSink() { return std::make_unique<NullAudioSink>(mediaClock()); }

bool NullAudioSink::open(const AudioFormat& format, std::string* error) {
    if (!format.valid()) {
        if (error) *error = "invalid audio format";
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    format_ = format;
    capacity_ = std::max<int64_t>(1, int64_t(double(format.rate) * kBufferSeconds));
    written_ = consumed_ = anchorFrames_ = 0;
    anchorTime_ = clock_.now();
    return true;
}

AudioFormat NullAudioSink::format() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return format_;
}

void NullAudioSink::update() {
    const Nanos now = clock_.now();
    if (paused_ || consumed_ >= written_) {
        // Nothing plays while paused or starved: consumption restarts from here.
        anchorTime_ = now;
        anchorFrames_ = consumed_;
        return;
    }
    const auto elapsed = static_cast<__int128>((now - anchorTime_).count());
    const auto frames = static_cast<int64_t>(elapsed * format_.rate / 1'000'000'000);
    const int64_t target = anchorFrames_ + frames;
    if (target >= written_) {
        consumed_ = written_;
        anchorTime_ = now;
        anchorFrames_ = consumed_;
    } else {
        consumed_ = target;
    }
}

size_t NullAudioSink::write(const void*, size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (format_.rate <= 0) return 0;
    size_t queued = 0;
    while (queued < count) {
        if (interrupted_) break;
        update();
        const int64_t room = capacity_ - (written_ - consumed_);
        if (room > 0) {
            const int64_t n = std::min<int64_t>(room, int64_t(count - queued));
            if (consumed_ >= written_ && startAt_ && *startAt_ <= clock_.now()) {
                // The first frames after a start play from the moment the writer was set going,
                // not from the moment they arrived.
                anchorTime_ = *startAt_;
                anchorFrames_ = consumed_;
            }
            startAt_.reset();
            written_ += n;
            queued += size_t(n);
            continue;
        }
        if (paused_) {
            settle(lock, std::nullopt);
            continue;
        }
        // Full: wait until the clock has made room for a useful piece, not for every frame.
        const int64_t piece = std::clamp<int64_t>(int64_t(count - queued), 1, std::max<int64_t>(1, capacity_ / 4));
        settle(lock, timeWhenConsumed(written_ - capacity_ + piece));
    }
    return queued;
}

bool NullAudioSink::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (interrupted_) return false;
        update();
        if (consumed_ >= written_) return true;
        settle(lock, paused_ ? std::nullopt : std::optional<Nanos>(timeWhenConsumed(written_)));
    }
}

void NullAudioSink::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = consumed_ = anchorFrames_ = 0;
    anchorTime_ = clock_.now();
    startAt_ = anchorTime_;
    // A waiting writer has something new to look at.
    waitingSince_ = Nanos::min();
    ++generation_;
    cv_.notify_all();
}

void NullAudioSink::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) return;
    if (format_.rate > 0) update();
    paused_ = true;
    ++generation_;
    cv_.notify_all();
}

void NullAudioSink::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!paused_) return;
    paused_ = false;
    anchorTime_ = clock_.now();
    anchorFrames_ = consumed_;
    waitingSince_ = Nanos::min();
    ++generation_;
    cv_.notify_all();
}

void NullAudioSink::interrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    ++generation_;
    cv_.notify_all();
}

void NullAudioSink::clearInterrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = false;
}

int64_t NullAudioSink::playedFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (format_.rate > 0) update();
    return consumed_;
}

bool NullAudioSink::isWriterWaiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A writer that has not yet woken for the latest move of the clock is not settled.
    return waiting_ > 0 && waitingSince_ == clock_.now();
}

int64_t NullAudioSink::writtenFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

}  // namespace media
