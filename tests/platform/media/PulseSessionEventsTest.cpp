// The audio session's events from the sound server: route changes from the server's own
// descriptions of sinks and ports, and, against a PulseAudio server of the test's own, the
// playback stream's role, interruptions by a call, and a connection that follows a server that
// goes away and comes back, one try at a time.
#include "platform/media/PulseSessionEvents.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioSink.h"
#include "platform/media/PlaybackEngine.h"
#include "platform/media/PulseServer.h"

#include "MediaFixtures.h"
#include "SoundServer.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using tn_test::deliverQueuedEvents;

using media::detail::AudioRouteFollower;
using media::detail::PulseServer;
using tn_test::SinkDescription;
using Port = SinkDescription::Port;

TEST(AudioRouteFollowerTest, RouteChangesFromTheServersDescriptions) {
    const Port speaker{"analog-output-speaker", PA_DEVICE_PORT_TYPE_SPEAKER, PA_PORT_AVAILABLE_UNKNOWN};
    const Port headphones{"analog-output-headphones", PA_DEVICE_PORT_TYPE_HEADPHONES, PA_PORT_AVAILABLE_YES};
    const Port headphonesUnplugged{"analog-output-headphones", PA_DEVICE_PORT_TYPE_HEADPHONES, PA_PORT_AVAILABLE_NO};
    const Port lineOut{"analog-output-lineout", PA_DEVICE_PORT_TYPE_LINE, PA_PORT_AVAILABLE_YES};
    const Port lineOutUnplugged{"analog-output-lineout", PA_DEVICE_PORT_TYPE_LINE, PA_PORT_AVAILABLE_NO};
    const Port headset{"analog-output-headset", PA_DEVICE_PORT_TYPE_HEADSET, PA_PORT_AVAILABLE_YES};
    const Port hdmi{"hdmi-output-0", PA_DEVICE_PORT_TYPE_HDMI, PA_PORT_AVAILABLE_YES};
    const Port spdif{"iec958-stereo-output", PA_DEVICE_PORT_TYPE_SPDIF, PA_PORT_AVAILABLE_UNKNOWN};
    const std::string card = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    const std::string usb = "alsa_output.usb-Headset-00.analog-stereo";
    struct Case {
        const char* what;
        std::optional<SinkDescription> before, after;
        std::optional<int32_t> reason;
        std::string oldRoute, route;
    };
    const std::vector<Case> cases = {
        {"headphones unplugged, the speaker takes over", SinkDescription(card, {speaker, headphones}, 1),
         SinkDescription(card, {speaker, headphonesUnplugged}, 0), 2, "Headphone", "Speaker"},
        {"headphones unplugged, nothing else taken", SinkDescription(card, {speaker, headphones}, 1),
         SinkDescription(card, {speaker, headphonesUnplugged}, 1), 2, "Headphone", "Speaker"},
        {"headphones plugged in", SinkDescription(card, {speaker, headphonesUnplugged}, 0),
         SinkDescription(card, {speaker, headphones}, 1), 1, "Speaker", "Headphone"},
        {"a line output unplugged", SinkDescription(card, {speaker, lineOut}, 1),
         SinkDescription(card, {speaker, lineOutUnplugged}, 0), 2, "LineOut", "Speaker"},
        {"a line output plugged in", SinkDescription(card, {speaker, lineOutUnplugged}, 0),
         SinkDescription(card, {speaker, lineOut}, 1), 1, "Speaker", "LineOut"},
        {"headphones unplugged, the line output takes over", SinkDescription(card, {lineOut, headphones}, 1),
         SinkDescription(card, {lineOut, headphonesUnplugged}, 0), 2, "Headphone", "LineOut"},
        {"headphones plugged in beside the line output", SinkDescription(card, {lineOut, headphonesUnplugged}, 0),
         SinkDescription(card, {lineOut, headphones}, 1), 1, "LineOut", "Headphone"},
        {"the default sink changed from a USB headset", SinkDescription(usb, {headset}, 0),
         SinkDescription(card, {speaker, headphonesUnplugged}, 0), 2, "Headphone", "Speaker"},
        {"the default sink changed to a USB headset", SinkDescription(card, {speaker}, 0),
         SinkDescription(usb, {headset}, 0), 1, "Speaker", "Headphone"},
        {"a port kind the phone lacks", SinkDescription(card, {speaker, hdmi}, 0), SinkDescription(card, {speaker, hdmi}, 1),
         std::nullopt, "", "Speaker"},
        {"another kind the phone lacks on another sink", SinkDescription(card, {hdmi}, 0),
         SinkDescription("alsa_output.pci-spdif", {spdif}, 0), std::nullopt, "", "Speaker"},
        {"headphones' sink replaced by one without ports", SinkDescription(card, {speaker, headphones}, 1),
         SinkDescription("null", {}, -1), 2, "Headphone", "Speaker"},
        {"headphones' sink gone, no default sink left", SinkDescription(usb, {headset}, 0), std::nullopt, 2, "Headphone",
         "Speaker"},
        {"the same description again", SinkDescription(card, {speaker, headphones}, 1),
         SinkDescription(card, {speaker, headphones}, 1), std::nullopt, "", "Headphone"},
    };
    tn_test::HeardRouteChanges& seen = tn_test::heardRouteChanges();
    AVAudioSession* session = AVAudioSession::sharedInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session->setCurrentRouteName(std::nullopt);
        AudioRouteFollower follower;
        // The first description names the route as it is, without an event.
        follower.defaultSinkDescribed(c.before ? c.before->info() : nullptr);
        EXPECT_EQ(session->currentRouteName(), media::detail::routeOfSink(c.before ? c.before->info() : nullptr));
        deliverQueuedEvents();
        const int calls = seen.calls;
        follower.defaultSinkDescribed(c.after ? c.after->info() : nullptr);
        deliverQueuedEvents();
        EXPECT_EQ(session->currentRouteName(), c.route);
        if (!c.reason) {
            EXPECT_EQ(seen.calls, calls);
            continue;
        }
        ASSERT_EQ(seen.calls, calls + 1);
        EXPECT_EQ(seen.reason, *c.reason);
        EXPECT_EQ(seen.oldRoute, c.oldRoute);
    }
    session->setCurrentRouteName(std::nullopt);
}

