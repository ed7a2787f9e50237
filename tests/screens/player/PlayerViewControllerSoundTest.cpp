// The player screen playing through a real sound server of the test's own: a call (a stream of
// the role "phone") interrupts the song, whose end plays it again; the server killed and started
// again, or hung, as a desktop's sound server is when it crashes, restarts or stops answering, or
// started only after the program; what the user does meanwhile, on the screen or on the
// desktop's media controls (on a private session bus: the test runs inside dbus-run-session).
#include "screens/player/PlayerViewController.h"

#include "MediaFixtures.h"
#include "PlayerTesting.h"
#include "SoundServer.h"

#include "core/model/Song.h"
#include "core/playback/UniversalAudioPlayer.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/MPVolumeView.h"
#include "platform/media/PlaybackEngine.h"
#include "platform/media/PulseServer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cmath>

namespace {

class PlayerViewControllerSoundTest : public tn_test::PlayerScreenTest {
protected:
    void SetUp() override {
        // The program's connection tries again sooner than it does on a desktop, so that a test
        // sees several tries in a few seconds, and the next test's server soon.
        media::detail::PulseServer::shared().setDelays({50'000, 400'000});
        // Started first, as the desktop's server is: the session follows it from its first use.
        const bool started = server.start();
        PlayerScreenTest::SetUp();
        ASSERT_TRUE(started) << server.log();
        ASSERT_TRUE(call.connect());
        // Not left to the program's next try, which an earlier test may have put seconds away.
        ASSERT_TRUE(tn_test::programReachesTheServer());
        // The session's news of the server an earlier test stopped, and of this one reached, is
        // delivered before anything counts.
        tn_test::deliverQueuedEvents();
        // The session posts each interruption right after telling the screen: counted to wait
        // for those that change nothing.
        interruptions_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            AVAudioSessionInterruptionNotification.get(), nullptr, nullptr, [this](NSNotification*) { ++interruptions; });
    }
    void TearDown() override {
        desktop.stop();
        if (interruptions_) NSNotificationCenter::defaultCenter()->removeObserver(interruptions_.get());
        PlayerScreenTest::TearDown();
    }

