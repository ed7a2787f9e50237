/*
 * Tests AVAudioPlayer opened from files. Opening fails with an OSStatus-domain error unless the
 * file holds decodable audio. Play time follows the fixture's ManualClock, and the end of playback
 * reaches the delegate on the main loop. A stop discards an end notice already on its way, and the
 * delegate is not kept alive by the player. FilePlayerWatcher is made the delegate by binding its
 * method to the finish selector, and it records each call and the thread it ran on.
 */
#include "platform/media/AVAudioPlayer.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/media/AVError.h"

#include "MediaFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The owner's side of a file player: counts what the player reports.
class FilePlayerWatcher : public NSObject {
    TN_DECLARE_CLASS(FilePlayerWatcher, NSObject)
public:
    // testThread is captured when the watcher is made, so this shows whether the call ran on the
    // thread that created it.
    void didFinish(AVAudioPlayer* player, bool successfully) {
        ++finished;
        onTestThread = std::this_thread::get_id() == testThread;
        lastPlayer = player;
        lastSuccess = successfully;
    }
    int finished = 0;
    std::thread::id testThread = std::this_thread::get_id();
    bool onTestThread = false;
    AVAudioPlayer* lastPlayer = nullptr;
    bool lastSuccess = false;
};

}  // namespace

TN_DEFINE_CLASS(FilePlayerWatcher) {
    // Adopting the protocol and binding didFinish to its selector is what lets the player find and
    // call the method.
    b.adopt(AVAudioPlayerDelegate::protocol());
    b.method<&FilePlayerWatcher::didFinish>(AVAudioPlayerDelegate::audioPlayerDidFinishPlayingSuccessfully);
}

namespace {

class AVAudioPlayerTest : public ::testing::Test {
protected:
    // Builds a file URL from a path; when error is given, it receives the failure.
    rt::Ref<AVAudioPlayer> open(const std::string& path, rt::Ref<NSError>* error = nullptr) {
        return AVAudioPlayer::alloc()->initWithContentsOfURLError(NSURL::fileURLWithPath(NSString::with(path).get()).get(), error);
    }
    // Each call writes song.mp3 again in the temporary directory, as a sine tone of the given
    // length.
    std::string tone(double seconds) { return dir.file("song.mp3", tn_test::encodeSineMp3({.seconds = seconds})); }

    tn_test::ManualClock clock;
    tn_test::TempDir dir;
};

TEST_F(AVAudioPlayerTest, OpensOnlyFilesWithDecodableAudio) {
    // 9000 bytes of 'x' under an .mp3 name: the extension alone does not make a file audio.
    const std::string text = dir.file("page.mp3", std::vector<uint8_t>(9000, 'x'));
    const std::string empty = dir.file("empty", {});
    struct Case {
        rt::Ref<NSURL> url;
        NSInteger code;
    };
    // A missing path and a directory give not-found. Non-audio bytes, an empty file and an http
    // URL give unsupported type.
    const std::vector<Case> cases = {
        {NSURL::fileURLWithPath(NSString::with(dir.path() + "/missing.mp3").get()), kAudioFileNotFoundError},
        {NSURL::fileURLWithPath(NSString::with(dir.path()).get()), kAudioFileNotFoundError},
        {NSURL::fileURLWithPath(NSString::with(text).get()), kAudioFileUnsupportedFileTypeError},
        {NSURL::fileURLWithPath(NSString::with(empty).get()), kAudioFileUnsupportedFileTypeError},
        {NSURL::URLWithString("http://127.0.0.1:9/song.mp3"), kAudioFileUnsupportedFileTypeError},
    };
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        EXPECT_FALSE(AVAudioPlayer::alloc()->initWithContentsOfURLError(c.url.get(), &error)) << c.url->description();
        ASSERT_TRUE(error) << c.url->description();
        EXPECT_TRUE(error->domain()->isEqual(NSOSStatusErrorDomain.get()));
        EXPECT_EQ(error->code(), c.code) << c.url->description();
    }
    // With a null URL and no error pointer, opening still fails.
    EXPECT_FALSE(AVAudioPlayer::alloc()->initWithContentsOfURLError(nullptr, nullptr));
}

