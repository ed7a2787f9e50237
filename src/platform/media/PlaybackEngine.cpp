/*
 * Plays MP3 audio from a file or a network stream on one worker thread per engine, keeping all
 * shared state in Impl under a single mutex. Public calls only set flags (playing, pendingSeek,
 * stopRequested) under the lock, interrupt any blocking sink write or buffer read, and wake the
 * worker through `cv`. The worker loop in run() takes a pending seek first, then decodes a PCM
 * chunk through produce(), which feeds the decoder from the ByteBuffer that a StreamReader fills,
 * and then writes the chunk to the sink. At the end of the input it drains the sink and reports
 * the finish. The position shown is `baseFrame` plus the sink's played frames, and a process-wide
 * count of playing engines posts a notification on the main thread each time it crosses zero.
 */
#include "platform/media/PlaybackEngine.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/media/MPNowPlayingInfoCenter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace media {

namespace {

// About 46 ms of CD audio: small enough for quick pauses and seeks on the null sink.
constexpr size_t kPcmChunkBytes = 8192;
// Six seconds of a 320 kbit/s stream between the network and the decoder.
constexpr size_t kStreamBufferBytes = 256 * 1024;
// Eleven characters, which fits the 15-character limit that Linux puts on thread names.
constexpr const char* kWorkerThreadName = "tn-playback";

// Scales samples in place. setVolume clamps to [0, 1], so only full volume skips the work. Because
// the factor is below 1, a scaled S16 sample cannot overflow: -32768 at 0.5 becomes -16384. A
// trailing partial sample is left untouched.
void applyVolume(uint8_t* data, size_t bytes, SampleFormat sample, float volume) {
    if (volume >= 1.0f) return;
    if (sample == SampleFormat::S16) {
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            int16_t v;
            std::memcpy(&v, data + i, 2);
            v = int16_t(std::lround(float(v) * volume));
            std::memcpy(data + i, &v, 2);
        }
    } else {
        for (size_t i = 0; i + 3 < bytes; i += 4) {
            float v;
            std::memcpy(&v, data + i, 4);
            v *= volume;
            std::memcpy(data + i, &v, 4);
        }
    }
}

// The engines of the process that are playing. A change between none and some is told on the
// main thread; the observers read the count itself, so a burst of changes tells the last state.
std::mutex playingMutex;
int playingEngines = 0;

// Only a crossing between zero and some posts the notification. For example, two engines playing
// go 0→1 (posts), 1→2 (silent), 2→1 (silent), 1→0 (posts). The post is queued on the main run loop
// after playingMutex is released.
void countPlaying(bool playing) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(playingMutex);
        const bool before = playingEngines > 0;
        playingEngines += playing ? 1 : -1;
        changed = before != (playingEngines > 0);
    }
    if (!changed) return;
    NSRunLoop::mainRunLoop()->performBlock([] {
        NSNotificationCenter::defaultCenter()->postNotificationNameObject(TNApplicationAudioPlayingDidChangeNotification,
                                                                          nullptr);
    });
}

}  // namespace

struct PlaybackEngine::Impl {
    // Interrupted means a buffer read was cut short by a seek or a stop, so run() goes back to
    // look at the flags.
    enum class Produced { Pcm, Ended, Failed, Interrupted };

    bool isStream = false;
    SinkFactory sinkFactory;
    Listener listener;

    mutable std::mutex mutex;
    std::condition_variable cv;
    std::thread worker;
    std::thread::id workerId;
    bool workerStarted = false;
    bool stopRequested = false;
    bool playing = false;
    // Whether this engine is in the process's count of playing engines (follows `playing`).
    bool counted = false;
    bool ready = false;
    bool failed = false;
    bool finished = false;
    // Seconds. While this is set, currentTime() reports it. seekSerial grows with each request so
    // doSeek clears only the seek it ran: a seek to 20 s that arrives while a seek to 10 s is
    // running keeps its own serial and is taken on the next pass.
    std::optional<double> pendingSeek;
    uint64_t seekSerial = 0;
    // The source frame heard when the current sink's played count is 0. currentTime() adds
    // playedFrames() to it.
    int64_t baseFrame = 0;
    std::optional<int64_t> lengthFrames;
    AudioFormat format;
    Mp3Tags tags;
    std::unique_ptr<AudioSink> sink;
    std::atomic<float> volume{1.0f};

    // The decoder belongs to the worker once it runs.
    Mp3Decoder decoder;

