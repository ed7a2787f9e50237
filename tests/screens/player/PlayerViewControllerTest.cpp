// The player's playback side against the local VK server, the null sink and the manual clock.
#include "screens/player/PlayerViewController.h"

#include "PlayerTesting.h"
#include "SoundServer.h"

#include "app/TunorinWindow.h"
#include "core/model/Song.h"
#include "core/model/SongModelServices.h"
#include "core/storage/LocalStorage.h"
#include "core/playback/UniversalAudioPlayer.h"
#include "core/storage/TunorinSettings.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/CTCallCenter.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/PulseSessionEvents.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISlider.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "support/widgets/progresshud/ProgressHUD.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

namespace {

using tn_test::PlayerScreenTest;

// The VK client's song refresh, counted when its closure has run.
class AnsweredRefreshCounter : public model::SongUpdater {
public:
    AnsweredRefreshCounter(std::shared_ptr<model::SongUpdater> real, std::shared_ptr<int> answered)
        : real_(std::move(real)), answered_(std::move(answered)) {}
    // Forwards to the real updater with a closure that runs the player's own completion first and
    // only then raises the count. A test that waits for the count to rise therefore sees the
    // player's reaction to the refresh already done. An empty completion is skipped but still
    // counted.
    void updateSongCompleteBlock(Song* song, std::function<void()> completeBlock) override {
        // The counter is captured as a shared pointer, not through `this`, so the closure can
        // still count even if this wrapper is replaced before the server answers.
        real_->updateSongCompleteBlock(song, [answered = answered_, completeBlock = std::move(completeBlock)] {
            if (completeBlock) completeBlock();
            ++*answered;
        });
    }

private:
    // The updater in place before this one; every refresh still goes through it.
    std::shared_ptr<model::SongUpdater> real_;
    // Shared with the test, which keeps its own copy and reads it after handing the wrapper to
    // SongModelServices.
    std::shared_ptr<int> answered_;
};

class PlayerViewControllerTest : public PlayerScreenTest {
protected:
    // True only when all four transport buttons are disabled; a single enabled button makes it
    // false.
    bool controlsLocked() {
        return !player->buttonNext()->isEnabled() && !player->buttonPlay()->isEnabled() &&
               !player->buttonPause()->isEnabled() && !player->buttonPrevious()->isEnabled();
    }
    // A missing player counts as not playing, so this can be asked at any time, stopped or
    // loading.
    bool playing() { return player->player() && player->player()->isPlaying(); }
    // Gives "nil" for a null song or one without a uid, so comparisons and failure messages never
    // dereference null.
    std::string uid(Song* song) { return song && song->uid() ? song->uid()->utf8() : "nil"; }
    // Plays until the current song has ended and the next load (if any) has begun.
    bool playToEnd() {
        // The player object is kept only as an identity to compare against. The manual clock runs
        // until the screen holds a different one, which is either the next song's player or null
        // after a stop.
        UniversalAudioPlayer* current = player->player();
        return tn_test::playUntil(clock, [&] { return player->player() != current; });
    }
};

TEST_F(PlayerViewControllerTest, LoadingTheLoadedSongAgainChangesNothing) {
    rt::Ref<Song> song = savedSong("9001", 3);
    ASSERT_TRUE(load(song.get()));
    EXPECT_TRUE(playing());
    EXPECT_FALSE(controlsLocked());
    // The first load announces the end of no song ("finished nil") before its own start.
    EXPECT_EQ(announced, (std::vector<std::string>{"finished nil", "started 9001"}));
    UniversalAudioPlayer* first = player->player();

    player->setupWithAudio(song.get());
    // The predicate is never true, so this just runs the main loop for 0.05 s to let any queued
    // work from the repeated setup happen.
    tn_test::runMainLoopUntil([] { return false; }, 0.05);
    EXPECT_EQ(player->player(), first);
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_TRUE(playing());
}

TEST_F(PlayerViewControllerTest, StoppingKeepsTheSongWhichThenLoadsAgain) {
    rt::Ref<Song> song = savedSong("9002", 3);
    ASSERT_TRUE(load(song.get()));
    // A null song stops playback: the player goes but the song stays, and the slider, labels and
    // buttons go back to the stopped look.
    player->setupWithAudio(nullptr);
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_EQ(uid(player->audio()), "9002");
    EXPECT_FALSE(player->progressSlider()->isEnabled());
    EXPECT_EQ(player->currentTimeLabel()->text(), "00:00");
    EXPECT_EQ(player->remainsTimeLabel()->text(), "00:00");
    EXPECT_FALSE(player->buttonPlay()->isHidden());
    EXPECT_TRUE(player->buttonPause()->isHidden());
    EXPECT_EQ(announced.size(), 2u) << "a stop posts nothing";

    // Loading the kept song again makes a new player and announces a new start.
    ASSERT_TRUE(load(song.get()));
    EXPECT_TRUE(playing());
    EXPECT_EQ(announced.back(), "started 9002");
}

TEST_F(PlayerViewControllerTest, AnUnopenableSongLeavesTheControlsLocked) {
    // A saved song whose file is not an MP3 cannot be opened.
    rt::Ref<Song> song = savedSong("9003", 1);
    std::string path = LocalStorage::sharedInstance()->localURLForSongWithUID("9003")->path()->utf8();
    // The saved file is overwritten with plain text, so the load's open fails while the song still
    // counts as saved.
    std::ofstream(path, std::ios::trunc) << "not a song";
    // The load helper still succeeds, because it returns once the attempt is over, not only when a
    // player exists.
    ASSERT_TRUE(load(song.get()));
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_TRUE(controlsLocked());
    EXPECT_FALSE(player->buttonPause()->isHidden());
    EXPECT_TRUE(player->buttonPlay()->isHidden());
}

// The first song's refresh is held by the server until the second song plays: when it answers
// at last it loads nothing, so the second song keeps playing and is announced once.
TEST_F(PlayerViewControllerTest, ASlowRefreshOfAnEarlierLoadDoesNothing) {
    rt::Ref<Song> first = streamedSong(0);
    rt::Ref<Song> second = streamedSong(1);
    // The fault holds the answer to the first song's refresh, so the second song can be loaded and
    // start playing while that answer is still pending.
    server.faults().add("/method/audio.get.xml", localserver::Fault::stall(0), 1);
    player->setupWithAudio(first.get());
    ASSERT_TRUE(until([&] { return server.requests().count("/method/audio.get.xml") >= 1; }));
    ASSERT_TRUE(load(second.get()));
    ASSERT_TRUE(until([&] { return playing(); }));
    server.faults().releaseStalls();
    // The count reaching 2 means the requests for both songs have been made, so the held one, now
    // released, can be answered.
    ASSERT_TRUE(until([&] { return server.requests().count("/method/audio.get.xml") >= 2; }));
    // Leaves 0.3 s for the late answer to reach the player and be ignored.
    tn_test::runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(uid(player->audio()), uid(second.get()));
    EXPECT_TRUE(playing());
    // Exactly one start means the late refresh did not load the first song over the second.
    EXPECT_EQ(startedCount(), 1u);
    EXPECT_EQ(announced.back(), "started " + uid(second.get()));
}

// A stop while the song still loads: the media key "next", which the list answers with nothing,
// stops the player before the song's refresh has answered. The overlay goes with the load and
// the play button can be used again, then and after the refresh has answered at last.
TEST_F(PlayerViewControllerTest, AStopWhileLoadingTakesTheOverlayAwayAndUnlocksTheControls) {
    rt::Ref<Song> song = streamedSong(0);
    // A window with the player as its responder, so media keys arrive the same way they do from
    // the desktop.
    rt::Ref<TunorinWindow> host = TunorinWindow::alloc();
    host->initWithFrame(UIScreen::mainScreen()->bounds());
    host->setResponder(player.get());
    auto answered = std::make_shared<int>(0);
    // The current updater is wrapped so that the test can tell when the held refresh has really
    // been handled.
    model::SongModelServices::setSongUpdater(
        std::make_shared<AnsweredRefreshCounter>(model::SongModelServices::songUpdater(), answered));
    server.faults().add("/method/audio.get.xml", localserver::Fault::stall(0), 1);
    player->setupWithAudio(song.get());
    ASSERT_TRUE(until([&] { return server.requests().count("/method/audio.get.xml") >= 1; }));
    EXPECT_TRUE(ProgressHUD::HUDForView(player->view())) << "the song loads under its overlay";
    EXPECT_TRUE(controlsLocked());

    // With no answers queued, the list answers "next" with nothing, which stops the player while
    // the load is still waiting.
    list->answers.clear();
    host->remoteControlReceivedWithEvent(UIEvent::remoteControlEvent(UIEventSubtypeRemoteControlNextTrack).get());
    ASSERT_EQ(list->questions.size(), 1u);
    // The stopped state is checked twice: at the stop, and again after the late refresh, which
    // must not bring back the overlay or the lock.
    auto stopped = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(ProgressHUD::HUDForView(player->view()), nullptr);
        EXPECT_TRUE(player->buttonPlay()->isEnabled());
        EXPECT_FALSE(player->buttonPlay()->isHidden());
        EXPECT_TRUE(player->buttonPause()->isHidden());
        EXPECT_EQ(player->player(), nullptr);
    };
    stopped("at the stop");