TEST_F(AVAudioPlayerTest, PlaysOnTheClockAndReportsTheEndOnTheMainLoop) {
    rt::Ref<NSError> error;
    auto player = open(tone(2.0), &error);
    ASSERT_TRUE(player) << (error ? error->description() : "");
    EXPECT_FALSE(error);
    auto watcher = FilePlayerWatcher::alloc();
    player->setDelegate(watcher.get());
    // The duration comes from the file and matches the 2.0 s tone exactly.
    EXPECT_DOUBLE_EQ(player->duration(), 2.0);
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_FALSE(player->isPlaying());

    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    // Worked: 0.75 s of clock while playing gives a current time of 0.75. After pause, 3 more
    // seconds change nothing.
    clock.advance(0.75);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.75);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    clock.advance(3.0);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.75);
    // Seeking while paused moves the time; the next play resumes from 1.5, so 0.5 s remains.
    player->setCurrentTime(1.5);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.5);

    player->play();
    // 0.6 s passes the 2.0 s end; playUntil keeps the clock and main loop going until the delegate
    // has been called once.
    clock.advance(0.6);
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return watcher->finished == 1; }));
    // The end is heard on the engine's worker and told on the main loop.
    EXPECT_TRUE(watcher->onTestThread);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(watcher->lastPlayer, player.get());
    EXPECT_TRUE(watcher->lastSuccess);
    // Played through: the next play starts from the beginning.
    EXPECT_EQ(player->currentTime(), 0.0);
}

TEST_F(AVAudioPlayerTest, StopDropsAnEndAlreadyOnItsWay) {
    auto player = open(tone(0.5));
    ASSERT_TRUE(player);
    auto watcher = FilePlayerWatcher::alloc();
    player->setDelegate(watcher.get());
    player->play();
    // Time moves on another thread so that the main loop does not run: the end stays on its way
    // (or is still to be posted) when the player is stopped.
    std::thread([&] { clock.advance(0.6); }).join();
    // The player stops by itself at the end, and only then is stop called.
    ASSERT_TRUE(tn_test::waitFor([&] { return !player->isPlaying(); }));
    player->stop();
    // The main loop runs for up to 0.2 s, and the end notice dropped by stop must not arrive.
    tn_test::runMainLoopUntil([&] { return watcher->finished > 0; }, 0.2);
    EXPECT_EQ(watcher->finished, 0);
    // After a stop the player plays again and reports that playback's end.
    player->play();
    clock.advance(0.6);
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return watcher->finished == 1; }));
}

TEST_F(AVAudioPlayerTest, DelegateIsNotRetained) {
    auto player = open(tone(0.3));
    ASSERT_TRUE(player);
    {
        auto watcher = FilePlayerWatcher::alloc();
        player->setDelegate(watcher.get());
        // While the watcher lives, delegate() returns it.
        EXPECT_EQ(player->delegate(), watcher.get());
    }
    // Once the watcher's scope has ended, delegate() reads null: the player did not keep it.
    EXPECT_FALSE(player->delegate());
    player->play();
    clock.advance(0.4);
    ASSERT_TRUE(tn_test::waitFor([&] { return !player->isPlaying(); }));
    // The end of this playback is delivered with no delegate set.
    tn_test::runMainLoopUntil([] { return false; }, 0.05);
    // A player released with an end on its way is simply gone when the main loop gets there.
    player->play();
    clock.advance(0.4);
    ASSERT_TRUE(tn_test::waitFor([&] { return !player->isPlaying(); }));
    // The player is released while its end is still pending, and the main-loop run that follows
    // must cope with it being gone.
    player.reset();
    tn_test::runMainLoopUntil([] { return false; }, 0.05);
}

}  // namespace
