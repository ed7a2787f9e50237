#include "screens/common/DownloadAllRun.h"

#include "core/model/Song.h"
#include "core/net/HttpRequestState.h"
#include "core/playback/SongTransfer.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/LocalStorage.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"

#include <set>
#include <string>

namespace DownloadAllRun {

namespace {

// A song fetched but not stored (an error page, a body that found no room) leaves no unfinished
// transfer behind and would otherwise be picked again for ever.
std::set<std::string>& triedSongs() {
    static std::set<std::string>* tried = new std::set<std::string>;
    return *tried;
}

}  // namespace

void beginRun() { triedSongs().clear(); }

bool startNextSong(NSObject* observer) {
    TransfersCenter* center = TransfersCenter::sharedInstance();
    rt::Ref<NSArray> waiting = Song::findAllNotCachedInCommonList();
    if (!waiting) return false;
    for (NSObject* item : *waiting) {
        auto* song = rt::as<Song>(item);
        rt::Ref<NSString> uid = song ? song->uid() : nullptr;
        if (!uid || center->hasTransferForForSongWithUID(uid.get())) continue;
        if (!triedSongs().insert(uid->utf8()).second) continue;
        // A transfer without an address never ends, and its run would wait for it for ever.
        rt::Ref<NSURL> url = song->remoteURL();
        if (!url) continue;
        center->createTransferForSongWithUIDRemoteURLForAllDownloading(uid.get(), url.get(), true);
        center->addObserverForSongWithUID(observer, uid.get());
        return true;
    }
    return false;
}

bool takeOverRuns(NSObject* taker) {
    bool moved = false;
    // Copies: the observers change while they are walked.
    rt::Ref<NSArray> transfers = TransfersCenter::sharedInstance()->transfers();
    for (NSObject* item : *transfers) {
        auto* transfer = rt::as<SongTransfer>(item);
        if (!transfer) continue;
        rt::Ref<NSArray> observers = transfer->observers();
        for (NSObject* observer : *observers) {
            if (!isDownloadAllOwner(observer)) continue;
            transfer->removeObserver(observer);
            transfer->addObserver(taker);
            moved = true;
        }
    }
    return moved;
}

bool isDownloadAllOwner(NSObject* observer) {
    if (!observer) return false;
    // The screens live above this folder: they are known here by name.
    for (const char* name : {"SongsViewController", "AllDownloadController"}) {
        rt::Class* screen = rt::Class::named(name);
        if (screen && observer->isKindOfClass(screen)) return true;
    }
    return false;
}

bool finishedWithoutRoom(NSObject* observer, SongTransfer* transfer, NSData* data, HttpRequestState* state) {
    if (!transfer) return false;
    rt::Ref<SongTransfer> keep(transfer);
    transfer->removeObserver(observer);
    if (!data || !state || !state->isCompleted()) return false;
    NSString* uid = transfer->songUID();
    LocalStorage* storage = LocalStorage::sharedInstance();
    if (uid && storage->hasSavedSongWithUID(uid->utf8())) return false;
    const uint64_t used = storage->totalSongsSize(), quota = storage->maximumSongsSize();
    const uint64_t room = used < quota ? quota - used : 0;
    return data->length() > room;
}

float progressForFavorites() {
    // The saved songs of the user's own list; the favourites finder counts songs of other owners
    // too, which took the share past 1.
    rt::Ref<NSArray> list = Song::findAllInCommonList();
    if (!list || list->count() == 0) return 1.0f;
    NSUInteger saved = 0;
    for (NSObject* item : *list) {
        auto* song = rt::as<Song>(item);
        if (song && song->stateForSong() == SongStateSaved) ++saved;
    }
    return static_cast<float>(saved) / static_cast<float>(list->count());
}

}  // namespace DownloadAllRun
