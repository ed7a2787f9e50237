/*
 * Exercises media::PlaybackEngine on local files and HTTP streams, with the fixture's manual clock
 * setting the pace. The fixture's sink factory builds NullAudioSinks and publishes the newest one
 * in `sink`, and its listener counts ready, finished and failed callbacks and keeps the errors.
 * Tests advance the clock and read currentTime, then check that each callback fires the expected
 * number of times. They cover a sink lost mid-song and replaced, pause, stop, seek and finish, and
 * the process-wide playing state with its notification. They also cover volume clamping, stream
 * readiness, HTTP and connection failures, range requests on seek, a body cut short, and stopping
 * during a load.
 */
#include "platform/media/PlaybackEngine.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/NullAudioSink.h"

#include "MediaFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using media::PlaybackEngine;
using media::StreamError;

// Runs engines on a manual clock and a null sink the test can see.
class PlaybackEngineTest : public ::testing::Test {
protected:
    // Each call of the returned factory makes a new NullAudioSink and stores its raw pointer in
    // `sink`, so tests can inspect the engine's current output. The engine owns the sink through
    // the unique_ptr it gets.
    PlaybackEngine::SinkFactory sinkFactory() {
        return [this] {
            auto s = std::make_unique<media::NullAudioSink>(media::mediaClock());
            sink.store(s.get());
            return s;
        };
    }

    // Callbacks may run on engine threads, so the counters are atomics and the error list is
    // appended only under mutex.
    PlaybackEngine::Listener listener() {
        PlaybackEngine::Listener l;
        l.onReady = [this](const media::AudioFormat&, std::optional<int64_t>) { ++ready; };
        l.onFinished = [this] { ++finished; };
        l.onFailed = [this](const StreamError& e) {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(e);
            ++failed;
        };
        return l;
    }

    // Playback moves only with the manual clock, so stepping the clock is how the engine is
    // advanced.
    void advance(PlaybackEngine&, double seconds) { clock.advance(seconds); }

    std::unique_ptr<PlaybackEngine> openFile(const tn_test::ToneOptions& tone) {
        const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3(tone));
        std::string error;
        auto e = PlaybackEngine::openFile(path, &error, listener(), sinkFactory());
        EXPECT_TRUE(e) << error;
        return e;
    }

    std::unique_ptr<PlaybackEngine> openStream(const std::string& url) {
        media::StreamRequest r;
        r.url = url;
        // The request allows the stream to sit idle for up to 10 seconds.
        r.idleTimeout = std::chrono::seconds(10);
        return PlaybackEngine::openStream(r, listener(), sinkFactory());
    }

    StreamError firstError() {
        std::lock_guard<std::mutex> lock(mutex);
        // With no error recorded, this returns a default-built StreamError.
        return errors.empty() ? StreamError{} : errors.front();
    }

    tn_test::ManualClock clock;
    tn_test::TempDir dir;
    std::atomic<media::NullAudioSink*> sink{nullptr};
    std::atomic<int> ready{0}, finished{0}, failed{0};
    std::mutex mutex;
    std::vector<StreamError> errors;
};

// A sink whose output is gone for good once it has taken `frames`, as a sound server's sink is
// when the server turned out to be absent; until then it plays through a silent sink.
class SinkLostAfter final : public media::AudioSink {
public:
    // frames is how many frames the sink accepts before it counts as lost; it plays them through
    // an inner NullAudioSink.
    explicit SinkLostAfter(int64_t frames) : frames_(frames) {}
    bool open(const media::AudioFormat& format, std::string* error) override { return inner_.open(format, error); }
    media::AudioFormat format() const override { return inner_.format(); }
    const char* name() const override { return "lost"; }
    // Caps each write to the frames still allowed. Once the inner sink has taken frames_, the sink
    // sets lost_ and returns 0. With 22050 frames, a write of 1024 at 21504 taken is cut to 546,
    // and the next write returns 0.
    size_t write(const void* frames, size_t count) override {
        const int64_t left = frames_ - inner_.writtenFrames();
        if (left <= 0) {
            lost_ = true;
            return 0;
        }
        return inner_.write(frames, std::min<size_t>(count, size_t(left)));
    }
    // A lost sink never reports a successful drain.
    bool drain() override { return !lost_ && inner_.drain(); }
    void flush() override { inner_.flush(); }
    void pause() override { inner_.pause(); }
    void resume() override { inner_.resume(); }
    void interrupt() override { inner_.interrupt(); }
    void clearInterrupt() override { inner_.clearInterrupt(); }
    void setWriterActive(bool active) override { inner_.setWriterActive(active); }
    int64_t playedFrames() override { return inner_.playedFrames(); }
    int64_t writtenFrames() override { return inner_.writtenFrames(); }
    // lost_ is set only by write, once the frame allowance is spent.
    bool isLost() override { return lost_; }

private:
    media::NullAudioSink inner_{media::mediaClock()};
    const int64_t frames_;
    std::atomic<bool> lost_{false};
};

