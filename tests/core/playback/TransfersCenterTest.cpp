/*
 * Tests the transfers center's download queue against local servers. TransfersCenterTest points
 * the VK API base at a mock VK server, stores its demo token, builds a center over the fixture's
 * local storage, gives it a Wi-Fi network state and hands its transfer state to the song model.
 * Nothing downloads until `tick` advances the manual clock by the center's update interval.
 * TransferWatcher records every change and end per song UID, and the tests count exchange ends
 * (reports with an HTTP state) apart from the immediate reports an abort or reset gives without
 * one. GatedSongs holds bodies back so that downloads stay in progress while a test aborts, resets
 * or counts slots, and TearDown opens them all and waits for every exchange to end.
 */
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

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace {

// What an observer of a transfer hears.
struct Report {
    std::string uid;
    // hasState separates the two kinds of end the tests see: with a state the HTTP exchange has
    // stopped, without one the report came straight from an abort, an abort of all or a reset.
    bool hasBody = false;
    bool hasState = false;
    bool failed = false;
    bool canceled = false;
    // Read from the transfer when the end is heard, not from the state, so an end without a state
    // can still be checked for completion.
    bool completed = false;
    size_t bodyLength = 0;
};

// Observer that only records. TN_DEFINE_CLASS below binds its methods to the SongTransferObserver
// callbacks, so one instance can watch many transfers at once, keyed by song UID.
class TransferWatcher : public NSObject {
    TN_DECLARE_CLASS(TransferWatcher, NSObject)
public:
    void started(SongTransfer*) {}
    void changed(SongTransfer* transfer, HttpRequestState* state) {
        const std::string uid = transfer->songUID()->utf8();
        ++changes[uid];
        // A change heard without a state is recorded as -1, so it shows up in the progress checks.
        progress[uid].push_back(state ? state->downloadProgress() : -1.0f);
        // Counts changes heard after any end of the same song, including an abort's end without a
        // state; the progress test expects none.
        if (endsOf(uid) > 0) ++changesAfterAnEnd[uid];
    }
    void finished(SongTransfer* transfer, NSData* data, HttpRequestState* state) {
        ends.push_back({transfer->songUID()->utf8(), data != nullptr, state != nullptr, state && state->isFailed(),
                        state && state->isCanceled(), transfer->isCompleted(), data ? data->length() : 0});
    }
    // The number of exchanges that have stopped. TearDown compares it with gate arrivals plus
    // otherExchanges, and the wait helpers compare it with a target count.
    int exchangeEnds() const {
        int n = 0;
        for (const Report& r : ends) n += r.hasState;
        return n;
    }
    // Counts every end of one song, with or without a state: an aborted download whose exchange
    // later stops gives 2.
    int endsOf(const std::string& uid) const {
        int n = 0;
        for (const Report& r : ends) n += r.uid == uid;
        return n;
    }
    // The end of the song's exchange (the report with a state), if it came.
    std::optional<Report> exchangeEndOf(const std::string& uid) const {
        // The first matching end is returned; a song has at most one exchange end unless it was
        // restarted.
        for (const Report& r : ends)
            if (r.uid == uid && r.hasState) return r;
        return std::nullopt;
    }
    // Change reports per song UID.
    std::map<std::string, int> changes;
    // Each song's progress values in the order heard.
    std::map<std::string, std::vector<float>> progress;
    std::map<std::string, int> changesAfterAnEnd;
    // Every end in arrival order, across all songs.
    std::vector<Report> ends;
};

// An observer that takes itself off the transfer while it is told of a change or of the end.
class LeavingWatcher : public NSObject {
    TN_DECLARE_CLASS(LeavingWatcher, NSObject)
public:
    void started(SongTransfer*) {}
    // heard counts changes and the end. With leaveOnChange it leaves at its first change and stays
    // at 1; otherwise it hears every change plus the end, where it leaves.
    void changed(SongTransfer* transfer, HttpRequestState*) {
        ++heard;
        // It removes itself while the transfer is still telling its observers, which is the
        // situation the observer test checks does not disturb the others.
        if (leaveOnChange) transfer->removeObserver(this);
    }
    void finished(SongTransfer* transfer, NSData*, HttpRequestState*) {
        ++heard;
        transfer->removeObserver(this);
    }
    bool leaveOnChange = false;
    int heard = 0;
};

}  // namespace

