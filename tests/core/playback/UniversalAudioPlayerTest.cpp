#include "core/playback/UniversalAudioPlayer.h"

#include "PlaybackFixture.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSURL.h"
#include "platform/media/AVPlayerItem.h"

#include "MediaFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The player screen's side: what the player reports.
class PlayerScreenStandIn : public NSObject {
    TN_DECLARE_CLASS(PlayerScreenStandIn, NSObject)
public:
    // Bumps exactly one counter per report. Clearing held can release the player while the player
    // is still inside its own delegate call.
    void playerFinished(UniversalAudioPlayer*, bool withError) {
        (withError ? failures : ends)++;
        // As the player screen does: the player is dropped while it reports.
        held = nullptr;
    }
    // The only reference a test keeps when it checks that a player released mid-report stays
    // quiet.
    rt::Ref<UniversalAudioPlayer> held;
    int ends = 0;
    int failures = 0;
};

}  // namespace

// Adopts the delegate protocol and binds playerFinished to playerFinishedWithError, so the
// player's report reaches this object.
TN_DEFINE_CLASS(PlayerScreenStandIn) {
    b.adopt(UniversalAudioPlayerDelegate::protocol());
    b.method<&PlayerScreenStandIn::playerFinished>(UniversalAudioPlayerDelegate::playerFinishedWithError);
}

namespace {

namespace fs = std::filesystem;

class UniversalAudioPlayerTest : public tn_test::PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        // At 5.6 s the song shows the difference between a stream's whole-second duration (5.0)
        // and a stored file's exact one (5.6).
        server.serveBytes("/song.mp3", tn_test::encodeSineMp3({.seconds = 5.6}));
        server.serveBytes("/short.mp3", tn_test::encodeSineMp3({.seconds = 0.5}));
        // A 404 with an HTML body gives a stream that can never become playable.
        server.server().Get("/missing.mp3", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>Not Found</html>", "text/html");
        });
        server.start();
    }

    // A failing ASSERT here returns only from this helper, so the caller goes on even when the
    // file was not written.
    void storeSong(const std::string& fileName, const std::vector<uint8_t>& bytes) {
        storage->saveSongWithPathData(fileName, NSData::dataWithBytes(bytes.data(), bytes.size()).get());
        ASSERT_TRUE(fs::exists(songsPath() + "/" + fileName));
    }

    // initWithSong can return null, for example for an unplayable bare file, so the delegate is
    // set only on a real player.
    rt::Ref<UniversalAudioPlayer> open(Song* song) {
        auto player = UniversalAudioPlayer::alloc()->initWithSong(song);
        if (player) player->setDelegate(screen.get());
        return player;
    }

    // Usable only for players with a remote stream, because remotePlayer() is dereferenced. It
    // returns true once the item is ready or failed, and false on timeout.
    bool waitUntilReady(UniversalAudioPlayer* player) {
        AVPlayerItem* item = player->remotePlayer()->currentItem();
        return tn_test::runMainLoopUntil([&] { return item->status() != AVPlayerItemStatusUnknown; });
    }

    tn_test::ManualClock clock;
    tn_test::LocalHttpServer server;
    rt::Ref<PlayerScreenStandIn> screen = PlayerScreenStandIn::alloc();
};

// Song 101 is marked cached but has no stored file, so the player falls back to the stream URL.
TEST_F(UniversalAudioPlayerTest, CachedSongWithoutItsFilePlaysTheStreamInWholeSeconds) {
    auto song = makeSong("101", server.url("/song.mp3"), true);
    auto player = open(song.get());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->sourceType(), AudioSourceTypeRemoteStream);
    EXPECT_TRUE(player->remotePlayer());
    EXPECT_FALSE(player->localPlayer());
    // Not known yet: the asset's indefinite length has a time scale of 0.
    EXPECT_EQ(player->duration(), 0.0);
    EXPECT_EQ(player->currentTime(), 0.0);

    ASSERT_TRUE(waitUntilReady(player.get()));
    // The 5.6 s stream reads as 5.0 once loaded: the stream's duration is given in whole seconds.
    EXPECT_EQ(player->duration(), 5.0);
    player->start();
    EXPECT_TRUE(player->isPlaying());
    clock.advance(2.7);
    // 2.7 s of play reads as 2.0 because the position is truncated to whole seconds.
    EXPECT_EQ(player->currentTime(), 2.0);
    player->setCurrentTime(4.9);
    clock.advance(0.5);
    // A seek to 4.9 plus 0.5 s would give 5.4, yet 4.0 is expected. So the seek position does not
    // keep its fraction.
    EXPECT_EQ(player->currentTime(), 4.0);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(screen->ends + screen->failures, 0);
}

TEST_F(UniversalAudioPlayerTest, StoredFileHasItsExactLength) {
    storeSong("102.mp3", tn_test::encodeSineMp3({.seconds = 5.6}));
    auto song = makeSong("102", server.url("/missing.mp3"), true);
    auto player = open(song.get());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->sourceType(), AudioSourceTypeLocalFile);
    EXPECT_TRUE(player->localPlayer());
    EXPECT_FALSE(player->remotePlayer());
    // Song 102 has a stored file, so the 404 URL is never used. The file's exact length and a
    // fractional seek both hold.
    EXPECT_DOUBLE_EQ(player->duration(), 5.6);
    player->setCurrentTime(1.25);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.25);
}

