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

// Runs the main loop until everything the session has queued for it so far has been delivered.
void deliverQueuedEvents() {
    bool reached = false;
    NSRunLoop::mainRunLoop()->performBlock([&reached] { reached = true; });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return reached; }));
}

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

private:
    void serverReady(pa_context*) override { ++ready_; }
    void serverLost() override { ++lost_; }
    void serverAbsent() override { ++absent_; }
    void defaultSinkDescribed(const pa_sink_info*) override { ++described_; }

    PulseServer& server_;
    std::atomic<int> ready_{0}, lost_{0}, absent_{0}, described_{0};
};

// Short waits between tries, so that a test sees many of them.
constexpr PulseServer::Delays kQuickDelays{20'000, 160'000};

TEST(PulseServerTest, WithoutAServerTheFirstAttemptIsTheLast) {
    // The process's clients reach the test's server, which is not running here.
    PulseServer server("Sound server presence test", kQuickDelays);
    PresenceLog log(server);
    server.start();
    ASSERT_TRUE(tn_test::pollUntil([&] { return server.presence() == PulseServer::Presence::Absent; }, 30));
    // Long enough for several tries had it gone on trying.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(server.attempts(), 1);
    EXPECT_EQ(log.absent(), 1);
    EXPECT_EQ(log.ready() + log.lost() + log.described(), 0);
}

class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.log();
        ASSERT_TRUE(client.connect());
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
