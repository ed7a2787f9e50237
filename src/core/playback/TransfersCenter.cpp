/*
 * The download manager: one process-wide instance holding the transfer list under a lock, a
 * default observer attached first to each new transfer, a count of held download slots, and a
 * repeating timer. A new transfer is appended already queued; each tick, updateTransfers starts
 * queued transfers while the count is below kMaximumRunningTransfers and the Wi-Fi setting allows,
 * and drops finished ones from the list. The default observer lowers the count when an exchange
 * ends. The song model reads transfer state through CenterTransferState, which holds the manager
 * weakly.
 */
#include "core/playback/TransfersCenter.h"

#include "core/device/Reachability.h"
#include "core/model/SongModelServices.h"
#include "core/playback/DefaultTransferObserver.h"
#include "core/playback/SongTransfer.h"
#include "core/storage/LocalStorage.h"
#include "core/storage/TunorinSettings.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/NSMutableArray.h"

// No runtime methods: the class is used only by direct calls.
TN_DEFINE_CLASS(TransfersCenter) {}

namespace {

// The song model asks for a song's transfer from any thread; this answers from the manager's
// list while the manager lives.
class CenterTransferState : public model::SongTransferState {
public:
    explicit CenterTransferState(TransfersCenter* center) : center_(center) {}
    // Running covers both queued and downloading; a manager already gone answers None.
    Transfer unfinishedTransferForSongWithUID(const NSString* uid) override {
        rt::Ref<TransfersCenter> center = center_.lock();
        rt::Ref<SongTransfer> transfer = center ? center->transferForSongWithUID(uid) : nullptr;
        if (!transfer) return Transfer::None;
        return transfer->isWaitingForResume() ? Transfer::WaitingForResume : Transfer::Running;
    }

private:
    rt::Weak<TransfersCenter> center_;
};

}  // namespace

// Created once under a static mutex; leak() and makeImmortal keep it for the process's life, and
// the song model's transfer state is installed only on that first call.
TransfersCenter* TransfersCenter::sharedInstance() {
    static std::mutex lock;
    static TransfersCenter* center = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (!center) {
        center = TransfersCenter::alloc()->init().leak();
        center->makeImmortal();
        model::SongModelServices::setTransferState(center->songTransferState());
    }
    return center;
}

// The shared storage; initWithLocalStorage lets a caller supply another.
rt::Ref<TransfersCenter> TransfersCenter::init() { return initWithLocalStorage(LocalStorage::sharedInstance()); }

rt::Ref<TransfersCenter> TransfersCenter::initWithLocalStorage(LocalStorage* storage) {
    transfers_.reserve(5);
    // The observer holds the manager weakly, so the pair forms no reference cycle.
    defaultObserver_ = DefaultTransferObserver::alloc()->initWithCenterLocalStorage(this, storage);
    currentTransfersCount_ = 0;
    networkReachability_ = Reachability::reachabilityForLocalWiFi();
    // The timer holds the manager weakly, so that a manager of a test ends with its timer.
    const rt::Weak<TransfersCenter> weak(this);
    // Repeats every kUpdateInterval on the run loop it was scheduled on; once the manager is gone
    // the next firing invalidates it.
    timer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kUpdateInterval, true, [weak](NSTimer* timer) {
        if (rt::Ref<TransfersCenter> center = weak.lock()) center->updateTransfers();
        else timer->invalidate();
    });
    return this;
}

TransfersCenter::TransfersCenter() = default;

TransfersCenter::~TransfersCenter() {
    if (timer_) timer_->invalidate();
}

void TransfersCenter::createTransferForSongWithUIDRemoteURL(const NSString* uid, const NSURL* remoteURL) {
    createTransferForSongWithUIDRemoteURLForAllDownloading(uid, remoteURL, false);
}

// Transfers are not deduplicated: a second request for a song creates a second transfer, and
// lookups by identifier find only the first unfinished one.
void TransfersCenter::createTransferForSongWithUIDRemoteURLForAllDownloading(const NSString* uid, const NSURL* remoteURL,
                                                                             bool forAllDownloading) {
    rt::Ref<SongTransfer> transfer = SongTransfer::alloc()->initWithSongUIDRemoteURL(uid, remoteURL);
    transfer->setIsAllDownloading(forAllDownloading);
    // Added before markAsStarted, with the default observer first, so it stores the song before
    // later observers hear the end.
    addTransferWithObserver(transfer.get(), defaultObserver_.get());
    transfer->markAsStarted();
}

// A null observer is ignored by addObserver, but the transfer is still appended.
void TransfersCenter::addTransferWithObserver(SongTransfer* transfer, NSObject* observer) {
    if (!transfer) return;
    transfer->addObserver(observer);
    std::lock_guard<std::mutex> guard(lock_);
    transfers_.emplace_back(transfer);
}