    // Streams
    StreamRequest request;
    // Written by the StreamReader and read by the worker in produce(); seeks and stops interrupt
    // it.
    ByteBuffer buffer{kStreamBufferBytes};
    std::unique_ptr<StreamReader> reader;
    std::optional<int64_t> totalBytes;
    // Set once the total length has reached the decoder, so setTotalBytes is called at most once
    // per engine.
    bool totalBytesGiven = false;

    std::optional<StreamError> produceError;
    std::vector<uint8_t> input = std::vector<uint8_t>(16 * 1024);

    Impl() = default;

    // Every change of `playing` goes through here, so the process's count stays true on each
    // path: play, pause, the end of the song, a failure, stop and destruction. With the lock held.
    void setPlayingLocked(bool value) {
        // `counted` mirrors what this engine added to the process count, so repeated play() or
        // pause() calls cannot skew it.
        playing = value;
        if (counted == value) return;
        counted = value;
        countPlaying(value);
    }

    // Callers hold `mutex`, so the worker's first locked step in run() waits until their state
    // change is complete.
    void startWorker() {
        workerStarted = true;
        worker = std::thread([this] {
            // Named, so that the desktop's tools (and the tests) tell the playback apart.
            pthread_setname_np(pthread_self(), kWorkerThreadName);
            run();
        });
        workerId = worker.get_id();
    }

