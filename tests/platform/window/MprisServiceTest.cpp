// The MPRIS service on a private session bus (the test runs inside dbus-run-session): a client
// connection of the test's own calls its methods, reads its properties and hears its signals,
// as the desktop's media controls do.
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/MPMediaItemArtwork.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MediaClock.h"
#include "platform/media/NullAudioSink.h"
#include "platform/media/PlaybackEngine.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"
#include "platform/window/MprisService.h"
#include "platform/window/MprisTesting.h"
#include "support/RunLoopTesting.h"

#include "platform/media/MediaFixtures.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <fstream>
#include <map>
#include <optional>

namespace {

// Bound on each wait for the bus, shared with the client helper.
constexpr double kBusWait = tn_test::MprisClient::kBusWait;

// A responder that keeps the remote-control events it receives.
class RemoteListener : public UIView {
    TN_DECLARE_CLASS(RemoteListener, UIView)
public:
    // Records the type and subtype of each remote-control event as it arrives, for the test to
    // compare.
    void remoteControlReceivedWithEvent(UIEvent* event) override {
        received.push_back({event->type(), event->subtype()});
    }
    // Lets becomeFirstResponder succeed, so remote-control events are routed to this view.
    bool canBecomeFirstResponder() override { return true; }
    std::vector<std::pair<UIEventType, UIEventSubtype>> received;
};

}  // namespace

TN_DEFINE_CLASS(RemoteListener) {}

namespace {

using Reply = tn_test::MprisReply;

// Each test gets a running service that owns its bus name, a client connection and a list of every
// PropertiesChanged signal it emitted.
class MprisServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mpris.connect()) << "the test runs on a private session bus (dbus-run-session)";
        client = mpris.connection();
        // Clears the now-playing information before starting, so the service begins with nothing
        // playing (PlaybackStatus "Stopped").
        MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(nullptr);
        ASSERT_TRUE(service.start());
        // Owning the name happens over the bus after start returns, so the test pumps the main
        // loop until a name is owned.
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !service.ownedName().empty(); }, kBusWait));
        EXPECT_EQ(service.ownedName(), desktop::MprisService::kBusName);
        // Subscribes only to PropertiesChanged from the service's name and object path; each
        // signal's parameters are appended to changes by onSignal.
        signals = g_dbus_connection_signal_subscribe(client, desktop::MprisService::kBusName,
                                                     "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                                     desktop::MprisService::kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     &MprisServiceTest::onSignal, this, nullptr);
    }
    void TearDown() override {
        // Unsubscribes only when SetUp got as far as a client connection; the signal id is then
        // valid.
        if (client) g_dbus_connection_signal_unsubscribe(client, signals);
        service.stop();
        // Releases the references onSignal took on each signal's parameters.
        for (GVariant* v : changes) g_variant_unref(v);
        // Resets the shared now-playing information and remote-control reception so later tests
        // start from nothing.
        MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(nullptr);
        UIApplication::sharedApplication()->endReceivingRemoteControlEvents();
    }

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer self) {
        // Takes a reference because the parameters outlive the callback in the changes list.
        static_cast<MprisServiceTest*>(self)->changes.push_back(g_variant_ref(parameters));
    }

    Reply call(const char* interface, const char* method, GVariant* parameters = nullptr) {
        return mpris.call(interface, method, parameters);
    }
    GVariant* property(const char* interface, const char* name) { return mpris.property(interface, name); }
    std::string stringProperty(const char* interface, const char* name) { return mpris.stringProperty(interface, name); }
    bool boolProperty(const char* interface, const char* name) { return mpris.boolProperty(interface, name); }

    static constexpr const char* kRoot = tn_test::MprisClient::kRoot;
    static constexpr const char* kPlayer = tn_test::MprisClient::kPlayer;

    tn::ScopedConfiguration config;
    desktop::MprisService service;
    // The desktop's side: its connection hears the service's signals too.
    tn_test::MprisClient mpris;
    GDBusConnection* client = nullptr;
    guint signals = 0;
    std::vector<GVariant*> changes;
};

// The changed properties of a PropertiesChanged signal, by name.
std::map<std::string, GVariant*> changedOf(GVariant* signal) {
    std::map<std::string, GVariant*> out;
    const gchar* interface = nullptr;
    GVariantIter* changed = nullptr;
    GVariantIter* invalidated = nullptr;
    g_variant_get(signal, "(&sa{sv}as)", &interface, &changed, &invalidated);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(changed, "{&sv}", &key, &value)) out[key] = value;
    g_variant_iter_free(changed);
    g_variant_iter_free(invalidated);
    return out;
}

