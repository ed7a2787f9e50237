/*
 * Runs a song-list screen and its search as a base that subclasses fill through hooks. The hooks
 * are allSongsRefreshed, album rows and favourite events. The main table shows album rows, then
 * songs_. The search table shows local matches from songs_ in section 0 and paged VK results in
 * section 1. A tap copies the tapped list into songsToPlay_, records which list plays and hands
 * the player this screen as its data source. The player later asks it for the next or previous
 * song; that walk may reshape songsToPlay_ and scrolls the matching table. Global pages are
 * requested one at a time. pageInFlight_ holds the expected query and offset, so
 * globalSearchFinished takes only the matching notice and queueDeallocated clears a page that
 * never answered.
 */
#include "screens/lists/BaseSongsViewController.h"

#include "core/model/Song.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/playback/ScreenServices.h"
#include "core/storage/TunorinSettings.h"
#include "core/tasks/AsyncTaskQueue.h"
#include "core/tasks/SimpleTaskQueue.h"
#include "core/vk/VKAPI.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKSongsSearchTask.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINib.h"
#include "platform/uikit/UIScreen.h"
#include "screens/common/CommonCells.h"
#include "screens/common/NibObjects.h"
#include "screens/common/PlayerViewControllerDataSource.h"
#include "screens/common/ScreenMakers.h"
#include "screens/common/UIBarButtonItemExtensions.h"
#include "screens/lists/ListScreens.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/UITableViewControllerUtils.h"

#include <random>

namespace {

const rt::Sel<void()> kSettingsButtonTapped("settingsButtonTapped");
const rt::Sel<void(NSObject*)> kShowPlayerButtonTapped("showPlayerButtonTapped:");
const rt::StringConstant kNoMoreNewSongsCanBeLoaded{"NoMoreNewSongsCanBeLoaded"};

// A function-local static shared by every screen; it stays empty until setRandomSource fills it.
BaseSongsViewController::RandomSource& randomSource() {
    static BaseSongsViewController::RandomSource source;
    return source;
}

// An injected source wins. Otherwise a Mersenne Twister, seeded once from random_device on first
// use, supplies the draw.
uint32_t drawRandom() {
    if (randomSource()) return randomSource()();
    static std::mt19937 engine{std::random_device{}()};
    return static_cast<uint32_t>(engine());
}

// Gives false for a non-Song element, a null uid or a song without a uid.
bool sameUID(NSObject* element, const NSString* uid) {
    auto* song = dynamic_cast<Song*>(element);
    if (!song || !uid) return false;
    rt::Ref<NSString> other = song->uid();
    return other && other->isEqualToString(uid);
}

// The index of the last element of `list` whose uid is `uid`, or -1.
NSInteger lastIndexOfUID(const NSArray* list, const NSString* uid) {
    // A null list or uid finds nothing.
    if (!list || !uid) return -1;
    // Scanning from the end makes a duplicated uid report its last position.
    for (NSInteger i = static_cast<NSInteger>(list->count()) - 1; i >= 0; --i)
        if (sameUID(list->objectAtIndex(i), uid)) return i;
    return -1;
}

}  // namespace

// The "BaseSongsViewController" interface file: a search bar over the list's table, the table's
// footer (a label showing the count), the search display and the player button.
std::vector<rt::Ref<NSObject>> BaseSongsViewController::buildInterface(NSObject* owner) {
    // The root fills the application frame's size but sits at 0,0 inside its controller.
    const CGRect frame = UIScreen::mainScreen()->applicationFrame();
    rt::Ref<UIView> root = UIView::make(CGRectMake(0, 0, frame.size.width, frame.size.height));
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->setBackgroundColor(UIColor::whiteColor());

    rt::Ref<UISearchBar> searchBar = UIView::make<UISearchBar>(CGRectMake(0, 0, frame.size.width, 44));
    searchBar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    root->addSubview(searchBar.get());

    // The table starts under the 44-point search bar and takes the rest of the height.
    rt::Ref<UITableViewWithDetails> table = UIView::make<UITableViewWithDetails>(
        CGRectMake(0, 44, frame.size.width, frame.size.height - 44));
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setRowHeight(BaseSongsViewController::kRowHeight);
    root->addSubview(table.get());

    rt::Ref<UIView> footer = UIView::make(CGRectMake(0, 0, frame.size.width, 44));
    // updateFooterUI relies on this label being the footer's first subview.
    rt::Ref<UILabel> count = UIView::make<UILabel>(CGRectMake(0, 0, frame.size.width, 44));
    count->setTextAlignment(NSTextAlignmentCenter);
    count->setTextColor(UIColor::grayColor());
    count->setFont(UIFont::systemFontOfSize(14).get());
    count->setBackgroundColor(UIColor::clearColor());
    count->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    footer->addSubview(count.get());

    rt::Ref<UIBarButtonItem> player = UIBarButtonItem::alloc();
    // The play item's action goes to the owner, whatever its class.
    player->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemPlay, owner, kShowPlayerButtonTapped.sel());

    // The objects come in a fixed order: root, footer, player item, then the search controller
    // when the owner is a songs screen.
    std::vector<rt::Ref<NSObject>> objects{root, footer, player};
    // Only a songs-screen owner gets wired: it receives the view, outlets, data sources and
    // delegates. Any other owner gets the objects unconnected.
    if (auto* screen = dynamic_cast<BaseSongsViewController*>(owner)) {
        rt::Ref<UISearchDisplayController> search = UISearchDisplayController::alloc();
        search->initWithSearchBarContentsController(searchBar.get(), screen);
        search->setDelegate(screen);
        search->setSearchResultsDataSource(screen);
        search->setSearchResultsDelegate(screen);
        table->setDataSource(screen);
        table->setDelegate(screen);
        screen->setView(root.get());
        screen->setSearchBar(searchBar.get());
        screen->setSearchController(search.get());
        screen->setTableView(table.get());
        screen->setTableFooterView(footer.get());
        screen->setShowPlayerButton(player.get());
        objects.push_back(search);
    }
    return objects;
}