// What a connection tells its listener, counted; read from the test's thread.
class PresenceLog final : public PulseServer::Listener {
public:
    explicit PresenceLog(PulseServer& server) : server_(server) {
        PulseServer::Lock lock(server_);
        server_.addListener(this);
    }
    ~PresenceLog() {
        PulseServer::Lock lock(server_);
        server_.removeListener(this);
    }
    int ready() const { return ready_.load(); }
    int lost() const { return lost_.load(); }
    int absent() const { return absent_.load(); }
    int described() const { return described_.load(); }
    // When the server was last found gone.
    std::chrono::steady_clock::time_point lostAt() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lostAt_.load()));
    }

private:
    void serverReady(pa_context*) override { ++ready_; }
    void serverLost() override {
        lostAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
        ++lost_;
    }
    void serverAbsent() override { ++absent_; }
    void defaultSinkDescribed(const pa_sink_info*) override { ++described_; }

    PulseServer& server_;
    std::atomic<int> ready_{0}, lost_{0}, absent_{0}, described_{0};
    std::atomic<std::chrono::steady_clock::rep> lostAt_{0};
};

// Short waits between tries, so that a test sees many of them.
constexpr PulseServer::Delays kQuickDelays{20'000, 160'000};

TEST(PulseServerTest, AServerThatStartsAfterTheProgramIsTriedForAndThenFollowed) {
    // The process's clients reach the test's server, which is not running yet.
    PulseServer presence("Sound server presence test", kQuickDelays);
    PresenceLog log(presence);
    presence.start();
    ASSERT_TRUE(tn_test::pollUntil([&] { return presence.presence() == PulseServer::Presence::Absent; }, 30));
    const auto absentFrom = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double absent = std::chrono::duration<double>(std::chrono::steady_clock::now() - absentFrom).count();
    // One try at a time, at 20, 40, 80, then every 160 ms.
    EXPECT_GE(presence.attempts(), 4);
    EXPECT_LE(presence.attempts(), int(absent / 0.16) + 6) << "over " << absent << " s";
    EXPECT_EQ(log.absent(), 1) << "told once";
    EXPECT_EQ(log.ready() + log.lost() + log.described(), 0);
    EXPECT_EQ(presence.presence(), PulseServer::Presence::Absent);

    tn_test::SoundServer server;
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(tn_test::pollUntil([&] { return log.ready() == 1 && log.described() >= 1; }, 30));
    EXPECT_EQ(presence.presence(), PulseServer::Presence::Present);
    EXPECT_EQ(log.lost(), 0);
    tn_test::SoundServerClient client;
    ASSERT_TRUE(client.connect());
    std::vector<std::string> names = client.clientNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "Sound server presence test"), 1);
}