// Adopts the observer protocol and maps each member function to its selector, so the transfer's
// calls reach the watcher.
TN_DEFINE_CLASS(TransferWatcher) {
    b.adopt(SongTransferObserver::protocol());
    b.method<&TransferWatcher::started>(SongTransferObserver::transferDidStartLoading);
    b.method<&TransferWatcher::changed>(SongTransferObserver::transferDidChangedState);
    b.method<&TransferWatcher::finished>(SongTransferObserver::transferDidFinishLoadingWithDataAndHttpState);
}

// Same mapping as TransferWatcher, so LeavingWatcher can be added to a transfer the same way.
TN_DEFINE_CLASS(LeavingWatcher) {
    b.adopt(SongTransferObserver::protocol());
    b.method<&LeavingWatcher::started>(SongTransferObserver::transferDidStartLoading);
    b.method<&LeavingWatcher::changed>(SongTransferObserver::transferDidChangedState);
    b.method<&LeavingWatcher::finished>(SongTransferObserver::transferDidFinishLoadingWithDataAndHttpState);
}

namespace {

namespace fs = std::filesystem;

// A local server whose song bodies wait until the test lets them through, so downloads stay in
// progress for as long as a test needs: "gated" songs send nothing before, "half" songs (with a
// length, so that they report progress) send their first half at once and the rest after. Waits
// are bounded so that a failing test still ends.
class GatedSongs {
public:
    // 256 KiB. The half route reports this length, so a finished half song ends with this many
    // bytes and one stopped after the first half with 131072.
    static constexpr size_t kHalfSongSize = 256 * 1024;

    explicit GatedSongs(std::vector<uint8_t> body) : body_(body.begin(), body.end()) {
        // Fills the half song with generated bytes, each with its top bit set; only its size
        // matters to the checks.
        for (size_t i = 0; i < kHalfSongSize; ++i) halfSong_.push_back(static_cast<char>(0x80 | (i * 7 % 128)));
        // Gated route: the arrival is counted and announced before the wait, so arrivals() shows a
        // request has reached the server while its body is still held.
        server_.server().Get(R"(/gated/(\w+)\.mp3)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            std::unique_lock<std::mutex> lock(mutex_);
            ++arrivals_;
            cv_.notify_all();
            // After 20 seconds the handler sends the body anyway, so a test that never opens the
            // song still ends.
            cv_.wait_for(lock, std::chrono::seconds(20), [&] { return all_ || open_.count(name); });
            // The whole body goes in one answer with a known length once the song is opened.
            res.set_content(body_, "audio/mpeg");
        });
        server_.server().Get(R"(/half/(\w+)\.mp3)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string name = req.matches[1];
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++arrivals_;
                cv_.notify_all();
            }
            res.set_content_provider(halfSong_.size(), "audio/mpeg",
                                     [this, name](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // The provider is called as the body is written. Below
                                         // the half it writes at once; at or past it, it waits for
                                         // the song to be opened. E.g. 262144 bytes: offset 0
                                         // writes up to 131072, then offset 131072 waits and
                                         // writes the rest.
                                         const size_t half = halfSong_.size() / 2;
                                         if (offset >= half) {
                                             std::unique_lock<std::mutex> lock(mutex_);
                                             cv_.wait_for(lock, std::chrono::seconds(20),
                                                          [&] { return all_ || open_.count(name); });
                                         }
                                         const size_t end = offset < half ? half : halfSong_.size();
                                         // min keeps a write from crossing the half before the
                                         // song is opened.
                                         return sink.write(halfSong_.data() + offset, std::min(length, end - offset));
                                     });
        });
        // One request per connection: no idle connection holds the server's stop back.
        server_.server().set_keep_alive_max_count(1);
        // Started only after both routes are installed.
        server_.start();
    }
    // Opening everything lets any handler still waiting stop waiting.
    ~GatedSongs() { openAll(); }

    std::string url(const std::string& name) { return server_.url("/gated/" + name + ".mp3"); }
    std::string halfUrl(const std::string& name) { return server_.url("/half/" + name + ".mp3"); }
    // Names stay open: a later request for the same song goes straight through.
    void open(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.insert(name);
        cv_.notify_all();
    }
    // Releases every held request now and every later one.
    void openAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        all_ = true;
        cv_.notify_all();
    }
    // Counts requests to both routes, including ones still held.
    int arrivals() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

private:
    std::string body_;
    std::string halfSong_;
    tn_test::LocalHttpServer server_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::set<std::string> open_;
    bool all_ = false;
    int arrivals_ = 0;
};

// Each test gets a fresh sandbox and store from PlaybackFixture, a mock VK server, a gated song
// server and a new center.
class TransfersCenterTest : public tn_test::PlaybackFixture {
protected:
    // The configuration and token are set before the center is made; setWiFi needs the center, and
    // the model's transfer state points at it so that stateOf reports this center's song states.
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