namespace {

// A static registration: the builder is known under kNibName before any screen loads that file.
const UINib::Registration kBaseSongsFile(BaseSongsViewController::kNibName, &BaseSongsViewController::buildInterface);

}  // namespace

// Maps the table, search, player and queue-owner selectors to these methods and adopts the four
// protocols. Without this, the framework's respond-checks would skip the screen.
TN_DEFINE_CLASS(BaseSongsViewController) {
    using T = BaseSongsViewController;
    b.method<&T::numberOfSectionsInTableView>(UITableViewDataSource::numberOfSectionsInTableView)
        .method<&T::tableViewNumberOfRowsInSection>(UITableViewDataSource::tableViewNumberOfRowsInSection)
        .method<&T::tableViewCellForRowAtIndexPath>(UITableViewDataSource::tableViewCellForRowAtIndexPath)
        .method<&T::tableViewTitleForHeaderInSection>(UITableViewDataSource::tableViewTitleForHeaderInSection)
        .method<&T::tableViewWillDisplayCellForRowAtIndexPath>(UITableViewDelegate::tableViewWillDisplayCellForRowAtIndexPath)
        .method<&T::tableViewDidSelectRowAtIndexPath>(UITableViewDelegate::tableViewDidSelectRowAtIndexPath)
        .method<&T::tableViewHeightForRowAtIndexPath>(UITableViewDelegate::tableViewHeightForRowAtIndexPath)
        .method<&T::searchDisplayControllerShouldReloadTableForSearchString>(
            UISearchDisplayDelegate::searchDisplayControllerShouldReloadTableForSearchString)
        .method<&T::searchDisplayControllerDidEndSearch>(UISearchDisplayDelegate::searchDisplayControllerDidEndSearch)
        .method<&T::provideNextFromAudioShuffleRepeatMode>(PlayerViewControllerDataSource::provideNextFromAudioShuffleRepeatMode)
        .method<&T::providePrevFromAudioShuffleRepeatMode>(PlayerViewControllerDataSource::providePrevFromAudioShuffleRepeatMode)
        .method<&T::songCellForAudio>(PlayerViewControllerDataSource::songCellForAudio)
        .method<&T::queueDeallocated>(AsyncTaskQueueOwner::queueDeallocated)
        .method<&T::showPlayerButtonTapped>(kShowPlayerButtonTapped)
        .method<&T::settingsButtonTapped>(kSettingsButtonTapped)
        .adopt(UITableViewDataSource::protocol())
        .adopt(UITableViewDelegate::protocol())
        .adopt(UISearchDisplayDelegate::protocol())
        .adopt(PlayerViewControllerDataSource::protocol());
}

// The source is one static, so the replacement applies to every screen. An empty source brings
// back the Mersenne Twister.
void BaseSongsViewController::setRandomSource(RandomSource source) { randomSource() = std::move(source); }

// Loads the shared interface file; a subclass can pass another file name to initWithNibName.
BaseSongsViewController* BaseSongsViewController::init() { return initWithNibName(kNibName); }

BaseSongsViewController* BaseSongsViewController::initWithNibName(const std::string& nibName) {
    UIViewController::initWithNibNameBundle(nibName, nullptr);
    return this;
}

BaseSongsViewController::~BaseSongsViewController() {
    // The handlers capture the screen unretained, so each observation stops here. A pending search
    // timer is invalidated so it fires into no screen.
    for (const rt::Ref<MainThreadObservation>& observation : observations_) observation->stop();
    if (searchTimer_) searchTimer_->invalidate();
}

