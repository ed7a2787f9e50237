/*
 * Builds the fixtures for the player screen's tests. ScriptedSongList is registered as the
 * player's data source and hands out scripted songs. MediaControls starts the MPRIS service,
 * connects a client to it as the desktop, and hosts the player in a TunorinWindow that passes
 * remote-control events to it. PlayerScreenTest sets up in order: the VK fixture, metadata pointed
 * at the local server, the demo sign-in, the song model's storage, the announcement observers, and
 * then the player in its window with the list as its data source. TearDown takes these down in
 * roughly reverse order, running pending main-queue work before it deletes the stored files.
 */
#include "PlayerTesting.h"

#include "app/TunorinWindow.h"
#include "core/model/Song.h"
#include "core/model/SongModelServices.h"
#include "core/playback/ScreenServices.h"
#include "core/storage/LocalStorage.h"
#include "core/vk/VKAPIService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"

#include <filesystem>
#include <fstream>

// These bindings route the player's data-source calls for next, previous and the song's cell to
// the members below.
TN_DEFINE_CLASS_NAMED(tn_test::ScriptedSongList, "ScriptedSongList") {
    using L = tn_test::ScriptedSongList;
    b.adopt(PlayerViewControllerDataSource::protocol());
    b.method<&L::provideNextFromAudio>(PlayerViewControllerDataSource::provideNextFromAudioShuffleRepeatMode);
    b.method<&L::providePrevFromAudio>(PlayerViewControllerDataSource::providePrevFromAudioShuffleRepeatMode);
    b.method<&L::songCellForAudio>(PlayerViewControllerDataSource::songCellForAudio);
}