    // The transfer state is cleared before the center is released, so the model does not keep
    // reading from a center that is gone.
    void TearDown() override {
        // Every exchange still under way ends here, inside the test that started it.
        gate.openAll();
        // Example: with three gated arrivals and otherExchanges 0 this waits for three exchange
        // ends; the extra 0.02 s lets reports already queued on the main loop run.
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
        // At most 10 ticks. Transfers gone from the list count as started, plus those downloading
        // now. E.g. 8 cases: first tick, 8 listed and 3 downloading gives 3; next tick the 3 ended
        // ones leave and 3 more start, 8-5+3 gives 6.
        for (int ticks = 0; ticks < 10 && watcher->exchangeEnds() < count; ++ticks) {
            tick();
            rt::Ref<NSArray> transfers = center->transfers();
            int started = count - int(transfers->count());
            for (NSObject* o : *transfers) started += static_cast<SongTransfer*>(o)->isDownloading();
            // Waiting for this tick's downloads to end before the next tick keeps the count of
            // started exchanges right.
            EXPECT_TRUE(waitForExchangeEnds(std::min(count, started)));
        }
        EXPECT_EQ(watcher->exchangeEnds(), count);
    }

    bool waitForExchangeEnds(int count) {
        // Returns runMainLoopUntil's result: true once at least `count` exchange ends have been
        // heard.
        return tn_test::runMainLoopUntil([&] { return watcher->exchangeEnds() >= count; });
    }

    // Runs the main loop until `done`, letting the local VK server's stalled bodies go on
    // meanwhile (a release before a stall has begun lets nothing go, so it is repeated).
    bool runReleasingStallsUntil(const std::function<bool()>& done) {
        return tn_test::runMainLoopUntil([&] {
            // Released on every pass of the loop, since a release made before a stall begins lets
            // nothing go.
            vk.faults().releaseStalls();
            return done();
        });
    }

    // Read through the song model, which SetUp pointed at this center's transfer state.
    SongState stateOf(const std::string& uid) { return Song::stateForSongWithUID(NSString::with(uid).get()); }

    tn_test::ScopedKeychain keychain{SecMemoryKeychain::create()};
    tn_test::ManualClock clock;
    // Plain HTTP with no seeded content: tests add the songs they need to its state.
    mockvk::Server vk{[] {
        mockvk::ServerOptions options;
        options.tls = false;
        options.seed = false;
        return options;
    }()};
    // Every gated song answers with the same 0.3 s sine MP3.
    GatedSongs gate{tn_test::encodeSineMp3({.seconds = 0.3})};
    rt::Ref<TransfersCenter> center;
    // Made with the fixture, before SetUp, so it can watch every transfer of the test.
    rt::Ref<TransferWatcher> watcher = TransferWatcher::alloc();
    // Exchanges a test starts outside the gated server.
    int otherExchanges = 0;
};

TEST_F(TransfersCenterTest, AtMostThreeDownloadInCreationOrderAndTheFourthStartsOnTheTickAfterOneEnds) {
    std::vector<rt::Ref<SongTransfer>> t;
    // Five songs, 401 to 405, each on its own gated path, so each can be let through alone.
    for (int i = 1; i <= 5; ++i) t.push_back(create("40" + std::to_string(i), gate.url("s" + std::to_string(i))));
    for (auto& transfer : t) {
        EXPECT_TRUE(transfer->isRunning());
        EXPECT_FALSE(transfer->isDownloading());
    }
    // Creating a transfer starts no download; only a tick does.
    EXPECT_EQ(center->currentTransfersCount(), 0);
    tick();
    EXPECT_EQ(center->currentTransfersCount(), 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i]->isDownloading(), i < 3) << i;
    EXPECT_EQ(stateOf("401"), SongStateDownloading);
    // A song still queued already reports Downloading, as the running ones do.
    EXPECT_EQ(stateOf("405"), SongStateDownloading);

    // Letting the second song through ends it first, showing that slots are given back at an
    // exchange's end, whatever the creation order.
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