void BaseSongsViewController::observe(const NSString* name, MainThreadObservation::Handler handler) {
    // Each observation is kept in observations_ so the destructor can stop it.
    observations_.push_back(MainThreadObservation::observe(this, name, nullptr, std::move(handler)));
}

void BaseSongsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    tableView_->setTableFooterView(tableFooterView_.get());
    navigationItem()->setRightBarButtonItem(UIBarButtonItemExtensions::itemWithImageSelectedImageTargetAction(
        UIImage::imageNamed("settingsButton").get(), nullptr, this, kSettingsButtonTapped.sel()).get());
    // The handlers run on the main thread: the sync posts its notice on its worker thread.
    observe(kNoMoreNewSongsCanBeLoaded.get(), [this](NSNotification*) { noMoreNewSongsCanBeDownloaded(); });
    // Each handler forwards a notice to a method that a subclass may override.
    observe(APTrackStartedNotification.get(), [this](NSNotification* n) { playerTrackStarted(n); });
    observe(APTrackFinishedNotification.get(), [this](NSNotification* n) { playerTrackFinished(n); });
    observe(SongAddedToFavoritesNotification.get(), [this](NSNotification* n) { songAddedToFavorites(n); });
    observe(SongRemovedFromFavoritesNotification.get(), [this](NSNotification* n) { songRemovedFromFavorites(n); });
    observe(AllSongsRemovedFromFavoritesNotification.get(), [this](NSNotification*) { allSongsRemovedFromFavorites(); });
    observe(AllModelsUpdatedNotification.get(), [this](NSNotification*) { allSongsRefreshed(); });
    observe(GlobalSearchFinishedNotification.get(), [this](NSNotification* n) { globalSearchFinished(n); });
    // The three lists must exist before allSongsRefreshed. replaceSongs, refillSongsToPlay and the
    // row counts use them without a null check. The capacities are only starting sizes.
    songsToPlay_ = NSMutableArray::arrayWithCapacity(100);
    songs_ = NSMutableArray::arrayWithCapacity(500);
    globalSearchResults_ = NSMutableArray::arrayWithCapacity(50);
    // The first fill runs through the subclass's override.
    allSongsRefreshed();
}

void BaseSongsViewController::settingsButtonTapped() { ListScreens::presentSettingsScreen(); }

void BaseSongsViewController::useDefaultAuth() {
    // The login screen is prefilled with the saved email and password, or empty strings when none
    // are saved. Nothing is presented if the maker returns null.
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    rt::Ref<UIViewController> login =
        ScreenMakers::makeDefaultLoginScreen(settings->userEmail().value_or(""), settings->userPassword().value_or(""));
    if (login) presentViewControllerAnimatedCompletion(login.get(), true, nullptr);
}

// The player's marks

void BaseSongsViewController::playerTrackStarted(NSNotification* notification) {
    // The notice's object is read as a Song. Its cell is looked up in whichever table is playing,
    // and only a visible SongCell gets the mark.
    rt::Ref<UITableViewCell> cell = songCellForAudio(dynamic_cast<Song*>(notification ? notification->object() : nullptr));
    if (auto* songCell = dynamic_cast<SongCell*>(cell.get())) songCell->setIsPlayed(true);
    tableView_->reloadData();
}

void BaseSongsViewController::playerTrackFinished(NSNotification*) {
    // Clears the mark on every visible song cell of the main table. While results are showing, the
    // results table's visible cells are cleared too.
    std::vector<rt::Ref<UITableViewCell>> cells = tableView_->visibleCells();
    if (searchController_ && searchController_->isShowingResults()) {
        std::vector<rt::Ref<UITableViewCell>> results = searchController_->searchResultsTableView()->visibleCells();
        cells.insert(cells.end(), results.begin(), results.end());
    }
    for (const rt::Ref<UITableViewCell>& cell : cells)
        if (auto* songCell = dynamic_cast<SongCell*>(cell.get())) songCell->setIsPlayed(false);
}

rt::Ref<NSIndexPath> BaseSongsViewController::indexPathForAudio(Song* song) {
    if (!song) return nullptr;
    // Only section 0 of the main table is searched.
    NSInteger index = lastIndexOfUID(songs_.get(), song->uid().get());
    if (index < 0) return nullptr;
    // The song rows follow the album rows: without them the mark and the scroll hit an album's row.
    return NSIndexPath::indexPathForRowInSection(index + numberOfAlbums(), 0);
}

rt::Ref<NSIndexPath> BaseSongsViewController::indexPathInSearchTableForAudio(Song* song) {
    if (!song) return nullptr;
    // Local results map to section 0 only while local search is the playing list. Every other
    // type, playing songs included, looks in section 1.
    if (currentPlayingArrayType_ == PlayingLocalSearch) {
        NSInteger index = lastIndexOfUID(localSearchResults_.get(), song->uid().get());
        return index < 0 ? nullptr : NSIndexPath::indexPathForRowInSection(index, 0);
    }
    NSInteger index = lastIndexOfUID(globalSearchResults_.get(), song->uid().get());
    return index < 0 ? nullptr : NSIndexPath::indexPathForRowInSection(index, 1);
}