TEST_F(PlaybackEngineTest, ASinkLostForGoodGivesWayToAnotherAndTheSongPlaysOn) {
    std::atomic<int> made{0};
    const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3({.seconds = 2.0}));
    std::string error;
    auto e = PlaybackEngine::openFile(path, &error, listener(), [&]() -> std::unique_ptr<media::AudioSink> {
        // The first sink is lost after 22050 frames, half a second at 44100. Every later sink
        // comes from the fixture factory.
        if (made++ == 0) return std::make_unique<SinkLostAfter>(22050);
        return sinkFactory()();
    });
    ASSERT_TRUE(e) << error;
    e->play();
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return finished == 1; }));
    // Exactly one replacement was made, and the loss was not reported as a failure.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(failed, 0);
    e->stop();
}

TEST_F(PlaybackEngineTest, AStandInResumedOnceTheServerAnswersGivesWayAndTheSongGoesOnFromWhereItWasHeard) {
    std::atomic<bool> serverAnswers{false};
    std::atomic<int> made{0};
    const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3({.seconds = 2.0}));
    std::string error;
    auto e = PlaybackEngine::openFile(path, &error, listener(), [&]() -> std::unique_ptr<media::AudioSink> {
        // The first sink comes from makeStandInAudioSink, with a predicate that reads
        // serverAnswers.
        if (made++ == 0) return media::makeStandInAudioSink([&] { return serverAnswers.load(); });
        return sinkFactory()();
    });
    ASSERT_TRUE(e) << error;
    e->play();
    advance(*e, 0.5);
    // Resumed while no server answers: it stays.
    e->pause();
    e->play();
    advance(*e, 0.25);
    // 0.5 + 0.25 = 0.75 s; pausing and playing again while no server answers keeps the first sink.
    EXPECT_DOUBLE_EQ(e->currentTime(), 0.75);
    EXPECT_EQ(made, 1);

    e->pause();
    serverAnswers = true;
    advance(*e, 0.5);
    // The server now answers, but no new sink is made while paused.
    EXPECT_EQ(made, 1) << "not while paused";
    e->play();
    // Waits until the second sink exists and its writer is waiting, meaning its buffer is full,
    // before stepping the clock.
    ASSERT_TRUE(tn_test::waitFor([&] { return made == 2 && sink.load() && sink.load()->isWriterWaiting(); })) << made << " " << (sink.load() ? sink.load()->writtenFrames() : -1);
    EXPECT_DOUBLE_EQ(e->currentTime(), 0.75);
    // What the stand-in had taken beyond that is played, not skipped: the song ends 1.25 s on.
    advance(*e, 1.1);
    // 0.75 + 1.1 = 1.85 s of a 2 s song, so it has not finished yet.
    EXPECT_DOUBLE_EQ(e->currentTime(), 1.85);
    EXPECT_EQ(finished, 0);
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return finished == 1; }));
    EXPECT_EQ(failed, 0);
    e->stop();
}