// With the Wi-Fi-only preference, a running transfer stays queued over two ticks without Wi-Fi and
// starts on the first tick once Wi-Fi is back.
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
    // The song exists both on the mock VK server and in the store, so the retried download can be
    // saved and marked cached.
    song.ownerId = "5550001";
    song.aid = "777";
    vk.state().addSong(song);
    const std::string path = "/audio/5550001/777.mp3";
    makeSong("777", vk.baseUrl() + path);
    // Cut in the middle of the body: a connection dropped before any answer may be one the lyrics
    // request left open, and the HTTP library quietly asks again on a new one.
    vk.faults().add(path, mockvk::Fault::truncate(1000), 1);
    // Both tries go to the VK server rather than the gate, so TearDown is told of two exchanges.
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
    // Unlike a finished transfer, a waiting one stays on the list after a tick.
    tick();
    EXPECT_EQ(center->transfers()->count(), 1u);
    EXPECT_EQ(stateOf("777"), SongStateWaitingForResume);
    EXPECT_FALSE(storage->hasSavedSongWithUID("777"));

    // The restart only marks the transfer running again; the download itself waits for the next
    // tick.
    center->startAllWaitingTransfers();
    EXPECT_TRUE(transfer->isRunning());
    EXPECT_FALSE(transfer->isWaitingForResume());
    EXPECT_FALSE(transfer->isDownloading());
    EXPECT_EQ(stateOf("777"), SongStateDownloading);
    tick();
    ASSERT_TRUE(waitForExchangeEnds(2));
    EXPECT_TRUE(watcher->ends[1].completed);
    const auto requests = vk.requests().forPath(path);
    ASSERT_EQ(requests.size(), 2u);
    // No Range header on the retry: it starts from byte 0 rather than after the 1000 bytes of the
    // cut answer.
    EXPECT_FALSE(requests[1].header("Range"));
    EXPECT_TRUE(fs::exists(songsPath() + "/777.mp3"));
    // The favourite step follows on the main queue.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return Song::findOneWithUID(NSString::with("777").get())->isCachedValue(); }));
    EXPECT_EQ(stateOf("777"), SongStateSaved);
}

TEST_F(TransfersCenterTest, OnlyASuccessfulBinaryBodyOfAKnownSongIsStored) {
    // A server of its own, so none of these exchanges counts as a gate arrival.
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
    // One request per connection, as in GatedSongs, so no idle connection holds the server's stop
    // back.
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
    // All eight exchanges go to this server, so TearDown waits for all of them.
    otherExchanges = int(cases.size());
    runDownloadsToTheirEnd(int(cases.size()));
    // Lets the main-queue steps that follow each end run before the checks.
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
    // The parent-step UID leaves no file outside the Songs folder.
    EXPECT_FALSE(fs::exists(documents() + "/evil"));
    EXPECT_FALSE(fs::exists(documents() + "/evil.mp3"));
    // Only the four stored cases count as saved songs.
    EXPECT_EQ(storage->songsCount(), 4u);
    EXPECT_EQ(center->currentTransfersCount(), 0);
}

// 431 to 433 start on the tick; 434 stays queued.
TEST_F(TransfersCenterTest, AbortsGiveTheirSlotsBackOnce) {
    auto a = create("431", gate.url("a"));
    auto b = create("432", gate.url("b"));
    auto c = create("433", gate.url("c"));
    auto d = create("434", gate.url("d"));
    tick();
    EXPECT_EQ(center->currentTransfersCount(), 3);
    // Waits until all three requests reach the gate, so their exchanges are open when the aborts
    // land.
    ASSERT_TRUE(tn_test::waitFor([&] { return gate.arrivals() == 3; }));

    // 431 is downloading and 434 queued; both report an end at once, without body or state, so
    // ends holds two reports.
    center->abortTransferForSongWithUID(NSString::with("431").get());
    center->abortTransferForSongWithUID(NSString::with("434").get());
    // The aborted download's exchange is still open (its server has not answered): its slot is
    // not free until the exchange has stopped, so no fourth exchange can start beside it.
    EXPECT_EQ(center->currentTransfersCount(), 3);
    ASSERT_EQ(watcher->ends.size(), 2u);
    for (const Report& r : watcher->ends) {
        EXPECT_FALSE(r.hasBody || r.hasState);
        EXPECT_FALSE(r.completed);
    }
    EXPECT_TRUE(a->isAbortedByUser());
    EXPECT_TRUE(a->isFinished());
    EXPECT_FALSE(center->hasTransferForForSongWithUID(NSString::with("431").get()));

    // The aborted download's exchange reports its end once more, cancelled at its first piece of
    // data, and that end gives the slot back; it does not count as a completed transfer.
    gate.open("a");
    ASSERT_TRUE(waitForExchangeEnds(1));
    const Report& last = watcher->ends.back();
    EXPECT_EQ(last.uid, "431");
    EXPECT_TRUE(last.hasState);
    EXPECT_TRUE(last.canceled);
    EXPECT_EQ(last.bodyLength, 0u);
    EXPECT_FALSE(last.failed || last.completed);
    EXPECT_FALSE(a->isWaitingForResume());
    EXPECT_EQ(center->currentTransfersCount(), 2);
    EXPECT_FALSE(storage->hasSavedSongWithUID("431"));

    // The tick drops the two aborted transfers from the list and starts nothing in the freed slot:
    // 434 was aborted.
    tick();
    EXPECT_EQ(center->transfers()->count(), 2u);
    gate.open("b");
    gate.open("c");
    // Three exchange ends in all: a's, then b's and c's.
    ASSERT_TRUE(waitForExchangeEnds(3));
    EXPECT_EQ(center->currentTransfersCount(), 0);
    EXPECT_FALSE(d->isDownloading());
}