    // The callback keeps the first total length a response reports. A restarted reader after a
    // seek does not overwrite it.
    void startReader(int64_t offset) {
        StreamRequest r = request;
        r.offset = offset;
        reader = std::make_unique<StreamReader>(std::move(r), buffer, [this](const StreamResponse& response) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!totalBytes && response.totalLength) totalBytes = response.totalLength;
        });
        reader->start();
    }

    // Decodes the next piece of PCM into `pcm`.
    Produced produce(std::vector<uint8_t>& pcm, size_t* bytes) {
        for (;;) {
            size_t got = 0;
            const Mp3Decoder::Status st = decoder.decode(pcm.data(), pcm.size(), &got);
            switch (st) {
            case Mp3Decoder::Status::Ok:
                if (got == 0) continue;
                *bytes = got;
                return Produced::Pcm;
            case Mp3Decoder::Status::NewFormat: {
                std::lock_guard<std::mutex> lock(mutex);
                format = decoder.format();
                if (got > 0) {
                    *bytes = got;
                    return Produced::Pcm;
                }
                continue;
            }
            case Mp3Decoder::Status::Done:
                return Produced::Ended;
            case Mp3Decoder::Status::Error:
                produceError = StreamError{decoder.hasSync() ? StreamError::Kind::Decode : StreamError::Kind::NotMpeg, 0,
                                           decoder.error()};
                return Produced::Failed;
            case Mp3Decoder::Status::NeedMore:
                break;
            }
            size_t n = 0;
            const ByteBuffer::ReadResult readResult = buffer.read(input.data(), input.size(), &n);
            switch (readResult) {
            case ByteBuffer::ReadResult::Data:
                // The length is handed over before the bytes are fed, so the decoder can estimate
                // the stream's length as soon as it can.
                if (!totalBytesGiven) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (totalBytes) {
                        decoder.setTotalBytes(*totalBytes);
                        totalBytesGiven = true;
                    }
                }
                decoder.feed(input.data(), n);
                continue;
            case ByteBuffer::ReadResult::End:
                decoder.endOfInput();
                continue;
            case ByteBuffer::ReadResult::Failed:
                produceError = buffer.error();
                return Produced::Failed;
            case ByteBuffer::ReadResult::Interrupted:
                return Produced::Interrupted;
            }
        }
    }

    // Acts once only. Later calls from each PCM chunk return at the first check. The listener is
    // called after the lock is released.
    void markReady() {
        AudioFormat f;
        std::optional<int64_t> length;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (ready) return;
            ready = true;
            format = f = decoder.format();
            lengthFrames = length = decoder.lengthInFrames();
            // A stream asked to play before it was ready gets its output together with the news,
            // as play() does for one that is ready: whoever hears of readiness finds the sink
            // taking part in the clock, so a manual step waits for the writer to fill it. A
            // failure here is reported by the writer's own attempt.
            if (playing && !sink) {
                std::string error;
                openSinkLocked(f, &error);
            }
        }
        if (listener.onReady) listener.onReady(f, length);
    }

    // Reports only the first failure and none after stop(), so the listener hears of a failure at
    // most once.
    void markFailed(StreamError error) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (failed || stopRequested) return;
            failed = true;
            setPlayingLocked(false);
        }
        if (listener.onFailed) listener.onFailed(error);
    }

    // Opens the sink for the current format, or keeps the open one; false when no output works.
    bool ensureSink(const AudioFormat& f) {
        AudioSink* current = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = sink.get();
        }
        if (current && current->format() == f) return true;
        if (current) {
            // The stream changed its format: what was queued plays out first.
            current->drain();
            std::lock_guard<std::mutex> lock(mutex);
            baseFrame += sink->playedFrames();
            sink.reset();
        }
        std::string error;
        bool opened = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            opened = openSinkLocked(f, &error);
        }
        if (!opened) markFailed(StreamError{StreamError::Kind::Decode, 0, "no audio output: " + error});
        return opened;
    }

    // Seeks the source to `seconds` on the worker; false when it could not.
    void doSeek(double seconds, uint64_t serial) {
        AudioFormat f;
        std::optional<int64_t> length;
        {
            std::lock_guard<std::mutex> lock(mutex);
            f = format;
            length = lengthFrames;
        }
        int64_t target = f.rate > 0 ? int64_t(std::llround(std::max(0.0, seconds) * double(f.rate))) : 0;
        if (length) target = std::min(target, *length);
        int64_t reached = target;
        bool moved = false;
        if (!isStream) {
            reached = decoder.seekToFrame(target);
            moved = true;
        } else if (auto offset = decoder.prepareFeedSeek(target, &reached)) {
            if (reader) reader->cancel();
            reader.reset();
            buffer.reset();
            startReader(*offset);
            moved = true;
        }
        AudioSink* s = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            s = sink.get();
        }
        // Drops the queued audio from the old position, so the played count restarts from 0 at
        // `reached`.
        if (moved && s) s->flush();
        std::lock_guard<std::mutex> lock(mutex);
        if (moved) {
            baseFrame = reached;
            finished = false;
        }
        if (seekSerial == serial) pendingSeek.reset();
    }

    void run() {
        if (isStream) startReader(0);
        std::vector<uint8_t> pcm(kPcmChunkBytes);
        size_t pcmBytes = 0, pcmOffset = 0;
        bool sourceEnded = false;
        for (;;) {
            AudioSink* s = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                s = sink.get();
            }
            // Position survives the swap: heard frames go into baseFrame. Frames written but not
            // heard are recovered by seeking to baseFrame/rate. For example, 44100 frames heard at
            // 44100 Hz schedules a seek to 1.0 s.
            if (s && s->isLost()) {
                // It gives way (no sound server after all, or a stand-in for one that has come):
                // another sink takes over from what was heard.
                std::lock_guard<std::mutex> lock(mutex);
                const int64_t heard = sink->playedFrames();
                const bool unheard = sink->writtenFrames() > heard;
                baseFrame += heard;
                sink.reset();
                s = nullptr;
                // What it took and never played (a device buffer's worth) is decoded again.
                if (unheard && !pendingSeek && format.rate > 0) {
                    pendingSeek = double(baseFrame) / double(format.rate);
                    ++seekSerial;
                }
            }
            // Clears interrupts left by an earlier seek. A new seek is still seen, because
            // pendingSeek is read under the lock just below.
            if (s) s->clearInterrupt();
            buffer.clearInterrupt();
            std::optional<double> seekTo;
            uint64_t serial = 0;
            bool isPlaying = false;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (stopRequested) break;
                // A stream seeks only once ready, since the target frame needs the decoded rate.
                if (pendingSeek && (!isStream || ready) && !failed) {
                    seekTo = pendingSeek;
                    serial = seekSerial;
                } else {
                    // A stream that is not yet ready decodes even while paused, to learn its
                    // format. Otherwise the worker marks itself inactive, so a manual clock does
                    // not wait for it, and sleeps until play, seek or stop.
                    const bool wantWork = !failed && !finished && (playing || (isStream && !ready));
                    if (!wantWork) {
                        if (sink) sink->setWriterActive(false);
                        cv.wait(lock);
                        continue;
                    }
                    if (sink) sink->setWriterActive(true);
                    isPlaying = playing;
                }
            }
            if (seekTo) {
                doSeek(*seekTo, serial);
                pcmBytes = pcmOffset = 0;
                sourceEnded = false;
                continue;
            }
            if (pcmBytes == pcmOffset && !sourceEnded) {
                pcmBytes = pcmOffset = 0;
                switch (produce(pcm, &pcmBytes)) {
                case Produced::Pcm: {
                    if (isStream) markReady();
                    AudioFormat f;
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        f = format;
                    }
                    applyVolume(pcm.data(), pcmBytes, f.sample, volume.load());
                    break;
                }
                case Produced::Ended:
                    sourceEnded = true;
                    // A stream that ended without yielding any PCM never became ready, so it is
                    // refused as holding no audio.
                    if (isStream && !isReadyNow())
                        markFailed(StreamError{StreamError::Kind::NotMpeg, 0, "the stream holds no audio frames"});
                    break;
                case Produced::Failed:
                    markFailed(produceError.value_or(StreamError{StreamError::Kind::Decode, 0, "decoding failed"}));
                    break;
                case Produced::Interrupted:
                    break;
                }
                continue;
            }
            // A stream decoding before play keeps its first chunk here until playback starts.
            if (!isPlaying) continue;
            if (pcmBytes > pcmOffset) {
                AudioFormat f;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    f = format;
                }
                if (!ensureSink(f)) continue;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    s = sink.get();
                }
                const size_t frameBytes = f.bytesPerFrame();
                // Only whole frames are written. For example, with S16 stereo (4 bytes), 8190
                // bytes give 2047 frames, and the 2 bytes left over are dropped on the next pass.
                const size_t frames = (pcmBytes - pcmOffset) / frameBytes;
                if (frames == 0) {
                    pcmOffset = pcmBytes;
                    continue;
                }
                // A write cut short by an interrupt returns fewer frames. pcmOffset keeps the rest
                // for later unless a seek resets it.
                const size_t written = s->write(pcm.data() + pcmOffset, frames);
                pcmOffset += written * frameBytes;
                continue;
            }
            // The source has ended and everything has been queued.
            if (s && !s->drain()) continue;
            bool finishedNow = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The finish counts only if nothing changed while draining: no stop, no new seek,
                // still playing.
                if (!stopRequested && !pendingSeek && playing) {
                    finished = true;
                    setPlayingLocked(false);
                    finishedNow = true;
                }
            }
            if (!finishedNow) continue;
            // A finished stream stays finished, and play() refuses it.
            if (!isStream) {
                // A file that played to its end starts again from the beginning on the next play.
                decoder.seekToFrame(0);
                if (s) s->flush();
                std::lock_guard<std::mutex> lock(mutex);
                baseFrame = 0;
                sourceEnded = false;
            }
            if (listener.onFinished) listener.onFinished();
        }
        // After a stop the sink is paused and released from the clock. stop() destroys it after
        // the join.
        std::lock_guard<std::mutex> lock(mutex);
        if (sink) {
            sink->setWriterActive(false);
            sink->pause();
        }
    }

    // Opens the output on the calling thread; with the lock held.
    bool openSinkLocked(const AudioFormat& f, std::string* error) {
        std::unique_ptr<AudioSink> s = sinkFactory ? sinkFactory() : makeAudioSink();
        if (!s || !s->open(f, error)) return false;
        if (!playing) s->pause();
        if (stopRequested) s->interrupt();
        s->setWriterActive(playing);
        sink = std::move(s);
        return true;
    }

    bool isReadyNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return ready;
    }

    // Interrupts the sink and the buffer so the worker's blocking calls return, then joins it.
    // Called from the worker itself (from a listener callback, for example), it returns before the
    // join and leaves the sink and reader in place.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopRequested = true;
            setPlayingLocked(false);
            if (sink) sink->interrupt();
            cv.notify_all();
        }
        buffer.interrupt();
        if (worker.joinable()) {
            if (std::this_thread::get_id() == workerId) return;
            worker.join();
        }
        // The reader is cancelled only after the join, because doSeek on the worker replaces it.
        if (reader) reader->cancel();
        reader.reset();
        std::lock_guard<std::mutex> lock(mutex);
        sink.reset();
    }
};

