/*
 * Publishes the application's now-playing state on a D-Bus connection under the MPRIS root and
 * player interfaces, and turns remote calls into application actions. start connects to the
 * session bus or to a given address, registers both interfaces on kObjectPath with one vtable,
 * subscribes to the now-playing and audio-playing notifications, records the announced properties
 * as a baseline, and then asks for the bus name. Notifications lead to nowPlayingChanged and
 * audioPlayingChanged on the main thread. These update the track number, the artwork file and the
 * played-time count, then call announceChanges, which compares each announced property with its
 * last value and emits one PropertiesChanged for the differences. forget undoes what start did and
 * also runs on destruction.
 */
#include "platform/window/MprisService.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/glib/GLibMainContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/MPMediaItemArtwork.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/PlaybackEngine.h"
#include "platform/uikit/UIApplication.h"
#include "platform/window/WindowHost.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace desktop {

namespace {

constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kIdentity = "Tunorin";
// Track ids are object paths of the program's own.
constexpr const char* kTrackPathPrefix = "/com/tunorin/player/track/";
// Resolved against the configuration's sandbox path when artwork is written.
constexpr const char* kArtworkFolder = "Library/Caches/NowPlaying";

// The interfaces as the MPRIS documentation gives them, with what this player offers.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The Player properties that PropertiesChanged announces (Position is read on demand).
constexpr const char* kAnnounced[] = {"PlaybackStatus", "Metadata", "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"};

// Gives an empty string whenever the dictionary, the key's value or its cast to NSString yields
// null.
std::string stringValue(NSDictionary* info, NSString* key) {
    auto* s = rt::as<NSString>(info ? info->objectForKey(key) : nullptr);
    return s ? s->utf8() : std::string();
}

// Gives nullopt in the same cases, for values that are NSNumbers.
std::optional<double> numberValue(NSDictionary* info, NSString* key) {
    auto* n = rt::as<NSNumber>(info ? info->objectForKey(key) : nullptr);
    if (!n) return std::nullopt;
    return n->doubleValue();
}

// FNV-1a: the artwork file's name follows its bytes, so an unchanged picture keeps its address.
uint64_t fingerprint(const std::vector<uint8_t>& bytes) {
    // XORs in each byte and then multiplies, wrapping at 64 bits; an empty input returns the
    // starting value unchanged.
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Unrefs only when non-null, because entries in announced may be null.
void freeVariant(GVariant* v) {
    if (v) g_variant_unref(v);
}

}  // namespace

// Shared ownership lets the notification blocks hold a weak_ptr and do nothing once the Impl is
// gone; weak_from_this needs the make_shared ownership that MprisService sets up.
struct MprisService::Impl : std::enable_shared_from_this<Impl> {
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    // Zero means not registered or not owned; forget checks each one before releasing it.
    guint rootRegistration = 0, playerRegistration = 0, nameOwner = 0;
    std::string ownedName;
    // Limits the fallback to a name of this run's own to a single attempt.
    bool triedInstanceName = false;
    rt::Ref<NSObject> observer, audioObserver;

    // The now-playing information as last seen, and what was last announced.
    rt::Ref<NSDictionary> info;
    // How long the application's audio has played since the information was set: the time of
    // the finished stretches, and the start of the current one while audio plays.
    double playedBefore = 0;
    double playingSince = 0;
    bool audioPlaying = false;
    // Rises each time a new track begins and forms the number in mpris:trackid.
    uint64_t trackNumber = 0;
    // Title, artist, album and duration joined by newlines; an empty string when there is no
    // information.
    std::string trackKey;
    // updateArtwork compares this object by identity to skip re-encoding an unchanged picture.
    rt::Ref<NSObject> artworkObject;
    std::string artworkPath;
    // Owned, sunk references to the last value announced for each name; forget frees them.
    std::map<std::string, GVariant*> announced;

    // Tearing down releases the bus, the observers and the artwork file even when stop was never
    // called.
    ~Impl() { forget(); }

    bool start(const std::string& address);
    void stop();
    void forget();
    void ownName(const char* name);

    // The information changed: the new values, and PropertiesChanged for those that changed.
    void nowPlayingChanged();
    // The application's audio started or stopped playing.
    void audioPlayingChanged();
    // PropertiesChanged for the announced properties that changed.
    void announceChanges();
    double playedSinceInfo() const;
    GVariant* property(const char* interface, const char* name);
    GVariant* metadata();
    std::string playbackStatus() const;
    gint64 positionMicroseconds() const;
    // Every Can* playback property follows whether the application receives remote-control events
    // at the time of the query.
    bool canControlPlayback() const { return UIApplication::sharedApplication()->isReceivingRemoteControlEvents(); }
    void updateArtwork();

