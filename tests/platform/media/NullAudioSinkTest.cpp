/*
 * Drives media::NullAudioSink, which plays no sound and counts frames as played at its format's
 * rate against media::mediaClock(). The fixture holds a tn_test::ManualClock, so the played count
 * moves only when the test advances that clock. A writer thread feeds frames in chunks of up to
 * 1024 and then drains, as the playback engine does. TearDown interrupts the sink before joining,
 * so a writer blocked in write can return. The last test runs a whole PlaybackEngine on the real
 * clock and measures the CPU time of its playback threads while it plays and while it is paused.
 */
#include "platform/media/NullAudioSink.h"

#include "platform/dispatch/Clock.h"
#include "platform/media/PlaybackEngine.h"

#include "MediaFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using media::NullAudioSink;

class NullAudioSinkTest : public ::testing::Test {
protected:
    // Writes `frames` frames on a writer thread, as the playback engine does.
    void startWriter(int64_t frames) {
        // Set on the test thread before the writer exists. The thread itself clears it as its
        // final step.
        sink.setWriterActive(true);
        writer_ = std::thread([this, frames] {
            // 2 * 1024 int16 is 4096 bytes. That holds 1024 frames of stereo S16 or of mono
            // Float32, both 4 bytes per frame.
            std::vector<int16_t> pcm(2 * 1024);
            int64_t left = frames;
            while (left > 0) {
                const size_t n = size_t(std::min<int64_t>(left, 1024));
                const size_t w = sink.write(pcm.data(), n);
                // A write of zero frames ends the loop, which is what interrupt causes in the
                // third test. drain is still called and its result recorded.
                if (w == 0) break;
                left -= int64_t(w);
            }
            drained_ = sink.drain();
            done_ = true;
            sink.setWriterActive(false);
        });
    }
    void advance(double seconds) { clock.advance(seconds); }
    // Interrupting first matters: a writer blocked in write or drain would otherwise keep join
    // waiting forever.
    void TearDown() override {
        sink.interrupt();
        if (writer_.joinable()) writer_.join();
    }

    tn_test::ManualClock clock;
    // Declared after clock, so the ManualClock already exists when the sink is built.
    NullAudioSink sink{media::mediaClock()};
    std::thread writer_;
    std::atomic<bool> done_{false};
    std::atomic<bool> drained_{false};
};

TEST_F(NullAudioSinkTest, ConsumesRateTimesSecondsOfTheManualClock) {
    ASSERT_TRUE(sink.open({44100, 2, media::SampleFormat::S16}, nullptr));
    startWriter(44100 * 3);
    advance(0);
    EXPECT_EQ(sink.playedFrames(), 0);
    // Before any time passes, the sink has taken kBufferSeconds of frames ahead of playback and
    // holds the writer there.
    EXPECT_EQ(sink.writtenFrames(), int64_t(44100 * NullAudioSink::kBufferSeconds));
    advance(1.0);
    EXPECT_EQ(sink.playedFrames(), 44100);
    advance(0.5);
    // 44100 frames a second times 1.5 seconds in all gives 66150.
    EXPECT_EQ(sink.playedFrames(), 66150);
    // The last quarter second drains, and no further.
    advance(2.0);
    // 3.5 seconds have now passed, more than the 3 seconds written, so write and drain have both
    // returned.
    EXPECT_TRUE(done_);
    EXPECT_TRUE(drained_);
    EXPECT_EQ(sink.playedFrames(), 44100 * 3);
}

TEST_F(NullAudioSinkTest, PauseHoldsThePositionAndFlushStartsAgain) {
    ASSERT_TRUE(sink.open({48000, 1, media::SampleFormat::Float32}, nullptr));
    startWriter(48000 * 10);
    advance(0.5);
    // 48000 × 0.5 = 24000.
    EXPECT_EQ(sink.playedFrames(), 24000);
    sink.pause();
    clock.advance(3.0);
    // Raw clock time passing while paused adds nothing to the played count.
    EXPECT_EQ(sink.playedFrames(), 24000);
    sink.resume();
    advance(0.25);
    // 24000 + 48000 × 0.25 = 36000.
    EXPECT_EQ(sink.playedFrames(), 36000);
    sink.flush();
    // flush resets the played count to zero, and counting resumes from there: 48000 × 0.1 = 4800.
    EXPECT_EQ(sink.playedFrames(), 0);
    advance(0.1);
    EXPECT_EQ(sink.playedFrames(), 4800);
}

TEST_F(NullAudioSinkTest, InterruptReleasesABlockedWriter) {
    ASSERT_TRUE(sink.open({44100, 2, media::SampleFormat::S16}, nullptr));
    // Sixty seconds of frames is far more than the sink buffers, so the writer must block.
    startWriter(44100 * 60);
    ASSERT_TRUE(tn_test::waitFor([&] { return sink.isWriterWaiting(); }));
    sink.interrupt();
    writer_.join();
    EXPECT_TRUE(done_);
    // The writer got past write, but drain after an interrupt reports failure.
    EXPECT_FALSE(drained_);
}

// The program's own sink without a sound server, on the real clock: its writer sleeps until the
// clock has made room, and while the song is paused it sleeps until something changes.
TEST(NullAudioSinkRealTimeTest, APlayingSongCostsItsDecodingAndAPausedOneNothing) {
    // The test needs the real clock and a platform where the null sink is the one chosen.
    ASSERT_FALSE(rt::Clock::isManual());
    ASSERT_TRUE(media::nullSinkChosen());
    tn_test::TempDir dir;
    const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3({.seconds = 30}));
    std::string error;
    auto engine = media::PlaybackEngine::openFile(path, &error);
    ASSERT_TRUE(engine) << error;
    engine->play();
    ASSERT_TRUE(tn_test::pollUntil([&] { return engine->currentTime() > 0.1; }));
    ASSERT_STREQ(engine->sinkName(), "null");
    struct Stretch {
        double wall, cpu, played;
    };
    // For 1.5 s of wall time, measures the CPU seconds used by threads named "tn-playback" and how
    // far the song position moved.
    auto measure = [&] {
        const double cpu = tn_test::namedThreadsCpuSeconds("tn-playback");
        const double position = engine->currentTime();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return Stretch{wall, tn_test::namedThreadsCpuSeconds("tn-playback") - cpu, engine->currentTime() - position};
    };
    // A spinning writer takes the whole of a core, or half of one on a machine busy with other
    // tests; decoding a song takes a few hundredths.
    const Stretch playing = measure();
    EXPECT_LT(playing.cpu, 0.25 * playing.wall) << "playing";
    // Over half of the wall time must show up as song played.
    EXPECT_GT(playing.played, 0.5 * playing.wall) << "the song goes on at the clock's pace";
    engine->pause();
    const Stretch paused = measure();
    // Paused, the playback threads may use under a tenth of one core.
    EXPECT_LT(paused.cpu, 0.1 * paused.wall) << "paused";
    // Exactly zero: the position is frozen while paused.
    EXPECT_EQ(paused.played, 0.0);
    engine->stop();
}

}  // namespace