// Strings and object paths come back as their text; other types are printed with type annotations,
// so an artist array reads "['Night Ferry']" and a length reads "int64 215500000". Missing keys
// give std::nullopt.
std::optional<std::string> metadataString(GVariant* metadata, const char* key) {
    GVariant* v = g_variant_lookup_value(metadata, key, nullptr);
    if (!v) return std::nullopt;
    std::string s;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) {
        s = g_variant_get_string(v, nullptr);
    } else {
        gchar* printed = g_variant_print(v, TRUE);
        s = printed;
        g_free(printed);
    }
    g_variant_unref(v);
    return s;
}

TEST_F(MprisServiceTest, TheRootInterfaceNamesThePlayer) {
    EXPECT_EQ(stringProperty(kRoot, "Identity"), "Tunorin");
    EXPECT_TRUE(boolProperty(kRoot, "CanQuit"));
    EXPECT_FALSE(boolProperty(kRoot, "CanRaise")) << "no window in this run";
    EXPECT_FALSE(boolProperty(kRoot, "HasTrackList"));
    EXPECT_EQ(stringProperty(kPlayer, "PlaybackStatus"), "Stopped");
    EXPECT_FALSE(boolProperty(kPlayer, "CanSeek"));
    // What the player cannot do is refused, not crashed on.
    Reply open = call(kPlayer, "OpenUri", g_variant_new("(s)", "file:///etc/passwd"));
    EXPECT_EQ(open.value, nullptr);
    EXPECT_NE(open.error.find("NotSupported"), std::string::npos) << open.error;
    // Raise is answered without error although CanRaise is false.
    Reply raise = call(kRoot, "Raise");
    EXPECT_TRUE(raise.error.empty()) << raise.error;
    if (raise.value) g_variant_unref(raise.value);
}

