#include "core/playback/TransfersCenter.h"

#include "PlaybackFixture.h"
#include "core/storage/StorageTesting.h"

#include "core/device/Reachability.h"
#include "core/model/Lyrics.h"
#include "core/net/HttpRequestState.h"
#include "core/playback/DefaultTransferObserver.h"
#include "core/playback/SongTransfer.h"
#include "core/storage/TunorinSettings.h"
#include "mockvk/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSURL.h"
#include "platform/network/NetworkFixtures.h"
#include "platform/security/SecMemoryKeychain.h"

#include "MediaFixtures.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

// What an observer of a transfer hears.
struct Report {
    std::string uid;
    bool hasBody = false;
    bool hasState = false;
    bool failed = false;
    bool canceled = false;
    bool completed = false;
};

class TransferWatcher : public NSObject {
    TN_DECLARE_CLASS(TransferWatcher, NSObject)
public:
    void started(SongTransfer*) {}
    void changed(SongTransfer* transfer, HttpRequestState*) { ++changes[transfer->songUID()->utf8()]; }
    void finished(SongTransfer* transfer, NSData* data, HttpRequestState* state) {
        ends.push_back({transfer->songUID()->utf8(), data != nullptr, state != nullptr, state && state->isFailed(),
                        state && state->isCanceled(), transfer->isCompleted()});
    }
    int exchangeEnds() const {
        int n = 0;
        for (const Report& r : ends) n += r.hasState;
        return n;
    }
    std::map<std::string, int> changes;
    std::vector<Report> ends;
};

}  // namespace

TN_DEFINE_CLASS(TransferWatcher) {
    b.adopt(SongTransferObserver::protocol());
    b.method<&TransferWatcher::started>(SongTransferObserver::transferDidStartLoading);
    b.method<&TransferWatcher::changed>(SongTransferObserver::transferDidChangedState);
    b.method<&TransferWatcher::finished>(SongTransferObserver::transferDidFinishLoadingWithDataAndHttpState);
}

namespace {

namespace fs = std::filesystem;

// A local server whose song bodies wait until the test lets them through, so downloads stay in
// progress for as long as a test needs. Waits are bounded so that a failing test still ends.
class GatedSongs {
public:
    explicit GatedSongs(std::vector<uint8_t> body) : body_(body.begin(), body.end()) {
        server_.server().Get(R"(/gated/(\w+)\.mp3)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            std::unique_lock<std::mutex> lock(mutex_);
            ++arrivals_;
            cv_.notify_all();
            cv_.wait_for(lock, std::chrono::seconds(20), [&] { return all_ || open_.count(name); });
            res.set_content(body_, "audio/mpeg");
        });
        // One request per connection: no idle connection holds the server's stop back.
        server_.server().set_keep_alive_max_count(1);
        server_.start();
    }
    ~GatedSongs() { openAll(); }

    std::string url(const std::string& name) { return server_.url("/gated/" + name + ".mp3"); }
    void open(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.insert(name);
        cv_.notify_all();
    }
    void openAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        all_ = true;
        cv_.notify_all();
    }
    int arrivals() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

private:
    std::string body_;
    tn_test::LocalHttpServer server_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::set<std::string> open_;
    bool all_ = false;
    int arrivals_ = 0;
};