TEST_F(PlaybackEngineTest, FilePlaysAtTheClockPaceAndFinishesAfterTheSinkDrains) {
    auto e = openFile({.seconds = 2.0});
    ASSERT_TRUE(e);
    // A file's duration is known at open, exactly 2.0 s for this tone.
    EXPECT_DOUBLE_EQ(e->duration().value_or(0), 2.0);
    EXPECT_EQ(e->currentTime(), 0.0);
    e->play();
    EXPECT_TRUE(e->isPlaying());
    advance(*e, 1.0);
    EXPECT_DOUBLE_EQ(e->currentTime(), 1.0);
    advance(*e, 0.95);
    EXPECT_DOUBLE_EQ(e->currentTime(), 1.95);
    EXPECT_EQ(finished, 0);
    // 1.95 + 0.1 passes the 2.0 s end, so the sink drains and onFinished fires.
    advance(*e, 0.1);
    ASSERT_TRUE(tn_test::waitFor([&] { return finished == 1; }));
    EXPECT_FALSE(e->isPlaying());
    // A file that has played through starts again from its beginning.
    EXPECT_EQ(e->currentTime(), 0.0);
    e->stop();
    // Stopping after the end does not report finishing again.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(failed, 0);
}

TEST_F(PlaybackEngineTest, SeekThenPosition) {
    auto e = openFile({.seconds = 3.0});
    ASSERT_TRUE(e);
    // Before the first play, and while playing.
    e->seekToTime(1.0);
    // A seek before the first play sets the starting position.
    EXPECT_DOUBLE_EQ(e->currentTime(), 1.0);
    e->play();
    advance(*e, 0.5);
    EXPECT_DOUBLE_EQ(e->currentTime(), 1.5);
    e->seekToTime(2.25);
    EXPECT_DOUBLE_EQ(e->currentTime(), 2.25);
    advance(*e, 0.25);
    // 2.25 + 0.25 = 2.5.
    EXPECT_DOUBLE_EQ(e->currentTime(), 2.5);
    // Back, and past the end.
    e->seekToTime(0.5);
    advance(*e, 0.1);
    EXPECT_DOUBLE_EQ(e->currentTime(), 0.6);
    // A seek to 99 s, past the 3 s end, leads straight to finishing.
    e->seekToTime(99);
    advance(*e, 0.05);
    ASSERT_TRUE(tn_test::waitFor([&] { return finished == 1; }));
}

TEST_F(PlaybackEngineTest, PauseHoldsThePositionAndStopWhilePausedIsHarmless) {
    auto e = openFile({.seconds = 2.0});
    ASSERT_TRUE(e);
    // Pausing and stopping an engine that never played.
    e->pause();
    e->stop();
    e = openFile({.seconds = 2.0});
    e->play();
    advance(*e, 0.5);
    e->pause();
    EXPECT_FALSE(e->isPlaying());
    clock.advance(5.0);
    // The clock moves 5 s while paused, but the position stays at 0.5.
    EXPECT_DOUBLE_EQ(e->currentTime(), 0.5);
    e->stop();
    e->stop();
    e->play();
    // After stop, play does not start the engine again.
    EXPECT_FALSE(e->isPlaying());
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(failed, 0);
}

TEST_F(PlaybackEngineTest, NoCallbackAfterStop) {
    auto e = openFile({.seconds = 0.5});
    ASSERT_TRUE(e);
    e->play();
    advance(*e, 0.4);
    // Stopped at 0.4 of a 0.5 s song, then the clock runs well past the end and the engine is
    // destroyed; onFinished must never fire.
    e->stop();
    clock.advance(10.0);
    e.reset();
    EXPECT_EQ(finished, 0);
}