// The first channel of interleaved samples, with every run of digital silence (what a sink plays
// while a stream has nothing for it, or before it starts) left out; `dry` gets where in what is
// returned each run after the first sound was.
std::vector<int16_t> soundOfFirstChannel(const std::vector<int16_t>& interleaved, int channels,
                                         std::vector<size_t>* dry = nullptr) {
    constexpr size_t kSilentRun = 32;
    std::vector<int16_t> out;
    size_t zeros = 0;
    for (size_t i = 0; i < interleaved.size(); i += size_t(channels)) {
        const int16_t v = interleaved[i];
        if (v == 0) {
            ++zeros;
            continue;
        }
        if (zeros > 0 && zeros < kSilentRun) out.insert(out.end(), zeros, 0);
        else if (zeros > 0 && dry && !out.empty()) dry->push_back(out.size());
        zeros = 0;
        out.push_back(v);
    }
    return out;
}

// How much `heard` (from `at`, `length` samples) differs from the song from `offset`: the energy
// of the difference over the energy of what was heard; 0 for the very same samples.
double differenceAt(const std::vector<int16_t>& song, long offset, const std::vector<int16_t>& heard, size_t at,
                    size_t length, size_t step = 1) {
    if (offset < 0 || size_t(offset) + length > song.size() || at + length > heard.size()) return 1e9;
    double difference = 0, energy = 1;
    for (size_t i = 0; i < length; i += step) {
        const double d = double(heard[at + i]) - double(song[size_t(offset) + i]);
        difference += d * d;
        energy += double(heard[at + i]) * double(heard[at + i]);
    }
    return difference / energy;
}

// Where in the song the stretch of `heard` from `at` was, looked for between `from` and `to`.
long whereInSong(const std::vector<int16_t>& song, const std::vector<int16_t>& heard, size_t at, size_t length,
                 long from, long to) {
    long best = -1;
    double least = 1e18;
    for (long offset = std::max(0L, from); offset <= to; ++offset) {
        // Every fourth sample tells noise apart well enough to find the place.
        const double d = differenceAt(song, offset, heard, at, length, 4);
        if (d < least) {
            least = d;
            best = offset;
        }
    }
    return best;
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.log();
        ASSERT_TRUE(client.connect());
        // An earlier test of the process may have left the program's connection waiting to try
        // again, seconds from now, and the session with news of its server still to deliver.
        ASSERT_TRUE(tn_test::programReachesTheServer());
        deliverQueuedEvents();
    }

    // A song playing through the server.
    std::unique_ptr<media::PlaybackEngine> play(double seconds) {
        const std::string path = dir.file("song.mp3", tn_test::encodeSineMp3({.seconds = seconds}));
        std::string error;
        auto engine = media::PlaybackEngine::openFile(path, &error, {}, &media::makePulseAudioSink);
        EXPECT_TRUE(engine) << error;
        if (engine) engine->play();
        return engine;
    }

    tn_test::SoundServer server;
    tn_test::SoundServerClient client;
    tn_test::TempDir dir;
};