TEST_F(TransfersCenterTest, AbortingAllEmptiesTheListAndTellsEveryObserver) {
    // 441 and 442 start on the tick; 443 is created after it and is still queued when everything
    // is aborted.
    create("441", gate.url("a"));
    create("442", gate.url("b"));
    tick();
    create("443", gate.url("c"));
    center->abortAllTransfers();
    EXPECT_EQ(center->transfers()->count(), 0u);
    EXPECT_EQ(watcher->ends.size(), 3u);
    for (const Report& r : watcher->ends) EXPECT_FALSE(r.hasBody || r.hasState);
    // The two started exchanges keep their slots until they have stopped.
    EXPECT_EQ(center->currentTransfersCount(), 2);
    gate.openAll();
    ASSERT_TRUE(waitForExchangeEnds(2));
    // Each started exchange ends once more after the gate opens, cancelled.
    for (const std::string uid : {"441", "442"}) {
        std::optional<Report> end = watcher->exchangeEndOf(uid);
        ASSERT_TRUE(end) << uid;
        EXPECT_TRUE(end->canceled) << uid;
    }
    EXPECT_EQ(center->currentTransfersCount(), 0);
}

// Song files whose server sends no length: the exchange sends no progress reports, so only the
// abort itself can stop it. The server holds the first three bodies back until the test lets them
// go, so that no download can end on its own before the checks.
TEST_F(TransfersCenterTest, AnAbortStopsADownloadWithoutALengthAndNoFourthExchangeRunsBesideIt) {
    // Each body is 1 MiB plus its index, so an end's length shows which body it read.
    constexpr size_t kSize = 1024 * 1024;
    vk.faults().add("/big/*", mockvk::Fault::noLength());
    // The stall fault is limited to the first three requests, so the fourth download is not held
    // back.
    vk.faults().add("/big/*", mockvk::Fault::stall(0), 3);
    std::vector<rt::Ref<SongTransfer>> t;
    std::vector<std::string> paths;
    for (size_t i = 0; i < 4; ++i) {
        paths.push_back("/big/" + std::to_string(kSize + i));
        t.push_back(create("47" + std::to_string(i), vk.baseUrl() + paths.back()));
    }
    otherExchanges = 4;
    // Exchanges under way: started by a tick and not yet reported ended.
    int started = 0;
    // Notes which running transfers were not yet downloading, ticks, and adds those that started
    // to `started`; running() is started minus exchange ends.
    auto tickCounting = [&] {
        std::vector<rt::Ref<SongTransfer>> queued;
        for (const auto& transfer : t)
            if (transfer->isRunning() && !transfer->isDownloading()) queued.push_back(transfer);
        tick();
        for (const auto& transfer : queued) started += transfer->isDownloading();
    };
    auto running = [&] { return started - watcher->exchangeEnds(); };

    tickCounting();
    EXPECT_EQ(running(), 3);
    // Waits until the first request reaches the server, so the abort lands on an open exchange.
    ASSERT_TRUE(tn_test::waitFor([&] { return vk.requests().count(paths[0]) == 1; }));
    center->abortTransferForSongWithUID(NSString::with("470").get());
    EXPECT_TRUE(t[0]->isFinished());
    // Until the aborted exchange has stopped, its slot stays taken.
    tickCounting();
    EXPECT_EQ(running(), 3);
    EXPECT_FALSE(t[3]->isDownloading());

    ASSERT_TRUE(runReleasingStallsUntil([&] { return watcher->exchangeEndOf("470").has_value(); }));
    const Report end = *watcher->exchangeEndOf("470");
    // Stopped at its first piece of data: what the server sent after the abort was not read.
    EXPECT_TRUE(end.canceled);
    EXPECT_FALSE(end.completed || end.failed);
    EXPECT_EQ(end.bodyLength, 0u);
    // After the aborted exchange's end, the next tick starts the fourth download in the slot it
    // gave back.
    tickCounting();
    EXPECT_TRUE(t[3]->isDownloading());
    EXPECT_LE(running(), 3);

    // The others run to their end; the aborted one reports nothing more.
    ASSERT_TRUE(runReleasingStallsUntil([&] { return watcher->exchangeEnds() >= 4; }));
    tickCounting();
    EXPECT_EQ(running(), 0);
    for (size_t i = 1; i < 4; ++i) {
        std::optional<Report> other = watcher->exchangeEndOf(t[i]->songUID()->utf8());
        ASSERT_TRUE(other) << i;
        EXPECT_TRUE(other->completed) << i;
        EXPECT_EQ(other->bodyLength, kSize + i) << i;
    }
    // Two ends for 470: the abort's report and the exchange's end. No change reports, since a body
    // without a length gives no progress.
    EXPECT_EQ(watcher->endsOf("470"), 2);
    EXPECT_EQ(watcher->changes.count("470"), 0u);
    EXPECT_EQ(center->currentTransfersCount(), 0);
    // The aborted song is never asked for again.
    EXPECT_EQ(vk.requests().count(paths[0]), 1u);
}