    server.faults().releaseStalls();
    ASSERT_TRUE(until([&] { return *answered >= 1; }));
    // One second on the manual clock lets any delayed step of the abandoned load run before the
    // checks.
    advance(1);
    stopped("after the refresh answered");
    EXPECT_EQ(startedCount(), 0u) << "the stopped load starts nothing";
}

// Four failures in a row since the user last acted stop the advance; a song that ends well in
// between does not reset the count.
TEST_F(PlayerViewControllerTest, FailuresInARowStopTheAdvance) {
    struct Case {
        const char* name;
        // One letter per song, in load order.
        std::string pattern;  // F: the stream fails, S: a saved song plays to its end
        size_t expectedLoads;
    };
    // Shared across cases, so every streamed song has a different index.
    size_t stream = 0;
    // "FFFFF": after the fourth failure in a row the fifth song is never loaded, so there are 4
    // loads. "FSFFFF": F, S, F, F, F gives 5 loads. The success between failures does not reset
    // the count, so the fourth failure stops the advance at the fifth load.
    for (const Case& c : {Case{"FFFF", "FFFFF", 4}, Case{"FSFFF", "FSFFFF", 5}}) {
        SCOPED_TRACE(c.name);
        announced.clear();
        server.faults().clear();
        // Every streamed body fails with status 500. Saved songs play from their files, so they
        // are not affected.
        server.faults().add("/audio/*", localserver::Fault::status(500));
        std::vector<rt::Ref<Song>> songs;
        for (size_t i = 0; i < c.pattern.size(); ++i) {
            if (c.pattern[i] == 'F') songs.push_back(streamedSong(stream++));
            else songs.push_back(savedSong("95" + std::to_string(i), 0.5));
        }
        // The first song is loaded directly, and each later one comes from the list. That is why
        // the list is asked one time fewer than the number of loads.
        list->answers.assign(songs.begin() + 1, songs.end());
        list->questions.clear();
        // A user action before the first load starts the failure count from zero for this case.
        player->playButtonTapped(nullptr);  // the user acts: the count starts again
        player->setupWithAudio(songs[0].get());
        ASSERT_TRUE(tn_test::playUntil(clock, [&] { return startedCount() == c.expectedLoads && !player->player(); }));
        tn_test::runMainLoopUntil([] { return false; }, 0.3);
        EXPECT_EQ(startedCount(), c.expectedLoads);
        EXPECT_EQ(player->player(), nullptr);
        // After the stop the error count is back to zero.
        EXPECT_EQ(player->errorsCount(), 0);
        EXPECT_EQ(list->questions.size(), c.expectedLoads - 1);
        // A stop between cases, so that the next case's first load is fresh.
        player->setupWithAudio(nullptr);
    }
}

