/*
 * Runs the main song list. Pull-to-refresh first updates the API token and then starts a sync task
 * queue, and the end of that queue ends the refresh. Refreshed data replaces the songs and albums
 * under the list lock. The screen also drives the download-all run: it starts up to
 * kParallelDownloads transfers and one more after each reported finish. isUpdating_ is the shared
 * flag that the sheet, the finish reports and viewWillAppear read and set.
 */
#include "screens/lists/SongsViewController.h"

#include "core/model/Album.h"
#include "core/model/Song.h"
#include "core/net/HttpRequestState.h"
#include "core/playback/ScreenServices.h"
#include "core/playback/SongTransfer.h"
#include "core/playback/SongTransferObserver.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/TunorinSettings.h"
#include "core/tasks/AsyncTaskQueue.h"
#include "core/tasks/SimpleTaskQueue.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKSongsSyncTask.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/common/DownloadAllRun.h"
#include "screens/lists/AlbumCell.h"
#include "screens/lists/AlbumSongsViewController.h"

namespace {

const rt::Sel<void()> kOpenActionSheet("openActionSheet");
const rt::Sel<void()> kSetSearchBarTouchable("setSearchBarTouchable");
const rt::Sel<void(NSObject*)> kDropViewDidBeginRefreshing("dropViewDidBeginRefreshing:");

// The stored user id, or none when the settings hold no id.
std::optional<std::string> storedUserId() { return TunorinSettings::sharedInstance()->userId(); }

rt::Ref<NSString> userIdText() {
    std::optional<std::string> id = storedUserId();
    // Null when no user id is stored.
    return id ? NSString::with(*id) : nullptr;
}

}  // namespace

TN_DEFINE_CLASS(SongsViewController) {
    using T = SongsViewController;
    b.method<&T::transferDidStartLoading>(SongTransferObserver::transferDidStartLoading)
        .method<&T::transferDidChangedState>(SongTransferObserver::transferDidChangedState)
        .method<&T::transferDidFinishLoadingWithDataAndHttpState>(
            SongTransferObserver::transferDidFinishLoadingWithDataAndHttpState)
        .method<&T::actionSheetClickedButtonAtIndex>(UIActionSheetDelegate::actionSheetClickedButtonAtIndex)
        .method<&T::queueDeallocated>(AsyncTaskQueueOwner::queueDeallocated)
        .method<&T::openActionSheet>(kOpenActionSheet)
        .method<&T::setSearchBarTouchable>(kSetSearchBarTouchable)
        .method<&T::dropViewDidBeginRefreshing>(kDropViewDidBeginRefreshing)
        .method<&T::searchResultsVisibleCells>(SongCellsScreenProtocol::searchResultsVisibleCells)
        .method<&T::tableViewVisibleCells>(SongCellsScreenProtocol::tableViewVisibleCells)
        .adopt(SongTransferObserver::protocol())
        .adopt(UIActionSheetDelegate::protocol())
        .adopt(SongCellsScreenProtocol::protocol());
}

void SongsViewController::viewDidLoad() {
    albumsArray_ = NSArray::array();
    refreshControl_ = PullRefreshControl::alloc();
    refreshControl_->initInScrollView(tableView());
    refreshControl_->addTargetActionForControlEvents(this, kDropViewDidBeginRefreshing.sel(), UIControlEventValueChanged);
    BaseSongsViewController::viewDidLoad();
    // The download-all button sits in the footer, beside the count.
    if (UIView* footer = tableFooterView()) {
        rt::Ref<UIButton> all = UIButton::buttonWithType(UIButtonTypeCustom);
        all->setImageForState(UIImage::imageNamed("download_all").get(), UIControlStateNormal);
        // The button takes the footer's right 44 points, and its flexible left margin keeps it at
        // the right edge as the footer resizes.
        all->setFrame(CGRectMake(footer->bounds().size.width - 44, 0, 44, 44));
        all->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
        all->setAccessibilityLabel("Download all");
        all->addTargetActionForControlEvents(this, kOpenActionSheet.sel(), UIControlEventTouchUpInside);
        footer->addSubview(all.get());
    }
}

