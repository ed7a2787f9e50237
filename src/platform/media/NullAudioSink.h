// The sink used without a sound server (and always in tests): it keeps a small device buffer
// that drains at the format's rate as the media clock moves, so positions, pauses and the end of
// a song behave as on a real device while nothing is heard.
#pragma once

#include "platform/media/AudioSink.h"
#include "platform/media/MediaClock.h"

#include <condition_variable>
#include <mutex>

namespace media {

class NullAudioSink final : public AudioSink, private ClockClient {
public:
    // The device buffer, as on a typical sound server stream.
    static constexpr double kBufferSeconds = 0.25;

    explicit NullAudioSink(MediaClock& clock);
    ~NullAudioSink() override;

    bool open(const AudioFormat& format, std::string* error) override;
    AudioFormat format() const override;
    const char* name() const override { return "null"; }

    size_t write(const void* frames, size_t count) override;
    bool drain() override;
    void flush() override;

    void pause() override;
    void resume() override;
    void interrupt() override;
    void clearInterrupt() override;

    int64_t playedFrames() override;
    int64_t writtenFrames() override;
    // The writer is blocked until the clock moves (or the sink resumes), and has seen the clock's
    // latest time: a test may move a manual clock now without starving the device buffer.
    bool isWriterWaiting();
    // The engine's writer is at work (true) or parked outside the sink (false: paused, ended,
    // waiting for the network); a manual clock waits only for an active writer.
    void setWriterActive(bool active) override;

private:
    std::optional<Nanos> nextDeadlineAfter(Nanos after) override;
    void timeChanged() override;
    StepWork workAt(Nanos now) override;

    // With the lock held: moves the consumed count up to the clock; the time at which `frames`
    // will have been consumed; what the writer still has to do at `now`.
    void update();
    Nanos timeWhenConsumed(int64_t frames) const;
    StepWork workLocked(Nanos now) const;
    // The writer waits for the clock (until `deadline`, or for a change while paused).
    void settle(std::unique_lock<std::mutex>& lock, std::optional<Nanos> deadline);

    MediaClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    AudioFormat format_;
    int64_t capacity_ = 0;
    int64_t written_ = 0;
    int64_t consumed_ = 0;
    // Consumption runs from this anchor: `anchorFrames_` had been consumed at `anchorTime_`.
    Nanos anchorTime_{0};
    int64_t anchorFrames_ = 0;
    bool paused_ = false;
    bool interrupted_ = false;
    int waiting_ = 0;
    // Moves on at every change a waiting writer must look at.
    uint64_t generation_ = 0;
    bool writerActive_ = false;
    Nanos waitingSince_{0};
    Nanos nudgedFrom_{Nanos::min()};
    std::optional<Nanos> startAt_;
};

}  // namespace media
