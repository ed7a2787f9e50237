// The download manager's own observer, registered first on every transfer: a download that
// completed with a successful answer is stored through local storage under the song's identifier
// (with ".mp3" when the address's extension is mp3 in any case) and the song becomes a favourite;
// the end of each exchange the manager started frees its download slot. Main thread.
#pragma once

#include "core/playback/SongTransferObserver.h"

#include "platform/runtime/Runtime.h"

class LocalStorage;
class TransfersCenter;

class DefaultTransferObserver : public NSObject {
    TN_DECLARE_CLASS(DefaultTransferObserver, NSObject)
public:
    // The manager it reports to (not retained) and the storage it writes to.
    rt::Ref<DefaultTransferObserver> initWithCenterLocalStorage(TransfersCenter* center, LocalStorage* storage);

    // SongTransferObserver (runtime methods)
    void transferDidStartLoading(SongTransfer* transfer);
    void transferDidChangedState(SongTransfer* transfer, HttpRequestState* state);
    void transferDidFinishLoadingWithDataAndHttpState(SongTransfer* transfer, NSData* data, HttpRequestState* state);

    DefaultTransferObserver() = default;

private:
    void storeSong(SongTransfer* transfer, NSData* data, HttpRequestState* state);

    rt::Weak<TransfersCenter> center_;
    rt::Ref<LocalStorage> storage_;
};
