// The download manager: the list of song transfers in order of creation, started from a
// repeating 3.0 s timer at most three at a time, and only on Wi-Fi when the user asked for that.
// A failed transfer waits in the list until the user restarts it; finished ones leave it at the
// next tick. Its own observer (DefaultTransferObserver) stores finished files.
//
// The manager lives on the main thread, whose run loop carries its timer; it must first be used
// there. The list is changed and read under the manager's lock, so other threads (the song
// model's state queries from task workers) may look transfers up. One manager for the process
// (`sharedInstance`, never released); tests make their own, whose timer ends with them.
#pragma once

#include "platform/runtime/Runtime.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class DefaultTransferObserver;
class LocalStorage;
class NSArray;
class NSString;
class NSTimer;
class NSURL;
class Reachability;
class SongTransfer;

namespace model {
class SongTransferState;
}

class TransfersCenter : public NSObject {
    TN_DECLARE_CLASS(TransfersCenter, NSObject)
public:
    static constexpr double kUpdateInterval = 3.0;
    static constexpr int32_t kMaximumRunningTransfers = 3;

    static TransfersCenter* sharedInstance();
    // On LocalStorage::sharedInstance(), or a storage of one's own; the timer is scheduled on
    // the current run loop.
    rt::Ref<TransfersCenter> init();
    rt::Ref<TransfersCenter> initWithLocalStorage(LocalStorage* storage);

    // Creating transfers (no check for an existing one: callers ask hasTransferForForSongWithUID)
    void createTransferForSongWithUIDRemoteURL(const NSString* uid, const NSURL* remoteURL);
    void createTransferForSongWithUIDRemoteURLForAllDownloading(const NSString* uid, const NSURL* remoteURL,
                                                                bool forAllDownloading);
    void addTransferWithObserver(SongTransfer* transfer, NSObject* observer);

    // Finding: the first unfinished transfer of the song, in list order
    rt::Ref<SongTransfer> transferForSongWithUID(const NSString* uid) const;
    bool hasTransferForForSongWithUID(const NSString* uid) const;
    void addObserverForSongWithUID(NSObject* observer, const NSString* uid);
    void removeObserverForSongWithUID(NSObject* observer, const NSString* uid);

    // Stopping and restarting
    void abortTransferForSongWithUID(const NSString* uid);
    void abortAllTransfers();
    void startAllWaitingTransfers();
    // Sign-out: every transfer aborted, the list emptied.
    void reset();

    // The timer's work: starts queued transfers while slots are free and the network allows.
    void updateTransfers();
    bool isWiFiAvailable() const;

    // Fields
    // A copy of the list.
    rt::Ref<NSArray> transfers() const;
    Reachability* networkReachability() const noexcept { return networkReachability_.get(); }
    DefaultTransferObserver* defaultObserver() const noexcept { return defaultObserver_.get(); }
    int32_t currentTransfersCount() const;
    void setCurrentTransfersCount(int32_t count);

    // The song model's view of this manager's transfers (registered for the shared manager).
    std::shared_ptr<model::SongTransferState> songTransferState();

    TransfersCenter();
    ~TransfersCenter() override;

private:
    std::vector<rt::Ref<SongTransfer>> snapshot() const;

    rt::Ref<Reachability> networkReachability_;
    mutable std::mutex lock_;
    std::vector<rt::Ref<SongTransfer>> transfers_;
    rt::Ref<DefaultTransferObserver> defaultObserver_;
    int32_t currentTransfersCount_ = 0;
    rt::Ref<NSTimer> timer_;
};
