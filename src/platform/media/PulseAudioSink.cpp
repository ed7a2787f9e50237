// The PulseAudio sink: one playback stream on a threaded main loop. The stream's buffer is kept
// short so that its latency, which the position subtracts, stays small and well known.
#include "platform/media/AudioSink.h"
#include "platform/media/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace media {

namespace {

constexpr pa_usec_t kTargetLatency = 200'000;

class PulseAudioSink final : public AudioSink {
public:
    ~PulseAudioSink() override { shutdown(); }

    // Connects to the server; false when none answers (no autospawn).
    bool connect() {
        if (!pulse_.connect("Tunorin")) return false;
        loop_ = pulse_.loop();
        context_ = pulse_.context();
        return true;
    }

    bool open(const AudioFormat& format, std::string* error) override {
        pa_sample_spec spec{};
        spec.format = format.sample == SampleFormat::S16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
        spec.rate = uint32_t(format.rate);
        spec.channels = uint8_t(format.channels);
        if (!pa_sample_spec_valid(&spec)) {
            if (error) *error = "invalid audio format";
            return false;
        }
        Locker lock(loop_);
        closeStream();
        stream_ = pa_stream_new(context_, "Tunorin playback", &spec, nullptr);
        if (!stream_) return failed(error);
        pa_stream_set_state_callback(stream_, &PulseAudioSink::onStreamState, this);
        pa_stream_set_write_callback(stream_, &PulseAudioSink::onWritable, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatency, &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                             PA_STREAM_ADJUST_LATENCY | (paused_ ? PA_STREAM_START_CORKED : 0));
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) return failed(error);
        for (;;) {
            const pa_stream_state_t st = pa_stream_get_state(stream_);
            if (st == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(st)) return failed(error);
            pa_threaded_mainloop_wait(loop_);
        }
        format_ = format;
        written_ = 0;
        return true;
    }

    AudioFormat format() const override { return format_; }
    const char* name() const override { return "pulse"; }

    size_t write(const void* frames, size_t count) override {
        Locker lock(loop_);
        if (!stream_) return 0;
        const size_t frameBytes = format_.bytesPerFrame();
        const auto* p = static_cast<const uint8_t*>(frames);
        size_t queued = 0;
        while (queued < count && !interrupted_) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) break;
            const size_t room = pa_stream_writable_size(stream_) / frameBytes;
            if (room == 0) {
                pa_threaded_mainloop_wait(loop_);
                continue;
            }
            const size_t n = std::min(room, count - queued);
            if (pa_stream_write(stream_, p + queued * frameBytes, n * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                break;
            queued += n;
            written_ += int64_t(n);
        }
        return queued;
    }

    bool drain() override {
        Locker lock(loop_);
        if (!stream_) return true;
        DrainState state{loop_};
        pa_operation* op = pa_stream_drain(stream_, &PulseAudioSink::onDrained, &state);
        if (!op) return false;
        while (!state.done && !interrupted_ && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        if (!state.done) pa_operation_cancel(op);
        pa_operation_unref(op);
        return state.done;
    }

    void flush() override {
        Locker lock(loop_);
        if (!stream_) return;
        if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
        written_ = 0;
    }

    void pause() override { cork(true); }
    void resume() override { cork(false); }

    void interrupt() override {
        Locker lock(loop_);
        interrupted_ = true;
        pa_threaded_mainloop_signal(loop_, 0);
    }
    void clearInterrupt() override {
        Locker lock(loop_);
        interrupted_ = false;
    }

    int64_t playedFrames() override {
        Locker lock(loop_);
        if (!stream_ || format_.rate <= 0) return 0;
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &latency, &negative) < 0) latency = 0;
        const int64_t pending = negative ? 0 : int64_t(latency * uint64_t(format_.rate) / 1'000'000);
        return std::max<int64_t>(0, written_ - pending);
    }

private:
    using Locker = detail::PulseConnection::Locker;

    bool failed(std::string* error) {
        if (error) *error = pa_strerror(pa_context_errno(context_));
        closeStream();
        return false;
    }

    void cork(bool on) {
        Locker lock(loop_);
        paused_ = on;
        if (stream_)
            if (pa_operation* op = pa_stream_cork(stream_, on ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
        pa_threaded_mainloop_signal(loop_, 0);
    }

    void closeStream() {
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    void shutdown() {
        pulse_.disconnect([this] { closeStream(); });
        context_ = nullptr;
        loop_ = nullptr;
    }

    static void onStreamState(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioSink*>(self)->loop_, 0);
    }
    static void onWritable(pa_stream*, size_t, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioSink*>(self)->loop_, 0);
    }
    struct DrainState {
        pa_threaded_mainloop* loop;
        bool done = false;
    };
    static void onDrained(pa_stream*, int, void* state) {
        auto* s = static_cast<DrainState*>(state);
        s->done = true;
        pa_threaded_mainloop_signal(s->loop, 0);
    }

    detail::PulseConnection pulse_;
    // The connection's loop and context, once connected.
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    AudioFormat format_;
    int64_t written_ = 0;
    bool paused_ = false;
    bool interrupted_ = false;
};

}  // namespace

std::unique_ptr<AudioSink> makePulseAudioSink() {
    auto sink = std::make_unique<PulseAudioSink>();
    if (!sink->connect()) return nullptr;
    return sink;
}

}  // namespace media
