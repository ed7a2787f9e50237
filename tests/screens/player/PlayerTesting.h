// The player screen's tests: the local VK server with the demo account signed in (the VK
// fixture), songs in the store made from the server's songs (streamed) or saved as files, a
// manual clock, the null sink, the player screen in a window of its own, what it announces, and
// a scripted list for its next and previous songs.
#pragma once

#include "core/vk/VKTesting.h"
#include "screens/player/PlayerViewController.h"

#include "MediaFixtures.h"
#include "platform/window/MprisService.h"
#include "platform/window/MprisTesting.h"
#include "support/RunLoopTesting.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Song;
class TunorinWindow;
class UITableViewCell;
class UIWindow;

namespace tn_test {

// A list that answers the player from a script: each question is recorded, and the answer is
// the next scripted song (nil when the script has run out).
class ScriptedSongList : public NSObject {
    TN_DECLARE_CLASS(ScriptedSongList, NSObject)
public:
    struct Question {
        bool next;
        Song* from;
        bool shuffle;
        int repeatMode;
    };
    Song* provideNextFromAudio(Song* from, bool shuffle, int repeatMode);
    Song* providePrevFromAudio(Song* from, bool shuffle, int repeatMode);
    UITableViewCell* songCellForAudio(Song* song);

    // Answered in order, each once.
    std::vector<rt::Ref<Song>> answers;
    std::vector<Question> questions;
    rt::Ref<UITableViewCell> cell;

private:
    Song* answer(bool next, Song* from, bool shuffle, int repeatMode);
    std::vector<rt::Ref<Song>> answered_;
};

// The desktop's media controls wired to a player screen as the program's start-up wires them:
// the MPRIS service on the session bus (the test runs inside dbus-run-session), a client of it as
// the desktop, and the program's window handing every remote-control event to the screen.
class MediaControls {
public:
    MediaControls();
    ~MediaControls();
    // Fails the test when there is no session bus or the service does not start.
    void start(PlayerViewController* player);
    void stop();

    // A command of the desktop's, answered without an error.
    void command(const char* method);
    std::string playbackStatus();
    // The service takes the now-playing state up on a later turn of the main loop: each reading
    // runs the loop until its answer.
    bool playbackStatusBecomes(const std::string& status);

private:
    desktop::MprisService service_;
    MprisClient desktop_;
    rt::Ref<TunorinWindow> host_;
};

class PlayerScreenTest : public VKTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A song of the server's demo list in the store, streamed from the server (not saved).
    rt::Ref<Song> streamedSong(size_t index);
    // A saved song: an MP3 of `seconds` in the songs folder and a cached row.
    rt::Ref<Song> savedSong(const std::string& uid, double seconds, const std::string& title = "Saved song",
                            const std::string& artist = "Artist");
    // Loads the song and runs the main loop until its refresh has answered and the player is
    // made (or not), i.e. until the load's "APTrackStartedNotification".
    bool load(Song* song, bool autoplay = true);
    // Runs the main loop until the condition holds (real-time bound).
    bool until(const std::function<bool()>& condition, double seconds = 20) {
        return runMainLoopUntil(condition, seconds);
    }
    // Moves the clock on and runs what fell due.
    void advance(double seconds);
    // Saves the screen as a PNG in the test output folder for people to look at.
    void savePicture(const std::string& name);

    // The songs announced, in order: "started <uid>" / "finished <uid or nil>".
    std::vector<std::string> announced;
    size_t startedCount() const;

    ManualClock clock;
    rt::Ref<PlayerViewController> player;
    rt::Ref<UIWindow> window;
    rt::Ref<ScriptedSongList> list;

private:
    // The cover art is looked up at the local server too.
    std::unique_ptr<tn::ScopedConfiguration> localMetadata_;
    rt::Ref<NSObject> startedObserver_, finishedObserver_;
    std::vector<std::string> files_;
};

}  // namespace tn_test
