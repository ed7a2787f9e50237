// What the observers of a download hear (the download manager's own observer, the song cells,
// download-all): the changing state of the running exchange, and its end with the body and the
// exchange's state, both nil when the user aborted. The body and state are valid only during the
// call. Told on the main thread, in the order observers registered. The started operation is
// declared for adopters but never sent: a start shows as the first change.
#pragma once

#include "platform/runtime/Selector.h"

class HttpRequestState;
class NSData;
class SongTransfer;

namespace rt {
class Protocol;
}

namespace SongTransferObserver {
extern const rt::Sel<void(SongTransfer*)> transferDidStartLoading;
extern const rt::Sel<void(SongTransfer*, HttpRequestState*)> transferDidChangedState;
extern const rt::Sel<void(SongTransfer*, NSData*, HttpRequestState*)> transferDidFinishLoadingWithDataAndHttpState;
rt::Protocol* protocol();
}  // namespace SongTransferObserver