// 4000 bytes of 'x' under the bare name cannot be played. The file is renamed to 103.mp3 and open
// returns null.
TEST_F(UniversalAudioPlayerTest, UnplayableBareFileIsMovedToItsMp3NameAndRefused) {
    storeSong("103", std::vector<uint8_t>(4000, 'x'));
    auto song = makeSong("103", server.url("/song.mp3"), true);
    EXPECT_FALSE(open(song.get()));
    EXPECT_FALSE(fs::exists(songsPath() + "/103"));
    EXPECT_TRUE(fs::exists(songsPath() + "/103.mp3"));
    // Local storage finds it under either name.
    EXPECT_TRUE(storage->hasSavedSongWithUID("103"));
}

// When 104.mp3 already exists, it is the one played, and the unplayable bare file is left where it
// is.
TEST_F(UniversalAudioPlayerTest, UnplayableBareFileGivesWayToTheMp3BesideIt) {
    storeSong("104", std::vector<uint8_t>(4000, 'x'));
    storeSong("104.mp3", tn_test::encodeSineMp3({.seconds = 1.0}));
    auto song = makeSong("104", server.url("/song.mp3"), true);
    auto player = open(song.get());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->sourceType(), AudioSourceTypeLocalFile);
    EXPECT_DOUBLE_EQ(player->duration(), 1.0);
    // The file already there is not replaced.
    EXPECT_TRUE(fs::exists(songsPath() + "/104"));
}

TEST_F(UniversalAudioPlayerTest, FailedStreamIsReportedOnce) {
    auto song = makeSong("105", server.url("/missing.mp3"));
    auto player = open(song.get());
    ASSERT_TRUE(player);
    player->start();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return screen->failures > 0; }));
    // Another 0.1 s of main loop gives a second failure report the chance to show up.
    tn_test::runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(screen->failures, 1);
    EXPECT_EQ(screen->ends, 0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->duration(), 0.0);
}

// The song has an empty URL, so only the stored file can play.
TEST_F(UniversalAudioPlayerTest, StopWhilePausedDoesNothing) {
    storeSong("106.mp3", tn_test::encodeSineMp3({.seconds = 2.0}));
    auto song = makeSong("106", "", true);
    auto player = open(song.get());
    ASSERT_TRUE(player);
    player->start();
    clock.advance(0.5);
    player->pause();
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    clock.advance(1.0);
    // Neither the second pause nor stop changes anything. An extra second on the clock leaves the
    // position at 0.5.
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.5);
    // Stopping a playing player pauses it where it is.
    player->start();
    clock.advance(0.25);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    clock.advance(1.0);
    // The second run resumes from 0.5, and 0.25 more gives 0.75. Stop freezes the position there
    // and does not report an end.
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.75);
    EXPECT_EQ(screen->ends, 0);
}

TEST_F(UniversalAudioPlayerTest, ShortSongsPlayToTheirEnd) {
    storeSong("107.mp3", tn_test::encodeSineMp3({.seconds = 0.5}));
    auto file = open(makeSong("107", "", true).get());
    ASSERT_TRUE(file);
    file->start();
    clock.advance(0.6);
    // Advancing 0.6 s runs past the 0.5 s file. playUntil keeps driving the clock until the end
    // report arrives.
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return screen->ends == 1; }));
    EXPECT_EQ(screen->failures, 0);
    // Releases the first player before the stream case, so only the second player can raise ends
    // to 2.
    file.reset();

    auto stream = open(makeSong("108", server.url("/short.mp3")).get());
    ASSERT_TRUE(stream);
    stream->start();
    // The stream must finish loading before advancing the clock can carry it to its end.
    ASSERT_TRUE(waitUntilReady(stream.get()));
    clock.advance(0.6);
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return screen->ends == 2; }));
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_EQ(screen->failures, 0);
}

// Each player here is held only by screen->held, which the callback clears. The player must finish
// its end or failure report after it has been released.
TEST_F(UniversalAudioPlayerTest, PlayerDroppedByItsScreenWhileReportingGoesQuietly) {
    storeSong("109.mp3", tn_test::encodeSineMp3({.seconds = 0.5}));
    screen->held = open(makeSong("109", "", true).get());
    ASSERT_TRUE(screen->held);
    screen->held->start();
    clock.advance(0.6);
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return screen->ends == 1; }));
    EXPECT_FALSE(screen->held);

    screen->held = open(makeSong("110", server.url("/short.mp3")).get());
    ASSERT_TRUE(screen->held);
    screen->held->start();
    ASSERT_TRUE(waitUntilReady(screen->held.get()));
    clock.advance(0.6);
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return screen->ends == 2; }));
    EXPECT_FALSE(screen->held);

    screen->held = open(makeSong("111", server.url("/missing.mp3")).get());
    ASSERT_TRUE(screen->held);
    screen->held->start();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return screen->failures == 1; }));
    EXPECT_FALSE(screen->held);
    // A failure must not be reported a second time, and it must not count as an end (ends stays
    // 2).
    tn_test::runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(screen->failures, 1);
    EXPECT_EQ(screen->ends, 2);
}

}  // namespace
