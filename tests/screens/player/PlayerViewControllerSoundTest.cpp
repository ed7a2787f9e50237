// The player screen playing through a real sound server of the test's own: a call (a stream of
// the role "phone") interrupts the song, whose end plays it again.
#include "screens/player/PlayerViewController.h"

#include "PlayerTesting.h"
#include "SoundServer.h"

#include "core/model/Song.h"
#include "core/playback/UniversalAudioPlayer.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/media/AVAudioSession.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

namespace {

class PlayerViewControllerSoundTest : public tn_test::PlayerScreenTest {
protected:
    void SetUp() override {
        // Started first, as the desktop's server is: the session follows it from its first use.
        const bool started = server.start();
        PlayerScreenTest::SetUp();
        ASSERT_TRUE(started) << server.log();
        ASSERT_TRUE(call.connect());
        // The session posts each interruption right after telling the screen: counted to wait
        // for those that change nothing.
        interruptions_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
            AVAudioSessionInterruptionNotification.get(), nullptr, nullptr, [this](NSNotification*) { ++interruptions; });
    }
    void TearDown() override {
        if (interruptions_) NSNotificationCenter::defaultCenter()->removeObserver(interruptions_.get());
        PlayerScreenTest::TearDown();
    }

    bool playing() { return player->player() && player->player()->isPlaying(); }

    tn_test::SoundServer server;
    tn_test::SoundServerClient call;
    int interruptions = 0;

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
    std::vector<std::map<std::string, std::string>> streams = call.playbackStreams();
    ASSERT_EQ(streams.size(), 1u) << "the song plays through the test's server";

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

}  // namespace