TEST_F(SoundServerTest, ThePlaybackStreamSaysItIsMusic) {
    auto engine = play(10);
    ASSERT_TRUE(engine);
    ASSERT_STREQ(engine->sinkName(), "pulse");
    std::vector<std::map<std::string, std::string>> streams;
    ASSERT_TRUE(tn_test::pollUntil([&] { return (streams = client.playbackStreams()).size() == 1; }, 30));
    EXPECT_EQ(streams[0]["media.role"], "music");
    EXPECT_EQ(streams[0]["application.name"], "Tunorin");
    EXPECT_EQ(streams[0]["application.icon_name"], "multimedia-player");
}

TEST_F(SoundServerTest, AnInterruptionSpansTheStreamMadeAgain) {
    AVAudioSession* session = AVAudioSession::sharedInstance();
    auto delegate = tn_test::InterruptionCounter::alloc();
    session->setDelegate(delegate.get());
    auto first = play(60);
    ASSERT_TRUE(first);
    ASSERT_TRUE(tn_test::pollUntil([&] { return client.playbackStreams().size() == 1; }, 30));
    ASSERT_TRUE(client.startCall());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return delegate->began == 1; }, 30));
    // Paused as the player pauses, then the next song while the call lasts: the server mutes its
    // new stream without asking it to cork.
    first->pause();
    first.reset();
    auto second = play(60);
    ASSERT_TRUE(second);
    client.endCall();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return delegate->ended == 1; }, 30));
    deliverQueuedEvents();
    EXPECT_EQ(delegate->began, 1);
    EXPECT_EQ(delegate->ended, 1);
    session->setDelegate(nullptr);
}

TEST_F(SoundServerTest, ASongLeftPlayingWaitsForTheServerAndGoesOnWhenItIsBack) {
    // No player pauses it here (the headless program's console player does not): the playback
    // waits for the server without spinning, and the song goes on from where it was heard.
    media::detail::PulseServer::shared().setDelays(kQuickDelays);
    auto engine = play(60);
    ASSERT_TRUE(engine);
    ASSERT_TRUE(tn_test::pollUntil([&] { return engine->currentTime() > 0.5; }, 30));
    server.stop();
    ASSERT_TRUE(tn_test::pollUntil([&] {
        return media::detail::PulseServer::shared().presence() == PulseServer::Presence::Away;
    }, 30));
    const double heard = engine->currentTime();
    const double cpu = tn_test::namedThreadsCpuSeconds("tn-playback");
    const auto awayFrom = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double away = std::chrono::duration<double>(std::chrono::steady_clock::now() - awayFrom).count();
    EXPECT_LT(tn_test::namedThreadsCpuSeconds("tn-playback") - cpu, 0.1 * away);
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_NEAR(engine->currentTime(), heard, 0.01);

    ASSERT_TRUE(server.start()) << server.log();
    tn_test::SoundServerClient again;
    ASSERT_TRUE(again.connect());
    std::vector<std::map<std::string, std::string>> streams;
    ASSERT_TRUE(tn_test::pollUntil([&] { return (streams = again.playbackStreams()).size() == 1; }, 30));
    EXPECT_EQ(streams[0]["media.role"], "music");
    EXPECT_EQ(streams[0]["media.name"], "Tunorin playback");
    ASSERT_TRUE(tn_test::pollUntil([&] { return engine->currentTime() > heard + 0.5; }, 30));
    EXPECT_LT(engine->currentTime(), heard + 5) << "from where it was, not from the start";
    engine->stop();
    media::detail::PulseServer::shared().setDelays({});
}