// Which repeat mode the list is asked with, and what a nil answer and the current song do.
TEST_F(PlayerViewControllerTest, NextAndPreviousUnderEachRepeatMode) {
    rt::Ref<Song> a = savedSong("9101", 3, "A"), b = savedSong("9102", 3, "B");
    struct Case {
        const char* name;
        int repeatMode;
        std::function<void(PlayerViewController*)> act;
        bool askedNext;
        int askedMode;
    };
    auto next = [](PlayerViewController* p) { p->nextButtonTapped(nullptr); };
    auto prev = [](PlayerViewController* p) { p->prevButtonTapped(nullptr); };
    // Simulates the current song ending without an error.
    auto end = [](PlayerViewController* p) { p->playerFinishedWithError(p->player(), false); };
    // As the table requires: "next" always asks the list under mode 1. "Previous" asks under mode
    // 1 except when the mode is 0. A song's end asks with the mode as set, in both end rows shown.
    const std::vector<Case> cases = {
        {"next, off", 0, next, true, 1},      {"next, all", 1, next, true, 1},   {"next, single", 2, next, true, 1},
        {"previous, off", 0, prev, false, 0}, {"previous, all", 1, prev, false, 1},
        {"previous, single", 2, prev, false, 1}, {"end, off", 0, end, true, 0}, {"end, single", 2, end, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(a.get()));
        player->setRepeatMode(c.repeatMode);
        list->questions.clear();
        list->answers = {b};
        c.act(player.get());
        ASSERT_EQ(list->questions.size(), 1u);
        EXPECT_EQ(list->questions[0].next, c.askedNext);
        EXPECT_EQ(list->questions[0].repeatMode, c.askedMode);
        EXPECT_EQ(list->questions[0].from, a.get());
        // The mode the list was asked with is temporary; the screen's own setting must be
        // unchanged afterwards.
        EXPECT_EQ(player->repeatMode(), c.repeatMode) << "the mode comes back after the choice";
        // The failure message prints the loaded uid, whether a player exists and everything
        // announced, to tell a wrong song from a load that never finished.
        ASSERT_TRUE(until([&] { return uid(player->audio()) == "9102" && player->player(); }))
            << uid(player->audio()) << (player->player() ? " with a player" : " without a player") << " "
            << ::testing::PrintToString(announced);
        player->setupWithAudio(nullptr);
    }

    // A nil answer stops; the current song's object starts it again from the beginning.
    ASSERT_TRUE(load(a.get()));
    list->questions.clear();
    list->answers.clear();
    // The list holds no answer, so the end of the song stops playback instead of advancing.
    player->playerFinishedWithError(player->player(), false);
    EXPECT_EQ(player->player(), nullptr);
    EXPECT_FALSE(player->buttonPlay()->isHidden());
    ASSERT_TRUE(load(a.get()));
    // Answering with the very object now loaded makes the player start that song again from 0
    // instead of treating it as already loaded.
    list->answers = {rt::Ref<Song>(player->audio())};
    announced.clear();
    player->nextButtonTapped(nullptr);
    ASSERT_TRUE(until([&] { return startedCount() == 1; }));
    EXPECT_EQ(announced.front(), "finished nil");
    EXPECT_TRUE(playing());
    EXPECT_NEAR(player->player()->currentTime(), 0, 0.1);
}