TEST_F(MprisServiceTest, MediaKeysReachTheFirstResponderAsRemoteControlEvents) {
    UIApplication* app = UIApplication::sharedApplication();
    rt::Ref<UIWindow> window = UIView::make<UIWindow>(UIScreen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    rt::Ref<RemoteListener> listener = UIView::make<RemoteListener>(CGRectMake(0, 0, 10, 10));
    window->addSubview(listener.get());
    ASSERT_TRUE(listener->becomeFirstResponder());

    // Not receiving: the commands arrive and nothing is delivered; the player says it cannot.
    EXPECT_FALSE(boolProperty(kPlayer, "CanPlay"));
    Reply ignored = call(kPlayer, "PlayPause");
    EXPECT_TRUE(ignored.error.empty());
    EXPECT_TRUE(listener->received.empty());

    app->beginReceivingRemoteControlEvents();
    EXPECT_TRUE(boolProperty(kPlayer, "CanPlay"));
    EXPECT_TRUE(boolProperty(kPlayer, "CanGoNext"));
    // Each MPRIS method and the subtype it must deliver; Stop delivers a pause.
    const std::pair<const char*, UIEventSubtype> commands[] = {
        {"PlayPause", UIEventSubtypeRemoteControlTogglePlayPause}, {"Next", UIEventSubtypeRemoteControlNextTrack},
        {"Previous", UIEventSubtypeRemoteControlPreviousTrack},     {"Play", UIEventSubtypeRemoteControlPlay},
        {"Pause", UIEventSubtypeRemoteControlPause},
        // The player's stop is a pause; the phone's stop event is one its player screen ignores.
        {"Stop", UIEventSubtypeRemoteControlPause},
    };
    // The listener is cleared before each call, so exactly one event must result from that call
    // alone.
    for (const auto& [method, subtype] : commands) {
        listener->received.clear();
        Reply r = call(kPlayer, method);
        EXPECT_TRUE(r.error.empty()) << method << ": " << r.error;
        if (r.value) g_variant_unref(r.value);
        ASSERT_EQ(listener->received.size(), 1u) << method;
        EXPECT_EQ(listener->received[0].first, UIEventTypeRemoteControl) << method;
        EXPECT_EQ(listener->received[0].second, subtype) << method;
    }
    // Seeking is not offered: it delivers nothing.
    listener->received.clear();
    // The offset is in microseconds per MPRIS (five seconds); with seeking not offered the call
    // succeeds yet delivers nothing.
    Reply seek = call(kPlayer, "Seek", g_variant_new("(x)", gint64(5'000'000)));
    EXPECT_TRUE(seek.error.empty());
    EXPECT_TRUE(listener->received.empty());
    // Gives up first responder and hides the window so the listener no longer receives
    // remote-control events.
    listener->resignFirstResponder();
    window->setHidden(true);
}

TEST_F(MprisServiceTest, NowPlayingInformationIsPublishedAndAnnounced) {
    UIApplication::sharedApplication()->beginReceivingRemoteControlEvents();
    // Artwork: a small red picture.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(8, 8), true, 1);
    UIGraphicsGetCurrentContext()->setRGBFillColor(1, 0, 0, 1);
    UIRectFill(CGRectMake(0, 0, 8, 8));
    rt::Ref<UIImage> picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    rt::Ref<MPMediaItemArtwork> artwork = MPMediaItemArtwork::alloc();
    artwork->initWithImage(picture.get());

    rt::Ref<NSDictionary> info = NSDictionary::with({
        {MPMediaItemPropertyTitle, NSString::with("Ночной паром")},
        {MPMediaItemPropertyArtist, NSString::with("Night Ferry")},
        {MPMediaItemPropertyAlbumTitle, NSString::with("Harbour")},
        {MPMediaItemPropertyPlaybackDuration, NSNumber::numberWithDouble(215.5)},
        {MPNowPlayingInfoPropertyPlaybackRate, NSNumber::numberWithDouble(1)},
        {MPNowPlayingInfoPropertyElapsedPlaybackTime, NSNumber::numberWithDouble(12)},
        {MPMediaItemPropertyArtwork, artwork.get()},
    });
    // Set from another thread, as a player's may be.
    std::thread([&] { MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(info.get()); }).join();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !changes.empty(); }, kBusWait));
    // The first announcement carries both the metadata and the playback status.
    std::map<std::string, GVariant*> changed = changedOf(changes[0]);
    ASSERT_TRUE(changed.count("Metadata"));
    ASSERT_TRUE(changed.count("PlaybackStatus"));
    // Information, and no audio of the application playing: paused, whatever the rate says.
    EXPECT_STREQ(g_variant_get_string(changed["PlaybackStatus"], nullptr), "Paused");
    GVariant* metadata = changed["Metadata"];
    EXPECT_EQ(metadataString(metadata, "xesam:title"), "Ночной паром");
    EXPECT_EQ(metadataString(metadata, "xesam:artist"), "['Night Ferry']");
    EXPECT_EQ(metadataString(metadata, "xesam:album"), "Harbour");
    // 215.5 seconds becomes 215,500,000 microseconds, printed with its int64 type.
    EXPECT_EQ(metadataString(metadata, "mpris:length"), "int64 215500000");
    std::optional<std::string> track = metadataString(metadata, "mpris:trackid");
    ASSERT_TRUE(track);
    EXPECT_EQ(track->rfind("/com/tunorin/player/track/", 0), 0u) << *track;
    // The artwork is a PNG file under the sandbox's caches.
    std::optional<std::string> art = metadataString(metadata, "mpris:artUrl");
    ASSERT_TRUE(art);
    // artUrl is a file URI; g_filename_from_uri turns it into a path and returns null when it is
    // not one.
    gchar* path = g_filename_from_uri(art->c_str(), nullptr, nullptr);
    ASSERT_NE(path, nullptr) << *art;
    std::string artPath = path;
    g_free(path);
    EXPECT_EQ(artPath.rfind(config.sandboxRoot() + "/Library/Caches/", 0), 0u) << artPath;
    rt::Ref<UIImage> written = UIImage::imageWithContentsOfFile(artPath);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->size(), CGSizeMake(8, 8));
    // Releases the values changedOf handed out.
    for (auto& [name, value] : changed) g_variant_unref(value);

    // Read back as a property, the same; the position is the elapsed time (no audio moves it on).
    GVariant* read = property(kPlayer, "Metadata");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(metadataString(read, "mpris:trackid"), track);
    g_variant_unref(read);
    GVariant* position = property(kPlayer, "Position");
    ASSERT_NE(position, nullptr);
    // 12 seconds elapsed reads as 12,000,000 microseconds.
    EXPECT_EQ(g_variant_get_int64(position), 12'000'000);
    g_variant_unref(position);

    // The same track at rate 0: nothing announced changes, so nothing is announced; the next
    // signal is the next track's.
    rt::Ref<NSMutableDictionary> paused = NSMutableDictionary::dictionaryWithDictionary(info.get());
    // Only the rate changes for the same track. Nothing is waited for here; the later wait for
    // changes.size() >= 2 and its track-id check show the next signal belongs to the next track.
    paused->setObjectForKey(NSNumber::numberWithDouble(0).get(), MPNowPlayingInfoPropertyPlaybackRate);
    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(paused.get());
    EXPECT_EQ(stringProperty(kPlayer, "PlaybackStatus"), "Paused");
    read = property(kPlayer, "Metadata");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(metadataString(read, "mpris:trackid"), track);
    g_variant_unref(read);

    // Another track: a new id; no artwork any more, and its file is gone.
    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(
        NSDictionary::with({{MPMediaItemPropertyTitle, NSString::with("Second")}}).get());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return changes.size() >= 2; }, kBusWait));
    changed = changedOf(changes[1]);
    // The status stays "Paused" for the second track, so the signal leaves it out.
    EXPECT_FALSE(changed.count("PlaybackStatus"));
    ASSERT_TRUE(changed.count("Metadata"));
    EXPECT_NE(metadataString(changed["Metadata"], "mpris:trackid"), track);
    // The new track has no artwork: no artUrl, and the earlier PNG is deleted.
    EXPECT_EQ(metadataString(changed["Metadata"], "mpris:artUrl"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(artPath));
    for (auto& [name, value] : changed) g_variant_unref(value);

    // Nothing playing: stopped, and empty metadata.
    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(nullptr);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return changes.size() >= 3; }, kBusWait));
    changed = changedOf(changes[2]);
    EXPECT_STREQ(g_variant_get_string(changed["PlaybackStatus"], nullptr), "Stopped");
    // With no information the metadata is an empty dictionary.
    EXPECT_EQ(g_variant_n_children(changed["Metadata"]), 0u);
    for (auto& [name, value] : changed) g_variant_unref(value);
}

