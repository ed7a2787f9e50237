// The player screen driven from the desktop's media controls: the MPRIS service on a private
// session bus (the test runs inside dbus-run-session), a client connection of the test's own as
// the desktop's, and the program's window passing the remote-control events to the player
// screen, which plays a saved song on the null sink and the manual clock.
#include "screens/player/PlayerViewController.h"

#include "PlayerTesting.h"

#include "app/TunorinWindow.h"
#include "core/model/Song.h"
#include "core/playback/UniversalAudioPlayer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"
#include "platform/window/MprisService.h"
#include "platform/window/MprisTesting.h"

#include <gtest/gtest.h>

namespace {

class PlayerViewControllerMprisTest : public tn_test::PlayerScreenTest {
protected:
    void SetUp() override {
        tn_test::PlayerScreenTest::SetUp();
        ASSERT_TRUE(desktop.connect()) << "the test runs on a private session bus (dbus-run-session)";
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(until([&] { return !service.ownedName().empty(); }, tn_test::MprisClient::kBusWait));
        // As the program's start-up wires it: its window hands every remote-control event to
        // the player screen, and the application receives them.
        host = TunorinWindow::alloc();
        host->initWithFrame(UIScreen::mainScreen()->bounds());
        host->setResponder(player.get());
        host->makeKeyAndVisible();
        UIApplication::sharedApplication()->beginReceivingRemoteControlEvents();
    }
    void TearDown() override {
        UIApplication::sharedApplication()->endReceivingRemoteControlEvents();
        if (host) host->setHidden(true);
        host = nullptr;
        service.stop();
        tn_test::PlayerScreenTest::TearDown();
    }

    bool songPlays() { return player->player() && player->player()->isPlaying(); }
    std::string loadedUID() {
        Song* song = player->audio();
        return song && song->uid() ? song->uid()->utf8() : "nil";
    }
    // A command of the desktop's, answered without an error.
    void command(const char* method) {
        tn_test::MprisReply reply = desktop.call(tn_test::MprisClient::kPlayer, method);
        EXPECT_TRUE(reply.done) << method;
        EXPECT_TRUE(reply.error.empty()) << method << ": " << reply.error;
        if (reply.value) g_variant_unref(reply.value);
    }
    std::string playbackStatus() { return desktop.stringProperty(tn_test::MprisClient::kPlayer, "PlaybackStatus"); }
    // The service takes the now-playing information up on a later turn of the main loop: each
    // reading runs the loop until its answer.
    bool playbackStatusBecomes(const std::string& status) {
        for (int reading = 0; reading < 100; ++reading)
            if (playbackStatus() == status) return true;
        return false;
    }

    desktop::MprisService service;
    tn_test::MprisClient desktop;
    rt::Ref<TunorinWindow> host;
};

TEST_F(PlayerViewControllerMprisTest, StopPausesTheSongAndTheDesktopSeesItPaused) {
    rt::Ref<Song> song = savedSong("9601", 5, "Stopped from the desktop");
    ASSERT_TRUE(load(song.get()));
    ASSERT_TRUE(songPlays());
    ASSERT_TRUE(playbackStatusBecomes("Playing")) << playbackStatus();
    advance(1.0);

    command("Stop");
    EXPECT_FALSE(songPlays());
    EXPECT_EQ(playbackStatus(), "Paused");
    // The screen shows the song paused: its play button is back.
    EXPECT_FALSE(player->buttonPlay()->isHidden());
    EXPECT_TRUE(player->buttonPause()->isHidden());
    const double pausedAt = player->player()->currentTime();
    EXPECT_GT(pausedAt, 0.0);

    // Paused, not taken away: time does not move the song, and another Stop changes nothing.
    advance(2.0);
    list->questions.clear();
    command("Stop");
    EXPECT_FALSE(songPlays());
    EXPECT_EQ(playbackStatus(), "Paused");
    EXPECT_FALSE(player->buttonPlay()->isHidden());
    EXPECT_EQ(loadedUID(), "9601");
    EXPECT_TRUE(list->questions.empty());
    EXPECT_EQ(player->player()->currentTime(), pausedAt);

    // Play goes on from where the song stopped.
    command("Play");
    EXPECT_TRUE(songPlays());
    EXPECT_EQ(playbackStatus(), "Playing");
    EXPECT_EQ(player->player()->currentTime(), pausedAt);
}

}  // namespace