class TransfersCenterTest : public tn_test::PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        tn::Settings settings = tn::Configuration::current();
        settings.vkApiBase = vk.baseUrl();
        tn::Configuration::set(settings);
        TunorinSettings::sharedInstance()->saveAccessToken(vk.demoToken());
        center = TransfersCenter::alloc()->initWithLocalStorage(storage.get());
        setWiFi(true);
        model::SongModelServices::setTransferState(center->songTransferState());
    }

    void TearDown() override {
        // Every exchange still under way ends here, inside the test that started it.
        gate.openAll();
        tn_test::runMainLoopUntil([&] { return watcher->exchangeEnds() >= gate.arrivals() + otherExchanges; });
        tn_test::runMainLoopUntil([] { return false; }, 0.02);
        model::SongModelServices::setTransferState(nullptr);
        center.reset();
        PlaybackFixture::TearDown();
    }

    void setWiFi(bool on) {
        using namespace tn_test;
        NetworkState state;
        state.links = {loopbackLink()};
        state.addresses = {address(1, "127.0.0.1", 8)};
        if (on) {
            state.links.push_back(wifiLink());
            state.addresses.push_back(address(state.links.back().index, "192.168.1.23", 24));
        }
        center->networkReachability()->setStateProvider(NetworkStateProvider::fixed(state));
    }

    // A transfer made the way the song cells make one, watched by the test.
    rt::Ref<SongTransfer> create(const std::string& uid, const std::string& url) {
        center->createTransferForSongWithUIDRemoteURL(NSString::with(uid).get(), NSURL::URLWithString(url).get());
        rt::Ref<SongTransfer> transfer = center->transferForSongWithUID(NSString::with(uid).get());
        EXPECT_TRUE(transfer) << uid;
        if (transfer) transfer->addObserver(watcher.get());
        return transfer;
    }

    // One tick of the manager's timer.
    void tick() { clock.advance(TransfersCenter::kUpdateInterval); }

    // Ticks until `count` downloads have ended, letting each tick's downloads end first.
    void runDownloadsToTheirEnd(int count) {
        for (int ticks = 0; ticks < 10 && watcher->exchangeEnds() < count; ++ticks) {
            tick();
            rt::Ref<NSArray> transfers = center->transfers();
            int started = count - int(transfers->count());
            for (NSObject* o : *transfers) started += static_cast<SongTransfer*>(o)->isDownloading();
            EXPECT_TRUE(waitForExchangeEnds(std::min(count, started)));
        }
        EXPECT_EQ(watcher->exchangeEnds(), count);
    }

    bool waitForExchangeEnds(int count) {
        return tn_test::runMainLoopUntil([&] { return watcher->exchangeEnds() >= count; });
    }

    SongState stateOf(const std::string& uid) { return Song::stateForSongWithUID(NSString::with(uid).get()); }

    tn_test::ScopedKeychain keychain{SecMemoryKeychain::create()};
    tn_test::ManualClock clock;
    mockvk::Server vk{[] {
        mockvk::ServerOptions options;
        options.tls = false;
        options.seed = false;
        return options;
    }()};
    GatedSongs gate{tn_test::encodeSineMp3({.seconds = 0.3})};
    rt::Ref<TransfersCenter> center;
    rt::Ref<TransferWatcher> watcher = TransferWatcher::alloc();
    // Exchanges a test starts outside the gated server.
    int otherExchanges = 0;
};

TEST_F(TransfersCenterTest, AtMostThreeDownloadInCreationOrderAndTheFourthStartsOnTheTickAfterOneEnds) {
    std::vector<rt::Ref<SongTransfer>> t;
    for (int i = 1; i <= 5; ++i) t.push_back(create("40" + std::to_string(i), gate.url("s" + std::to_string(i))));
    for (auto& transfer : t) {
        EXPECT_TRUE(transfer->isRunning());
        EXPECT_FALSE(transfer->isDownloading());
    }
    EXPECT_EQ(center->currentTransfersCount(), 0);
    tick();
    EXPECT_EQ(center->currentTransfersCount(), 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i]->isDownloading(), i < 3) << i;
    EXPECT_EQ(stateOf("401"), SongStateDownloading);
    EXPECT_EQ(stateOf("405"), SongStateDownloading);

    gate.open("s2");
    ASSERT_TRUE(waitForExchangeEnds(1));
    EXPECT_TRUE(t[1]->isCompleted());
    EXPECT_EQ(center->currentTransfersCount(), 2);
    // Nothing starts between ticks.
    EXPECT_FALSE(t[3]->isDownloading());
    EXPECT_EQ(center->transfers()->count(), 5u);
    tick();
    EXPECT_TRUE(t[3]->isDownloading());
    EXPECT_FALSE(t[4]->isDownloading());
    EXPECT_EQ(center->currentTransfersCount(), 3);
    // The finished transfer left the list at that tick.
    EXPECT_EQ(center->transfers()->count(), 4u);
    EXPECT_FALSE(center->hasTransferForForSongWithUID(NSString::with("402").get()));
}