TEST_F(SoundServerTest, WhatIsHeardAfterTheServersReturnGoesOnFromWhatWasHeardBefore) {
    PulseServer& program = PulseServer::shared();
    // The program tries the server again when the test says, once it records what is played.
    program.setDelays({30'000'000, 30'000'000});
    struct Case {
        const char* what;
        bool pausedMeanwhile;
    };
    for (const Case& c : {Case{"left playing, as by the console player", false},
                          Case{"paused meanwhile and played again, as by the player screen", true}}) {
        SCOPED_TRACE(c.what);
        tn_test::SinkRecorder before;
        ASSERT_TRUE(before.start());
        const int rate = before.rate(), channels = before.channels();
        const std::string path = dir.file(std::string("noise-") + (c.pausedMeanwhile ? "paused" : "playing") + ".mp3",
                                          tn_test::encodeSineMp3({.seconds = 20, .rate = rate, .noise = true}));
        const std::vector<int16_t> song = soundOfFirstChannel(tn_test::decodeMp3File(path), 2);
        std::string error;
        auto engine = media::PlaybackEngine::openFile(path, &error, {}, &media::makePulseAudioSink);
        ASSERT_TRUE(engine) << error;
        engine->play();
        ASSERT_TRUE(tn_test::pollUntil([&] { return engine->currentTime() > 1.5; }, 30));

        // What the recorder had not been sent when the server died is lost on the way: on a busy
        // machine its thread may be a tenth of a second behind. Caught up first, it can only miss
        // what the server played after that. The program counts as heard what it reckons the
        // server played until it finds the server gone, which a busy machine may tell it a few
        // hundredths of a second after the server died.
        const auto caughtUp = before.catchUp();
        PresenceLog presence(program);
        server.stop();
        const double unrecorded = std::chrono::duration<double>(server.killedAt() - caughtUp).count();
        ASSERT_TRUE(tn_test::pollUntil([&] { return presence.lost() == 1; }, 30));
        const double unnoticed = std::chrono::duration<double>(presence.lostAt() - server.killedAt()).count();
        ASSERT_TRUE(tn_test::pollUntil([&] { return program.presence() == PulseServer::Presence::Away; }, 30));
        if (c.pausedMeanwhile) engine->pause();
        const double position = engine->currentTime();
        const std::vector<int16_t> heardBefore = soundOfFirstChannel(before.samples(), channels);

        ASSERT_TRUE(server.start()) << server.log();
        tn_test::SinkRecorder after;
        ASSERT_TRUE(after.start());
        program.tryNow();
        ASSERT_TRUE(tn_test::pollUntil([&] { return program.presence() == PulseServer::Presence::Present; }, 30));
        if (c.pausedMeanwhile) engine->play();
        const size_t wanted = size_t(1.5 * rate);
        std::vector<int16_t> heardAfter;
        std::vector<size_t> dry;
        ASSERT_TRUE(tn_test::pollUntil([&] {
            dry.clear();
            return (heardAfter = soundOfFirstChannel(after.samples(), channels, &dry)).size() >= wanted;
        }, 30));
        engine->stop();

        // Where the song was when the server went: the last stretch heard before.
        constexpr size_t kProbe = 2048;
        ASSERT_GE(heardBefore.size(), kProbe);
        const long hint = long(position * rate);
        const size_t lastAt = heardBefore.size() - kProbe;
        const long last = whereInSong(song, heardBefore, lastAt, kProbe, hint - 2 * rate, hint + rate);
        ASSERT_LT(differenceAt(song, last, heardBefore, lastAt, kProbe), 0.01) << "the song was heard before";
        const long endBefore = last + long(kProbe);
        // Where it went on: the first stretch heard after.
        const long first = whereInSong(song, heardAfter, 0, kProbe, endBefore - rate, endBefore + rate);
        ASSERT_LT(differenceAt(song, first, heardAfter, 0, kProbe), 0.01) << "the song is heard after";
        // The monitor tells to within a few hundredths of a second: its last pieces may still have
        // been on their way when the server died (more if the server played on after the recorder
        // caught up), and it misses the first of a stream that starts. And the program may have
        // counted a little more as heard than the server played.
        const double gap = double(first - endBefore) / rate;
        EXPECT_LE(gap, 0.05 + unrecorded + unnoticed)
            << "skipped (s), with " << unrecorded << " s played after the recorder caught up and " << unnoticed
            << " s before the program found the server gone";
        EXPECT_GE(gap, -0.1) << "heard twice (s)";
        // And on from there without a break: the frames written again into the new stream, then
        // the frames after them. A program starved on a busy machine lets the stream run dry (the
        // sink plays silence), and the server may then drop a few of the frames that come late;
        // the song goes on a little further along, never from elsewhere.
        const long droppedWhenDry = rate / 100;
        long offset = first;
        for (size_t at = 0; at < wanted;) {
            const auto nextDry = std::upper_bound(dry.begin(), dry.end(), at);
            const size_t end = nextDry == dry.end() ? wanted : std::min(wanted, *nextDry);
            const size_t length = std::min(kProbe, end - at);
            const long expected = offset + long(at);
            if (differenceAt(song, expected, heardAfter, at, length) >= 0.01) {
                const long found = whereInSong(song, heardAfter, at, length, expected - rate, expected + rate);
                FAIL() << "at " << double(at) / rate << " s after the return: the stretch heard is the song's "
                       << double(found - expected) / rate << " s from where it should be (difference "
                       << differenceAt(song, found, heardAfter, at, length) << ")";
            }
            at += length;
            if (at == end && end < wanted) {
                const size_t probe = std::min(kProbe, heardAfter.size() - at);
                const long found = whereInSong(song, heardAfter, at, probe, offset + long(at),
                                               offset + long(at) + droppedWhenDry);
                ASSERT_LT(differenceAt(song, found, heardAfter, at, probe), 0.01)
                    << "goes on where it ran dry, " << double(at) / rate << " s after the return";
                offset = found - long(at);
            }
        }
    }
    program.setDelays({});
}