TEST_F(PlayerViewControllerTest, DraggingTheSliderSeeksOnceAfterTheLastMove) {
    rt::Ref<Song> song = savedSong("9201", 10);
    ASSERT_TRUE(load(song.get()));
    advance(1.0);
    ASSERT_TRUE(player->progressSlider()->isEnabled());

    // Playing: the drag pauses, and 0.1 s after the last move the player seeks and resumes.
    for (float v : {20.f, 30.f, 50.f}) {
        player->progressSlider()->setValue(v);
        player->sliderChanged(player->progressSlider());
        EXPECT_FALSE(playing());
        advance(0.05);
    }
    EXPECT_TRUE(player->isPausedBeforeSeek());
    // The decoder may lag the clock on a busy machine: only "not moved ahead" is certain.
    EXPECT_LT(player->player()->currentTime(), 2.0) << "no seek during the drag";
    // This makes 0.11 s since the last move, past the 0.1 s wait. The player seeks once to 50 %
    // (5.0 s), and the labels show 00:05 played and -00:05 left.
    advance(0.06);
    EXPECT_NEAR(player->player()->currentTime(), 5.0, 0.2);
    EXPECT_TRUE(playing());
    EXPECT_FALSE(player->isPausedBeforeSeek());
    EXPECT_EQ(player->currentTimeLabel()->text(), "00:05");
    EXPECT_EQ(player->remainsTimeLabel()->text(), "-00:05");

    // Paused: the seek does not start playback.
    player->pauseButtonTapped(nullptr);
    // 80 % of 10 s is 8.0 s. The seek happens, but because the song was paused before the drag it
    // stays paused.
    player->progressSlider()->setValue(80);
    player->sliderChanged(player->progressSlider());
    advance(0.2);
    EXPECT_NEAR(player->player()->currentTime(), 8.0, 0.2);
    EXPECT_FALSE(playing());

    // At the very end the remainder shows as minus zero.
    player->progressSlider()->setValue(100);
    player->sliderChanged(player->progressSlider());
    advance(0.2);
    EXPECT_EQ(player->remainsTimeLabel()->text(), "-00:00");
}