TEST_F(TransfersCenterTest, WiFiOnlyWaitsForWiFi) {
    TunorinSettings::sharedInstance()->setSyncAudioOnlyWithWiFi(true);
    setWiFi(false);
    EXPECT_FALSE(center->isWiFiAvailable());
    auto transfer = create("411", gate.url("w"));
    tick();
    tick();
    EXPECT_FALSE(transfer->isDownloading());
    EXPECT_TRUE(transfer->isRunning());
    EXPECT_EQ(center->currentTransfersCount(), 0);
    setWiFi(true);
    EXPECT_TRUE(center->isWiFiAvailable());
    tick();
    EXPECT_TRUE(transfer->isDownloading());
    // Without the preference, the link does not matter.
    TunorinSettings::sharedInstance()->setSyncAudioOnlyWithWiFi(false);
    setWiFi(false);
    auto other = create("412", gate.url("x"));
    tick();
    EXPECT_TRUE(other->isDownloading());
}

TEST_F(TransfersCenterTest, FailedDownloadWaitsThenRestartsFromTheBeginning) {
    mockvk::Song song;
    song.ownerId = "5550001";
    song.aid = "777";
    vk.state().addSong(song);
    const std::string path = "/audio/5550001/777.mp3";
    makeSong("777", vk.baseUrl() + path);
    // Every request of the first download is dropped: when the download goes out on the
    // connection the lyrics request has just finished with, the HTTP library sends it once more
    // by itself on a fresh one after the drop, as it does for any reused connection found closed.
    vk.faults().add(path, mockvk::Fault::drop());
    otherExchanges = 2;

    auto transfer = create("777", vk.baseUrl() + path);
    tick();
    ASSERT_TRUE(waitForExchangeEnds(1));
    ASSERT_EQ(watcher->ends.size(), 1u);
    EXPECT_TRUE(watcher->ends[0].failed);
    EXPECT_FALSE(watcher->ends[0].completed);
    EXPECT_TRUE(transfer->isWaitingForResume());
    EXPECT_FALSE(transfer->isRunning());
    EXPECT_EQ(center->currentTransfersCount(), 0);
    tick();
    EXPECT_EQ(center->transfers()->count(), 1u);
    EXPECT_EQ(stateOf("777"), SongStateWaitingForResume);
    EXPECT_FALSE(storage->hasSavedSongWithUID("777"));

    vk.faults().clear();
    const size_t droppedRequests = vk.requests().forPath(path).size();
    center->startAllWaitingTransfers();
    EXPECT_TRUE(transfer->isRunning());
    EXPECT_FALSE(transfer->isWaitingForResume());
    EXPECT_FALSE(transfer->isDownloading());
    EXPECT_EQ(stateOf("777"), SongStateDownloading);
    tick();
    ASSERT_TRUE(waitForExchangeEnds(2));
    EXPECT_TRUE(watcher->ends[1].completed);
    // The restart asks once, for the whole body.
    const auto requests = vk.requests().forPath(path);
    ASSERT_EQ(requests.size(), droppedRequests + 1);
    EXPECT_FALSE(requests.back().header("Range"));
    EXPECT_TRUE(fs::exists(songsPath() + "/777.mp3"));
    // The favourite step follows on the main queue.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return Song::findOneWithUID(NSString::with("777").get())->isCachedValue(); }));
    EXPECT_EQ(stateOf("777"), SongStateSaved);
}