PlaybackEngine::PlaybackEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Joins the worker before Impl and its decoder are destroyed.
PlaybackEngine::~PlaybackEngine() { stop(); }

// The file is opened and scanned on the caller's thread, so the engine is ready at once. Its
// worker starts only on the first play().
std::unique_ptr<PlaybackEngine> PlaybackEngine::openFile(const std::string& path, std::string* error,
                                                         Listener listener, SinkFactory sinkFactory) {
    auto impl = std::make_unique<Impl>();
    impl->listener = std::move(listener);
    if (!impl->decoder.openFile(path)) {
        if (error) *error = impl->decoder.error();
        return nullptr;
    }
    impl->sinkFactory = std::move(sinkFactory);
    impl->format = impl->decoder.format();
    impl->lengthFrames = impl->decoder.lengthInFrames();
    impl->tags = impl->decoder.tags();
    impl->ready = true;
    return std::unique_ptr<PlaybackEngine>(new PlaybackEngine(std::move(impl)));
}

// The worker starts at once, so the stream downloads and decodes until it is ready even before
// play().
std::unique_ptr<PlaybackEngine> PlaybackEngine::openStream(StreamRequest request, Listener listener,
                                                           SinkFactory sinkFactory) {
    auto impl = std::make_unique<Impl>();
    impl->listener = std::move(listener);
    impl->isStream = true;
    impl->request = std::move(request);
    impl->sinkFactory = std::move(sinkFactory);
    impl->decoder.openFeed();
    auto engine = std::unique_ptr<PlaybackEngine>(new PlaybackEngine(std::move(impl)));
    std::lock_guard<std::mutex> lock(engine->impl_->mutex);
    engine->impl_->startWorker();
    return engine;
}

