// The player on the desktop's media controls and media keys: an MPRIS service (the freedesktop
// interface of media players) on the session bus, under "org.mpris.MediaPlayer2.tunorin" (with
// ".instance<pid>" after it when another run holds that name).
//
// The root interface answers Identity "Tunorin", Raise (the running window host comes to the
// front; CanRaise says whether there is one) and Quit (the application terminates, as on a stop signal). The Player interface publishes the
// now-playing information (MPNowPlayingInfoCenter): PlaybackStatus, Metadata (track id, title,
// artist, album, length, and the artwork as a PNG file under Library/Caches/NowPlaying), Position,
// and whether it can play, pause and go to the next and previous track (while the application
// receives remote-control events). PlaybackStatus is "Playing" while the application's audio
// plays (media::PlaybackEngine::isAnyPlaying(), as the phone's lock screen follows the audio and
// not the information's rate), "Paused" with information and no audio, "Stopped" without
// information; Position is the information's elapsed time moved on by the audio played since.
// Each change of the information or of the audio is announced with PropertiesChanged. Play,
// Pause, PlayPause, Next and Previous become the application's remote-control events for its
// first responder, and Stop becomes its pause (the player's own stop only pauses); seeking is
// not offered (CanSeek is false, as the phone's remote-control events carry no position), so
// Seek and SetPosition do nothing.
//
// Without a session bus the service stays off, and says so once in the log. Works with or
// without a window. Main thread; the program owns the service for its run.
#pragma once

#include <memory>
#include <string>

namespace desktop {

class MprisService {
public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.tunorin";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    MprisService();
    ~MprisService();
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Connects to the session bus (or to the bus at `address`, a D-Bus address, when given),
    // publishes the interfaces and asks for the name. False when there is no bus.
    bool start(const std::string& address = {});
    void stop();
    bool isRunning() const;
    // The bus name once it has been granted; empty before, after a loss and when stopped.
    std::string ownedName() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace desktop