TEST_F(TransfersCenterTest, ProgressReportsArriveInOrderAndStopAfterAnAbort) {
    // Half songs have a length, so their exchanges report progress, and their first halves arrive
    // at once.
    auto whole = create("481", gate.halfUrl("whole"));
    auto aborted = create("482", gate.halfUrl("aborted"));
    tick();
    // Each song's first half arrives; the reports grow with it.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] {
        return whole->progress() >= 0.5f && aborted->progress() >= 0.5f;
    }));
    // Exactly half: 131072 of 262144 bytes are in while the rest is held.
    EXPECT_EQ(aborted->progress(), 0.5f);
    // Aborted while its second half is still held, so it can read no more than the first half.
    center->abortTransferForSongWithUID(NSString::with("482").get());
    gate.open("whole");
    gate.open("aborted");
    ASSERT_TRUE(waitForExchangeEnds(2));

    struct Case {
        std::string uid;
        float last;
        bool completed;
    };
    for (const Case& c : {Case{"481", 1.0f, true}, Case{"482", 0.5f, false}}) {
        SCOPED_TRACE(c.uid);
        const std::vector<float>& reports = watcher->progress[c.uid];
        ASSERT_FALSE(reports.empty());
        EXPECT_GT(reports.front(), 0.0f);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(std::adjacent_find(reports.begin(), reports.end()), reports.end());  // no repeats
        EXPECT_EQ(reports.back(), c.last);
        EXPECT_EQ(watcher->changesAfterAnEnd[c.uid], 0);
        std::optional<Report> end = watcher->exchangeEndOf(c.uid);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->completed, c.completed);
        EXPECT_EQ(end->canceled, !c.completed);
        // The aborted exchange ends with the 131072 bytes read before the abort, the finished one
        // with all 262144.
        EXPECT_EQ(end->bodyLength, c.completed ? GatedSongs::kHalfSongSize : GatedSongs::kHalfSongSize / 2);
    }
    // The abort's report came before the exchange's own end.
    EXPECT_EQ(watcher->endsOf("482"), 2);
    // The first end heard is the abort's report for 482, which carries no state; 481 was still
    // held then.
    EXPECT_FALSE(watcher->ends[0].hasState);
    EXPECT_EQ(aborted->progress(), 0.5f);
    EXPECT_EQ(center->currentTransfersCount(), 0);
}

TEST_F(TransfersCenterTest, AbortingAWaitingTransferEndsIt) {
    const std::string path = "/audio/5550001/491.mp3";
    // The first request is dropped, so the exchange fails and the transfer waits for a resume.
    vk.faults().add(path, mockvk::Fault::drop(), 1);
    otherExchanges = 1;
    auto transfer = create("491", vk.baseUrl() + path);
    tick();
    ASSERT_TRUE(waitForExchangeEnds(1));
    ASSERT_TRUE(transfer->isWaitingForResume());
    EXPECT_EQ(stateOf("491"), SongStateWaitingForResume);
    EXPECT_EQ(center->currentTransfersCount(), 0);

    // Aborting a waiting transfer needs no exchange stop: it ends at once, with a second report
    // that has no state, and its song goes back to no state.
    center->abortTransferForSongWithUID(NSString::with("491").get());
    EXPECT_FALSE(transfer->isWaitingForResume());
    EXPECT_TRUE(transfer->isFinished());
    EXPECT_FALSE(transfer->isCompleted());
    EXPECT_TRUE(transfer->isAbortedByUser());
    ASSERT_EQ(watcher->ends.size(), 2u);
    EXPECT_FALSE(watcher->ends[1].hasBody || watcher->ends[1].hasState);
    EXPECT_EQ(stateOf("491"), SongStateNone);
    EXPECT_FALSE(center->hasTransferForForSongWithUID(NSString::with("491").get()));
    // A restart of the waiting ones passes it by, and the next tick takes it off the list.
    center->startAllWaitingTransfers();
    EXPECT_FALSE(transfer->isRunning());
    tick();
    EXPECT_EQ(center->transfers()->count(), 0u);
    EXPECT_EQ(center->currentTransfersCount(), 0);
    // One request only: neither the restart of waiting transfers nor the tick asked again.
    EXPECT_EQ(vk.requests().count(path), 1u);
}

