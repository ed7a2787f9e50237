// The sound server's side of the audio session (internal to the media layer): what PulseAudio
// tells the program about its playback and its output, turned into the session's interruptions
// and route changes.
// - Interruptions: while a call plays (a stream of a role such as "phone"), the server's policy
//   asks the other programs' music streams to cork, and to uncork when the call has ended. The
//   playback sink hands these requests here; one interruption lasts from the first request to
//   cork until the server lets go of the program's playback, however many streams the player
//   makes meanwhile (each song has its own).
// - Routes: the route is the kind of the default sink's active port. The program's connection
//   describes the default sink when it connects and after every change of a sink, a card or the
//   server; the follower compares each description with the last and the session reports each
//   change of kind.
// - The server's absence: while the server is gone (killed, restarted), the playback is
//   interrupted as by a call, and the interruption ends when it answers again. One not there
//   since the program started interrupts nothing.
// The requests arrive on PulseAudio's threads; the session delivers on the main thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>

namespace media::detail {

// Interruptions (any thread)
// The server asked a playback stream to cork (true) or to uncork (false).
void playbackCorkRequested(bool cork);
// A playback stream's mute as the server now holds it. The server asks only corked streams to
// uncork: one that kept playing (made while the call lasted, or whose player did not pause)
// hears of the call's end as its mute being lifted.
void playbackMuteSeen(bool muted);
// The server went away (true) or answers again (false). While it is away nothing can be heard:
// that is an interruption too, which ends when it answers again. A call's hold on the playback
// went with the server. A server that has not answered since the program started is not away:
// songs play through the silent sink meanwhile, uninterrupted.
void soundServerAway(bool away);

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

// The session follows the program's connection to the server, started once for the process
// unless the null sink is chosen (TN_AUDIO_SINK=null): the default sink's routes, and the
// server's absence as an interruption.
void followSoundServer();

}  // namespace media::detail