std::vector<rt::Ref<SongTransfer>> TransfersCenter::snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return transfers_;
}

// Finished transfers still waiting for the next tick to be removed are skipped; the returned
// reference outlives the lock.
rt::Ref<SongTransfer> TransfersCenter::transferForSongWithUID(const NSString* uid) const {
    if (!uid) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& transfer : transfers_) {
        NSString* songUID = transfer->songUID();
        if (songUID && songUID->isEqualToString(uid) && !transfer->isFinished()) return transfer;
    }
    return nullptr;
}

bool TransfersCenter::hasTransferForForSongWithUID(const NSString* uid) const {
    return transferForSongWithUID(uid) != nullptr;
}

// Each of these acts only on an unfinished transfer and does nothing otherwise.
void TransfersCenter::addObserverForSongWithUID(NSObject* observer, const NSString* uid) {
    if (rt::Ref<SongTransfer> transfer = transferForSongWithUID(uid)) transfer->addObserver(observer);
}

void TransfersCenter::removeObserverForSongWithUID(NSObject* observer, const NSString* uid) {
    if (rt::Ref<SongTransfer> transfer = transferForSongWithUID(uid)) transfer->removeObserver(observer);
}

void TransfersCenter::abortTransferForSongWithUID(const NSString* uid) {
    if (rt::Ref<SongTransfer> transfer = transferForSongWithUID(uid)) transfer->abort();
}

void TransfersCenter::abortAllTransfers() {
    // The starting size bounds the loop, so it ends even if transfers are appended meanwhile.
    const size_t count = snapshot().size();
    for (size_t i = 0; i < count; ++i) {
        rt::Ref<SongTransfer> first;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (transfers_.empty()) break;
            first = transfers_.front();
        }
        // The lock is released first because abort calls the observers.
        abortTransferForSongWithUID(first->songUID());
        std::lock_guard<std::mutex> guard(lock_);
        // Removed only if it is still the front, so a transfer already removed by a tick is not
        // confused with the next one.
        if (!transfers_.empty() && transfers_.front() == first) transfers_.erase(transfers_.begin());
    }
}

void TransfersCenter::startAllWaitingTransfers() {
    for (const auto& transfer : snapshot())
        if (transfer->isWaitingForResume() && !transfer->isRunning()) transfer->markAsStarted();
}

// The slot count is not touched; slots come back with each exchange's end.
void TransfersCenter::reset() {
    for (const auto& transfer : snapshot()) transfer->abort();
    std::lock_guard<std::mutex> guard(lock_);
    transfers_.clear();
}

bool TransfersCenter::isWiFiAvailable() const {
    // False when no reachability object was created.
    return networkReachability_ && networkReachability_->currentReachabilityStatus() == ReachableViaWiFi;
}

void TransfersCenter::updateTransfers() {
    rt::Ref<TransfersCenter> keep(this);
    std::vector<SongTransfer*> finished;
    const std::vector<rt::Ref<SongTransfer>> transfers = snapshot();
    for (const auto& transfer : transfers) {
        // A finished transfer is collected here and removed after the loop.
        if (transfer->isFinished()) finished.push_back(transfer.get());
        // The count is re-read every pass, so starts in this loop count: once it reaches
        // kMaximumRunningTransfers, later queued transfers wait for a later tick.
        if (transfer->isRunning() && !transfer->isDownloading() && currentTransfersCount() < kMaximumRunningTransfers &&
            (!TunorinSettings::sharedInstance()->isSyncAudioOnlyWithWiFi() || isWiFiAvailable())) {
            transfer->holdDownloadSlot();
            setCurrentTransfersCount(currentTransfersCount() + 1);
            transfer->download();
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Matched by pointer; transfers appended during the loop are not in finished and stay.
    std::erase_if(transfers_, [&](const rt::Ref<SongTransfer>& t) {
        return std::find(finished.begin(), finished.end(), t.get()) != finished.end();
    });
}

rt::Ref<NSArray> TransfersCenter::transfers() const {
    // Capacity hint only; the array holds every transfer in the snapshot.
    auto list = NSMutableArray::arrayWithCapacity(5);
    for (const auto& transfer : snapshot()) list->addObject(transfer.get());
    return list;
}

int32_t TransfersCenter::currentTransfersCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return currentTransfersCount_;
}

void TransfersCenter::setCurrentTransfersCount(int32_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    currentTransfersCount_ = count;
}

// A new object each call, holding the manager weakly.
std::shared_ptr<model::SongTransferState> TransfersCenter::songTransferState() {
    return std::make_shared<CenterTransferState>(this);
}