    void call(const char* interface, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);

    // GDBus's callbacks (user data: the Impl)
    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        // The user data is this Impl, passed at registration in start.
        static_cast<Impl*>(self)->call(interface, method, parameters, invocation);
    }
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                   const gchar* name, GError**, gpointer self) {
        return static_cast<Impl*>(self)->property(interface, name);
    }
    static void onNameAcquired(GDBusConnection*, const gchar* name, gpointer self) {
        // Set when the bus grants a name; cleared on loss and by forget.
        static_cast<Impl*>(self)->ownedName = name;
    }
    static void onNameLost(GDBusConnection*, const gchar* name, gpointer self);
};

// Returns true at once when already connected, so calling start again does nothing. GDBus
// dispatches its callbacks on GLib's main context, which must therefore be driven by the main run
// loop.
bool MprisService::Impl::start(const std::string& address) {
    if (connection) return true;
    if (!glib::MainContext::attachToMainRunLoop()) {
        tn::Log::warning("MPRIS", "GLib's main context belongs to another thread: no media controls");
        return false;
    }
    GError* error = nullptr;
    if (address.empty()) {
        // An empty address uses the shared session bus. Otherwise a private connection is opened
        // to that address, authenticated as a client and treated as a message bus so that names
        // can be owned on it.
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    } else {
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    }
    if (!connection) {
        tn::Log::info("MPRIS", std::string("no session bus, no media controls: ") + (error ? error->message : "unknown"));
        if (error) g_error_free(error);
        return false;
    }
    // The bus going away ends the media controls, not the program.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // One static table serves both registrations: method calls and property reads, with no setter
    // because every property is read-only.
    static const GDBusInterfaceVTable vtable = {&Impl::onMethodCall, &Impl::onGetProperty, nullptr, {}};
    rootRegistration = g_dbus_connection_register_object(connection, kObjectPath,
                                                         g_dbus_node_info_lookup_interface(node, kRootInterface),
                                                         &vtable, this, nullptr, &error);
    // The player interface is registered only when the root one succeeded, and both are required.
    if (rootRegistration)
        playerRegistration = g_dbus_connection_register_object(
            connection, kObjectPath, g_dbus_node_info_lookup_interface(node, kPlayerInterface), &vtable, this, nullptr,
            &error);
    if (!rootRegistration || !playerRegistration) {
        tn::Log::warning("MPRIS", std::string("the player could not be published: ") + (error ? error->message : ""));
        if (error) g_error_free(error);
        // Unregisters whichever interface succeeded and drops the connection and the node.
        forget();
        return false;
    }

    // The information may change on any thread; the service takes it up on the main thread.
    std::weak_ptr<Impl> weak = weak_from_this();
    observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        TNNowPlayingInfoDidChangeNotification, nullptr, nullptr, [weak](NSNotification*) {
            // The block checks the weak pointer when it runs, not when it is posted, because the
            // service may stop or be destroyed in between.
            NSRunLoop::mainRunLoop()->performBlock([weak] {
                if (std::shared_ptr<Impl> self = weak.lock()) self->nowPlayingChanged();
            });
        });
    // Told on the main thread already.
    audioObserver = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        TNApplicationAudioPlayingDidChangeNotification, nullptr, nullptr, [weak](NSNotification*) {
            if (std::shared_ptr<Impl> self = weak.lock()) self->audioPlayingChanged();
        });
    // Starts the played-time count from now, with the current information as its base.
    info = MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
    audioPlaying = media::PlaybackEngine::isAnyPlaying();
    playedBefore = 0;
    playingSince = rt::Clock::monotonic();
    // The floating values are sunk so they can be kept and compared; as the baseline, they mean
    // announceChanges emits only what changes after start.
    for (const char* name : kAnnounced) announced[name] = g_variant_ref_sink(property(kPlayerInterface, name));
    // Acquisition is asynchronous: ownedName is filled in by onNameAcquired.
    ownName(kBusName);
    return true;
}

void MprisService::Impl::ownName(const char* name) {
    // DO_NOT_QUEUE makes a name held elsewhere end in onNameLost instead of a wait in the queue.
    nameOwner = g_bus_own_name_on_connection(connection, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             &Impl::onNameAcquired, &Impl::onNameLost, this, nullptr);
}

