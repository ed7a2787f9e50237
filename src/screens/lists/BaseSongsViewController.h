// The common screen of every song list (the user's songs, the favourites, a friend's songs, an
// album): one table of songs, optionally preceded by album rows a subclass supplies; a search bar
// whose results show the list's matching songs and VK's global search in pages; the mark of the
// song that plays; and the player's data source, which chooses the next and previous song under
// the shuffle and repeat modes.
//
// The view comes from the interface file "BaseSongsViewController" (subclasses may name their
// own). Everything runs on the main thread; notifications posted on other threads (the sync's
// "AllModelsUpdatedNotification") are handled there. The list changes and a row's selection hold
// the screen's recursive lock. The player holds the screen weakly as its data source.
#pragma once

#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSNotification.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UISearchDisplayController.h"
#include "platform/uikit/UIViewController.h"
#include "screens/common/CurrentQueue.h"
#include "screens/common/MainThreadObservation.h"
#include "screens/lists/UITableViewWithDetails.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class AsyncTaskQueue;
class Song;
class SongCell;

class BaseSongsViewController : public UIViewController {
    TN_DECLARE_CLASS(BaseSongsViewController, UIViewController)
public:
    static constexpr const char* kNibName = "BaseSongsViewController";
    static constexpr double kSearchDelay = 0.5;
    static constexpr CGFloat kRowHeight = 55.0;
    static constexpr CGFloat kMoreRowHeight = 44.0;
    // Which list the player walks.
    enum PlayingArray : NSInteger { PlayingSongs = 0, PlayingLocalSearch = 1, PlayingGlobalSearch = 2 };

    // The shuffle's draws (arc4random's place); tests give a seeded source. Main thread.
    using RandomSource = std::function<uint32_t()>;
    static void setRandomSource(RandomSource source);

    // Making and the view
    BaseSongsViewController* init() override;
    // The interface file's making: the list's view for `owner` (a list screen), its outlets set.
    // Lists with interface files of their own use it under their names.
    static std::vector<rt::Ref<NSObject>> buildInterface(NSObject* owner);
    void viewDidLoad() override;
    void settingsButtonTapped();
    void useDefaultAuth();
    ~BaseSongsViewController() override;

    // The player's marks
    void playerTrackStarted(NSNotification* notification);
    void playerTrackFinished(NSNotification* notification);
    rt::Ref<NSIndexPath> indexPathForAudio(Song* song);
    rt::Ref<NSIndexPath> indexPathInSearchTableForAudio(Song* song);
    void updateIconsForVisibleCells();
    void updateFooterUI();

    // The lists' refills: empty here, the subclasses fill their lists.
    virtual void allSongsRefreshed();
    virtual void songAddedToFavorites(NSNotification* notification);
    virtual void songRemovedFromFavorites(NSNotification* notification);
    virtual void allSongsRemovedFromFavorites();
    virtual void noMoreNewSongsCanBeDownloaded();