// A full reload redraws the icons of every visible row.
void BaseSongsViewController::updateIconsForVisibleCells() { tableView_->reloadData(); }

void BaseSongsViewController::updateFooterUI() {
    // Without a footer or its label, nothing is shown.
    if (!tableFooterView_ || tableFooterView_->subviews().empty()) return;
    if (auto* label = dynamic_cast<UILabel*>(tableFooterView_->subviews().front().get())) {
        const int count = songs_ ? static_cast<int>(songs_->count()) : 0;
        // Example: 12 songs in songs_ give "Всего песен: 12". A null list counts as 0.
        label->setText(NSString::stringWithFormat(NSLocalizedString("Всего песен: %d", "").get(), count)->utf8());
    }
}

// Empty hooks: subclasses override them to fill songs_ and react to favourite changes.
void BaseSongsViewController::allSongsRefreshed() {}
void BaseSongsViewController::songAddedToFavorites(NSNotification*) {}
void BaseSongsViewController::songRemovedFromFavorites(NSNotification*) {}
void BaseSongsViewController::allSongsRemovedFromFavorites() {}
void BaseSongsViewController::noMoreNewSongsCanBeDownloaded() {}

// Lists

NSArray* BaseSongsViewController::currentList() const {
    // Any type other than the two search types walks songs_.
    switch (currentPlayingArrayType_) {
    case PlayingLocalSearch: return localSearchResults_.get();
    case PlayingGlobalSearch: return globalSearchResults_.get();
    default: return songs_.get();
    }
}

void BaseSongsViewController::replaceSongs(NSArray* songs) {
    // The list is emptied in place, so the array object stays the same. A nil source leaves it
    // empty.
    songs_->removeAllObjects();
    if (songs) songs_->addObjectsFromArray(songs);
}

void BaseSongsViewController::replaceSongsToPlay(NSArray* songs) {
    songsToPlay_->removeAllObjects();
    if (songs) songsToPlay_->addObjectsFromArray(songs);
}

// The list's own play order stays: the favourites and a friend's songs walk their songs, and
// play from the results only once one is tapped.
void BaseSongsViewController::globalSearchResultsChanged() {}

void BaseSongsViewController::refillSongsToPlay() {
    // Non-empty global results win over songs_.
    replaceSongsToPlay(globalSearchResults_->count() > 0 ? globalSearchResults_.get() : songs_.get());
}

rt::Ref<NSArray> BaseSongsViewController::searchResultsVisibleCells() {
    // Empty when no search results are showing.
    std::vector<rt::Ref<NSObject>> cells;
    if (searchController_ && searchController_->isShowingResults())
        for (const rt::Ref<UITableViewCell>& cell : searchController_->searchResultsTableView()->visibleCells())
            cells.emplace_back(cell);
    return NSArray::arrayWithVector(std::move(cells));
}

rt::Ref<NSArray> BaseSongsViewController::tableViewVisibleCells() {
    // Empty when there is no table.
    std::vector<rt::Ref<NSObject>> cells;
    if (tableView_)
        for (const rt::Ref<UITableViewCell>& cell : tableView_->visibleCells()) cells.emplace_back(cell);
    return NSArray::arrayWithVector(std::move(cells));
}

// Search

bool BaseSongsViewController::searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController*,
                                                                                     NSString*) {
    // Each keystroke marks the global search as loading and clears the "all pages loaded" mark.
    isUpdatingSongsFromWeb_ = true;
    allSongsBeenDownloaded_ = false;
    // Restarting the one-shot timer means only a pause of kSearchDelay after the last keystroke
    // starts a search.
    if (searchTimer_) searchTimer_->invalidate();
    rt::Weak<BaseSongsViewController> weak(this);
    // The timer holds the screen weakly: a screen that goes with a search pending is not kept.
    searchTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kSearchDelay, false, [weak](NSTimer*) {
        if (rt::Ref<BaseSongsViewController> self = weak.lock()) {
            // The fired timer is dropped before filtering, so neither a later keystroke nor the
            // destructor invalidates it.
            self->searchTimer_ = nullptr;
            self->filterContentForSearchText();
        }
    });
    return true;
}