// Sign-out: queued, downloading and waiting transfers all end, and once the started exchanges
// have stopped no slot is left taken.
TEST_F(TransfersCenterTest, ResetWithLiveTransfersStopsThemAllAndHoldsNoSlot) {
    const std::string failing = "/audio/5550001/501.mp3";
    // 501 fails on its first request and is left waiting for a resume.
    vk.faults().add(failing, mockvk::Fault::drop(), 1);
    // A body without a length, held back until the test lets it go so that it cannot end on its own.
    vk.faults().add("/big/*", mockvk::Fault::noLength());
    // No count: every /big request stalls until released.
    vk.faults().add("/big/*", mockvk::Fault::stall(0));
    auto waiting = create("501", vk.baseUrl() + failing);
    tick();
    ASSERT_TRUE(waitForExchangeEnds(1));
    ASSERT_TRUE(waiting->isWaitingForResume());

    std::vector<rt::Ref<SongTransfer>> live;
    live.push_back(create("502", vk.baseUrl() + "/big/300000"));
    // 502 goes to VK and 503 and 504 to the gate; 505 is created fourth and stays queued.
    live.push_back(create("503", gate.halfUrl("r")));
    live.push_back(create("504", gate.url("r")));
    live.push_back(create("505", gate.url("queued")));
    // 501's failed exchange and 502's both went to VK, outside the gate.
    otherExchanges = 2;
    tick();
    EXPECT_EQ(center->currentTransfersCount(), 3);
    // Both gated requests and the VK request must have arrived before the reset, so all three
    // exchanges are open.
    ASSERT_TRUE(tn_test::waitFor([&] { return gate.arrivals() == 2 && vk.requests().count("/big/300000") == 1; }));

    center->reset();
    EXPECT_EQ(center->transfers()->count(), 0u);
    // The started exchanges hold their slots until they have stopped.
    EXPECT_EQ(center->currentTransfersCount(), 3);
    for (const auto& transfer : live) {
        EXPECT_TRUE(transfer->isFinished());
        EXPECT_TRUE(transfer->isAbortedByUser());
    }
    EXPECT_FALSE(waiting->isWaitingForResume());
    for (const std::string uid : {"501", "502", "503", "504", "505"}) {
        EXPECT_EQ(stateOf(uid), SongStateNone) << uid;
        // 501 ends twice: its failed exchange earlier, then the reset's report.
        EXPECT_EQ(watcher->endsOf(uid), uid == "501" ? 2 : 1) << uid;
    }

    gate.openAll();
    // Four exchange ends in all: 501's earlier failure plus 502, 503 and 504 stopping.
    ASSERT_TRUE(runReleasingStallsUntil([&] { return watcher->exchangeEnds() >= 4; }));
    struct Case {
        const char* uid;
        size_t heldAfter;  // the most that can have been read before the reset
    };
    // 503 may have read its first half before the reset; the others were held from their first
    // byte.
    for (const Case& c : {Case{"502", 0}, Case{"503", GatedSongs::kHalfSongSize / 2}, Case{"504", 0}}) {
        std::optional<Report> end = watcher->exchangeEndOf(c.uid);
        ASSERT_TRUE(end) << c.uid;
        EXPECT_TRUE(end->canceled) << c.uid;
        EXPECT_FALSE(end->completed) << c.uid;
        EXPECT_LE(end->bodyLength, c.heldAfter) << c.uid;
    }
    EXPECT_EQ(center->currentTransfersCount(), 0);
    // After the reset a tick starts nothing: no new gate arrival, and 505 stays idle.
    tick();
    EXPECT_EQ(gate.arrivals(), 2);
    EXPECT_FALSE(live[3]->isDownloading());
}

