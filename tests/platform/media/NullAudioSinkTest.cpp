#include "platform/media/NullAudioSink.h"

#include "MediaFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using media::NullAudioSink;

class NullAudioSinkTest : public ::testing::Test {
protected:
    // Writes `frames` frames on a writer thread, as the playback engine does.
    void startWriter(int64_t frames) {
        sink.setWriterActive(true);
        writer_ = std::thread([this, frames] {
            std::vector<int16_t> pcm(2 * 1024);
            int64_t left = frames;
            while (left > 0) {
                const size_t n = size_t(std::min<int64_t>(left, 1024));
                const size_t w = sink.write(pcm.data(), n);
                if (w == 0) break;
                left -= int64_t(w);
            }
            drained_ = sink.drain();
            done_ = true;
            sink.setWriterActive(false);
        });
    }
    void advance(double seconds) { clock.advance(seconds); }
    void TearDown() override {
        sink.interrupt();
        if (writer_.joinable()) writer_.join();
    }

    tn_test::ManualClock clock;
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
    EXPECT_EQ(sink.writtenFrames(), int64_t(44100 * NullAudioSink::kBufferSeconds));
    advance(1.0);
    EXPECT_EQ(sink.playedFrames(), 44100);
    advance(0.5);
    EXPECT_EQ(sink.playedFrames(), 66150);
    // The last quarter second drains, and no further.
    advance(2.0);
    EXPECT_TRUE(done_);
    EXPECT_TRUE(drained_);
    EXPECT_EQ(sink.playedFrames(), 44100 * 3);
}

TEST_F(NullAudioSinkTest, PauseHoldsThePositionAndFlushStartsAgain) {
    ASSERT_TRUE(sink.open({48000, 1, media::SampleFormat::Float32}, nullptr));
    startWriter(48000 * 10);
    advance(0.5);
    EXPECT_EQ(sink.playedFrames(), 24000);
    sink.pause();
    clock.advance(3.0);
    EXPECT_EQ(sink.playedFrames(), 24000);
    sink.resume();
    advance(0.25);
    EXPECT_EQ(sink.playedFrames(), 36000);
    sink.flush();
    EXPECT_EQ(sink.playedFrames(), 0);
    advance(0.1);
    EXPECT_EQ(sink.playedFrames(), 4800);
}

TEST_F(NullAudioSinkTest, InterruptReleasesABlockedWriter) {
    ASSERT_TRUE(sink.open({44100, 2, media::SampleFormat::S16}, nullptr));
    startWriter(44100 * 60);
    ASSERT_TRUE(tn_test::waitFor([&] { return sink.isWriterWaiting(); }));
    sink.interrupt();
    writer_.join();
    EXPECT_TRUE(done_);
    EXPECT_FALSE(drained_);
}

}  // namespace
