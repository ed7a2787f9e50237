#include "core/playback/DefaultTransferObserver.h"

#include "core/model/Song.h"
#include "core/net/HttpRequestState.h"
#include "core/playback/SongTransfer.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/LocalStorage.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSData.h"

TN_DEFINE_CLASS(DefaultTransferObserver) {
    b.adopt(SongTransferObserver::protocol());
    b.method<&DefaultTransferObserver::transferDidStartLoading>(SongTransferObserver::transferDidStartLoading);
    b.method<&DefaultTransferObserver::transferDidChangedState>(SongTransferObserver::transferDidChangedState);
    b.method<&DefaultTransferObserver::transferDidFinishLoadingWithDataAndHttpState>(
        SongTransferObserver::transferDidFinishLoadingWithDataAndHttpState);
}

rt::Ref<DefaultTransferObserver> DefaultTransferObserver::initWithCenterLocalStorage(TransfersCenter* center,
                                                                                     LocalStorage* storage) {
    center_ = center;
    storage_ = storage;
    return this;
}

void DefaultTransferObserver::transferDidStartLoading(SongTransfer*) {}

void DefaultTransferObserver::transferDidChangedState(SongTransfer*, HttpRequestState*) {}

void DefaultTransferObserver::transferDidFinishLoadingWithDataAndHttpState(SongTransfer* transfer, NSData* data,
                                                                           HttpRequestState* state) {
    if (transfer->isCompleted()) storeSong(transfer, data, state);
    // An aborted download is reported twice (the abort, then its exchange's end): the slot comes
    // back with the exchange's end, the report with a state, once the exchange has really stopped.
    if (state && transfer->releaseDownloadSlot()) {
        if (rt::Ref<TransfersCenter> center = center_.lock())
            center->setCurrentTransfersCount(center->currentTransfersCount() - 1);
    }
}

void DefaultTransferObserver::storeSong(SongTransfer* transfer, NSData* data, HttpRequestState* state) {
    // Only a successful answer is a song; an error page or a redirect's body is not.
    if (!state || !data || state->statusCode() < 200 || state->statusCode() > 299) return;
    // A body that reads as text is the server's error reply.
    if (NSString::stringWithData(data, NSUTF8StringEncoding)) return;
    NSString* uid = transfer->songUID();
    if (!uid || !storage_) return;
    std::string fileName = uid->utf8();
    NSString* extension = transfer->songExtension();
    if (extension && extension->caseInsensitiveCompare("mp3"_ns) == NSOrderedSame) fileName += ".mp3";
    if (Song::findOneWithUID(uid)) storage_->saveSongWithPathData(fileName, data);
    if (storage_->hasSavedSongWithUID(uid->utf8())) {
        rt::Ref<NSString> songUID(uid);
        dispatch_async(dispatch_get_main_queue(), [songUID] { Song::addToFavoritesSongWithUID(songUID.get()); });
    }
}