    bool playing() { return player->player() && player->player()->isPlaying(); }
    double position() { return player->player() ? player->player()->currentTime() : -1; }
    // The program's connections to the server, as the server lists its clients.
    static long programConnections(tn_test::SoundServerClient& client) {
        std::vector<std::string> names = client.clientNames();
        return long(std::count(names.begin(), names.end(), "Tunorin"));
    }
    // Real seconds that `action` took.
    template <class Action>
    static double timed(Action action) {
        const auto start = std::chrono::steady_clock::now();
        action();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    tn_test::SoundServer server;
    tn_test::SoundServerClient call;
    int interruptions = 0;
    tn_test::MediaControls desktop;

private:
    rt::Ref<NSObject> interruptions_;
};

TEST_F(PlayerViewControllerSoundTest, ACallPausesTheSongAndItsEndPlaysItAgain) {
    // The session read the route when it was first used: the server's null sink, which has no
    // ports.
    ASSERT_TRUE(until([] { return AVAudioSession::sharedInstance()->currentRouteName() == "Speaker"; }));
    rt::Ref<Song> song = savedSong("9601", 90);
    ASSERT_TRUE(load(song.get()));
    ASSERT_TRUE(playing());
    // The stream is made on the sound server's thread once the song has loaded.
    ASSERT_TRUE(until([&] { return call.playingStreams() == 1; })) << "the song plays through the test's server";

    ASSERT_TRUE(call.startCall());
    ASSERT_TRUE(until([&] { return !playing(); }));
    EXPECT_TRUE(player->shouldResumePlayingAfterInterruption());
    EXPECT_FALSE(player->buttonPlay()->isHidden());
    call.endCall();
    ASSERT_TRUE(until([&] { return playing(); }));
    EXPECT_FALSE(player->shouldResumePlayingAfterInterruption());
    EXPECT_TRUE(player->buttonPlay()->isHidden());
    EXPECT_EQ(interruptions, 2);

    // A call that begins while the song is paused resumes nothing when it ends.
    player->pauseButtonTapped(nullptr);
    ASSERT_TRUE(call.startCall());
    ASSERT_TRUE(until([&] { return interruptions == 3; }));
    EXPECT_FALSE(player->shouldResumePlayingAfterInterruption());
    call.endCall();
    ASSERT_TRUE(until([&] { return interruptions == 4; }));
    EXPECT_FALSE(playing());
    EXPECT_FALSE(player->buttonPlay()->isHidden());
}

TEST_F(PlayerViewControllerSoundTest, ASongLivesThroughTheServerGoingAwayAndComingBack) {
    ASSERT_TRUE(until([] { return AVAudioSession::sharedInstance()->currentRouteName() == "Speaker"; }));
    rt::Ref<Song> song = savedSong("9602", 120);
    ASSERT_TRUE(load(song.get()));
    ASSERT_TRUE(until([&] { return call.playbackStreams().size() == 1; }));
    ASSERT_TRUE(until([&] { return position() > 0.5; }));
    const long connections = programConnections(call);
    EXPECT_GE(connections, 1);

    // Killed, as a crash or a restart ends it: the song pauses where it was heard.
    server.stop();
    ASSERT_TRUE(until([&] { return !playing(); }));
    EXPECT_TRUE(player->shouldResumePlayingAfterInterruption());
    EXPECT_FALSE(player->buttonPlay()->isHidden());
    EXPECT_FALSE(media::PlaybackEngine::isAnyPlaying()) << "the desktop's media controls say paused";
    const double stoppedAt = position();

    // Away for a while: nothing waits in a loop, and the program tries the server once at a time
    // (at 50, 100, 200, then every 400 ms here).
    media::detail::PulseServer& program = media::detail::PulseServer::shared();
    const int triesBefore = program.attempts();
    const double mainBefore = tn_test::threadCpuSeconds();
    const double playbackBefore = tn_test::namedThreadsCpuSeconds("tn-playback");
    const double away = timed([&] { until([] { return false; }, 3.0); });
    const double mainUsed = tn_test::threadCpuSeconds() - mainBefore;
    const double playbackUsed = tn_test::namedThreadsCpuSeconds("tn-playback") - playbackBefore;
    EXPECT_LT(mainUsed, 0.3 * away) << "the main thread";
    EXPECT_LT(playbackUsed, 0.1 * away) << "the playback thread";
    const int tries = program.attempts() - triesBefore;
    EXPECT_GE(tries, 3);
    EXPECT_LE(tries, int(away / 0.4) + 6) << "over " << away << " s";
    EXPECT_FALSE(playing());
    EXPECT_NEAR(position(), stoppedAt, 0.01) << "the song keeps its place";

    // Started again on the same socket: the song goes on from its place, on a new stream that
    // says it is music, without anyone touching the player.
    ASSERT_TRUE(server.start()) << server.log();
    tn_test::SoundServerClient again;
    ASSERT_TRUE(again.connect());
    ASSERT_TRUE(until([&] { return playing(); }, 30));
    EXPECT_NEAR(position(), stoppedAt, 0.3);
    EXPECT_FALSE(player->shouldResumePlayingAfterInterruption());
    EXPECT_TRUE(player->buttonPlay()->isHidden());
    EXPECT_TRUE(media::PlaybackEngine::isAnyPlaying());
    std::vector<std::map<std::string, std::string>> streams;
    ASSERT_TRUE(until([&] { return (streams = again.playbackStreams()).size() == 1; }, 30));
    EXPECT_EQ(streams[0]["media.role"], "music");
    EXPECT_EQ(streams[0]["application.name"], "Tunorin");
    ASSERT_TRUE(until([&] { return position() > stoppedAt + 0.5; }, 30)) << "heard again";
    EXPECT_LE(programConnections(again), connections) << "no connection left over from the tries";

    // A call on the server that came back pauses the song, and its end plays it again.
    ASSERT_TRUE(again.startCall());
    ASSERT_TRUE(until([&] { return !playing(); }));
    EXPECT_TRUE(player->shouldResumePlayingAfterInterruption());
    again.endCall();
    ASSERT_TRUE(until([&] { return playing(); }));
}

TEST_F(PlayerViewControllerSoundTest, AHungServerHoldsNothingOnTheMainThread) {
    rt::Ref<Song> first = savedSong("9603", 120), second = savedSong("9604", 120, "Second song");
    ASSERT_TRUE(load(first.get()));
    ASSERT_TRUE(until([&] { return call.playbackStreams().size() == 1; }));
    ASSERT_TRUE(until([&] { return position() > 0.3; }));

    // Stopped: its socket stays open and nothing answers. Each of these would wait for the server
    // until it woke, were a lock the playback holds taken on the main thread.
    server.hang();
    EXPECT_LT(timed([&] { player->pauseButtonTapped(nullptr); }), 2.0) << "pause";
    EXPECT_FALSE(playing());
    EXPECT_LT(timed([&] { player->playButtonTapped(nullptr); }), 2.0) << "play";
    EXPECT_TRUE(playing());
    bool loaded = false;
    EXPECT_LT(timed([&] { loaded = load(second.get()); }), 5.0) << "another song";
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(playing());

    // Awake again: the second song is heard, through the one stream left.
    server.wake();
    ASSERT_TRUE(until([&] { return position() > 0.5; }, 30));
    EXPECT_TRUE(until([&] { return call.playbackStreams().size() == 1; }, 30));
}

TEST_F(PlayerViewControllerSoundTest, TheVolumeControlFollowsTheServerThatCameBack) {
    UISlider* slider = player->mpVolumeView()->volumeSlider();
    auto shows = [slider](float level) { return std::fabs(slider->value() - level) < 0.01f; };
    ASSERT_TRUE(call.setSinkVolume(0.3f));
    ASSERT_TRUE(until([&] { return shows(0.3f); }));

    server.stop();
    ASSERT_TRUE(server.start()) << server.log();
    tn_test::SoundServerClient mixer;
    ASSERT_TRUE(mixer.connect());
    // The level of the server that came back shows, and so do the changes other programs make.
    ASSERT_TRUE(mixer.setSinkVolume(0.6f));
    ASSERT_TRUE(until([&] { return shows(0.6f); }, 30));
    ASSERT_TRUE(mixer.setSinkVolume(0.45f));
    ASSERT_TRUE(until([&] { return shows(0.45f); }));
    // The slider sets the server's level.
    slider->setValue(0.2f);
    slider->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_TRUE(until([&] { return std::fabs(mixer.sinkVolume() - 0.2f) < 0.01f; }));
}

TEST_F(PlayerViewControllerSoundTest, WhatTheUserDoesWhileTheServerIsAwayHoldsWhenItComesBack) {
    desktop.start(player.get());
    struct Case {
        const char* what;
        std::function<void()> act;
        bool playsAtTheReturn;
    };
    const std::vector<Case> cases = {
        {"Pause on the media controls", [&] { desktop.command("Pause"); }, false},
        {"Stop on the media controls", [&] { desktop.command("Stop"); }, false},
        {"Play, then the screen's pause button",
         [&] {
             desktop.command("Play");
             EXPECT_TRUE(playing());
             player->buttonPause()->sendActionsForControlEvents(UIControlEventTouchUpInside);
         },
         false},
        {"Play on the media controls", [&] { desktop.command("Play"); }, true},
    };
    int uid = 9610;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt::Ref<Song> song = savedSong(std::to_string(uid++), 120);
        ASSERT_TRUE(load(song.get()));
        tn_test::SoundServerClient client;
        ASSERT_TRUE(client.connect());
        ASSERT_TRUE(until([&] { return client.playingStreams() == 1; }));
        ASSERT_TRUE(desktop.playbackStatusBecomes("Playing"));

        server.stop();
        ASSERT_TRUE(until([&] { return !playing(); }));
        ASSERT_TRUE(player->shouldResumePlayingAfterInterruption());
        const int began = interruptions;
        c.act();
        EXPECT_EQ(player->shouldResumePlayingAfterInterruption(), c.playsAtTheReturn);
        EXPECT_EQ(playing(), c.playsAtTheReturn);

        ASSERT_TRUE(server.start()) << server.log();
        tn_test::SoundServerClient again;
        ASSERT_TRUE(again.connect());
        // The program finds the server on its own next try and makes the song's stream again.
        ASSERT_TRUE(until([&] { return interruptions == began + 1; }, 30)) << "the interruption ends";
        ASSERT_TRUE(until([&] { return again.playbackStreams().size() == 1; }, 30));
        if (c.playsAtTheReturn) {
            EXPECT_TRUE(until([&] { return again.playingStreams() == 1; }));
            EXPECT_TRUE(desktop.playbackStatusBecomes("Playing"));
            EXPECT_TRUE(player->buttonPlay()->isHidden());
            const double at = position();
            EXPECT_TRUE(until([&] { return position() > at + 0.3; }, 30)) << "heard";
        } else {
            EXPECT_FALSE(playing());
            EXPECT_EQ(again.playingStreams(), 0u) << "the stream made again waits, corked";
            EXPECT_TRUE(desktop.playbackStatusBecomes("Paused"));
            EXPECT_FALSE(player->buttonPlay()->isHidden());
            // It plays when the user says so.
            desktop.command("Play");
            EXPECT_TRUE(playing());
            EXPECT_TRUE(until([&] { return again.playingStreams() == 1; }));
            EXPECT_TRUE(desktop.playbackStatusBecomes("Playing"));
        }
        EXPECT_FALSE(player->shouldResumePlayingAfterInterruption());
    }
}