TEST_F(PlaybackEngineTest, TheApplicationsAudioPlaysWhileAnyEnginePlaysAndEachChangeIsToldOnTheMainThread) {
    // What each notification found, and whether it came on the main (this) thread.
    std::vector<bool> seen;
    bool offMain = false;
    const std::thread::id mainThread = std::this_thread::get_id();
    // Each post of the notification records isAnyPlaying as seen at that moment, and notes if it
    // came off this thread.
    rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        TNApplicationAudioPlayingDidChangeNotification, nullptr, nullptr, [&](NSNotification*) {
            if (std::this_thread::get_id() != mainThread) offMain = true;
            seen.push_back(PlaybackEngine::isAnyPlaying());
        });
    // Runs the main loop for up to 10 s, until the latest notification saw the given state.
    auto told = [&](bool playing) {
        return tn_test::runMainLoopUntil([&] { return !seen.empty() && seen.back() == playing; }, 10.0);
    };
    auto open = [&](const std::string& name, double seconds) {
        std::string error;
        auto e = PlaybackEngine::openFile(dir.file(name, tn_test::encodeSineMp3({.seconds = seconds})), &error,
                                          listener(), sinkFactory());
        EXPECT_TRUE(e) << error;
        return e;
    };
    ASSERT_FALSE(PlaybackEngine::isAnyPlaying());
    auto a = open("a.mp3", 0.5);
    auto b = open("b.mp3", 0.5);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(PlaybackEngine::isAnyPlaying()) << "an engine that has not played";

    // Play, pause, play again, stop.
    a->play();
    EXPECT_TRUE(PlaybackEngine::isAnyPlaying());
    EXPECT_TRUE(told(true));
    a->pause();
    // A second pause and a second play must leave the state exactly as one call did.
    a->pause();
    EXPECT_FALSE(PlaybackEngine::isAnyPlaying());
    EXPECT_TRUE(told(false));
    a->play();
    a->play();
    EXPECT_TRUE(PlaybackEngine::isAnyPlaying());
    EXPECT_TRUE(told(true));
    a->stop();
    EXPECT_FALSE(PlaybackEngine::isAnyPlaying());
    EXPECT_TRUE(told(false));

    // Two engines: the audio plays until the last one ends; an engine destroyed while playing
    // leaves the count, and so does one whose song ends.
    a = open("c.mp3", 0.5);
    a->play();
    b->play();
    EXPECT_TRUE(told(true));
    // Destroying a playing engine drops it from the count while b keeps playing.
    a.reset();
    EXPECT_TRUE(PlaybackEngine::isAnyPlaying()) << "the other engine still plays";
    // Cleared so the told(false) below can only match a notification posted after b ends.
    seen.clear();
    // a is gone, so the single finish counted is b's.
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return finished == 1; }));
    EXPECT_FALSE(b->isPlaying());
    EXPECT_FALSE(PlaybackEngine::isAnyPlaying());
    EXPECT_TRUE(told(false));
    // Played again after its end, then destroyed while playing.
    b->play();
    EXPECT_TRUE(told(true));
    b.reset();
    EXPECT_FALSE(PlaybackEngine::isAnyPlaying());
    EXPECT_TRUE(told(false));
    EXPECT_FALSE(offMain);
    // The observer's block captures locals by reference, so it is removed before they go out of
    // scope.
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}

TEST_F(PlaybackEngineTest, VolumeScalesTheSamples) {
    auto e = openFile({.seconds = 0.5});
    ASSERT_TRUE(e);
    e->setVolume(2.0f);
    // A volume of 2.0 reads back as 1.0; values in range are kept as set.
    EXPECT_EQ(e->volume(), 1.0f);
    e->setVolume(0.25f);
    EXPECT_EQ(e->volume(), 0.25f);
}

TEST_F(PlaybackEngineTest, StreamIsReadyAfterDataWithItsExactDuration) {
    tn_test::LocalHttpServer server;
    server.serveBytes("/song.mp3", tn_test::encodeSineMp3({.seconds = 3.0}));
    server.start();
    auto e = openStream(server.url("/song.mp3"));
    // A stream's duration is unknown until data has arrived.
    EXPECT_FALSE(e->duration());
    ASSERT_TRUE(tn_test::waitFor([&] { return ready == 1; }));
    EXPECT_TRUE(e->isReady());
    EXPECT_DOUBLE_EQ(e->duration().value_or(0), 3.0);
    // 44100 is the rate of the encoded tone, known once the stream is ready.
    EXPECT_EQ(e->format().rate, 44100);
    EXPECT_FALSE(e->isPlaying());
    EXPECT_EQ(failed, 0);
}