void MprisService::Impl::onNameLost(GDBusConnection* connection, const gchar* name, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->ownedName.clear();
    // A null connection argument means the bus has gone, and a null impl->connection means forget
    // has run; in either case, or after one retry, nothing more is tried.
    if (!connection || impl->triedInstanceName || !impl->connection) return;
    // Another run holds the program's name: this one takes a name of its own, as MPRIS asks.
    impl->triedInstanceName = true;
    // The first request is dropped before the new name is asked for; with process id 4242 the name
    // is kBusName followed by ".instance4242".
    g_bus_unown_name(impl->nameOwner);
    std::string instance = std::string(kBusName) + ".instance" + std::to_string(getpid());
    impl->ownName(instance.c_str());
}

void MprisService::Impl::stop() { forget(); }

void MprisService::Impl::forget() {
    // The observers go first, so no new notification work starts during teardown; blocks already
    // posted find connection null and return.
    for (rt::Ref<NSObject>* o : {&observer, &audioObserver}) {
        if (!*o) continue;
        NSNotificationCenter::defaultCenter()->removeObserver(o->get());
        *o = nullptr;
    }
    if (nameOwner) g_bus_unown_name(nameOwner);
    nameOwner = 0;
    ownedName.clear();
    if (connection) {
        if (rootRegistration) g_dbus_connection_unregister_object(connection, rootRegistration);
        if (playerRegistration) g_dbus_connection_unregister_object(connection, playerRegistration);
        // Objects are unregistered before the connection's reference is dropped. Once connection
        // is null, the change handlers return early and isRunning reports false.
        g_object_unref(connection);
    }
    rootRegistration = playerRegistration = 0;
    connection = nullptr;
    if (node) g_dbus_node_info_unref(node);
    node = nullptr;
    // Clearing the baseline lets a later start build a fresh one.
    for (auto& [name, value] : announced) freeVariant(value);
    announced.clear();
    // The artwork file lasts only as long as the running service.
    if (!artworkPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(artworkPath, ignored);
        artworkPath.clear();
    }
    artworkObject = nullptr;
}

// Properties

// As on the phone's lock screen, playing or paused follows the application's audio, not the
// information's rate: a player sets the rate once when a song starts and keeps it through pauses.
std::string MprisService::Impl::playbackStatus() const {
    // With no information the state is Stopped; otherwise the engine's live state decides between
    // Playing and Paused at each query.
    if (!info) return "Stopped";
    return media::PlaybackEngine::isAnyPlaying() ? "Playing" : "Paused";
}

double MprisService::Impl::playedSinceInfo() const {
    // With 30 s played before and audio playing since a clock reading of 100, a reading of 112
    // gives 42 s.
    return playedBefore + (audioPlaying ? rt::Clock::monotonic() - playingSince : 0.0);
}

gint64 MprisService::Impl::positionMicroseconds() const {
    if (!info) return 0;
    double elapsed = numberValue(info.get(), MPNowPlayingInfoPropertyElapsedPlaybackTime).value_or(0);
    // The elapsed time was true when the information was set; the audio played since moves it
    // on, at the information's rate (1 when it gives none).
    std::optional<double> rate = numberValue(info.get(), MPNowPlayingInfoPropertyPlaybackRate);
    // An elapsed time of 10 s, 42 s played and a rate of 1 give 52 s, which is 52000000 µs. A rate
    // of 0 freezes the position, a negative rate is treated as 0, and a rate of 2 doubles the
    // played time.
    elapsed += playedSinceInfo() * std::max(0.0, rate.value_or(1));
    return static_cast<gint64>(std::llround(std::max(0.0, elapsed) * 1e6));
}