TEST_F(PlayerViewControllerTest, AStreamOfUnknownLengthDisablesTheSlider) {
    rt::Ref<Song> song = streamedSong(2);
    // Without a length and with the body held, the stream plays but its duration stays 0.
    server.faults().add("/audio/*", localserver::Fault::noLength());
    server.faults().add("/audio/*", localserver::Fault::stall(2048));
    ASSERT_TRUE(load(song.get()));
    ASSERT_TRUE(until([&] { return playing(); }));
    ASSERT_EQ(player->player()->duration(), 0);
    // Enabled by hand so the test can see that the periodic update turns it off again because the
    // duration is 0.
    player->progressSlider()->setEnabled(true);
    advance(0.6);
    EXPECT_FALSE(player->progressSlider()->isEnabled());
    // Releases the held body so the server does not keep the connection open past the test.
    server.faults().releaseStalls();
}

TEST_F(PlayerViewControllerTest, RemoteControlThroughTheWindow) {
    rt::Ref<Song> a = savedSong("9301", 5, "A"), b = savedSong("9302", 5, "B");
    rt::Ref<TunorinWindow> host = TunorinWindow::alloc();
    host->initWithFrame(UIScreen::mainScreen()->bounds());
    host->setResponder(player.get());
    struct Case {
        UIEventSubtype subtype;
        bool playingBefore;
        bool playingAfter;
        int asked;  // 1 next, -1 previous, 0 none
    };
    // As the table requires: Stop while playing leaves the song playing, and BeginSeekingForward
    // changes nothing. Only next and previous ask the list, 1 meaning next and -1 previous.
    const std::vector<Case> cases = {
        {UIEventSubtypeRemoteControlPlay, false, true, 0},
        {UIEventSubtypeRemoteControlPlay, true, true, 0},
        {UIEventSubtypeRemoteControlPause, true, false, 0},
        {UIEventSubtypeRemoteControlPause, false, false, 0},
        {UIEventSubtypeRemoteControlTogglePlayPause, true, false, 0},
        {UIEventSubtypeRemoteControlTogglePlayPause, false, true, 0},
        {UIEventSubtypeRemoteControlStop, true, true, 0},
        {UIEventSubtypeRemoteControlBeginSeekingForward, true, true, 0},
        {UIEventSubtypeRemoteControlNextTrack, true, true, 1},
        {UIEventSubtypeRemoteControlPreviousTrack, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.subtype));
        ASSERT_TRUE(load(a.get()));
        // Cases that start paused pause the freshly loaded song first.
        if (!c.playingBefore) player->pauseButtonTapped(nullptr);
        list->questions.clear();
        list->answers = {b};
        host->remoteControlReceivedWithEvent(UIEvent::remoteControlEvent(c.subtype).get());
        if (c.asked != 0) {
            ASSERT_EQ(list->questions.size(), 1u);
            EXPECT_EQ(list->questions[0].next, c.asked > 0);
            ASSERT_TRUE(until([&] { return uid(player->audio()) == "9302" && player->player(); }));
        } else {
            EXPECT_TRUE(list->questions.empty());
            EXPECT_EQ(uid(player->audio()), "9301");
        }
        EXPECT_EQ(playing(), c.playingAfter);
        EXPECT_EQ(player->buttonPlay()->isHidden(), c.playingAfter);
        // Stopped after each case, so the next load of A is a real new load.
        player->setupWithAudio(nullptr);
    }
}

