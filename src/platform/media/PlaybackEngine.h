// Plays one song, a local file or an HTTP stream: a worker thread decodes into an audio sink
// while the owner (the main thread of the players above) starts, pauses, seeks and reads the
// position. A stream starts loading at once, and reports readiness when its first frame has
// decoded. Events reach the owner through the listener, called on the worker thread; stop()
// joins every thread of the engine, after which no listener call is made. The worker ("tn-playback")
// is the only thread that waits for the output; the owner's calls never do.
#pragma once

#include "platform/media/AudioSink.h"
#include "platform/media/ByteBuffer.h"
#include "platform/media/Mp3Decoder.h"
#include "platform/media/StreamReader.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace media {

class PlaybackEngine {
public:
    struct Listener {
        // A stream's first frame has decoded: its format and length (frames) are known.
        std::function<void(const AudioFormat&, std::optional<int64_t> lengthFrames)> onReady;
        // The last frame has been heard (the sink has drained).
        std::function<void()> onFinished;
        // The song cannot go on.
        std::function<void(const StreamError&)> onFailed;
    };
    // Makes the output; the default makes the program's sink.
    using SinkFactory = std::function<std::unique_ptr<AudioSink>()>;

    // A file engine; nothing when the file is missing or holds no decodable MPEG audio.
    static std::unique_ptr<PlaybackEngine> openFile(const std::string& path, std::string* error,
                                                    Listener listener = {}, SinkFactory sinkFactory = {});
    // A stream engine; starts loading at once.
    static std::unique_ptr<PlaybackEngine> openStream(StreamRequest request, Listener listener = {},
                                                      SinkFactory sinkFactory = {});

    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Transport
    void play();
    void pause();
    bool isPlaying() const;
    // Whether any engine of the process is playing: the application's audio, which the desktop's
    // media controls follow as the phone's lock screen does. Each change is told on the main
    // thread with TNApplicationAudioPlayingDidChangeNotification (MPNowPlayingInfoCenter.h).
    static bool isAnyPlaying();
    // Ends playback for good: joins the worker and the network thread.
    void stop();

    // Position and length, in seconds
    double currentTime() const;
    void seekToTime(double seconds);
    std::optional<double> duration() const;
    AudioFormat format() const;
    bool isReady() const;
    // A seek has been asked for and the worker has not applied it yet.
    bool isSeeking() const;
    bool hasFailed() const;
    bool hasFinished() const;

    // Software gain, 0 to 1.
    void setVolume(float volume);
    float volume() const;

    // The tags of a file (empty for a stream).
    Mp3Tags tags() const;
    // The sink in use (null until the first frame is written).
    const char* sinkName() const;

private:
    struct Impl;
    explicit PlaybackEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace media