void MprisService::Impl::updateArtwork() {
    NSObject* artwork = info ? info->objectForKey(MPMediaItemPropertyArtwork) : nullptr;
    // Compares objects by identity: the same artwork object, or none both times, leaves the file
    // as it is.
    if (artwork == artworkObject.get()) return;
    artworkObject = artwork;
    // The previous path is kept so the old file can be removed later; artworkPath stays empty
    // unless a file is in place for the new picture.
    std::string previous = std::move(artworkPath);
    artworkPath.clear();
    auto* art = rt::as<MPMediaItemArtwork>(artwork);
    // The image is rendered at the artwork's own bounds size.
    rt::Ref<UIImage> image = art ? art->imageWithSize(art->bounds().size) : nullptr;
    std::vector<uint8_t> png = image ? UIImagePNGRepresentation(image.get()) : std::vector<uint8_t>{};
    if (!png.empty()) {
        char name[40];
        // The name comes from the fingerprint as 16 hexadecimal digits, so equal bytes give the
        // same path; when that path matches the previous one, the file is not written again.
        std::snprintf(name, sizeof name, "artwork-%016llx.png", static_cast<unsigned long long>(fingerprint(png)));
        std::filesystem::path folder = tn::Configuration::current().sandboxPath(kArtworkFolder);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::string path = (folder / name).string();
        if (path != previous) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
            // artworkPath is set only when the flush succeeded; a failed write leaves it empty,
            // and Metadata then carries no mpris:artUrl.
            if (out.flush()) artworkPath = path;
        } else {
            artworkPath = path;
        }
    }
    // The old file is removed only when the path changed, or when the new picture could not be
    // written.
    if (!previous.empty() && previous != artworkPath) {
        std::error_code ignored;
        std::filesystem::remove(previous, ignored);
    }
}

GVariant* MprisService::Impl::metadata() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (info) {
        // mpris:trackid is present whenever there is information; with trackNumber 3 it is the
        // prefix followed by "3".
        std::string track = kTrackPathPrefix + std::to_string(trackNumber);
        g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track.c_str()));
        std::string title = stringValue(info.get(), MPMediaItemPropertyTitle);
        std::string artist = stringValue(info.get(), MPMediaItemPropertyArtist);
        std::string album = stringValue(info.get(), MPMediaItemPropertyAlbumTitle);
        if (!title.empty()) g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(title.c_str()));
        if (!artist.empty()) {
            const gchar* artists[] = {artist.c_str(), nullptr};
            // xesam:artist is an array, here holding the single artist.
            g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
        }
        if (!album.empty()) g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string(album.c_str()));
        if (std::optional<double> duration = numberValue(info.get(), MPMediaItemPropertyPlaybackDuration))
            g_variant_builder_add(&builder, "{sv}", "mpris:length",
                                  g_variant_new_int64(static_cast<gint64>(std::llround(*duration * 1e6))));
        if (!artworkPath.empty()) {
            // The file path becomes a file URI; when the conversion fails, no art address is
            // given.
            gchar* uri = g_filename_to_uri(artworkPath.c_str(), nullptr, nullptr);
            if (uri) g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(uri));
            g_free(uri);
        }
    }
    // Returns an empty dictionary when there is no information; the value is floating until a
    // caller sinks it.
    return g_variant_builder_end(&builder);
}