void BaseSongsViewController::filterContentForSearchText() {
    rt::Ref<NSString> text = NSString::with(searchBar_->text());
    std::vector<rt::Ref<NSObject>> matching;
    // Local matches scan songs_ alone; elements that are not songs are skipped.
    for (NSObject* element : *songs_) {
        auto* song = dynamic_cast<Song*>(element);
        if (!song) continue;
        // "contains[cd]": the marks and case folded away ("ёлка" finds "Елка").
        auto contains = [&](const rt::Ref<NSString>& field) {
            // An empty search text matches nothing.
            return field && text->length() > 0 &&
                   field->rangeOfString(text.get(), NSCaseInsensitiveSearch | NSDiacriticInsensitiveSearch).location !=
                       static_cast<NSUInteger>(NSNotFound);
        };
        if (contains(song->artist()) || contains(song->title())) matching.emplace_back(song);
    }
    // Local results replace the old ones. Global results restart empty, so the reload shows the
    // new local matches at once.
    localSearchResults_ = NSArray::arrayWithVector(std::move(matching));
    globalSearchResults_ = NSMutableArray::arrayWithCapacity(50);
    searchController_->searchResultsTableView()->reloadData();
    rt::Weak<BaseSongsViewController> weak(this);
    // The query is copied as UTF-8 text. It is the key that globalSearchFinished compares the
    // page's notice against.
    const std::string query = text->utf8();
    VKAPIService::sharedInstance()->updateAccessTokenIfNeeded([weak, query] {
        rt::Ref<BaseSongsViewController> self = weak.lock();
        if (!self) return;
        // Temporary songs from an earlier search are deleted once the token is current, before
        // page 0 is asked for.
        Song::deleteAllTempSongs();
        self->requestGlobalPage(query, 0);
    });
}

void BaseSongsViewController::requestGlobalPage(const std::string& query, NSInteger offset) {
    rt::AutoreleasePool pool;
    // Each page gets its own queue, owned by this screen, so queueDeallocated hears when it ends.
    rt::Ref<SimpleTaskQueue> queue = SimpleTaskQueue::alloc()->init();
    queue->setOwner(this);
    rt::Ref<VKSongsSearchTask> task = VKSongsSearchTask::alloc()->initWithQueryAndPage(query, static_cast<int>(offset));
    task->setDataSource(queue.get());
    queue->addOperation(task.get());
    // The in-flight mark, query and offset are recorded before the queue starts, so a fast notice
    // still finds them.
    pageInFlight_.set(queue.get());
    pageQuery_ = query;
    pageOffset_ = offset;
    queue->start();
}

void BaseSongsViewController::globalSearchFinished(NSNotification* notification) {
    NSDictionary* page = notification ? notification->userInfo() : nullptr;
    // Without a page in flight, every notice is ignored.
    if (!page || !pageInFlight_.isSet()) return;
    auto* query = dynamic_cast<NSString*>(page->objectForKey(GlobalSearchQueryKey.get()));
    auto* offset = dynamic_cast<NSNumber*>(page->objectForKey(GlobalSearchOffsetKey.get()));
    auto* uids = dynamic_cast<NSArray*>(page->objectForKey(GlobalSearchUIDsKey.get()));
    // Only the page this screen asked for: another screen's search, an older query's late page or
    // a page that no longer follows the rows shown would mix lists.
    if (!query || !offset || !uids || query->utf8() != pageQuery_ || offset->longLongValue() != pageOffset_) return;
    // A matching notice ends the page in flight, even when the offset check below drops it.
    pageInFlight_.clear();
    const NSUInteger oldCount = globalSearchResults_->count();
    // A later page must start exactly at the current row count. Example: offset 20 is kept with 20
    // results. If the results were reset to 0 meanwhile, it is dropped.
    if (pageOffset_ != 0 && static_cast<NSUInteger>(pageOffset_) != oldCount) return;
    std::lock_guard lock(lock_);
    // Every song of VK's reply in VK's order, the user's own songs included: temporary songs alone
    // would hide the songs the user has.
    rt::Ref<NSMutableArray> results = pageOffset_ == 0 ? NSMutableArray::arrayWithCapacity(50)
                                                       : NSMutableArray::arrayWithArray(globalSearchResults_.get());
    for (NSObject* element : *uids) {
        auto* uid = dynamic_cast<NSString*>(element);
        // Non-string entries are skipped, as are songs already in the list. A uid with no stored
        // song adds nothing.
        if (!uid || lastIndexOfUID(results.get(), uid) >= 0) continue;
        if (rt::Ref<Song> song = Song::findOneWithUID(uid)) results->addObject(song.get());
    }
    globalSearchResults_ = results;
    globalSearchResultsChanged();
    UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    UITableView* resultsTable = searchController_->searchResultsTableView();
    const NSUInteger count = globalSearchResults_->count();
    // When the page added no row, the table scrolls to the last existing result. Example: 20 old
    // results give row 19, and with none it goes to row 0. The table's own counts are checked
    // first.
    if (count == oldCount) {
        NSInteger row = oldCount == 0 ? 0 : static_cast<NSInteger>(oldCount) - 1;
        if (resultsTable->numberOfSections() > 1 && row < resultsTable->numberOfRowsInSection(1))
            resultsTable->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(row, 1).get(),
                                                                         UITableViewScrollPositionBottom, true);
    }
    auto* found = dynamic_cast<NSNumber*>(notification->object());
    // A page that adds no row ends the paging, whatever VK said: asking again would bring it back.
    const bool more = found && found->boolValue() && count > oldCount;
    isUpdatingSongsFromWeb_ = more;
    allSongsBeenDownloaded_ = !more;
    resultsTable->reloadData();
}

