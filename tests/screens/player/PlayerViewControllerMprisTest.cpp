// The player screen driven from the desktop's media controls: the MPRIS service on a private
// session bus (the test runs inside dbus-run-session), a client connection of the test's own as
// the desktop's, and the program's window passing the remote-control events to the player
// screen, which plays a saved song on the null sink and the manual clock.
#include "screens/player/PlayerViewController.h"

#include "PlayerTesting.h"

#include "core/model/Song.h"
#include "core/playback/UniversalAudioPlayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIWindow.h"

#include <gtest/gtest.h>

namespace {

class PlayerViewControllerMprisTest : public tn_test::PlayerScreenTest {
protected:
    void SetUp() override {
        tn_test::PlayerScreenTest::SetUp();
        desktop.start(player.get());
    }
    void TearDown() override {
        desktop.stop();
        tn_test::PlayerScreenTest::TearDown();
    }

    bool songPlays() { return player->player() && player->player()->isPlaying(); }
    std::string loadedUID() {
        Song* song = player->audio();
        return song && song->uid() ? song->uid()->utf8() : "nil";
    }

    tn_test::MediaControls desktop;
};

TEST_F(PlayerViewControllerMprisTest, StopPausesTheSongAndTheDesktopSeesItPaused) {
    rt::Ref<Song> song = savedSong("9601", 5, "Stopped from the desktop");
    ASSERT_TRUE(load(song.get()));
    ASSERT_TRUE(songPlays());
    ASSERT_TRUE(desktop.playbackStatusBecomes("Playing")) << desktop.playbackStatus();
    advance(1.0);

    desktop.command("Stop");
    EXPECT_FALSE(songPlays());
    EXPECT_EQ(desktop.playbackStatus(), "Paused");
    // The screen shows the song paused: its play button is back.
    EXPECT_FALSE(player->buttonPlay()->isHidden());
    EXPECT_TRUE(player->buttonPause()->isHidden());
    const double pausedAt = player->player()->currentTime();
    EXPECT_GT(pausedAt, 0.0);

    // Paused, not taken away: time does not move the song, and another Stop changes nothing.
    advance(2.0);
    list->questions.clear();
    desktop.command("Stop");
    EXPECT_FALSE(songPlays());
    EXPECT_EQ(desktop.playbackStatus(), "Paused");
    EXPECT_FALSE(player->buttonPlay()->isHidden());
    EXPECT_EQ(loadedUID(), "9601");
    EXPECT_TRUE(list->questions.empty());
    EXPECT_EQ(player->player()->currentTime(), pausedAt);

    // Play goes on from where the song stopped.
    desktop.command("Play");
    EXPECT_TRUE(songPlays());
    EXPECT_EQ(desktop.playbackStatus(), "Playing");
    EXPECT_EQ(player->player()->currentTime(), pausedAt);
}

}  // namespace
