// The song synchronisation of a list of 10,000 songs from the local VK server (plain HTTP on
// loopback): into an empty store, where every song is new; again with the same list into the
// full store, where every song of the reply is found among the stored ones; and with the list in
// the opposite order, so that each song of the reply is the last of the stored ones still
// unclaimed. The task runs on the main thread here, with the main thread's store context; the
// fetch and the parse are part of every figure, so the differences are what finding the stored
// songs costs.
#include "core/model/Song.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKSongsSyncTask.h"
#include "mockvk/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/runtime/Runtime.h"
#include "platform/security/SecMemoryKeychain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSongs = 10'000;

mockvk::Server& server() {
    static auto* s = [] {
        mockvk::ServerOptions options;
        options.tls = false;
        options.songs = kSongs;
        options.friends = 0;
        options.catalogue = 0;
        return new mockvk::Server(options);
    }();
    return *s;
}

// A sandbox and a store of their own, the VK addresses on the local server, the demo account
// signed in.
class SignedIn {
public:
    SignedIn() {
        configuration_ = std::make_unique<tn::ScopedConfiguration>([](tn::Settings& s) {
            s.vkApiBase = server().baseUrl();
            s.vkOAuthBase = server().baseUrl();
            s.vkLoginBase = server().baseUrl();
            s.vkMockBase = server().baseUrl();
            s.mockVkApi = false;
            s.makerBase = server().baseUrl();
        });
        previousKeychain_ = SecKeychain::defaultKeychain();
        SecKeychain::setDefaultKeychain(SecMemoryKeychain::create());
        TunorinSettings::setTopicFileFetch([](const std::string&, TunorinSettings::TopicFileCompletion) {});
        TunorinSettings* settings = TunorinSettings::sharedInstance();
        settings->reset();
        settings->saveAccessToken(server().demoToken());
        settings->saveUserId(server().state().account().uid);
        std::string store = configuration_->sandboxRoot() + "/Documents/" + CoreDataStack::StoreFileName;
        CoreDataStack::setSharedInstance(CoreDataStack::alloc()->initWithStorePath(store).get());
        LocalStorage::sharedInstance()->deleteAllSongs();
    }
    ~SignedIn() {
        CoreDataStack::setSharedInstance(nullptr);
        SecKeychain::setDefaultKeychain(previousKeychain_);
    }

private:
    std::unique_ptr<tn::ScopedConfiguration> configuration_;
    std::shared_ptr<SecKeychain> previousKeychain_;
};

// One synchronisation; false when it failed or did not bring the whole list.
bool sync() {
    rt::AutoreleasePool pool;
    rt::Ref<VKSongsSyncTask> task = VKSongsSyncTask::alloc()->init();
    task->asyncTaskMain();
    if (task->error()) return false;
    rt::Ref<NSArray> songs = Song::findAll();
    return songs && songs->count() == kSongs;
}

void BM_SyncIntoEmptyStore(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<SignedIn>();
        state.ResumeTiming();
        if (!sync()) {
            state.SkipWithError("the synchronisation failed");
            break;
        }
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}
BENCHMARK(BM_SyncIntoEmptyStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The account's list on the server in the opposite order.
void reverseRemoteList() {
    mockvk::State& remote = server().state();
    const std::string owner = remote.account().uid;
    std::vector<mockvk::Song> songs = remote.songs(owner);
    remote.removeSongs(owner);
    for (auto it = songs.rbegin(); it != songs.rend(); ++it) remote.addSong(*it);
}

void syncIntoFullStore(benchmark::State& state, bool reversed) {
    SignedIn session;
    if (!sync()) {
        state.SkipWithError("the first synchronisation failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (reversed) reverseRemoteList();
        // A later start: the songs are read from the file again.
        CoreDataStack::sharedInstance()->releaseContextForCurrentThread();
        state.ResumeTiming();
        if (!sync()) {
            state.SkipWithError("the synchronisation failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSongs);
}

void BM_SyncUnchangedListIntoFullStore(benchmark::State& state) { syncIntoFullStore(state, false); }
BENCHMARK(BM_SyncUnchangedListIntoFullStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncReversedListIntoFullStore(benchmark::State& state) { syncIntoFullStore(state, true); }
BENCHMARK(BM_SyncReversedListIntoFullStore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    rt::bootstrap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