void PlaybackEngine::play() {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.stopRequested || d.failed) return;
    // A file finished earlier was already rewound to frame 0 by the worker, so it plays again.
    if (d.finished && d.isStream) return;
    d.finished = false;
    d.setPlayingLocked(true);
    // The output opens here rather than on the worker, so that it runs from this moment on.
    if (!d.sink && d.ready && d.format.valid()) {
        std::string error;
        d.openSinkLocked(d.format, &error);
    }
    if (d.sink) {
        d.sink->setWriterActive(true);
        d.sink->resume();
    }
    if (!d.workerStarted) d.startWorker();
    d.cv.notify_all();
}

// The sink stops consuming at once. The worker sees `playing` cleared at its next pass and parks.
void PlaybackEngine::pause() {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    d.setPlayingLocked(false);
    if (d.sink) d.sink->pause();
}

bool PlaybackEngine::isAnyPlaying() {
    std::lock_guard<std::mutex> lock(playingMutex);
    return playingEngines > 0;
}

bool PlaybackEngine::isPlaying() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->playing;
}

void PlaybackEngine::stop() { impl_->stop(); }

// Example: baseFrame 441000 plus 22050 played at 44100 Hz gives 10.5 s. The sum is clamped to the
// length so it never runs past the end.
double PlaybackEngine::currentTime() const {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.pendingSeek) return *d.pendingSeek;
    if (d.format.rate <= 0) return 0.0;
    int64_t frame = d.baseFrame + (d.sink ? d.sink->playedFrames() : 0);
    if (d.lengthFrames) frame = std::min(frame, *d.lengthFrames);
    return double(frame) / double(d.format.rate);
}

void PlaybackEngine::seekToTime(double seconds) {
    Impl& d = *impl_;
    // NaN and infinities are ignored rather than turned into a frame.
    if (!std::isfinite(seconds)) return;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.stopRequested) return;
    // A file before its first play has no worker yet, so the seek runs here, under the lock.
    if (!d.workerStarted && !d.isStream) {
        // Not started yet: the decoder is still ours to move.
        int64_t target = int64_t(std::llround(std::max(0.0, seconds) * double(d.format.rate)));
        if (d.lengthFrames) target = std::min(target, *d.lengthFrames);
        d.baseFrame = d.decoder.seekToFrame(target);
        d.finished = false;
        return;
    }
    // Negative times become 0. Interrupting the sink and the buffer makes a blocked write or read
    // return, so the worker picks the seek up promptly.
    d.pendingSeek = std::max(0.0, seconds);
    ++d.seekSerial;
    if (d.sink) d.sink->interrupt();
    d.buffer.interrupt();
    d.cv.notify_all();
}

std::optional<double> PlaybackEngine::duration() const {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.lengthFrames || d.format.rate <= 0) return std::nullopt;
    return double(*d.lengthFrames) / double(d.format.rate);
}

AudioFormat PlaybackEngine::format() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->format;
}

bool PlaybackEngine::isReady() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->ready;
}

bool PlaybackEngine::isSeeking() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->pendingSeek.has_value();
}

bool PlaybackEngine::hasFailed() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->failed;
}

bool PlaybackEngine::hasFinished() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->finished;
}

// Atomic, so the worker reads it without the lock. It applies to chunks decoded from now on; audio
// already decoded or queued keeps the old level.
void PlaybackEngine::setVolume(float volume) { impl_->volume.store(std::clamp(volume, 0.0f, 1.0f)); }
float PlaybackEngine::volume() const { return impl_->volume.load(); }

Mp3Tags PlaybackEngine::tags() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->tags;
}

const char* PlaybackEngine::sinkName() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->sink ? impl_->sink->name() : nullptr;
}

}  // namespace media
