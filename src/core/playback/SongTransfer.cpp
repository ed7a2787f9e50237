/*
 * Defines the observer selectors and their protocol, then the transfer. The manager calls
 * markAsStarted to queue it and, on a later timer tick, download, which starts the lyrics fetch
 * and one HttpRequest with the transfer as delegate. The request's reports come back through the
 * runtime methods registered in TN_DEFINE_CLASS; each updates the flags or progress and forwards
 * to every observer from a copy of the list taken under the lock, so observers can add or remove
 * themselves during a report. abort reports an end with nil data and state at once, and the
 * request's own end arrives later.
 */
#include "core/playback/SongTransfer.h"

#include "core/model/Lyrics.h"
#include "core/model/Song.h"
#include "core/net/HttpRequest.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKLyricsGetTask.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSURL.h"

#include <algorithm>

namespace SongTransferObserver {
const rt::Sel<void(SongTransfer*)> transferDidStartLoading("transferDidStartLoading:");
const rt::Sel<void(SongTransfer*, HttpRequestState*)> transferDidChangedState("transfer:didChangedState:");
const rt::Sel<void(SongTransfer*, NSData*, HttpRequestState*)> transferDidFinishLoadingWithDataAndHttpState(
    "transfer:didFinishLoadingWithData:andHttpState:");

rt::Protocol* protocol() {
    // Built once by the static's initializer: the three selectors become required instance
    // methods, then the protocol is registered.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("SongTransferObserver");
        proto->addMethodDescription(transferDidStartLoading, transferDidStartLoading.types(), true, true);
        proto->addMethodDescription(transferDidChangedState, transferDidChangedState.types(), true, true);
        proto->addMethodDescription(transferDidFinishLoadingWithDataAndHttpState,
                                    transferDidFinishLoadingWithDataAndHttpState.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace SongTransferObserver

// Registers the three delegate methods under the HttpRequestDelegate selectors so the request
// reaches them by message.
TN_DEFINE_CLASS(SongTransfer) {
    b.adopt(HttpRequestDelegate::protocol());
    b.method<&SongTransfer::requestDidStartLoading>(HttpRequestDelegate::requestDidStartLoading);
    b.method<&SongTransfer::requestDidChangedState>(HttpRequestDelegate::requestDidChangedState);
    b.method<&SongTransfer::requestDidFinishLoading>(HttpRequestDelegate::requestDidFinishLoading);
}

// Capacity only; the list starts empty.
SongTransfer::SongTransfer() { observers_.reserve(5); }

rt::Ref<SongTransfer> SongTransfer::initWithSongUIDRemoteURL(const NSString* songUID, const NSURL* remoteURL) {
    // A nil identifier or address leaves its field nil; songExtension_ follows songURL_, so no
    // address means no extension.
    songUID_ = songUID ? rt::static_ref_cast<NSString>(songUID->copy()) : nullptr;
    songURL_ = remoteURL ? rt::static_ref_cast<NSURL>(remoteURL->copy()) : nullptr;
    songExtension_ = songURL_ ? songURL_->pathExtension() : nullptr;
    return this;
}

// Duplicates are not checked: an observer added twice is told twice per report, and one
// removeObserver drops only one entry.
void SongTransfer::addObserver(NSObject* observer) {
    if (!observer) return;
    std::lock_guard<std::mutex> guard(lock_);
    observers_.emplace_back(observer);
}

void SongTransfer::removeObserver(NSObject* observer) {
    if (!observer) return;
    rt::Ref<NSObject> gone;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Matches by identity, first entry only.
        auto it = std::find_if(observers_.begin(), observers_.end(), [&](const rt::Ref<NSObject>& o) { return o.get() == observer; });
        if (it == observers_.end()) return;
        // Let go outside the lock: the observer's teardown may come back here.
        gone = std::move(*it);
        // gone keeps the reference until the block has released the mutex.
        observers_.erase(it);
    }
}

rt::Ref<NSArray> SongTransfer::observers() const {
    // The array is built from the copy, outside the lock.
    std::vector<rt::Ref<NSObject>> copy = observerSnapshot();
    auto list = NSMutableArray::arrayWithCapacity(copy.size());
    for (const auto& o : copy) list->addObject(o.get());
    return list;
}

std::vector<rt::Ref<NSObject>> SongTransfer::observerSnapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy of the references; an observer removed during a report still hears the report
    // in progress.
    return observers_;
}

// Progress is left as it was; download resets it.
void SongTransfer::markAsStarted() {
    isRunning_ = true;
    isWaitingForResume_ = false;
    isDownloading_ = false;
    // A restarted transfer is the user's again: an earlier abort must not cancel the new attempt.
    isAbortedByUser_ = false;
}

void SongTransfer::download() {
    // Set before the request starts so the manager's next tick, which skips downloading transfers,
    // does not start a second exchange.
    isDownloading_ = true;
    progress_ = 0.0f;
    loadLyrics();
    // request_ is weak; when the request is null nothing starts.
    rt::Ref<HttpRequest> request = HttpRequest::alloc()->initWithURLDelegate(songURL_.get(), this);
    request_ = request.get();
    if (request) request->start();
}

// The default observer hears the nil report but frees no slot and stores nothing: isCompleted is
// false and the state is nil; the slot comes back with the exchange's own end.
void SongTransfer::abort() {
    isDownloading_ = false;
    isRunning_ = false;
    // A transfer waiting for a restart ends too: left waiting, it would stay in the list and its
    // song would show as waiting after the user gave it up.
    isWaitingForResume_ = false;
    isAbortedByUser_ = true;
    // Stopped here rather than at the next progress report: an answer without a length sends
    // none, and the aborted exchange would read its whole body beside the downloads that follow.
    if (rt::Ref<HttpRequest> request = request_.lock()) request->cancel();
    // Keeps the transfer alive while observers run, even if one of them drops the last other
    // reference.
    rt::Ref<SongTransfer> keep(this);
    for (const auto& observer : observerSnapshot())
        rt::sendIfResponds(observer, SongTransferObserver::transferDidFinishLoadingWithDataAndHttpState, this,
                           static_cast<NSData*>(nullptr), static_cast<HttpRequestState*>(nullptr));
}

void SongTransfer::loadLyrics() {
    // No stored song, no fetch; a song without a lyrics identifier is fetched with an empty
    // optional.
    rt::Ref<Song> song = Song::findOneWithUID(songUID_.get());
    if (!song) return;
    rt::Ref<NSString> uid = songUID_;
    rt::Ref<NSString> lyricsId = song->lyrics_id();
    std::optional<std::string> id;
    if (lyricsId) id = lyricsId->utf8();
    VKLyricsGetTask::lyricsForLyricsIdWithCallback(id, [uid](NSString* text) {
        // Retained before the hop so the text outlives the callback.
        rt::Ref<NSString> received(text);
        dispatch_async(dispatch_get_main_queue(), [uid, received] {
            // A failed fetch (or one without text) brings nothing new: the stored text stays.
            if (!received) return;
            // Looked up again on the main queue: the song may have been deleted since the fetch
            // began.
            rt::Ref<Song> song = Song::findOneWithUID(uid.get());
            if (!song) return;
            rt::Ref<Lyrics> lyrics = song->lyrics();
            if (!lyrics) {
                lyrics = Lyrics::createOne();
                song->setLyrics(lyrics.get());
            }
            lyrics->setText(received.get());
            CoreDataStack::sharedInstance()->saveContextForCurrentThread();
        });
    });
}

void SongTransfer::requestDidStartLoading(HttpRequest*) {
    rt::Ref<SongTransfer> keep(this);
    for (const auto& observer : observerSnapshot())
        rt::sendIfResponds(observer, SongTransferObserver::transferDidStartLoading, this);
}

void SongTransfer::requestDidChangedState(HttpRequest* request) {
    // An aborted exchange is cancelled here as well and its progress is neither recorded nor
    // reported.
    if (isAbortedByUser_) {
        request->cancel();
        return;
    }
    HttpRequestState* state = request->state();
    // No state yet reads as 0.
    progress_ = state ? state->downloadProgress() : 0.0f;
    rt::Ref<SongTransfer> keep(this);
    for (const auto& observer : observerSnapshot())
        rt::sendIfResponds(observer, SongTransferObserver::transferDidChangedState, this, state);
}

void SongTransfer::requestDidFinishLoading(HttpRequest* request) {
    HttpRequestState* state = request->state();
    // An exchange the user aborted has ended for good, however it ended: it does not wait for a
    // restart.
    isWaitingForResume_ = state && state->isFailed() && !isAbortedByUser_;
    isRunning_ = false;
    rt::Ref<SongTransfer> keep(this);
    // Owned by the request; observers may use it only during their call.
    NSData* body = request->data();
    for (const auto& observer : observerSnapshot())
        rt::sendIfResponds(observer, SongTransferObserver::transferDidFinishLoadingWithDataAndHttpState, this, body, state);
}
