// The PulseAudio sink: one playback stream on the program's connection to the server. The
// stream's buffer is kept short so that its latency, which the position subtracts, stays small and
// well known. The stream says it is music, so the desktop's policies apply to it: the server's
// requests to cork and uncork it while a call plays, and the mute the server holds it under, go to
// the audio session as interruptions.
// The server may go away and come back (restarted, crashed, updated). The stream is then made
// again on the new connection, with the same role and names, and what had been written to the old
// one but not heard is written again first, so that the song goes on from where it stopped. Until
// then the writer waits on the loop; nothing here waits for the server on a caller's thread.
#include "platform/media/AudioSink.h"
#include "platform/media/PulseServer.h"
#include "platform/media/PulseSessionEvents.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace media {

namespace {

using detail::PulseServer;

constexpr pa_usec_t kTargetLatency = 200'000;
// What is kept of the audio written, to be written again into a stream made anew: far more than
// the stream's buffer holds unheard.
constexpr double kKeptSeconds = 2.0;
// A stream that failed while the server stays (its sink removed, say) is made again after this.
constexpr pa_usec_t kStreamRetryDelay = 500'000;

class PulseAudioSink final : public AudioSink, private PulseServer::Listener {
public:
    explicit PulseAudioSink(PulseServer& server) : server_(server) {
        PulseServer::Lock lock(server_);
        server_.addListener(this);
        if (server_.presence() == PulseServer::Presence::Absent) lost_ = true;
    }

    ~PulseAudioSink() override {
        PulseServer::Lock lock(server_);
        server_.removeListener(this);
        cancelRetry();
        closeStream();
    }

    bool open(const AudioFormat& format, std::string* error) override {
        pa_sample_spec sample{};
        sample.format = format.sample == SampleFormat::S16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
        sample.rate = uint32_t(format.rate);
        sample.channels = uint8_t(format.channels);
        if (!pa_sample_spec_valid(&sample)) {
            if (error) *error = "invalid audio format";
            return false;
        }
        PulseServer::Lock lock(server_);
        cancelRetry();
        closeStream();
        sample_ = sample;
        format_ = format;
        frameBytes_ = format.bytesPerFrame();
        keptCapacity_ = std::max<int64_t>(1, int64_t(double(format.rate) * kKeptSeconds));
        kept_.assign(size_t(keptCapacity_) * frameBytes_, 0);
        written_ = streamStart_ = streamWritten_ = heard_ = replayNext_ = 0;
        opened_ = true;
        if (pa_context* context = server_.context()) makeStream(context);
        return true;
    }

    AudioFormat format() const override {
        PulseServer::Lock lock(server_);
        return format_;
    }
    const char* name() const override { return "pulse"; }

    size_t write(const void* frames, size_t count) override {
        PulseServer::Lock lock(server_);
        const auto* p = static_cast<const uint8_t*>(frames);
        size_t queued = 0;
        while (opened_ && queued < count && !interrupted_ && !lost_) {
            const size_t room = writableFrames();
            if (room == 0) {
                server_.wait();
                continue;
            }
            if (replayNext_ < written_) {
                replay(room);
                continue;
            }
            const size_t n = std::min(room, count - queued);
            const uint8_t* piece = p + queued * frameBytes_;
            if (!send(piece, n)) continue;
            keep(piece, n);
            written_ += int64_t(n);
            replayNext_ = written_;
            queued += n;
        }
        return queued;
    }

