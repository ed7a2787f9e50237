// The root of the first tab: the signed-in user's own VK list, preceded by one row per album of
// the user, with pull-to-refresh (a new VK sync of albums and songs), a sheet that starts or stops
// downloading every song of the list (download-all, three downloads side by side) and the global
// search of the list base. The album screen is its subclass and inherits the download-all chain,
// which follows whichever of these screens is shown.
//
// Main thread. While download-all runs the screen observes the transfers it started (they retain
// it) and the device does not sleep.
#pragma once

#include "screens/lists/BaseSongsViewController.h"
#include "support/widgets/pullrefresh/PullRefreshControl.h"

class HttpRequestState;
class NSData;
class SongTransfer;
class UIActionSheet;

class SongsViewController : public BaseSongsViewController {
    TN_DECLARE_CLASS(SongsViewController, BaseSongsViewController)
public:
    // Downloads side by side in download-all.
    static constexpr int kParallelDownloads = 3;
    // The search bar takes touches again this long after a refresh begins.
    static constexpr double kSearchBarLock = 3.0;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Refreshing
    void dropViewDidBeginRefreshing(NSObject* sender);
    virtual void refresh();
    void setSearchBarTouchable();
    void allSongsRefreshed() override;
    void songAddedToFavorites(NSNotification* notification) override;
    void songRemovedFromFavorites(NSNotification* notification) override;
    void allSongsRemovedFromFavorites() override;
    void queueDeallocated(AsyncTaskQueue* queue);

    // Download-all
    bool isUpdating() const noexcept { return isUpdating_; }
    void setIsUpdating(bool updating);
    void stopAllDownloads();
    void downloadNextSong();
    void downloadAllSongs();
    // The share of the user's list already saved, 0 to 1.
    float progressForFavorites();
    void openActionSheet();
    void actionSheetClickedButtonAtIndex(UIActionSheet* sheet, NSInteger index);

    // The download's reports (SongTransferObserver)
    void transferDidStartLoading(SongTransfer* transfer);
    void transferDidChangedState(SongTransfer* transfer, HttpRequestState* state);
    void transferDidFinishLoadingWithDataAndHttpState(SongTransfer* transfer, NSData* data, HttpRequestState* state);

    // Album rows
    NSInteger numberOfAlbums() override;
    rt::Ref<UITableViewCell> albumCellForRowAtIndexPath(NSIndexPath* indexPath) override;
    void didSelectAlbumCellAtIndexPath(NSIndexPath* indexPath) override;

    NSArray* albumsArray() const noexcept { return albumsArray_.get(); }
    void setAlbumsArray(NSArray* albums) { albumsArray_ = albums; }
    PullRefreshControl* refreshControl() const noexcept { return refreshControl_.get(); }
    // A refresh's sync is running.
    bool isSyncing() const noexcept { return syncQueue_.isSet(); }

protected:
    // Ends the pull-to-refresh and lets the search bar take touches again.
    void endRefreshing();
    // The player walks the global results while there are any.
    void globalSearchResultsChanged() override;

private:
    bool isUpdating_ = false;
    rt::Ref<NSArray> albumsArray_;
    rt::Ref<PullRefreshControl> refreshControl_;
    // The sync queue this screen runs (compared, never followed).
    CurrentQueue syncQueue_;
};