void BaseSongsViewController::queueDeallocated(AsyncTaskQueue* queue) {
    // Told on the queue's worker thread, after the page's notice was queued for the main thread.
    std::optional<std::uint64_t> ticket = pageInFlight_.ticketFor(queue);
    if (!ticket) return;
    rt::Weak<BaseSongsViewController> weak(this);
    // The main queue runs this after the already-queued notice. If that notice matched, the mark
    // is gone by then; otherwise the ticket clears it, but only if no newer page has started.
    dispatch_async(dispatch_get_main_queue(), [weak, ticket = *ticket] {
        if (rt::Ref<BaseSongsViewController> self = weak.lock()) self->pageInFlight_.clearIfCurrent(ticket);
    });
}

void BaseSongsViewController::searchDisplayControllerDidEndSearch(UISearchDisplayController*) {
    // Temporary search songs are deleted and global results emptied. The in-flight mark is cleared
    // so a late page is dropped.
    Song::deleteAllTempSongs();
    globalSearchResults_ = NSMutableArray::arrayWithCapacity(50);
    pageInFlight_.clear();
    allSongsRefreshed();
    // Playing falls back to the main list after the reload.
    currentPlayingArrayType_ = PlayingSongs;
}

// Album rows

NSInteger BaseSongsViewController::numberOfAlbums() { return 0; }
// No album rows by default.
rt::Ref<UITableViewCell> BaseSongsViewController::albumCellForRowAtIndexPath(NSIndexPath*) { return nullptr; }
void BaseSongsViewController::didSelectAlbumCellAtIndexPath(NSIndexPath*) {}

// The tables

bool BaseSongsViewController::isSearchTable(const UITableView* tableView) const {
    // Without a search controller, every table counts as the main table.
    return searchController_ && tableView && tableView == searchController_->searchResultsTableView();
}

NSInteger BaseSongsViewController::numberOfSectionsInTableView(UITableView* tableView) {
    // The search table has local matches in section 0 and global results in section 1.
    return isSearchTable(tableView) ? 2 : 1;
}

NSInteger BaseSongsViewController::tableViewNumberOfRowsInSection(UITableView* tableView, NSInteger section) {
    if (isSearchTable(tableView)) {
        if (section == 0) return localSearchResults_ ? static_cast<NSInteger>(localSearchResults_->count()) : 0;
        const NSInteger count = static_cast<NSInteger>(globalSearchResults_->count());
        // With no global results, section 1 shows two rows: a blank row and a search-button or
        // activity row.
        if (count == 0) return 2;
        // Up to 5 results show no extra row. Beyond that, one more row stays until all pages are
        // loaded; example: 20 results still paging give 21 rows.
        if (count <= 5) return count;
        return allSongsBeenDownloaded_ ? count : count + 1;
    }
    // An empty screen takes the loading rows from the shared table helpers.
    if (isEmpty_) return UITableViewControllerUtils::tableViewNumberOfRowsInSection(tableView, section);
    return numberOfAlbums() + static_cast<NSInteger>(songs_->count());
}

rt::Ref<NSString> BaseSongsViewController::tableViewTitleForHeaderInSection(UITableView* tableView, NSInteger section) {
    if (!isSearchTable(tableView)) return nullptr;
    return NSLocalizedString(section == 0 ? "Локальный поиск" : "Глобальный поиск", "");
}

rt::Ref<UITableViewCell> BaseSongsViewController::tableViewCellForRowAtIndexPath(UITableView* tableView,
                                                                                 NSIndexPath* indexPath) {
    const NSInteger row = indexPath->row();
    if (isSearchTable(tableView)) {
        if (indexPath->section() == 0)
            return UITableViewControllerUtils::tableViewCellForAudio(
                tableView, dynamic_cast<Song*>(localSearchResults_->objectAtIndex(static_cast<NSUInteger>(row))));
        const NSInteger count = static_cast<NSInteger>(globalSearchResults_->count());
        if (count == 0) {
            // The blank first row cannot be selected.
            if (row == 0) {
                rt::Ref<UITableViewCell> empty = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "");
                empty->setSelectionStyle(UITableViewCellSelectionStyleNone);
                return empty;
            }
            // While a web search runs, the second row shows activity; otherwise it shows the
            // button that starts a search.
            return NibObjects::firstObject<UITableViewCell>(isUpdatingSongsFromWeb_ ? CommonCells::kActivityIndicatorCell
                                                                                     : CommonCells::kPushSearchButtonCell);
        }
        // The extra row after the last result shows progress while the next page loads.
        if (row == count) return NibObjects::firstObject<UITableViewCell>(CommonCells::kOperationProgressCell);
        return UITableViewControllerUtils::tableViewCellForAudio(
            tableView, dynamic_cast<Song*>(globalSearchResults_->objectAtIndex(static_cast<NSUInteger>(row))));
    }
    if (isEmpty_) return UITableViewControllerUtils::tableViewCellForRowAtIndexPathLoading(tableView, indexPath, false);
    const NSInteger albums = numberOfAlbums();
    // Album rows come first; song rows are shifted down by their count.
    if (row < albums) return albumCellForRowAtIndexPath(indexPath);
    return UITableViewControllerUtils::tableViewCellForAudio(
        tableView, dynamic_cast<Song*>(songs_->objectAtIndex(static_cast<NSUInteger>(row - albums))));
}