TEST_F(TransfersCenterTest, OnlyASuccessfulBinaryBodyOfAKnownSongIsStored) {
    tn_test::LocalHttpServer files;
    const auto mp3 = tn_test::encodeSineMp3({.seconds = 0.2});
    const std::string audio(mp3.begin(), mp3.end());
    files.server().Get(R"(/ok/(.+))", [&](const httplib::Request&, httplib::Response& res) { res.set_content(audio, "audio/mpeg"); });
    files.server().Get("/text.mp3", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>Access denied</body></html>", "text/html");
    });
    files.server().Get("/missing.mp3", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(audio, "audio/mpeg");
    });
    files.server().set_keep_alive_max_count(1);
    files.start();
    struct Case {
        std::string uid;
        std::string path;
        bool known;
        std::string storedAs;  // empty: nothing stored
    };
    const std::vector<Case> cases = {
        {"421", "/ok/song.mp3", true, "421.mp3"},
        {"422", "/ok/SONG.MP3", true, "422.mp3"},
        {"423", "/ok/song.ogg", true, "423"},
        {"424", "/ok/song", true, "424"},
        {"425", "/text.mp3", true, ""},
        {"426", "/missing.mp3", true, ""},
        {"427", "/ok/song.mp3", false, ""},
        {"../evil", "/ok/song.mp3", true, ""},
    };
    for (const Case& c : cases) {
        if (c.known) makeSong(c.uid, files.url(c.path));
        create(c.uid, files.url(c.path));
    }
    otherExchanges = int(cases.size());
    runDownloadsToTheirEnd(int(cases.size()));
    tn_test::runMainLoopUntil([] { return false; }, 0.05);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        if (c.storedAs.empty()) {
            EXPECT_FALSE(storage->hasSavedSongWithUID(c.uid));
            if (c.known) {
                EXPECT_FALSE(Song::findOneWithUID(NSString::with(c.uid).get())->isCachedValue());
            }
        } else {
            EXPECT_EQ(tn_test::fileBytes(songsPath() + "/" + c.storedAs), audio);
            EXPECT_TRUE(Song::findOneWithUID(NSString::with(c.uid).get())->isCachedValue());
        }
    }
    EXPECT_FALSE(fs::exists(documents() + "/evil"));
    EXPECT_FALSE(fs::exists(documents() + "/evil.mp3"));
    EXPECT_EQ(storage->songsCount(), 4u);
    EXPECT_EQ(center->currentTransfersCount(), 0);
}

TEST_F(TransfersCenterTest, AbortsGiveTheirSlotsBackOnce) {
    auto a = create("431", gate.url("a"));
    auto b = create("432", gate.url("b"));
    auto c = create("433", gate.url("c"));
    auto d = create("434", gate.url("d"));
    tick();
    EXPECT_EQ(center->currentTransfersCount(), 3);
    ASSERT_TRUE(tn_test::waitFor([&] { return gate.arrivals() == 3; }));

    center->abortTransferForSongWithUID(NSString::with("431").get());
    center->abortTransferForSongWithUID(NSString::with("434").get());
    EXPECT_EQ(center->currentTransfersCount(), 2);
    ASSERT_EQ(watcher->ends.size(), 2u);
    for (const Report& r : watcher->ends) {
        EXPECT_FALSE(r.hasBody || r.hasState);
        EXPECT_FALSE(r.completed);
    }
    EXPECT_TRUE(a->isAbortedByUser());
    EXPECT_TRUE(a->isFinished());
    EXPECT_FALSE(center->hasTransferForForSongWithUID(NSString::with("431").get()));

    // The aborted download's exchange reports its end once more: cancelled at its next piece of
    // data, or done when the body came in one piece; neither counts as a completed transfer.
    gate.open("a");
    ASSERT_TRUE(waitForExchangeEnds(1));
    const Report& last = watcher->ends.back();
    EXPECT_EQ(last.uid, "431");
    EXPECT_TRUE(last.hasState);
    EXPECT_FALSE(last.failed || last.completed);
    EXPECT_FALSE(a->isWaitingForResume());
    EXPECT_EQ(center->currentTransfersCount(), 2);
    EXPECT_FALSE(storage->hasSavedSongWithUID("431"));

    tick();
    EXPECT_EQ(center->transfers()->count(), 2u);
    gate.open("b");
    gate.open("c");
    ASSERT_TRUE(waitForExchangeEnds(3));
    EXPECT_EQ(center->currentTransfersCount(), 0);
    EXPECT_FALSE(d->isDownloading());
}