void SongsViewController::viewWillAppear(bool animated) {
    BaseSongsViewController::viewWillAppear(animated);
    // The flag is reset first, so it ends true only when takeOverRuns reports runs taken over;
    // only then is the table reloaded to show their progress.
    setIsUpdating(false);
    // The download-all chain follows the screen that is shown: its downloads report here now.
    if (DownloadAllRun::takeOverRuns(this)) setIsUpdating(true);
    if (isUpdating_) tableView()->reloadData();
}

// Refreshing

void SongsViewController::dropViewDidBeginRefreshing(NSObject*) { refresh(); }

void SongsViewController::refresh() {
    // A sync starts only while no search is active, and the search bar is locked meanwhile.
    if (!searchController() || !searchController()->isActive()) {
        searchBar()->setUserInteractionEnabled(false);
        rt::Weak<SongsViewController> weak(this);
        VKAPIService::sharedInstance()->updateAccessTokenIfNeeded([weak] {
            // Both callbacks hold the screen weakly, so a screen that is gone before the answer
            // arrives starts no sync.
            VKAPIService::albumsForUserIdWithCallback(storedUserId(), [weak](NSArray*) {
                rt::Ref<SongsViewController> self = weak.lock();
                if (!self) return;
                rt::AutoreleasePool pool;
                rt::Ref<SimpleTaskQueue> queue = SimpleTaskQueue::alloc()->init();
                // Owning the queue routes its deallocation to queueDeallocated, and set records it
                // as the current sync queue.
                queue->setOwner(self.get());
                rt::Ref<VKSongsSyncTask> sync = VKSongsSyncTask::alloc()->init();
                sync->setDataSource(queue.get());
                queue->addOperation(sync.get());
                self->syncQueue_.set(queue.get());
                queue->start();
            });
        });
    }
    // Re-enabling is scheduled on every call, even when no sync started, so the bar unlocks after
    // kSearchBarLock even without an answer.
    NSDelayedPerforming::performSelectorWithObjectAfterDelay(this, kSetSearchBarTouchable.sel(), nullptr, kSearchBarLock);
}

void SongsViewController::setSearchBarTouchable() {
    if (searchBar()) searchBar()->setUserInteractionEnabled(true);
}

void SongsViewController::endRefreshing() {
    if (refreshControl_) refreshControl_->endRefreshing();
    setSearchBarTouchable();
}

void SongsViewController::queueDeallocated(AsyncTaskQueue* queue) {
    BaseSongsViewController::queueDeallocated(queue);
    // Only the recorded sync queue yields a ticket; any other queue's handling ends here, after
    // the base class.
    std::optional<std::uint64_t> ticket = syncQueue_.ticketFor(queue);
    if (!ticket) return;
    rt::Weak<SongsViewController> weak(this);
    dispatch_async(dispatch_get_main_queue(), [weak, ticket = *ticket] {
        rt::Ref<SongsViewController> self = weak.lock();
        // Checking the ticket on the main queue keeps an older queue's end from clearing a newer
        // refresh and stopping its spinner early.
        if (!self || !self->syncQueue_.clearIfCurrent(ticket)) return;
        self->endRefreshing();
    });
}

void SongsViewController::globalSearchResultsChanged() { refillSongsToPlay(); }

void SongsViewController::allSongsRefreshed() {
    // The lock spans the replacement and the reloads, so the list's songs and albums change
    // together.
    std::lock_guard lock(listLock());
    replaceSongs(Song::findAllInCommonList().get());
    rt::Ref<NSArray> albums = Album::findAllWithUserId(userIdText().get());
    // With no albums for the user, the array is left empty, not null.
    albumsArray_ = albums ? albums : NSArray::array();
    refillSongsToPlay();
    tableView()->reloadData();
    if (searchController()) searchController()->searchResultsTableView()->reloadData();
    updateFooterUI();
    UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(false);
}

void SongsViewController::songAddedToFavorites(NSNotification*) { tableView()->reloadData(); }
void SongsViewController::songRemovedFromFavorites(NSNotification*) { tableView()->reloadData(); }
void SongsViewController::allSongsRemovedFromFavorites() { tableView()->reloadData(); }

// Download-all

void SongsViewController::setIsUpdating(bool updating) {
    isUpdating_ = updating;
    // The idle timer is disabled during a run, so the device does not auto-lock while downloading.
    UIApplication::sharedApplication()->setIdleTimerDisabled(updating);
}