TEST_F(PlayerViewControllerSoundTest, APauseGivenDuringACallHoldsWhenTheCallEnds) {
    desktop.start(player.get());
    struct Case {
        const char* what;
        std::vector<const char*> commands;
    };
    const std::vector<Case> cases = {
        {"Pause", {"Pause"}},
        {"Play, then Pause", {"Play", "Pause"}},
        {"Stop", {"Stop"}},
    };
    int uid = 9620;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt::Ref<Song> song = savedSong(std::to_string(uid++), 120);
        ASSERT_TRUE(load(song.get()));
        ASSERT_TRUE(until([&] { return call.playingStreams() == 1; }));
        const int before = interruptions;
        ASSERT_TRUE(call.startCall());
        ASSERT_TRUE(until([&] { return !playing(); }));
        ASSERT_TRUE(player->shouldResumePlayingAfterInterruption());
        for (const char* method : c.commands) desktop.command(method);
        EXPECT_FALSE(playing());
        EXPECT_FALSE(player->shouldResumePlayingAfterInterruption());

        call.endCall();
        ASSERT_TRUE(until([&] { return interruptions == before + 2; })) << "the call's end is told";
        EXPECT_FALSE(playing());
        // The news of a call's end comes in the server's own time: the corks of the play and the
        // pause given during the call may still be on their way to it.
        ASSERT_TRUE(tn_test::serverHasTheProgramsRequests());
        EXPECT_EQ(call.playingStreams(), 0u);
        EXPECT_TRUE(desktop.playbackStatusBecomes("Paused"));
        EXPECT_FALSE(player->buttonPlay()->isHidden());
    }
}