TEST_F(PlayerViewControllerTest, InterruptionsCallsAndRoutes) {
    rt::Ref<Song> song = savedSong("9401", 10);
    AVAudioSession* session = AVAudioSession::sharedInstance();
    EXPECT_EQ(session->delegate(), player.get());
    EXPECT_TRUE(session->category()->isEqual(AVAudioSessionCategoryPlayback.get()));

    // The session posts each event right after telling the screen: counted to wait for them.
    int events = 0;
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    rt::Ref<NSObject> interruptions = center->addObserverForNameObjectQueueUsingBlock(
        AVAudioSessionInterruptionNotification.get(), nullptr, nullptr, [&](NSNotification*) { ++events; });
    rt::Ref<NSObject> routes = center->addObserverForNameObjectQueueUsingBlock(
        AVAudioSessionRouteChangeNotification.get(), nullptr, nullptr, [&](NSNotification*) { ++events; });
    auto delivered = [&](int n) { return until([&] { return events >= n; }); };

    // Begun while paused: nothing resumes at its end.
    ASSERT_TRUE(load(song.get()));
    player->pauseButtonTapped(nullptr);
    // Begun and ended while paused: the flag to resume is never set, so the end plays nothing.
    session->raiseInterruption(true);
    session->raiseInterruption(false);
    ASSERT_TRUE(delivered(2));
    EXPECT_FALSE(player->shouldResumePlayingAfterInterruption());
    EXPECT_FALSE(playing());

    // Begun while playing: it pauses and resumes at the end.
    player->playButtonTapped(nullptr);
    session->raiseInterruption(true);
    ASSERT_TRUE(delivered(3));
    EXPECT_FALSE(playing());
    EXPECT_TRUE(player->shouldResumePlayingAfterInterruption());
    session->raiseInterruption(false);
    ASSERT_TRUE(delivered(4));
    EXPECT_TRUE(playing());

    // An answered call clears the flag on the call centre's queue: the music stays paused.
    session->raiseInterruption(true);
    ASSERT_TRUE(delivered(5));
    EXPECT_FALSE(playing());
    // Atomic because the callback runs on the call centre's queue, not on the main thread.
    std::atomic<bool> handled{false};
    // A connected call clears the resume flag, so the end of the interruption that follows leaves
    // the music paused.
    player->callCenter()->raiseCallEvent("call-1", CTCallStateConnected.get(), [&] { handled = true; });
    ASSERT_TRUE(until([&] { return handled.load(); }));
    EXPECT_FALSE(player->shouldResumePlayingAfterInterruption());
    session->raiseInterruption(false);
    ASSERT_TRUE(delivered(6));
    EXPECT_FALSE(playing());

    // Routes: plugged in from the speaker plays; the headphones pulled out pause.
    struct Case {
        int32_t reason;
        const char* oldRoute;
        bool playingBefore;
        bool playingAfter;
    };
    // Per the table: a new device pauses nothing and plays only when the old route was the
    // speaker. When a device goes away, headphones or line out pause the song, while the speaker
    // going away keeps it playing.
    const std::vector<Case> cases = {
        {kAudioSessionRouteChangeReason_NewDeviceAvailable, "Speaker", false, true},
        {kAudioSessionRouteChangeReason_NewDeviceAvailable, "Headphone", false, false},
        {kAudioSessionRouteChangeReason_OldDeviceUnavailable, "Headphone", true, false},
        {kAudioSessionRouteChangeReason_OldDeviceUnavailable, "LineOut", true, false},
        {kAudioSessionRouteChangeReason_OldDeviceUnavailable, "Speaker", true, true},
        {kAudioSessionRouteChangeReason_OldDeviceUnavailable, "Headphone", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reason) + " " + c.oldRoute);
        if (c.playingBefore) player->playButtonTapped(nullptr);
        else player->pauseButtonTapped(nullptr);
        ASSERT_EQ(playing(), c.playingBefore);
        const int before = events;
        session->raiseRouteChange(c.reason, c.oldRoute, "Other");
        ASSERT_TRUE(delivered(before + 1));
        EXPECT_EQ(playing(), c.playingAfter);
    }
    // The blocks capture locals by reference, so they must be removed before those locals go out
    // of scope.
    center->removeObserver(interruptions.get());
    center->removeObserver(routes.get());
}