void BaseSongsViewController::tableViewWillDisplayCellForRowAtIndexPath(UITableView* tableView, UITableViewCell* cell,
                                                                        NSIndexPath* indexPath) {
    if (isEmpty_) return;
    if (isSearchTable(tableView) && indexPath->section() == 1) {
        const NSInteger count = static_cast<NSInteger>(globalSearchResults_->count());
        if (count == 0) return;
        // Only with 7 or more results does showing the extra row ask for the next page; the
        // current count is the offset. Example: 20 results ask from offset 20.
        if (count >= 7 && indexPath->row() == count) {
            // One page at a time: the row shows again while its page is on the way.
            if (!pageInFlight_.isSet()) requestGlobalPage(searchBar_->text(), count);
            return;
        }
    }
    // Other cells get the display hook if they answer it, as album cells do for their alternating
    // background.
    rt::sendIfResponds(cell, ListCellSel::willDisplayedWithIndexPath, indexPath);
}

void BaseSongsViewController::tableViewDidSelectRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath) {
    const bool search = isSearchTable(tableView);
    const NSInteger row = indexPath->row();
    if (search && indexPath->section() == 1) {
        const NSInteger count = static_cast<NSInteger>(globalSearchResults_->count());
        // Taps on section 1's placeholder rows are ignored: the rows shown with no results, and
        // the extra row.
        if (count == 0 || row == count) return;
    }
    // The lock is held while the play order and the playing type change.
    std::lock_guard lock(lock_);
    if (isEmpty_) return;
    tableView->deselectRowAtIndexPathAnimated(indexPath, true);
    rt::Ref<Song> song;
    NSInteger type;
    if (search && indexPath->section() == 0) {
        // Each branch copies its tapped list into the play order and records which list plays, so
        // next and previous walk that list.
        replaceSongsToPlay(localSearchResults_.get());
        song = dynamic_cast<Song*>(localSearchResults_->objectAtIndex(static_cast<NSUInteger>(row)));
        type = PlayingLocalSearch;
    } else if (search) {
        replaceSongsToPlay(globalSearchResults_.get());
        song = dynamic_cast<Song*>(globalSearchResults_->objectAtIndex(static_cast<NSUInteger>(row)));
        type = PlayingGlobalSearch;
    } else if (row < numberOfAlbums()) {
        // Album rows are passed on and start no playback.
        didSelectAlbumCellAtIndexPath(indexPath);
        return;
    } else {
        replaceSongsToPlay(songs_.get());
        song = dynamic_cast<Song*>(songs_->objectAtIndex(static_cast<NSUInteger>(row - numberOfAlbums())));
        type = PlayingSongs;
    }
    currentPlayingArrayType_ = type;
    ApplicationAudioService* service = ApplicationAudioService::sharedInstance();
    // The player asks this screen for its next and previous songs from now on.
    service->setPlayerViewControllerDataSource(this);
    service->pushPlayerViewWithAudio(song.get());
}

CGFloat BaseSongsViewController::tableViewHeightForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath) {
    // The row whose index equals the result count is taller. With no results, that is the blank
    // first row.
    if (isSearchTable(tableView) && indexPath->section() == 1 &&
        indexPath->row() == static_cast<NSInteger>(globalSearchResults_->count()))
        return kMoreRowHeight;
    return kRowHeight;
}

// The player

void BaseSongsViewController::showPlayerButtonTapped(NSObject*) { ApplicationAudioService::sharedInstance()->pushPlayerView(); }

rt::Ref<Song> BaseSongsViewController::provideNextFromAudioShuffleRepeatMode(Song* song, bool shuffle, int repeatMode) {
    // Repeat mode 2 replays the same song, so shuffle is turned off for it.
    return internalNextFromAudioShuffleRepeatModeDirection(song, repeatMode == 2 ? false : shuffle, repeatMode, +1);
}