// Playing or paused follows the application's audio (an engine on the null sink), as the phone's
// lock screen does, not the information's rate, which the player sets to 1 once per song.
TEST_F(MprisServiceTest, PlaybackStatusFollowsTheApplicationsAudio) {
    // A manual clock, so position values follow clock.advance exactly rather than real time.
    tn_test::ManualClock clock;
    tn_test::TempDir dir;
    std::atomic<bool> ended{false};
    media::PlaybackEngine::Listener listener;
    listener.onFinished = [&] { ended = true; };
    std::string error;
    auto engine = media::PlaybackEngine::openFile(
        dir.file("tone.mp3", tn_test::encodeSineMp3({.seconds = 0.5})), &error, listener,
        [] { return std::make_unique<media::NullAudioSink>(media::mediaClock()); });
    ASSERT_TRUE(engine) << error;
    // Waits for a PropertiesChanged after the first `from` signals that gives the status.
    auto announced = [&](size_t from, const char* status) {
        return tn_test::runMainLoopUntil(
            [&] {
                for (size_t i = from; i < changes.size(); ++i) {
                    std::map<std::string, GVariant*> changed = changedOf(changes[i]);
                    bool match = changed.count("PlaybackStatus") &&
                                 std::string_view(g_variant_get_string(changed["PlaybackStatus"], nullptr)) == status;
                    for (auto& [name, value] : changed) g_variant_unref(value);
                    if (match) return true;
                }
                return false;
            },
            kBusWait);
    };
    // Reads Position in microseconds; -1 means the property could not be read.
    auto position = [&] {
        GVariant* v = property(kPlayer, "Position");
        gint64 p = v ? g_variant_get_int64(v) : -1;
        if (v) g_variant_unref(v);
        return p;
    };

    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(NSDictionary::with({
        {MPMediaItemPropertyTitle, NSString::with("Tone")},
        {MPMediaItemPropertyPlaybackDuration, NSNumber::numberWithDouble(0.5)},
        {MPNowPlayingInfoPropertyPlaybackRate, NSNumber::numberWithDouble(1)},
        {MPNowPlayingInfoPropertyElapsedPlaybackTime, NSNumber::numberWithDouble(0)},
    }).get());
    // Information without audio: the first announced status is "Paused".
    ASSERT_TRUE(announced(0, "Paused"));

    // Snapshot of the signal count before play, so only later signals count.
    size_t from = changes.size();
    engine->play();
    ASSERT_TRUE(announced(from, "Playing"));
    EXPECT_EQ(stringProperty(kPlayer, "PlaybackStatus"), "Playing");
    // The position moves with the audio, and holds while it is paused.
    clock.advance(0.2);
    // 0.2 seconds of playing gives a position of 200,000 microseconds.
    EXPECT_EQ(position(), 200'000);

    from = changes.size();
    engine->pause();
    ASSERT_TRUE(announced(from, "Paused"));
    EXPECT_EQ(stringProperty(kPlayer, "PlaybackStatus"), "Paused");
    clock.advance(1.0);
    // A second of clock while paused leaves the position at 200,000.
    EXPECT_EQ(position(), 200'000);

    // The song's end: the information is still there, no audio plays.
    from = changes.size();
    engine->play();
    ASSERT_TRUE(announced(from, "Playing"));
    from = changes.size();
    // playUntil advances the clock until the engine reports the end of the half-second tone.
    ASSERT_TRUE(tn_test::playUntil(clock, [&] { return ended.load(); }));
    // At the end the information remains but no audio plays, so the status returns to "Paused".
    ASSERT_TRUE(announced(from, "Paused"));
    EXPECT_EQ(stringProperty(kPlayer, "PlaybackStatus"), "Paused");

    // Playing again, and the engine destroyed while it plays; then no information: stopped.
    from = changes.size();
    engine->play();
    ASSERT_TRUE(announced(from, "Playing"));
    from = changes.size();
    // Destroying the engine while it plays also turns the status to "Paused".
    engine.reset();
    ASSERT_TRUE(announced(from, "Paused"));
    from = changes.size();
    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(nullptr);
    // Clearing the information is what turns the status to "Stopped".
    ASSERT_TRUE(announced(from, "Stopped"));
    EXPECT_EQ(stringProperty(kPlayer, "PlaybackStatus"), "Stopped");
}

TEST_F(MprisServiceTest, ASecondRunTakesANameOfItsOwnAndABusThatRefusesLeavesTheServiceOff) {
    // Another run is another connection to the same bus.
    desktop::MprisService second;
    // The second service connects to the same bus by its address, as another process would.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(second.start(bus));
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return !second.ownedName().empty(); }, kBusWait));
    // The base name is held by the fixture's service, so the second takes the base name plus
    // ".instance" and its process id.
    EXPECT_EQ(second.ownedName(), std::string(desktop::MprisService::kBusName) + ".instance" + std::to_string(getpid()));
    second.stop();
    // Stopping gives the name back: ownedName is empty again.
    EXPECT_TRUE(second.ownedName().empty());

    tn::LogCapture log;
    desktop::MprisService nowhere;
    // A socket path under the sandbox where nothing listens.
    std::string missing = config.sandboxRoot() + "/tmp/no-bus";
    EXPECT_FALSE(nowhere.start("unix:path=" + missing));
    EXPECT_FALSE(nowhere.isRunning());
    std::string text = log.text();
    // Failing to connect logs exactly one line, mentioning the missing session bus.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("no session bus"), std::string::npos) << text;
}

// Last: the application stays terminated for the rest of the process.
TEST_F(MprisServiceTest, QuitTerminatesTheApplicationAfterAnswering) {
    UIApplication* app = UIApplication::sharedApplication();
    std::vector<std::string> posted;
    // Records each WillTerminate notification the application posts.
    rt::Ref<NSObject> observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        UIApplicationWillTerminateNotification, app, nullptr, [&](NSNotification* n) { posted.push_back(n->name()->utf8()); });
    Reply quit = call(kRoot, "Quit");
    EXPECT_TRUE(quit.error.empty()) << quit.error;
    if (quit.value) g_variant_unref(quit.value);
    // The Quit call is answered first; termination then follows on the main loop.
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return app->hasTerminated(); }, kBusWait));
    EXPECT_EQ(posted, (std::vector<std::string>{"UIApplicationWillTerminateNotification"}));
    // Removes the observer because its block captures the local posted vector.
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}

}  // namespace
