// The PulseAudio sink: one playback stream on a threaded main loop. The stream's buffer is kept
// short so that its latency, which the position subtracts, stays small and well known. The stream
// says it is music, so the desktop's policies apply to it: the server's requests to cork and
// uncork it while a call plays, and the mute the server holds it under, go to the audio session
// as interruptions.
#include "platform/media/AudioSink.h"
#include "platform/media/PulseConnection.h"
#include "platform/media/PulseSessionEvents.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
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
        Locker lock(loop_);
        pa_context_set_subscribe_callback(context_, &PulseAudioSink::onServerEvent, this);
        if (pa_operation* op = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
            pa_operation_unref(op);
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
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        stream_ = pa_stream_new_with_proplist(context_, "Tunorin playback", &spec, nullptr, properties);
        pa_proplist_free(properties);
        if (!stream_) return failed(error);
        pa_stream_set_state_callback(stream_, &PulseAudioSink::onStreamState, this);
        pa_stream_set_write_callback(stream_, &PulseAudioSink::onWritable, this);
        pa_stream_set_event_callback(stream_, &PulseAudioSink::onStreamEvent, this);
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
        // A stream made while a call plays is muted by the server without a word (its request
        // to cork goes out before the stream is known here): its mute tells.
        readMute();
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
        pa_stream_set_event_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    // Asks for the stream's mute as the server holds it; with the loop's lock.
    void readMute() {
        const uint32_t index = stream_ ? pa_stream_get_index(stream_) : PA_INVALID_INDEX;
        if (index == PA_INVALID_INDEX) return;
        if (pa_operation* op = pa_context_get_sink_input_info(context_, index, &PulseAudioSink::onInputInfo, this))
            pa_operation_unref(op);
    }

    void shutdown() {
        pulse_.disconnect([this] {
            if (context_) pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            closeStream();
        });
        context_ = nullptr;
        loop_ = nullptr;
    }

    static void onStreamState(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioSink*>(self)->loop_, 0);
    }
    static void onWritable(pa_stream*, size_t, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioSink*>(self)->loop_, 0);
    }
    static void onStreamEvent(pa_stream*, const char* name, pa_proplist*, void*) {
        if (!name) return;
        if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0) detail::playbackCorkRequested(true);
        else if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_UNCORK) == 0) detail::playbackCorkRequested(false);
    }
    static void onServerEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
        auto* sink = static_cast<PulseAudioSink*>(self);
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE) return;
        if (sink->stream_ && index == pa_stream_get_index(sink->stream_)) sink->readMute();
    }
    static void onInputInfo(pa_context*, const pa_sink_input_info* info, int, void* self) {
        auto* sink = static_cast<PulseAudioSink*>(self);
        // An answer about a stream this sink has since closed says nothing.
        if (info && sink->stream_ && info->index == pa_stream_get_index(sink->stream_))
            detail::playbackMuteSeen(info->mute != 0);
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
