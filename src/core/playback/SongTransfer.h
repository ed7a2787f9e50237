// One requested download of a song: the whole file over one HttpRequest per attempt, the song's
// lyrics fetched on the side, and reports to its observers (SongTransferObserver), which it
// retains. Driven on the main thread by the download manager's timer and the user; the flags
// may be read from any thread (the song model asks for a song's download state from its
// workers), and the observer list is changed and copied under the transfer's lock.
//
// States by flags: queued (running), downloading (running, downloading), completed (neither
// running nor waiting, not aborted), failed and waiting for a restart (waiting), aborted.
#pragma once

#include "core/playback/SongTransferObserver.h"

#include "platform/runtime/Runtime.h"

#include <atomic>
#include <mutex>
#include <vector>

class HttpRequest;
class NSArray;
class NSString;
class NSURL;

class SongTransfer : public NSObject {
    TN_DECLARE_CLASS(SongTransfer, NSObject)
public:
    // The song's identifier and the file's address (both copied); the extension is the
    // address's path extension.
    rt::Ref<SongTransfer> initWithSongUIDRemoteURL(const NSString* songUID, const NSURL* remoteURL);

    // Observers (retained; nil is ignored)
    void addObserver(NSObject* observer);
    void removeObserver(NSObject* observer);
    // A copy of the list, in registration order.
    rt::Ref<NSArray> observers() const;

    // Life of the transfer
    // Queued for the manager's timer: running, not waiting, not yet downloading.
    void markAsStarted();
    // Starts the current attempt: the lyrics, then the whole file.
    void download();
    // Stops the transfer for the user, whether queued, downloading or waiting for a restart; the
    // observers hear the end with nil and nil, and a running exchange is told to stop at its next
    // piece of data (its own end follows).
    void abort();
    void loadLyrics();

    // Derived state
    bool isFinished() const { return !isRunning() && !isWaitingForResume(); }
    bool isCompleted() const { return isFinished() && !isAbortedByUser(); }

    // Fields
    NSString* songUID() const noexcept { return songUID_.get(); }
    NSString* songExtension() const noexcept { return songExtension_.get(); }
    NSURL* songURL() const noexcept { return songURL_.get(); }
    bool isRunning() const noexcept { return isRunning_.load(); }
    void setIsRunning(bool v) noexcept { isRunning_ = v; }
    bool isAbortedByUser() const noexcept { return isAbortedByUser_.load(); }
    void setIsAbortedByUser(bool v) noexcept { isAbortedByUser_ = v; }
    bool isWaitingForResume() const noexcept { return isWaitingForResume_.load(); }
    void setIsWaitingForResume(bool v) noexcept { isWaitingForResume_ = v; }
    bool isDownloading() const noexcept { return isDownloading_.load(); }
    void setIsDownloading(bool v) noexcept { isDownloading_ = v; }
    float progress() const noexcept { return progress_.load(); }
    void setProgress(float v) noexcept { progress_ = v; }
    bool isAllDownloading() const noexcept { return isAllDownloading_.load(); }
    void setIsAllDownloading(bool v) noexcept { isAllDownloading_ = v; }

    // The download manager's bookkeeping: this transfer's download holds one of its slots until
    // its exchange has ended, an aborted one included, so that no more exchanges run than there
    // are slots. Answers whether a slot was held (and lets it go).
    void holdDownloadSlot() noexcept { holdsSlot_ = true; }
    bool releaseDownloadSlot() noexcept { return holdsSlot_.exchange(false); }

    SongTransfer();

    // Runtime methods: the exchange's reports (HttpRequestDelegate).
    void requestDidStartLoading(HttpRequest* request);
    void requestDidChangedState(HttpRequest* request);
    void requestDidFinishLoading(HttpRequest* request);

private:
    std::vector<rt::Ref<NSObject>> observerSnapshot() const;

    rt::Ref<NSString> songUID_;
    rt::Ref<NSString> songExtension_;
    rt::Ref<NSURL> songURL_;
    mutable std::mutex lock_;
    std::vector<rt::Ref<NSObject>> observers_;
    std::atomic<bool> isRunning_{false};
    std::atomic<bool> isAbortedByUser_{false};
    std::atomic<bool> isWaitingForResume_{false};
    std::atomic<bool> isDownloading_{false};
    std::atomic<float> progress_{0.0f};
    std::atomic<bool> isAllDownloading_{false};
    std::atomic<bool> holdsSlot_{false};
    // The exchange of the current attempt (main thread); it keeps itself alive while it runs.
    rt::Weak<HttpRequest> request_;
};