    // Search
    void filterContentForSearchText();
    bool searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController* controller, NSString* text);
    void searchDisplayControllerDidEndSearch(UISearchDisplayController* controller);
    // A page of VK's global search has been stored ("GlobalSearchFinishedNotification").
    void globalSearchFinished(NSNotification* notification);
    void queueDeallocated(AsyncTaskQueue* queue);

    // Album rows at the top of the main table: none here.
    virtual NSInteger numberOfAlbums();
    virtual rt::Ref<UITableViewCell> albumCellForRowAtIndexPath(NSIndexPath* indexPath);
    virtual void didSelectAlbumCellAtIndexPath(NSIndexPath* indexPath);

    // The two tables' data source and delegate
    NSInteger numberOfSectionsInTableView(UITableView* tableView);
    NSInteger tableViewNumberOfRowsInSection(UITableView* tableView, NSInteger section);
    rt::Ref<NSString> tableViewTitleForHeaderInSection(UITableView* tableView, NSInteger section);
    void tableViewWillDisplayCellForRowAtIndexPath(UITableView* tableView, UITableViewCell* cell, NSIndexPath* indexPath);
    virtual rt::Ref<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    void tableViewDidSelectRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    CGFloat tableViewHeightForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    bool isSearchTable(const UITableView* tableView) const;

    // The player button, and the player's data source (PlayerViewControllerDataSource, adopted)
    void showPlayerButtonTapped(NSObject* sender);
    rt::Ref<Song> provideNextFromAudioShuffleRepeatMode(Song* song, bool shuffle, int repeatMode);
    rt::Ref<Song> providePrevFromAudioShuffleRepeatMode(Song* song, bool shuffle, int repeatMode);
    rt::Ref<Song> internalNextFromAudioShuffleRepeatModeDirection(Song* song, bool shuffle, NSInteger repeatMode,
                                                                  int direction);
    rt::Ref<UITableViewCell> songCellForAudio(Song* song);

    // Fields (outlets are set by the interface file)
    NSInteger currentPlayingArrayType() const noexcept { return currentPlayingArrayType_; }
    void setCurrentPlayingArrayType(NSInteger type) { currentPlayingArrayType_ = type; }
    NSMutableArray* globalSearchResults() const noexcept { return globalSearchResults_.get(); }
    NSArray* localSearchResults() const noexcept { return localSearchResults_.get(); }
    UISearchBar* searchBar() const noexcept { return searchBar_.get(); }
    void setSearchBar(UISearchBar* bar) { searchBar_ = bar; }
    UISearchDisplayController* searchController() const noexcept { return searchController_.get(); }
    void setSearchController(UISearchDisplayController* controller) { searchController_ = controller; }
    UITableViewWithDetails* tableView() const noexcept { return tableView_.get(); }
    void setTableView(UITableViewWithDetails* table) { tableView_ = table; }
    UIView* tableHeaderView() const noexcept { return tableHeaderView_.get(); }
    void setTableHeaderView(UIView* view) { tableHeaderView_ = view; }
    UIView* tableFooterView() const noexcept { return tableFooterView_.get(); }
    void setTableFooterView(UIView* view) { tableFooterView_ = view; }
    bool isEmpty() const noexcept { return isEmpty_; }
    void setIsEmpty(bool empty) { isEmpty_ = empty; }
    NSMutableArray* songs() const noexcept { return songs_.get(); }
    UIBarButtonItem* showPlayerButton() const noexcept { return showPlayerButton_.get(); }
    void setShowPlayerButton(UIBarButtonItem* item) { showPlayerButton_ = item; }
    NSMutableArray* songsToPlay() const noexcept { return songsToPlay_.get(); }
    bool isUpdatingSongsFromWeb() const noexcept { return isUpdatingSongsFromWeb_; }
    void setIsUpdatingSongsFromWeb(bool on) { isUpdatingSongsFromWeb_ = on; }
    bool allSongsBeenDownloaded() const noexcept { return allSongsBeenDownloaded_; }
    void setAllSongsBeenDownloaded(bool on) { allSongsBeenDownloaded_ = on; }
    NSTimer* searchTimer() const noexcept { return searchTimer_.get(); }
    const std::string& searchingText() const noexcept { return searchingText_; }
    void setSearchingText(std::string text) { searchingText_ = std::move(text); }
    // A global search page has been asked for and has not come back.
    bool isGlobalPageInFlight() const noexcept { return pageInFlight_.isSet(); }

    // The visible cells of the two tables (what the application delegate's visibility test reads).
    rt::Ref<NSArray> searchResultsVisibleCells();
    rt::Ref<NSArray> tableViewVisibleCells();

protected:
    // For subclasses with their own interface file.
    BaseSongsViewController* initWithNibName(const std::string& nibName);
    // Observes a notification for the life of the screen, its handler run on the main thread.
    void observe(const NSString* name, MainThreadObservation::Handler handler);
    // A page of the global results has been merged: nothing here (the list keeps its play order);
    // the songs screen plays from the results.
    virtual void globalSearchResultsChanged();
    // songsToPlay becomes a copy of the global results when there are any, else of `songs`.
    void refillSongsToPlay();
    void replaceSongs(NSArray* songs);
    void replaceSongsToPlay(NSArray* songs);
    // Asks for the global search page at `offset` of `query` on a new task queue owned by this
    // screen; one page at a time.
    void requestGlobalPage(const std::string& query, NSInteger offset);
    // The lock of the list changes and the row selection.
    std::recursive_mutex& listLock() { return lock_; }

private:
    NSArray* currentList() const;

    NSInteger currentPlayingArrayType_ = PlayingSongs;
    rt::Ref<NSMutableArray> globalSearchResults_;
    rt::Ref<NSArray> localSearchResults_;
    rt::Ref<UISearchBar> searchBar_;
    rt::Ref<UISearchDisplayController> searchController_;
    rt::Ref<UITableViewWithDetails> tableView_;
    rt::Ref<UIView> tableHeaderView_, tableFooterView_;
    bool isEmpty_ = false;
    rt::Ref<NSMutableArray> songs_;
    rt::Ref<UIBarButtonItem> showPlayerButton_;
    rt::Ref<NSMutableArray> songsToPlay_;
    bool isUpdatingSongsFromWeb_ = false;
    bool allSongsBeenDownloaded_ = false;
    rt::Ref<NSTimer> searchTimer_;
    std::string searchingText_;

    // The global page in flight: its queue (compared, never followed), query and offset.
    CurrentQueue pageInFlight_;
    std::string pageQuery_;
    NSInteger pageOffset_ = 0;
    std::vector<rt::Ref<MainThreadObservation>> observations_;
    std::recursive_mutex lock_;
};
