// The sound server's side of the audio session (internal to the media layer): what PulseAudio
// tells the program about its playback and its output, turned into the session's interruptions
// and route changes.
// - Interruptions: while a call plays (a stream of a role such as "phone"), the server's policy
//   asks the other programs' music streams to cork, and to uncork when the call has ended. The
//   playback sink hands these requests here; one interruption lasts from the first request to
//   cork until the server lets go of the program's playback, however many streams the player
//   makes meanwhile (each song has its own).
// - Routes: the route is the kind of the default sink's active port. A watch on a connection
//   of its own describes the default sink when it connects and after every change of a sink, a
//   card or the server; the follower compares each description with the last and the session
//   reports each change of kind.
// The requests arrive on PulseAudio's threads; the session delivers on the main thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <functional>
#include <string>

namespace media::detail {

// Interruptions (any thread)
// The server asked a playback stream to cork (true) or to uncork (false).
void playbackCorkRequested(bool cork);
// A playback stream's mute as the server now holds it. The server asks only corked streams to
// uncork: one that kept playing (made while the call lasted, or whose player did not pause)
// hears of the call's end as its mute being lifted.
void playbackMuteSeen(bool muted);

// Routes
// "Headphone" (headphones, a headset's output), "LineOut" (a line output), else "Speaker": the
// kind of the sink's active port, "Speaker" too for an active port marked unplugged, a sink
// without ports and no sink at all.
std::string routeOfSink(const pa_sink_info* sink);

// Follows the default sink's descriptions: the first names the session's route, each later one
// that changes its kind is reported as a route change with the old route's name. One thread at a
// time.
class AudioRouteFollower {
public:
    // The default sink as the server describes it now (null: the server has none).
    void defaultSinkDescribed(const pa_sink_info* sink);

private:
    bool known_ = false;
    std::string sink_;
    std::string port_;
    std::string route_;
};

// A connection that describes the default sink on PulseAudio's thread: once connected, after
// every change of a sink, a card or the server, and again after the server has gone away and come
// back (tried again at growing intervals). When no server answers the first attempt, it stops.
// Nothing waits on the server: the caller's thread only starts the loop.
class SoundServerWatch {
public:
    using Described = std::function<void(const pa_sink_info*)>;
    explicit SoundServerWatch(Described described);
    ~SoundServerWatch();
    SoundServerWatch(const SoundServerWatch&) = delete;
    SoundServerWatch& operator=(const SoundServerWatch&) = delete;

    // Starts connecting; false when no loop could be made.
    bool start(const char* clientName);
    // Whether it follows a server, or is still trying to reach the first one.
    bool following() const { return following_.load(); }

private:
    void connect();
    void lost();
    void describe();
    static void onState(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void onSink(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    Described described_;
    std::string clientName_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    pa_usec_t retryDelay_ = 0;
    bool everReady_ = false;
    std::atomic<bool> following_{true};
};

// The session's watch, started once for the process unless the null sink is chosen
// (TN_AUDIO_SINK=null).
void followSoundServer();

}  // namespace media::detail