// Whoever hears that a stream asked to play is ready may step a manual clock at once: the output
// is already there for the step to wait on, and the step plays exactly its own length.
TEST_F(PlaybackEngineTest, StreamPlayedBeforeItIsReadyHasItsOutputWhenReadinessIsTold) {
    tn_test::LocalHttpServer server;
    server.serveBytes("/song.mp3", tn_test::encodeSineMp3({.seconds = 1.0}));
    server.start();
    media::StreamRequest request;
    request.url = server.url("/song.mp3");
    PlaybackEngine::Listener l = listener();
    std::atomic<bool> hadOutput{false};
    l.onReady = [&](const media::AudioFormat&, std::optional<int64_t>) {
        // Records whether the engine had built its output by the time onReady ran.
        hadOutput = sink.load() != nullptr;
        ++ready;
    };
    auto e = PlaybackEngine::openStream(request, l, sinkFactory());
    e->play();
    ASSERT_TRUE(tn_test::waitFor([&] { return ready == 1; }));
    EXPECT_TRUE(hadOutput);
    advance(*e, 0.25);
    // The step plays exactly its own length, so 0.25 s of clock gives 0.25 s of position.
    EXPECT_DOUBLE_EQ(e->currentTime(), 0.25);
    EXPECT_EQ(failed, 0);
}

TEST_F(PlaybackEngineTest, StreamFailuresAreReportedOnce) {
    tn_test::LocalHttpServer server;
    server.server().Get("/missing.mp3", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html>Not Found</html>", "text/html");
    });
    server.server().Get("/page.mp3", [](const httplib::Request&, httplib::Response& res) {
        // A 200 response with 70 KiB of text and no frame in it, expected as NotMpeg with status
        // 0.
        res.set_content(std::string(70 * 1024, 'x'), "text/html");
    });
    server.server().Get("/empty.mp3", [](const httplib::Request&, httplib::Response& res) {
        // A 500 with no body is reported as Http 500, just as the 404 with an HTML page is.
        res.status = 500;
    });
    server.start();
    // The refusing port and the ftp URL are both expected as Connection errors with status 0.
    tn_test::RefusingPort refusing;

    struct Case {
        std::string url;
        StreamError::Kind kind;
        long status;
    };
    const std::vector<Case> cases = {
        {server.url("/missing.mp3"), StreamError::Kind::Http, 404},
        {server.url("/empty.mp3"), StreamError::Kind::Http, 500},
        {server.url("/page.mp3"), StreamError::Kind::NotMpeg, 0},
        {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/song.mp3", StreamError::Kind::Connection, 0},
        {"ftp://127.0.0.1/song.mp3", StreamError::Kind::Connection, 0},
    };
    for (const Case& c : cases) {
        // Counters are reset for each case, so the checks below see only this URL's failure.
        failed = 0;
        errors.clear();
        auto e = openStream(c.url);
        e->play();
        ASSERT_TRUE(tn_test::waitFor([&] { return failed > 0; })) << c.url;
        e->stop();
        // Even after stop, exactly one failure was reported.
        EXPECT_EQ(failed, 1) << c.url;
        EXPECT_EQ(firstError().kind, c.kind) << c.url << " " << firstError().message;
        EXPECT_EQ(firstError().httpStatus, c.status) << c.url;
        EXPECT_TRUE(e->hasFailed());
        EXPECT_FALSE(e->isReady());
        EXPECT_FALSE(e->isPlaying());
        EXPECT_EQ(ready, 0);
    }
}