// Observers may leave while they are being told: the others hear every report all the same.
TEST_F(TransfersCenterTest, AnObserverThatLeavesDuringAReportDoesNotDisturbTheOthers) {
    struct Case {
        const char* uid;
        bool leaveOnChange;
    };
    // Once with the observer leaving at its first change, once with it leaving only at the end.
    for (const Case& c : {Case{"511", true}, Case{"512", false}}) {
        SCOPED_TRACE(c.uid);
        rt::Ref<TransferWatcher> before = TransferWatcher::alloc();
        rt::Ref<LeavingWatcher> leaving = LeavingWatcher::alloc();
        leaving->leaveOnChange = c.leaveOnChange;
        rt::Ref<TransferWatcher> after = TransferWatcher::alloc();
        center->createTransferForSongWithUIDRemoteURL(NSString::with(c.uid).get(),
                                                      NSURL::URLWithString(gate.halfUrl(c.uid)).get());
        rt::Ref<SongTransfer> transfer = center->transferForSongWithUID(NSString::with(c.uid).get());
        ASSERT_TRUE(transfer);
        transfer->addObserver(before.get());
        transfer->addObserver(leaving.get());
        transfer->addObserver(after.get());
        // watcher is added last, so it is told after the leaving observer.
        transfer->addObserver(watcher.get());
        // Opened before the tick, so the whole body runs without waiting.
        gate.open(c.uid);
        const int ends = watcher->exchangeEnds();
        tick();
        ASSERT_TRUE(waitForExchangeEnds(ends + 1));

        EXPECT_EQ(transfer->observers()->count(), 4u);  // the default observer and three
        const int changes = watcher->changes[c.uid];
        EXPECT_GT(changes, 1);
        // Leaving at its first change, it hears just that one report; otherwise every change and
        // then the end.
        EXPECT_EQ(leaving->heard, c.leaveOnChange ? 1 : changes + 1);
        for (TransferWatcher* other : {before.get(), after.get()}) {
            EXPECT_EQ(other->changes[c.uid], changes);
            // The observers before and after the leaving one hear the same progress sequence as
            // watcher.
            EXPECT_EQ(other->progress[c.uid], watcher->progress[c.uid]);
            ASSERT_EQ(other->ends.size(), 1u);
            EXPECT_TRUE(other->ends[0].completed);
        }
    }
}

TEST_F(TransfersCenterTest, AnAbortedDownloadWhoseExchangeFailsIsNotWaitingAndARestartIsNotAborted) {
    const std::string path = "/audio/5550001/452.mp3";
    // The delay leaves time to abort while the exchange is open; the drop makes that exchange
    // fail.
    vk.faults().add(path, mockvk::Fault::delay(std::chrono::milliseconds(300)), 1);
    vk.faults().add(path, mockvk::Fault::drop(), 1);
    otherExchanges = 1;
    auto transfer = create("452", vk.baseUrl() + path);
    tick();
    ASSERT_TRUE(tn_test::waitFor([&] { return vk.requests().count(path) == 1; }));
    center->abortTransferForSongWithUID(NSString::with("452").get());
    ASSERT_TRUE(waitForExchangeEnds(1));
    // The exchange failed after the abort, yet the transfer is finished, not waiting for a resume.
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
    // 461 has lyrics on the mock server; 462's lyrics ID is never registered there, so its fetch
    // fails.
    known.lyricsId = vk.state().setLyrics("", "Line one\nLine two");
    vk.state().addSong(known);
    auto song = makeSong("461", "");
    song->setLyrics_id(NSString::with(known.lyricsId).get());
    auto other = makeSong("462", "");
    other->setLyrics_id(NSString::with("999999").get());
    rt::Ref<Lyrics> old = Lyrics::createOne();
    old->setText(NSString::with("Old text").get());
    other->setLyrics(old.get());
    // The lyrics IDs and the old text are saved before any transfer starts.
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();

    create("461", gate.url("l1"));
    create("462", gate.url("l2"));
    tick();
    // The lyrics fetches go to VK whatever the gated download does: one request per song.
    ASSERT_TRUE(tn_test::waitFor([&] { return vk.requests().count("/method/audio.getLyrics.xml") == 2; }));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] {
        rt::Ref<Lyrics> l = Song::findOneWithUID(NSString::with("461").get())->lyrics();
        return l && l->text();
    }));
    EXPECT_EQ(song->lyrics()->text()->utf8(), "Line one\nLine two");
    // Gives the failed fetch time to finish, so the old text is checked after it has been handled.
    tn_test::runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(other->lyrics()->text()->utf8(), "Old text");
}

}  // namespace