TEST_F(SoundServerTest, AServerAwayForAWhileIsTriedOnceAtATimeAndFollowedWhenBack) {
    PulseServer presence("Sound server presence test", kQuickDelays);
    PresenceLog log(presence);
    presence.start();
    ASSERT_TRUE(tn_test::pollUntil([&] { return log.ready() == 1 && log.described() >= 1; }, 30));
    auto ours = [](tn_test::SoundServerClient& client) {
        std::vector<std::string> names = client.clientNames();
        return std::count(names.begin(), names.end(), "Sound server presence test");
    };
    ASSERT_EQ(ours(client), 1);

    server.stop();
    ASSERT_TRUE(tn_test::pollUntil([&] { return log.lost() == 1; }, 30));
    EXPECT_EQ(presence.presence(), PulseServer::Presence::Away);
    const int before = presence.attempts();
    const auto awayFrom = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double away = std::chrono::duration<double>(std::chrono::steady_clock::now() - awayFrom).count();
    const int tries = presence.attempts() - before;
    // One try at a time at 20, 40, 80, then every 160 ms: about a dozen. Tries that each set off
    // two more would be thousands.
    EXPECT_GE(tries, 3);
    EXPECT_LE(tries, int(away / 0.16) + 6) << "over " << away << " s";

    ASSERT_TRUE(server.start()) << server.log();
    tn_test::SoundServerClient again;
    ASSERT_TRUE(again.connect());
    ASSERT_TRUE(tn_test::pollUntil([&] { return log.ready() == 2; }, 30));
    const int described = log.described();
    ASSERT_TRUE(again.setSinkVolume(0.4f));
    ASSERT_TRUE(tn_test::pollUntil([&] { return log.described() > described; }, 30)) << "followed again";
    EXPECT_EQ(ours(again), 1) << "no connection left over from the tries";
    EXPECT_EQ(presence.presence(), PulseServer::Presence::Present);
}

}  // namespace