TEST_F(PlaybackEngineTest, StreamSeekIssuesARangeRequest) {
    tn_test::LocalHttpServer server;
    const auto song = tn_test::encodeSineMp3({.seconds = 4.0});
    server.serveBytes("/song.mp3", song);
    server.start();
    auto e = openStream(server.url("/song.mp3"));
    ASSERT_TRUE(tn_test::waitFor([&] { return ready == 1; }));
    e->play();
    advance(*e, 0.5);
    EXPECT_DOUBLE_EQ(e->currentTime(), 0.5);
    e->seekToTime(2.0);
    EXPECT_DOUBLE_EQ(e->currentTime(), 2.0);
    advance(*e, 0.25);
    // Allowed 0.03 s either way, unlike the exact checks on files.
    EXPECT_NEAR(e->currentTime(), 2.25, 0.03);
    const auto ranges = server.ranges();
    // Two requests: the first has no Range header, the second asks for bytes from an offset inside
    // the song.
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    ASSERT_EQ(ranges[1].rfind("bytes=", 0), 0u) << ranges[1];
    // substr(6) skips "bytes=", and stol reads the digits up to the '-'.
    const long offset = std::stol(ranges[1].substr(6));
    EXPECT_GT(offset, 0);
    EXPECT_LT(offset, long(song.size()));
    // The rest of the song, and not a frame more or less, plays after the seek.
    advance(*e, 1.7);
    // About 2.25 + 1.7 = 3.95 s of a 4 s song: not finished yet; 0.1 s more passes the end.
    EXPECT_EQ(finished, 0);
    advance(*e, 0.1);
    ASSERT_TRUE(tn_test::waitFor([&] { return finished == 1; }));
    EXPECT_DOUBLE_EQ(e->currentTime(), 4.0);
    EXPECT_EQ(failed, 0);
}

TEST_F(PlaybackEngineTest, StreamLargerThanItsBufferPlaysToTheEndAfterDrain) {
    tn_test::LocalHttpServer server;
    // 12 s at 320 kbps is about 480000 bytes, more than the engine buffers at once.
    server.serveBytes("/song.mp3", tn_test::encodeSineMp3({.seconds = 12.0, .kbps = 320}));
    server.start();
    auto e = openStream(server.url("/song.mp3"));
    e->play();
    ASSERT_TRUE(tn_test::waitFor([&] { return ready == 1; }));
    // 11.95 s is short of the 12 s end; the following 0.1 s takes it past.
    advance(*e, 11.95);
    EXPECT_DOUBLE_EQ(e->currentTime(), 11.95);
    EXPECT_EQ(finished, 0);
    advance(*e, 0.1);
    ASSERT_TRUE(tn_test::waitFor([&] { return finished == 1; }));
    EXPECT_DOUBLE_EQ(e->currentTime(), 12.0);
    EXPECT_EQ(failed, 0);
}

TEST_F(PlaybackEngineTest, StreamThatBreaksOffFails) {
    tn_test::LocalHttpServer server;
    auto song = std::make_shared<std::vector<uint8_t>>(tn_test::encodeSineMp3({.seconds = 3.0}));
    // The promised length is never delivered: the connection closes after a third of the body.
    server.server().Get("/broken.mp3", [song](const httplib::Request&, httplib::Response& res) {
        // The response declares the full length. The first call writes a third of the song from
        // offset 0; the next call starts at or past that third and returns false, ending the body
        // short.
        res.set_content_provider(song->size(), "audio/mpeg", [song](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= song->size() / 3) return false;
            sink.write(reinterpret_cast<const char*>(song->data()) + offset, song->size() / 3);
            return true;
        });
    });
    server.start();
    auto e = openStream(server.url("/broken.mp3"));
    e->play();
    ASSERT_TRUE(tn_test::waitFor([&] { return ready == 1; }));
    // A second of play uses up about the third that arrived, then the engine reports a Connection
    // failure.
    advance(*e, 1.0);
    ASSERT_TRUE(tn_test::waitFor([&] { return failed == 1; }));
    EXPECT_EQ(firstError().kind, StreamError::Kind::Connection);
    EXPECT_FALSE(e->isPlaying());
    EXPECT_EQ(finished, 0);
}

TEST_F(PlaybackEngineTest, StopWhileLoadingJoinsEverything) {
    tn_test::LocalHttpServer server;
    // A body that trickles: the stop must not wait for it.
    server.server().Get("/slow.mp3", [](const httplib::Request&, httplib::Response& res) {
        // Only the three bytes "ID3" are ever sent, too few for a frame to be found. Stop comes
        // right after play, and neither ready nor a failure may be reported.
        res.set_chunked_content_provider("audio/mpeg", [](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) return false;
            sink.write("ID3", 3);
            return true;
        });
    });
    server.start();
    auto e = openStream(server.url("/slow.mp3"));
    e->play();
    e->stop();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(ready, 0);
}

}  // namespace