TEST_F(TransfersCenterTest, AbortingAllEmptiesTheListAndTellsEveryObserver) {
    create("441", gate.url("a"));
    create("442", gate.url("b"));
    tick();
    create("443", gate.url("c"));
    center->abortAllTransfers();
    EXPECT_EQ(center->transfers()->count(), 0u);
    EXPECT_EQ(watcher->ends.size(), 3u);
    for (const Report& r : watcher->ends) EXPECT_FALSE(r.hasBody || r.hasState);
    EXPECT_EQ(center->currentTransfersCount(), 0);
}

TEST_F(TransfersCenterTest, AnAbortedDownloadWhoseExchangeFailsIsNotWaitingAndARestartIsNotAborted) {
    const std::string path = "/audio/5550001/452.mp3";
    vk.faults().add(path, mockvk::Fault::delay(std::chrono::milliseconds(300)), 1);
    vk.faults().add(path, mockvk::Fault::drop(), 1);
    otherExchanges = 1;
    auto transfer = create("452", vk.baseUrl() + path);
    tick();
    ASSERT_TRUE(tn_test::waitFor([&] { return vk.requests().count(path) == 1; }));
    center->abortTransferForSongWithUID(NSString::with("452").get());
    ASSERT_TRUE(waitForExchangeEnds(1));
    EXPECT_TRUE(watcher->ends.back().failed);
    EXPECT_FALSE(transfer->isWaitingForResume());
    EXPECT_TRUE(transfer->isFinished());
    EXPECT_EQ(stateOf("452"), SongStateNone);
    EXPECT_EQ(center->currentTransfersCount(), 0);

    // A waiting transfer restarted after an abort is the user's again.
    transfer->setIsWaitingForResume(true);
    transfer->markAsStarted();
    EXPECT_FALSE(transfer->isAbortedByUser());
    EXPECT_TRUE(transfer->isRunning());
}

TEST_F(TransfersCenterTest, LyricsComeWithTheDownloadAndAFailedFetchKeepsTheOldText) {
    mockvk::Song known;
    known.ownerId = "5550001";
    known.aid = "461";
    known.lyricsId = vk.state().setLyrics("", "Line one\nLine two");
    vk.state().addSong(known);
    auto song = makeSong("461", "");
    song->setLyrics_id(NSString::with(known.lyricsId).get());
    auto other = makeSong("462", "");
    other->setLyrics_id(NSString::with("999999").get());
    rt::Ref<Lyrics> old = Lyrics::createOne();
    old->setText(NSString::with("Old text").get());
    other->setLyrics(old.get());
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();

    create("461", gate.url("l1"));
    create("462", gate.url("l2"));
    tick();
    ASSERT_TRUE(tn_test::waitFor([&] { return vk.requests().count("/method/audio.getLyrics.xml") == 2; }));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] {
        rt::Ref<Lyrics> l = Song::findOneWithUID(NSString::with("461").get())->lyrics();
        return l && l->text();
    }));
    EXPECT_EQ(song->lyrics()->text()->utf8(), "Line one\nLine two");
    tn_test::runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(other->lyrics()->text()->utf8(), "Old text");
}

}  // namespace