rt::Ref<Song> BaseSongsViewController::providePrevFromAudioShuffleRepeatMode(Song* song, bool shuffle, int repeatMode) {
    return internalNextFromAudioShuffleRepeatModeDirection(song, repeatMode == 2 ? false : shuffle, repeatMode, -1);
}

rt::Ref<Song> BaseSongsViewController::internalNextFromAudioShuffleRepeatModeDirection(Song* song, bool shuffle,
                                                                                      NSInteger repeatMode,
                                                                                      int direction) {
    ApplicationAudioService* service = ApplicationAudioService::sharedInstance();
    NSMutableArray* play = songsToPlay_.get();
    // An empty play order, or a current song not in it, closes the player and gives nil.
    if (!play || play->count() == 0) {
        service->popPlayerView();
        return nullptr;
    }
    rt::Ref<NSString> uid = song ? song->uid() : nullptr;
    const NSInteger found = lastIndexOfUID(play, uid.get());
    if (found < 0) {
        service->popPlayerView();
        return nullptr;
    }
    NSArray* whole = currentList();
    // Shuffle removes every entry of the current song from the play order, so it is not drawn
    // again. When the order empties, it is refilled from the whole playing list.
    if (shuffle) {
        for (NSInteger i = static_cast<NSInteger>(play->count()) - 1; i >= 0; --i)
            if (sameUID(play->objectAtIndex(static_cast<NSUInteger>(i)), uid.get()))
                play->removeObjectAtIndex(static_cast<NSUInteger>(i));
        if (play->count() == 0 && whole) play->addObjectsFromArray(whole);
    } else if (whole && play->count() < whole->count()) {
        replaceSongsToPlay(whole);
    }
    const NSInteger n = static_cast<NSInteger>(play->count());
    if (n == 0) return nullptr;
    const NSInteger i = found;
    NSInteger j;
    // Repeat mode 2 keeps the current index.
    if (repeatMode == 2) {
        j = i;
    } else if (i == n - 1 && direction == +1) {
        // At the end, going forward, repeat mode 0 stops with nil and any other mode wraps to 0.
        if (repeatMode == 0) return nullptr;
        j = 0;
    } else if (i == n - 1 && direction == -1 && i == 0) {
        j = 0;
    } else if (shuffle) {
        // Shuffle draws a random index other than the current one; a single-song list stays at 0.
        if (n == 1 && i == 0) {
            j = 0;
        } else {
            NSInteger r;
            do {
                r = static_cast<NSInteger>(drawRandom() % static_cast<uint32_t>(n));
            } while (r == i);
            j = r;
        }
    } else {
        // A plain step, held inside the list. Example: index 0 going back stays at 0.
        j = std::clamp<NSInteger>(i + direction, 0, n - 1);
    }
    // The index was found before shuffle removed entries, so it can reach n. Example: 3 songs with
    // the current one last, removed, leave n = 2; index 2 is capped to 1.
    if (j >= n) j = n - 1;
    rt::Ref<Song> next(dynamic_cast<Song*>(play->objectAtIndex(static_cast<NSUInteger>(j))));
    // An element that is not a song, or a song without a uid, closes the player.
    if (!next || !next->uid()) {
        service->popPlayerView();
        return nullptr;
    }
    // The main table scrolls to the next song only while songs_ is playing. Search rows scroll
    // only when the path lies within the results table's current rows.
    if (currentPlayingArrayType_ == PlayingSongs) {
        if (rt::Ref<NSIndexPath> path = indexPathForAudio(next.get()))
            tableView_->scrollToRowAtIndexPathAtScrollPositionAnimated(path.get(), UITableViewScrollPositionMiddle, false);
    } else if (rt::Ref<NSIndexPath> path = indexPathInSearchTableForAudio(next.get())) {
        UITableView* results = searchController_->searchResultsTableView();
        if (path->section() < results->numberOfSections() && path->row() < results->numberOfRowsInSection(path->section()))
            results->scrollToRowAtIndexPathAtScrollPositionAnimated(path.get(), UITableViewScrollPositionMiddle, false);
    }
    return next;
}

rt::Ref<UITableViewCell> BaseSongsViewController::songCellForAudio(Song* song) {
    UITableViewCell* cell = nullptr;
    // While a search list plays, the cell is looked up in the results table; otherwise in the main
    // table. A cell that is not visible or not a SongCell gives nil.
    if (currentPlayingArrayType_ != PlayingSongs) {
        if (rt::Ref<NSIndexPath> path = indexPathInSearchTableForAudio(song))
            cell = searchController_->searchResultsTableView()->cellForRowAtIndexPath(path.get());
    } else if (rt::Ref<NSIndexPath> path = indexPathForAudio(song)) {
        cell = tableView_->cellForRowAtIndexPath(path.get());
    }
    return rt::Ref<UITableViewCell>(dynamic_cast<SongCell*>(cell));
}