TEST_F(PlayerViewControllerSoundTest, ASoundServerThatStartsAfterTheProgramPlaysTheNextSongAndTheOneResumed) {
    // The program as it starts on a desktop whose sound server is not running yet.
    server.stop();
    media::detail::PulseServer& program = media::detail::PulseServer::shared();
    program.startAgainAsNew();
    ASSERT_TRUE(until([&] { return program.presence() == media::detail::PulseServer::Presence::Absent; }, 30));

    // Meanwhile songs play through the silent sink, on the test's clock.
    rt::Ref<Song> first = savedSong("9630", 120), second = savedSong("9631", 120, "Second song");
    ASSERT_TRUE(load(first.get()));
    ASSERT_TRUE(playing());
    advance(1.0);
    EXPECT_NEAR(position(), 1.0, 0.05);

    ASSERT_TRUE(server.start()) << server.log();
    tn_test::SoundServerClient client;
    ASSERT_TRUE(client.connect());
    // Found on the program's own tries.
    ASSERT_TRUE(until([&] { return program.presence() == media::detail::PulseServer::Presence::Present; }, 30));
    ASSERT_TRUE(until([] { return AVAudioSession::sharedInstance()->currentRouteName() == "Speaker"; }, 30));
    EXPECT_TRUE(playing());
    EXPECT_TRUE(client.playbackStreams().empty()) << "a song is not moved in its middle";

    // Resumed, the song goes on through the server from where it was.
    const double pausedAt = position();
    player->buttonPause()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    player->buttonPlay()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    std::vector<std::map<std::string, std::string>> streams;
    ASSERT_TRUE(until([&] { return (streams = client.playbackStreams()).size() == 1; }, 30));
    EXPECT_EQ(streams[0]["media.role"], "music");
    EXPECT_EQ(streams[0]["application.name"], "Tunorin");
    EXPECT_TRUE(until([&] { return client.playingStreams() == 1; }));
    EXPECT_NEAR(position(), pausedAt, 0.3);
    ASSERT_TRUE(until([&] { return position() > pausedAt + 0.5; }, 30)) << "heard on the real clock";

    // The next song plays through it too.
    ASSERT_TRUE(load(second.get()));
    ASSERT_TRUE(until([&] { return (streams = client.playbackStreams()).size() == 1 && client.playingStreams() == 1; }, 30));
    EXPECT_EQ(streams[0]["media.role"], "music");
    EXPECT_EQ(streams[0]["application.name"], "Tunorin");
    EXPECT_TRUE(until([&] { return position() > 0.5; }, 30));
}

}  // namespace