TEST_F(PlayerViewControllerTest, HeadphonesUnpluggedAtTheSoundServerPauseTheSong) {
    rt::Ref<Song> song = savedSong("9402", 10);
    ASSERT_TRUE(load(song.get()));
    ASSERT_TRUE(playing());
    int changes = 0;
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    rt::Ref<NSObject> routes = center->addObserverForNameObjectQueueUsingBlock(
        AVAudioSessionRouteChangeNotification.get(), nullptr, nullptr, [&](NSNotification*) { ++changes; });
    // The server's descriptions of the default sink, as its watch hands them over.
    using tn_test::SinkDescription;
    const SinkDescription::Port speaker{"analog-output-speaker", PA_DEVICE_PORT_TYPE_SPEAKER, PA_PORT_AVAILABLE_UNKNOWN};
    const SinkDescription::Port headphones{"analog-output-headphones", PA_DEVICE_PORT_TYPE_HEADPHONES, PA_PORT_AVAILABLE_YES};
    const SinkDescription::Port unplugged{"analog-output-headphones", PA_DEVICE_PORT_TYPE_HEADPHONES, PA_PORT_AVAILABLE_NO};
    const std::string card = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    media::detail::AudioRouteFollower follower;
    // Both ports are available at first; this is the state the follower compares against.
    follower.defaultSinkDescribed(SinkDescription(card, {speaker, headphones}, 1).info());

    // The headphone port reported as unavailable makes exactly one route change, which pauses the
    // song.
    follower.defaultSinkDescribed(SinkDescription(card, {speaker, unplugged}, 0).info());
    ASSERT_TRUE(until([&] { return changes == 1; }));
    EXPECT_FALSE(playing());
    EXPECT_FALSE(player->buttonPlay()->isHidden());
    // Plugged in again: the song plays on.
    follower.defaultSinkDescribed(SinkDescription(card, {speaker, headphones}, 1).info());
    ASSERT_TRUE(until([&] { return changes == 2; }));
    EXPECT_TRUE(playing());
    center->removeObserver(routes.get());
    // Cleared so that the route described here does not carry into later tests that read the
    // session's route.
    AVAudioSession::sharedInstance()->setCurrentRouteName(std::nullopt);
}

TEST_F(PlayerViewControllerTest, TheStatusNamesTheSongWithItsTitleIntact) {
    // Turned on so that playing a song posts status.set; it is turned off again at the end.
    TunorinSettings::sharedInstance()->setTransferPlayingSongToStatus(true);
    const std::string aid = server.state().songs(demoUid()).at(3).aid;
    // The title and artist contain `&` and `+`, which must arrive unchanged in the request's
    // parameters.
    server.state().updateSong(aid, [](mockvk::Song& s) {
        s.title = "Rock & Roll";
        s.artist = "A+B";
    });
    rt::Ref<Song> song = streamedSong(3);
    ASSERT_TRUE(load(song.get(), false));
    ASSERT_TRUE(until([&] { return server.requests().count("/method/status.set.xml") == 1; }));
    std::optional<localserver::RecordedRequest> request = server.requests().last("/method/status.set.xml");
    ASSERT_TRUE(request);
    // The status refers to the song as the demo owner's uid and the song's uid, joined by an
    // underscore.
    EXPECT_EQ(request->param("audio"), demoUid() + "_" + uid(song.get()));
    EXPECT_EQ(request->param("text"), "A+B - Rock & Roll (через Tunorin на iPhone)");
    EXPECT_EQ(request->param("access_token"), TunorinSettings::sharedInstance()->accessToken());
    TunorinSettings::sharedInstance()->setTransferPlayingSongToStatus(false);
}

TEST_F(PlayerViewControllerTest, NowPlayingTellsTheSong) {
    rt::Ref<Song> song = savedSong("9501", 4, "Title", "Artist");
    ASSERT_TRUE(load(song.get()));
    // The info is published after the load, so the test waits for it instead of reading it at
    // once.
    ASSERT_TRUE(until([&] { return MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo() != nullptr; }));
    rt::Ref<NSDictionary> info = MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
    auto* title = rt::as<NSString>(info->objectForKey(MPMediaItemPropertyTitle.get()));
    auto* duration = rt::as<NSNumber>(info->objectForKey(MPMediaItemPropertyPlaybackDuration.get()));
    auto* rate = rt::as<NSNumber>(info->objectForKey(MPNowPlayingInfoPropertyPlaybackRate.get()));
    ASSERT_TRUE(title && duration && rate);
    EXPECT_EQ(title->utf8(), "Title");
    EXPECT_EQ(duration->intValue(), 4);
    // A rate of 1 tells the desktop's controls that the song is playing, not paused.
    EXPECT_EQ(rate->intValue(), 1);
    savePicture("player-playing");
}

}  // namespace