namespace tn_test {

namespace {

// The song model's questions about files, answered by the shared local storage.
class SharedStorageFiles : public model::SongFileStorage {
public:
    // A nil uid is answered as not saved, is ignored on delete and yields no URL, without touching
    // the storage.
    bool hasSavedSongWithUID(const NSString* uid) override {
        return uid && LocalStorage::sharedInstance()->hasSavedSongWithUID(uid->utf8());
    }
    void deleteSongWithUID(const NSString* uid) override {
        if (uid) LocalStorage::sharedInstance()->deleteSongWithUID(uid->utf8());
    }
    rt::Ref<NSURL> localURLForSongWithUID(const NSString* uid) override {
        return uid ? LocalStorage::sharedInstance()->localURLForSongWithUID(uid->utf8()) : nullptr;
    }
};

// Gives "nil" when the object is not a Song or has no uid, so a notification without a song still
// produces a readable line.
std::string uidOf(NSObject* object) {
    auto* song = rt::as<Song>(object);
    rt::Ref<NSString> uid = song ? song->uid() : nullptr;
    return uid ? uid->utf8() : "nil";
}

}  // namespace

// The question is recorded even when the script is empty. Moving the answer into answered_ keeps
// the returned raw pointer alive after it leaves answers. With answers [A, B], the first call
// returns A and leaves answers [B] and answered_ [A].
Song* ScriptedSongList::answer(bool next, Song* from, bool shuffle, int repeatMode) {
    questions.push_back({next, from, shuffle, repeatMode});
    if (answers.empty()) return nullptr;
    // Kept alive by the player once it has it, as a list keeps its songs.
    answered_.push_back(answers.front());
    answers.erase(answers.begin());
    return answered_.back().get();
}

Song* ScriptedSongList::provideNextFromAudio(Song* from, bool shuffle, int repeatMode) {
    return answer(true, from, shuffle, repeatMode);
}

Song* ScriptedSongList::providePrevFromAudio(Song* from, bool shuffle, int repeatMode) {
    return answer(false, from, shuffle, repeatMode);
}

UITableViewCell* ScriptedSongList::songCellForAudio(Song*) { return cell.get(); }

MediaControls::MediaControls() = default;

// Stopping here tears down the window and service even if a test never called stop.
MediaControls::~MediaControls() { stop(); }

void MediaControls::start(PlayerViewController* player) {
    // ASSERT_TRUE returns from this void method on failure, so the later steps are skipped.
    ASSERT_TRUE(desktop_.connect()) << "the test runs on a private session bus (dbus-run-session)";
    ASSERT_TRUE(service_.start());
    // Waits until the service owns its bus name, for at most kBusWait, so that the first client
    // call can find it.
    ASSERT_TRUE(runMainLoopUntil([&] { return !service_.ownedName().empty(); }, MprisClient::kBusWait));
    host_ = TunorinWindow::alloc();
    host_->initWithFrame(UIScreen::mainScreen()->bounds());
    host_->setResponder(player);
    host_->makeKeyAndVisible();
    UIApplication::sharedApplication()->beginReceivingRemoteControlEvents();
}

void MediaControls::stop() {
    // Returns at once when start never made the window, so a second stop does nothing.
    if (!host_) return;
    // Remote-control events end before the window that forwards them goes away.
    UIApplication::sharedApplication()->endReceivingRemoteControlEvents();
    host_->setHidden(true);
    host_ = nullptr;
    service_.stop();
}

void MediaControls::command(const char* method) {
    MprisReply reply = desktop_.call(MprisClient::kPlayer, method);
    EXPECT_TRUE(reply.done) << method;
    EXPECT_TRUE(reply.error.empty()) << method << ": " << reply.error;
    // The call's result value is not used, so its GVariant is released here.
    if (reply.value) g_variant_unref(reply.value);
}

std::string MediaControls::playbackStatus() { return desktop_.stringProperty(MprisClient::kPlayer, "PlaybackStatus"); }

bool MediaControls::playbackStatusBecomes(const std::string& status) {
    // Gives up after 100 readings that don't match and returns false.
    for (int reading = 0; reading < 100; ++reading)
        if (playbackStatus() == status) return true;
    return false;
}

void PlayerScreenTest::SetUp() {
    VKTest::SetUp();
    // Keeps the current sandbox root but points metadata lookups at the test server; resetting it
    // in TearDown undoes this.
    localMetadata_ = std::make_unique<tn::ScopedConfiguration>([this](tn::Settings& s) {
        s.sandboxRoot = tn::Configuration::current().sandboxRoot;
        s.metadataBase = server.baseUrl();
    });
    signInDemoAccount();
    model::SongModelServices::setFileStorage(std::make_shared<SharedStorageFiles>());
    VKAPIService::registerWithSongModel();
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    // With no object given, the observers hear these notifications from any sender.
    startedObserver_ = center->addObserverForNameObjectQueueUsingBlock(
        APTrackStartedNotification.get(), nullptr, nullptr,
        [this](NSNotification* n) { announced.push_back("started " + uidOf(n->object())); });
    finishedObserver_ = center->addObserverForNameObjectQueueUsingBlock(
        APTrackFinishedNotification.get(), nullptr, nullptr,
        [this](NSNotification* n) { announced.push_back("finished " + uidOf(n->object())); });
    player = PlayerViewController::alloc();
    player->init();
    window = UIWindow::alloc();
    window->initWithFrame(UIScreen::mainScreen()->bounds());
    window->setRootViewController(player.get());
    window->makeKeyAndVisible();
    list = ScriptedSongList::alloc();
    player->setDataSource(list.get());
}

void PlayerScreenTest::TearDown() {
    // Passing no song unloads the current one before the observers and window go.
    if (player) player->setupWithAudio(nullptr);
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    center->removeObserver(startedObserver_.get());
    center->removeObserver(finishedObserver_.get());
    window->setHidden(true);
    window->setRootViewController(nullptr);
    window = nullptr;
    player = nullptr;
    // What the screen left on the main queue and the timers runs before the store goes.
    advance(2);
    drainMainQueue();
    // Only the song files this fixture saved are deleted.
    for (const std::string& uid : files_) LocalStorage::sharedInstance()->deleteSongWithUID(uid);
    LocalStorage::sharedInstance()->deleteAllArtworks();
    localMetadata_.reset();
    model::SongModelServices::setSongUpdater(nullptr);
    model::SongModelServices::setFileStorage(nullptr);
    VKTest::TearDown();
}

rt::Ref<Song> PlayerScreenTest::streamedSong(size_t index) {
    std::vector<mockvk::Song> songs = server.state().songs(demoUid());
    // at() throws for an index past the demo account's list.
    const mockvk::Song& s = songs.at(index);
    rt::Ref<Song> song = Song::createOne();
    song->setUid(NSString::with(s.aid).get());
    song->setOwnerID(NSString::with(s.ownerId).get());
    song->setTitle(NSString::with(s.title).get());
    song->setArtist(NSString::with(s.artist).get());
    song->setDurationValue(s.duration);
    // An empty URL with the cached flag off marks the song as streamed rather than saved.
    song->setUrl(NSString::with("").get());
    song->setIsCachedValue(false);
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    return song;
}

rt::Ref<Song> PlayerScreenTest::savedSong(const std::string& uid, double seconds, const std::string& title,
                                          const std::string& artist) {
    std::vector<uint8_t> bytes = encodeSineMp3({.seconds = seconds});
    // The file is stored as uid + ".mp3" and recorded in files_ for TearDown to delete.
    LocalStorage::sharedInstance()->saveSongWithPathData(uid + ".mp3", NSData::dataWithBytes(bytes.data(), bytes.size()).get());
    files_.push_back(uid);
    rt::Ref<Song> song = Song::createOne();
    song->setUid(NSString::with(uid).get());
    song->setOwnerID(NSString::with(demoUid()).get());
    song->setTitle(NSString::with(title).get());
    song->setArtist(NSString::with(artist).get());
    // The duration is truncated to whole seconds, so 2.7 seconds is stored as 2.
    song->setDurationValue(static_cast<int32_t>(seconds));
    song->setUrl(NSString::with("").get());
    song->setIsCachedValue(true);
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    return song;
}

size_t PlayerScreenTest::startedCount() const {
    size_t n = 0;
    // rfind at position 0 tests for the prefix, so only "started" lines count.
    for (const std::string& line : announced) n += line.rfind("started ", 0) == 0;
    return n;
}

bool PlayerScreenTest::load(Song* song, bool autoplay) {
    // Counting before the call means an earlier song's announcement can't satisfy the wait; the
    // result is false if none comes within until's 20-second bound.
    size_t before = startedCount();
    player->setupWithAudioAutoplay(song, autoplay);
    return until([&] { return startedCount() > before; });
}

void PlayerScreenTest::advance(double seconds) {
    clock.advance(seconds);
    // A condition that is never true runs the main loop for 0.01 seconds of real time, letting the
    // callbacks the clock made due run.
    runMainLoopUntil([] { return false; }, 0.01);
}

void PlayerScreenTest::savePicture(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(TN_GRAPHICS_TEST_OUTPUT) / "png";
    // The folder is created if missing, and a picture with the same name replaces the earlier
    // file.
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> png = window->snapshotPNG();
    std::ofstream(dir / (name + ".png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                  static_cast<std::streamsize>(png.size()));
}

}  // namespace tn_test
