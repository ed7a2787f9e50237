/*
 * Holds one shared instance of each service interface the song model uses, in a single
 * process-wide registry guarded by one mutex. Each setter swaps its slot under the lock. Each
 * getter copies the slot's shared pointer under the lock, so a caller keeps the service it got
 * even if another thread registers a replacement meanwhile.
 */
#include "core/model/SongModelServices.h"

#include <mutex>
#include <utility>

namespace model {

namespace {

struct Registry {
    std::mutex lock;
    std::shared_ptr<SongFileStorage> fileStorage;
    std::shared_ptr<SongTransferState> transferState;
    std::shared_ptr<NowPlaying> nowPlaying;
    std::shared_ptr<SongUpdater> songUpdater;
    std::shared_ptr<AccountSettings> accountSettings;
};

Registry& registry() {
    // Allocated once and never deleted, so lookups made while static objects are being destroyed
    // at exit still find a live registry.
    static Registry* const r = new Registry();
    return *r;
}

template <class T>
void put(std::shared_ptr<T> Registry::*slot, std::shared_ptr<T> value) {
    // Declared before the lock guard so it is destroyed after it: the replaced service's
    // destructor runs with the mutex released and can itself use the registry without deadlocking.
    std::shared_ptr<T> previous;
    std::lock_guard lock(registry().lock);
    previous = std::exchange(registry().*slot, std::move(value));
}

template <class T>
std::shared_ptr<T> get(std::shared_ptr<T> Registry::*slot) {
    std::lock_guard lock(registry().lock);
    return registry().*slot;
}

}  // namespace

void SongModelServices::setFileStorage(std::shared_ptr<SongFileStorage> v) { put(&Registry::fileStorage, std::move(v)); }
void SongModelServices::setTransferState(std::shared_ptr<SongTransferState> v) { put(&Registry::transferState, std::move(v)); }
void SongModelServices::setNowPlaying(std::shared_ptr<NowPlaying> v) { put(&Registry::nowPlaying, std::move(v)); }
void SongModelServices::setSongUpdater(std::shared_ptr<SongUpdater> v) { put(&Registry::songUpdater, std::move(v)); }
void SongModelServices::setAccountSettings(std::shared_ptr<AccountSettings> v) { put(&Registry::accountSettings, std::move(v)); }

std::shared_ptr<SongFileStorage> SongModelServices::fileStorage() { return get(&Registry::fileStorage); }
std::shared_ptr<SongTransferState> SongModelServices::transferState() { return get(&Registry::transferState); }
std::shared_ptr<NowPlaying> SongModelServices::nowPlaying() { return get(&Registry::nowPlaying); }
std::shared_ptr<SongUpdater> SongModelServices::songUpdater() { return get(&Registry::songUpdater); }
std::shared_ptr<AccountSettings> SongModelServices::accountSettings() { return get(&Registry::accountSettings); }

}  // namespace model