void SongsViewController::stopAllDownloads() {
    setIsUpdating(false);
    TransfersCenter::sharedInstance()->abortAllTransfers();
}

void SongsViewController::downloadNextSong() {
    // When startNextSong starts nothing, the run ends.
    if (!DownloadAllRun::startNextSong(this)) setIsUpdating(false);
}

void SongsViewController::downloadAllSongs() {
    if (!isUpdating_) {
        setIsUpdating(true);
        DownloadAllRun::beginRun();
        // Up to kParallelDownloads songs start at once; the loop stops early once a start fails
        // and clears isUpdating_.
        for (int i = 0; i < kParallelDownloads && isUpdating_; ++i) downloadNextSong();
        tableView()->reloadData();
    } else {
        // A call during a run acts as a toggle: it stops the run and aborts every transfer.
        setIsUpdating(false);
        stopAllDownloads();
    }
}

float SongsViewController::progressForFavorites() { return DownloadAllRun::progressForFavorites(); }

void SongsViewController::openActionSheet() {
    std::vector<std::string> others;
    std::string destructive;
    // During a run the sheet offers only the destructive stop button; otherwise it offers only the
    // download-all button, besides cancel.
    if (isUpdating_) destructive = NSLocalizedString("Остановить все скачивания", "")->utf8();
    else others.push_back(NSLocalizedString("Скачать все песни", "")->utf8());
    rt::Ref<UIActionSheet> sheet = UIActionSheet::alloc();
    sheet->initWithTitleDelegateCancelButtonTitleDestructiveButtonTitleOtherButtonTitles(
        "", this, NSLocalizedString("Отмена", "")->utf8(), destructive, others);
    sheet->setActionSheetStyle(UIActionSheetStyleDefault);
    // The sheet is shown in the window when the view has one, and in the view itself otherwise.
    sheet->showInView(view()->window() ? static_cast<UIView*>(view()->window()) : view());
}

void SongsViewController::actionSheetClickedButtonAtIndex(UIActionSheet*, NSInteger index) {
    // Index 0 is the destructive button when there is one and the first other button otherwise, so
    // it is the sheet's one action in both cases; cancel and any other index do nothing.
    if (index != 0) return;
    if (isUpdating_) stopAllDownloads();
    else downloadAllSongs();
}

void SongsViewController::transferDidStartLoading(SongTransfer*) {}
void SongsViewController::transferDidChangedState(SongTransfer*, HttpRequestState*) {}

void SongsViewController::transferDidFinishLoadingWithDataAndHttpState(SongTransfer* transfer, NSData* data,
                                                                     HttpRequestState* state) {
    // A screen no longer shown lives through its transfers: the last one lets it go here.
    rt::Ref<SongsViewController> keep(this);
    // Heard once per transfer: an abort reports its end twice, and each report started another
    // download beside the three.
    const bool noRoom = DownloadAllRun::finishedWithoutRoom(this, transfer, data, state);
    if (!isUpdating_) return;
    // A whole song that could not be stored for want of room: every next one would fail too.
    if (noRoom) setIsUpdating(false);
    else downloadNextSong();
}

// Album rows

NSInteger SongsViewController::numberOfAlbums() {
    // Until viewDidLoad sets the array, there are no album rows.
    return albumsArray_ ? static_cast<NSInteger>(albumsArray_->count()) : 0;
}

rt::Ref<UITableViewCell> SongsViewController::albumCellForRowAtIndexPath(NSIndexPath* indexPath) {
    return AlbumCell::cellForRowOfAlbums(albumsArray_.get(), indexPath->row());
}

void SongsViewController::didSelectAlbumCellAtIndexPath(NSIndexPath* indexPath) {
    const NSInteger row = indexPath->row();
    // Rows past the album count are ignored.
    if (row >= numberOfAlbums()) return;
    auto* album = dynamic_cast<Album*>(albumsArray_->objectAtIndex(static_cast<NSUInteger>(row)));
    rt::Ref<AlbumSongsViewController> screen = AlbumSongsViewController::alloc();
    screen->initWithAlbum(album);
    // The album screen is pushed only when this screen sits inside a navigation controller.
    if (UINavigationController* navigation = navigationController())
        navigation->pushViewControllerAnimated(screen.get(), true);
}
