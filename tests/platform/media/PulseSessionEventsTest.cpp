// The audio session's events from the sound server: route changes from the server's own
// descriptions of sinks and ports, and, against a PulseAudio server of the test's own, the
// playback stream's role, interruptions by a call, and a watch that follows a server that comes
// back.
#include "platform/media/PulseSessionEvents.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioSink.h"
#include "platform/media/PlaybackEngine.h"

#include "MediaFixtures.h"
#include "SoundServer.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>

namespace {

// Runs the main loop until everything the session has queued for it so far has been delivered.
void deliverQueuedEvents() {
    bool reached = false;
    NSRunLoop::mainRunLoop()->performBlock([&reached] { reached = true; });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return reached; }));
}

using media::detail::AudioRouteFollower;
using media::detail::SoundServerWatch;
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

TEST(SoundServerWatchTest, WithoutAServerNothingIsFollowed) {
    // The process's clients reach the test's server, which is not running here.
    std::atomic<int> described{0};
    SoundServerWatch watch([&](const pa_sink_info*) { ++described; });
    ASSERT_TRUE(watch.start("Sound server watch test"));
    ASSERT_TRUE(tn_test::pollUntil([&] { return !watch.following(); }, 30));
    EXPECT_EQ(described.load(), 0);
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
    std::vector<std::map<std::string, std::string>> streams = client.playbackStreams();
    ASSERT_EQ(streams.size(), 1u);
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

TEST_F(SoundServerTest, TheWatchFollowsAServerThatComesBack) {
    std::mutex mutex;
    int described = 0;
    std::string route;
    SoundServerWatch watch([&](const pa_sink_info* sink) {
        std::lock_guard<std::mutex> lock(mutex);
        ++described;
        route = media::detail::routeOfSink(sink);
    });
    auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return described;
    };
    ASSERT_TRUE(watch.start("Sound server watch test"));
    ASSERT_TRUE(tn_test::pollUntil([&] { return count() >= 1; }, 30));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(route, "Speaker") << "the server's null sink has no ports";
    }
    const int before = count();
    server.stop();
    ASSERT_TRUE(server.start()) << server.log();
    tn_test::SoundServerClient again;
    ASSERT_TRUE(again.connect());
    ASSERT_TRUE(tn_test::pollUntil(
        [&] {
            std::vector<std::string> names = again.clientNames();
            return std::find(names.begin(), names.end(), "Sound server watch test") != names.end();
        },
        60));
    ASSERT_TRUE(tn_test::pollUntil([&] { return count() > before; }, 30));
    EXPECT_TRUE(watch.following());
}

}  // namespace