    bool drain() override {
        PulseServer::Lock lock(server_);
        while (!interrupted_ && !lost_) {
            if (!opened_) return true;
            const size_t room = writableFrames();
            if (!streamReady_ || (replayNext_ < written_ && room == 0)) {
                server_.wait();
                continue;
            }
            if (replayNext_ < written_) {
                replay(room);
                continue;
            }
            pa_stream* stream = stream_;
            DrainState state{&server_};
            pa_operation* op = pa_stream_drain(stream, &PulseAudioSink::onDrained, &state);
            if (!op) {
                streamFailed();
                continue;
            }
            // A stream lost meanwhile is made again, and what it had not played is written again.
            while (!state.done && !interrupted_ && stream_ == stream && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                server_.wait();
            if (!state.done) pa_operation_cancel(op);
            pa_operation_unref(op);
            if (state.done) return true;
        }
        return false;
    }

    void flush() override {
        PulseServer::Lock lock(server_);
        if (streamReady_)
            if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
        written_ = streamStart_ = streamWritten_ = heard_ = replayNext_ = 0;
    }

    void pause() override { setPaused(true); }
    void resume() override { setPaused(false); }

    void interrupt() override {
        PulseServer::Lock lock(server_);
        interrupted_ = true;
        server_.signal();
    }
    void clearInterrupt() override {
        PulseServer::Lock lock(server_);
        interrupted_ = false;
    }

    int64_t playedFrames() override {
        PulseServer::Lock lock(server_);
        return opened_ ? played() : 0;
    }

    int64_t writtenFrames() override {
        PulseServer::Lock lock(server_);
        return written_;
    }

    bool isLost() override {
        PulseServer::Lock lock(server_);
        return lost_;
    }

private:
    // The server's presence (the loop's thread, with the lock held)
    void serverReady(pa_context* context) override {
        if (opened_ && !stream_) {
            cancelRetry();
            makeStream(context);
        }
    }
    void serverLost() override {
        cancelRetry();
        streamLost();
    }
    void serverAbsent() override { lost_ = true; }
    void sinkInputChanged(uint32_t index) override {
        if (streamReady_ && index == pa_stream_get_index(stream_)) readMute();
    }

    // The stream (everything below with the loop's lock held)
    void makeStream(pa_context* context) {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        stream_ = pa_stream_new_with_proplist(context, "Tunorin playback", &sample_, nullptr, properties);
        pa_proplist_free(properties);
        if (!stream_) return retryStream();
        pa_stream_set_state_callback(stream_, &PulseAudioSink::onStreamState, this);
        pa_stream_set_write_callback(stream_, &PulseAudioSink::onWritable, this);
        pa_stream_set_event_callback(stream_, &PulseAudioSink::onStreamEvent, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatency, &sample_));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        corkedAtStart_ = paused_;
        const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY |
                                             (paused_ ? PA_STREAM_START_CORKED : 0));
        if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) streamFailed();
    }

    void closeStream() {
        if (!stream_) return;
        if (muteQuery_) {
            pa_operation_cancel(muteQuery_);
            pa_operation_unref(muteQuery_);
            muteQuery_ = nullptr;
        }
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_event_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
            // It cannot be disconnected before the server has made it; left to itself it would stay
            // on the server as long as the connection lives.
            pa_stream_set_state_callback(stream_, &PulseAudioSink::onAbandonedStreamState, nullptr);
        } else {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
        }
        pa_stream_unref(stream_);
        stream_ = nullptr;
        streamReady_ = false;
    }

    // The stream is gone (its server went away, or it failed): what it played counts as heard, and
    // the rest is written again into the next stream.
    void streamLost() {
        if (!stream_) return;
        const int64_t heard = played();
        closeStream();
        const int64_t from = std::clamp(heard, written_ - keptCapacity_, written_);
        streamStart_ = heard_ = replayNext_ = from;
        streamWritten_ = 0;
        server_.signal();
    }

    // The stream failed while the server may still be there: tried again shortly.
    void streamFailed() {
        if (stream_) streamLost();
        retryStream();
    }

    void retryStream() {
        if (retry_ || !server_.context()) return;
        struct timeval when;
        pa_timeval_add(pa_gettimeofday(&when), kStreamRetryDelay);
        retry_ = server_.api()->time_new(server_.api(), &when, &PulseAudioSink::onRetry, this);
    }

    void cancelRetry() {
        if (retry_) server_.api()->time_free(retry_);
        retry_ = nullptr;
    }

    // Frames the stream takes now: none without a ready stream.
    size_t writableFrames() const {
        if (!streamReady_) return 0;
        const size_t bytes = pa_stream_writable_size(stream_);
        return bytes == size_t(-1) ? 0 : bytes / frameBytes_;
    }

    bool send(const uint8_t* frames, size_t count) {
        if (pa_stream_write(stream_, frames, count * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            streamFailed();
            return false;
        }
        streamWritten_ += int64_t(count);
        return true;
    }

    // Keeps the frames about to be written as frames written_...
    void keep(const uint8_t* frames, size_t count) {
        const int64_t capacity = keptCapacity_;
        int64_t index = written_;
        if (int64_t(count) > capacity) {
            frames += (int64_t(count) - capacity) * int64_t(frameBytes_);
            index += int64_t(count) - capacity;
            count = size_t(capacity);
        }
        while (count > 0) {
            const int64_t at = index % capacity;
            const size_t piece = std::min<size_t>(count, size_t(capacity - at));
            std::memcpy(kept_.data() + size_t(at) * frameBytes_, frames, piece * frameBytes_);
            frames += piece * frameBytes_;
            index += int64_t(piece);
            count -= piece;
        }
    }

    // Writes kept frames that the stream made anew has not had yet, as many as `room` allows.
    void replay(size_t room) {
        const int64_t at = replayNext_ % keptCapacity_;
        const int64_t n = std::min({int64_t(room), written_ - replayNext_, keptCapacity_ - at});
        if (send(kept_.data() + size_t(at) * frameBytes_, size_t(n))) replayNext_ += n;
    }

    // Frames heard, from the server's last word on the stream. libpulse's own estimate is not
    // used: it runs on from the stream's start while the server has not begun to play it (a sink
    // with a long buffer), and is then held back until the real position has caught up, so that
    // for a while it says the whole buffer has been heard. A song lost to the server then skipped
    // that much. Here time moves the position on only while the server said it played, and not
    // past a pause.
    int64_t played() {
        if (!streamReady_ || format_.rate <= 0) return heard_;
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (!timing || timing->read_index_corrupt || timing->write_index_corrupt) return heard_;
        const auto frames = [this](pa_usec_t usec) { return int64_t(usec * uint64_t(format_.rate) / 1'000'000); };
        // Frames counted from the stream's start: those it has had, and those the server has
        // passed on to its sink less those the sink still holds.
        const int64_t had = timing->write_index / int64_t(frameBytes_);
        int64_t at = timing->read_index / int64_t(frameBytes_) - frames(timing->sink_usec);
        if (timing->playing) {
            const pa_usec_t since = pa_timeval_age(&timing->timestamp);
            const pa_usec_t playedFor = paused_ ? std::min(since, pausedFor(timing)) : since;
            at += frames(timing->transport_usec + playedFor);
        }
        const int64_t pending = std::clamp<int64_t>(had - at, 0, had);
        heard_ = streamStart_ + std::max<int64_t>(0, streamWritten_ - pending);
        return heard_;
    }

    // How long the stream played after the server's word, up to the pause.
    pa_usec_t pausedFor(const pa_timing_info* timing) const {
        return pa_timeval_cmp(&pausedAt_, &timing->timestamp) > 0 ? pa_timeval_diff(&pausedAt_, &timing->timestamp) : 0;
    }

    void setPaused(bool on) {
        PulseServer::Lock lock(server_);
        if (on && !paused_) pa_gettimeofday(&pausedAt_);
        paused_ = on;
        if (streamReady_) cork();
        server_.signal();
    }

    void cork() {
        if (pa_operation* op = pa_stream_cork(stream_, paused_ ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    }

    // Asks for the stream's mute as the server holds it.
    void readMute() {
        pa_context* context = server_.context();
        const uint32_t index = streamReady_ ? pa_stream_get_index(stream_) : PA_INVALID_INDEX;
        if (!context || index == PA_INVALID_INDEX) return;
        if (muteQuery_) {
            pa_operation_cancel(muteQuery_);
            pa_operation_unref(muteQuery_);
        }
        muteQuery_ = pa_context_get_sink_input_info(context, index, &PulseAudioSink::onInputInfo, this);
    }

    static void onStreamState(pa_stream* stream, void* self) {
        auto* sink = static_cast<PulseAudioSink*>(self);
        if (stream != sink->stream_) return;
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            sink->streamReady_ = true;
            // A pause or a resume asked for while the stream was being made.
            if (sink->paused_ != sink->corkedAtStart_) sink->cork();
            // A stream made while a call plays is muted by the server without a word (its request
            // to cork goes out before the stream is known here): its mute tells.
            sink->readMute();
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            sink->streamFailed();
            break;
        default:
            break;
        }
        sink->server_.signal();
    }
    static void onAbandonedStreamState(pa_stream* stream, void*) {
        if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
    }
    static void onWritable(pa_stream*, size_t, void* self) { static_cast<PulseAudioSink*>(self)->server_.signal(); }
    static void onStreamEvent(pa_stream*, const char* name, pa_proplist*, void*) {
        if (!name) return;
        if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0) detail::playbackCorkRequested(true);
        else if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_UNCORK) == 0) detail::playbackCorkRequested(false);
    }
    static void onInputInfo(pa_context*, const pa_sink_input_info* info, int, void* self) {
        auto* sink = static_cast<PulseAudioSink*>(self);
        // An answer about a stream this sink has since closed says nothing.
        if (info && sink->streamReady_ && info->index == pa_stream_get_index(sink->stream_))
            detail::playbackMuteSeen(info->mute != 0);
    }
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
        auto* sink = static_cast<PulseAudioSink*>(self);
        api->time_free(event);
        sink->retry_ = nullptr;
        if (!sink->opened_ || sink->stream_) return;
        if (pa_context* context = sink->server_.context()) sink->makeStream(context);
    }
    struct DrainState {
        PulseServer* server;
        bool done = false;
    };
    static void onDrained(pa_stream*, int, void* state) {
        auto* s = static_cast<DrainState*>(state);
        s->done = true;
        s->server->signal();
    }

    PulseServer& server_;
    // Everything below under the loop's lock.
    pa_stream* stream_ = nullptr;
    bool streamReady_ = false;
    pa_time_event* retry_ = nullptr;
    pa_operation* muteQuery_ = nullptr;
    pa_sample_spec sample_{};
    AudioFormat format_;
    size_t frameBytes_ = 0;
    bool opened_ = false;
    bool paused_ = false;
    // When the last pause was asked for.
    struct timeval pausedAt_ {};
    bool corkedAtStart_ = false;
    bool interrupted_ = false;
    bool lost_ = false;
    // Frames, counted from open or the last flush: written by the writer; where the current
    // stream began; written into the current stream (again, or new); last known heard; the next
    // kept frame the current stream still needs before new ones.
    int64_t written_ = 0;
    int64_t streamStart_ = 0;
    int64_t streamWritten_ = 0;
    int64_t heard_ = 0;
    int64_t replayNext_ = 0;
    // The last frames written, a ring indexed by frame number.
    std::vector<uint8_t> kept_;
    int64_t keptCapacity_ = 1;
};

}  // namespace

std::unique_ptr<AudioSink> makePulseAudioSink() {
    PulseServer& server = PulseServer::shared();
    server.start();
    if (server.presence() == PulseServer::Presence::Absent) return nullptr;
    return std::make_unique<PulseAudioSink>(server);
}

bool soundServerAnswers() { return PulseServer::shared().presence() == PulseServer::Presence::Present; }

}  // namespace media