// Returns floating variants, or null for a name it does not know; start and announceChanges sink
// what they keep.
GVariant* MprisService::Impl::property(const char* interface, const char* name) {
    std::string_view n(name);
    if (std::string_view(interface) == kRootInterface) {
        if (n == "CanQuit") return g_variant_new_boolean(TRUE);
        // Follows whether a window host is running at the time of the query.
        if (n == "CanRaise") return g_variant_new_boolean(WindowHost::running() != nullptr);
        if (n == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (n == "Identity") return g_variant_new_string(kIdentity);
        if (n == "SupportedUriSchemes" || n == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }
    if (n == "PlaybackStatus") return g_variant_new_string(playbackStatus().c_str());
    if (n == "Metadata") return metadata();
    if (n == "Position") return g_variant_new_int64(positionMicroseconds());
    // Rate, its bounds and volume are always reported as 1.0.
    if (n == "Rate" || n == "MinimumRate" || n == "MaximumRate" || n == "Volume") return g_variant_new_double(1.0);
    if (n == "CanGoNext" || n == "CanGoPrevious" || n == "CanPlay" || n == "CanPause")
        return g_variant_new_boolean(canControlPlayback());
    // Seek and SetPosition are still answered in call, but no command matches them, so they do
    // nothing.
    if (n == "CanSeek") return g_variant_new_boolean(FALSE);
    if (n == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

void MprisService::Impl::nowPlayingChanged() {
    if (!connection) return;
    info = MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
    // New information carries its own elapsed time, so the played-time count restarts from now.
    playedBefore = 0;
    playingSince = rt::Clock::monotonic();
    // Another title, artist, album or length is another track.
    std::string key = info ? stringValue(info.get(), MPMediaItemPropertyTitle) + '\n' +
                                 stringValue(info.get(), MPMediaItemPropertyArtist) + '\n' +
                                 stringValue(info.get(), MPMediaItemPropertyAlbumTitle) + '\n' +
                                 std::to_string(numberValue(info.get(), MPMediaItemPropertyPlaybackDuration).value_or(-1))
                           : std::string();
    // Only non-null information with a new key raises the number. Setting A gives 1; clearing it
    // leaves 1 with an empty key; setting A again gives 2.
    if (info && key != trackKey) ++trackNumber;
    trackKey = key;
    // The artwork is updated before announcing, so Metadata carries the new mpris:artUrl.
    updateArtwork();
    announceChanges();
}

void MprisService::Impl::audioPlayingChanged() {
    if (!connection) return;
    const bool now = media::PlaybackEngine::isAnyPlaying();
    // Closing a playing stretch adds its length: playing from 100 to 130 adds 30 to playedBefore.
    if (now != audioPlaying) {
        const double t = rt::Clock::monotonic();
        if (audioPlaying) playedBefore += t - playingSince;
        playingSince = t;
        audioPlaying = now;
    }
    // Announces on every notification and leaves it to announceChanges to drop values that did not
    // change.
    announceChanges();
}

void MprisService::Impl::announceChanges() {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    bool any = false;
    for (const char* name : kAnnounced) {
        // announced[name] is null when no baseline exists, and such a value is always announced.
        GVariant* now = g_variant_ref_sink(property(kPlayerInterface, name));
        GVariant*& before = announced[name];
        if (before && g_variant_equal(before, now)) {
            g_variant_unref(now);
            continue;
        }
        freeVariant(before);
        before = now;
        g_variant_builder_add(&changed, "{sv}", name, now);
        any = true;
    }
    if (!any) {
        g_variant_builder_clear(&changed);
        return;
    }
    // Nothing is invalidated, since each changed property carries its value; Position is not
    // announced, so clients read it on demand.
    const gchar* const nothingInvalidated[] = {nullptr};
    // A null destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}^as)", kPlayerInterface, &changed, nothingInvalidated), nullptr);
}

// Methods

void MprisService::Impl::call(const char* interface, const char* method, GVariant*, GDBusMethodInvocation* invocation) {
    // Drains any autoreleased objects made while the call is handled.
    rt::AutoreleasePool pool;
    std::string_view m(method);
    UIApplication* app = UIApplication::sharedApplication();
    if (std::string_view(interface) == kRootInterface) {
        // Root methods are answered before they act.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (m == "Raise")
            if (WindowHost* host = WindowHost::running()) host->present();
        // Answered first: the run ends on a later turn, as on a stop signal.
        if (m == "Quit") NSRunLoop::mainRunLoop()->performBlock([] { UIApplication::sharedApplication()->raiseTerminate(); });
        return;
    }
    // Play, Pause, Stop, PlayPause, Next and Previous each map to a remote-control subtype; any
    // other method matches nothing.
    static const std::pair<const char*, UIEventSubtype> commands[] = {
        {"Play", UIEventSubtypeRemoteControlPlay},
        {"Pause", UIEventSubtypeRemoteControlPause},
        // MPRIS's Stop is the pause the player has: the phone's own stop event reaches a player
        // screen that ignores it, and the song played on after the desktop's stop.
        {"Stop", UIEventSubtypeRemoteControlPause},
        {"PlayPause", UIEventSubtypeRemoteControlTogglePlayPause},
        {"Next", UIEventSubtypeRemoteControlNextTrack},
        {"Previous", UIEventSubtypeRemoteControlPreviousTrack},
    };
    // OpenUri is the only method answered with an error.
    if (m == "OpenUri") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "The player opens no addresses");
        return;
    }
    // The reply goes out before the application acts on the event.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    for (const auto& [name, subtype] : commands)
        if (m == name) app->raiseRemoteControlEvent(subtype);
}

// The service

MprisService::MprisService() : impl_(std::make_shared<Impl>()) {}

// Stopping here ends the bus presence; blocks still posted hold only weak pointers and do nothing
// once the Impl is released.
MprisService::~MprisService() { impl_->stop(); }

bool MprisService::start(const std::string& address) { return impl_->start(address); }

void MprisService::stop() { impl_->stop(); }

// Running means a connection is held: true between a successful start and stop or forget.
bool MprisService::isRunning() const { return impl_->connection != nullptr; }

// Empty until the bus grants a name, and again after loss or stop.
std::string MprisService::ownedName() const { return impl_->ownedName; }


}  // namespace desktop
