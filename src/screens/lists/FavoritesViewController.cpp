/*
 * Keeps the user's favourite songs as an editable list on top of the shared song-list screen. Each
 * change notification from the base screen (refresh, one song added, one removed, all removed)
 * rebuilds or patches `songs` and `songsToPlay` together under the list lock, then sets the empty
 * state and the footer. Edit mode swaps the left bar button between Done and an edit image and
 * fades the rows' star icons. Dragging a row renumbers every song's favOrder from its new position
 * and saves the store.
 */
#include "screens/lists/FavoritesViewController.h"

#include "core/model/Song.h"
#include "core/playback/ScreenServices.h"
#include "core/storage/LocalStorage.h"
#include "core/store/CoreDataStack.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UINib.h"
#include "screens/common/UIBarButtonItemExtensions.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/SongIconView.h"

#include <algorithm>

namespace {

// Action selectors for the two left bar buttons; the class definition below binds them to
// setEditingNO and setEditingYES.
const rt::Sel<void()> kSetEditingNO("setEditingNO");
const rt::Sel<void()> kSetEditingYES("setEditingYES");

// Builds the favourites interface file with the base screen's builder, so
// initWithNibName(kNibName) gets the same outlets as every other list.
const UINib::Registration kFavoritesFile(FavoritesViewController::kNibName, &BaseSongsViewController::buildInterface);

// The saved songs in the user's order. The list sorts them itself: the store sorts by favOrder
// only once the user has reordered, and a new favourite is always placed first by its favOrder.
rt::Ref<NSArray> favouritesInOrder() {
    // A null result leaves `songs` empty, and an empty array is returned.
    rt::Ref<NSArray> found = Song::findAllFavoritesSongs();
    std::vector<rt::Ref<NSObject>> songs;
    if (found)
        for (NSObject* element : *found) songs.emplace_back(element);
    // A stable sort keeps the store's order among equal favOrder values: favOrders 0, 0, 1 keep
    // their two zeros in the order the store gave them.
    std::stable_sort(songs.begin(), songs.end(), [](const rt::Ref<NSObject>& a, const rt::Ref<NSObject>& b) {
        return static_cast<Song*>(a.get())->favOrderValue() < static_cast<Song*>(b.get())->favOrderValue();
    });
    return NSArray::arrayWithVector(std::move(songs));
}

}  // namespace

// Registers the editing and moving methods of the table's data source and delegate, the two edit
// selectors, and songsToPlayOrder as the protocol's songsToPlay.
TN_DEFINE_CLASS(FavoritesViewController) {
    using T = FavoritesViewController;
    b.method<&T::tableViewCommitEditingStyleForRowAtIndexPath>(UITableViewDataSource::tableViewCommitEditingStyleForRowAtIndexPath)
        .method<&T::tableViewEditingStyleForRowAtIndexPath>(UITableViewDelegate::tableViewEditingStyleForRowAtIndexPath)
        .method<&T::tableViewCanEditRowAtIndexPath>(UITableViewDataSource::tableViewCanEditRowAtIndexPath)
        .method<&T::tableViewWillBeginEditingRowAtIndexPath>(UITableViewDelegate::tableViewWillBeginEditingRowAtIndexPath)
        .method<&T::tableViewCanMoveRowAtIndexPath>(UITableViewDataSource::tableViewCanMoveRowAtIndexPath)
        .method<&T::tableViewShouldIndentWhileEditingRowAtIndexPath>(
            UITableViewDelegate::tableViewShouldIndentWhileEditingRowAtIndexPath)
        .method<&T::tableViewIndentationLevelForRowAtIndexPath>(UITableViewDelegate::tableViewIndentationLevelForRowAtIndexPath)
        .method<&T::tableViewMoveRowAtIndexPathToIndexPath>(UITableViewDataSource::tableViewMoveRowAtIndexPathToIndexPath)
        .method<&T::setEditingNO>(kSetEditingNO)
        .method<&T::setEditingYES>(kSetEditingYES)
        .method<&T::songsToPlayOrder>(FavoritesViewControllerProtocol::songsToPlay)
        .adopt(FavoritesViewControllerProtocol::protocol());
}

FavoritesViewController* FavoritesViewController::init() {
    initWithNibName(kNibName);
    return this;
}

// Only the first left button; setEditingAnimated replaces it on every change of mode.
void FavoritesViewController::loadView() {
    BaseSongsViewController::loadView();
    navigationItem()->setLeftBarButtonItem(editButtonItem());
}

void FavoritesViewController::viewWillAppear(bool animated) {
    BaseSongsViewController::viewWillAppear(animated);
    // Each appearance starts outside edit mode, and the reload redraws the stars at full alpha
    // through tableViewCellForRowAtIndexPath.
    setEditing(false);
    tableView()->reloadData();
}

// The song is ignored: both lists are refilled from one fresh read of all favourites in order.
void FavoritesViewController::updateCollectionWithSong(Song*) {
    rt::Ref<NSArray> ordered = favouritesInOrder();
    replaceSongs(ordered.get());
    replaceSongsToPlay(ordered.get());
}

// A non-empty list clears the detail text and restores the footer. An empty one hides the footer
// and shows one of two prompts.
void FavoritesViewController::checkSongsCount() {
    if (songs()->count() > 0) {
        setIsEmpty(false);
        tableView()->setDetailedText(std::nullopt);
        tableView()->setTableFooterView(tableFooterView());
        return;
    }
    setIsEmpty(true);
    tableView()->setTableFooterView(nullptr);
    // Files on the device but no favourites in the store: a sync gives them their names again.
    const bool filesLeft = !LocalStorage::sharedInstance()->allSongsFilesUIDs().empty();
    tableView()->setDetailedText(NSLocalizedString(
        filesLeft ? "Чтобы обновить названия избранных песен, пожалуйста, синхронизируйтесь с ВКонтакте"
                  : "Чтобы добавить песню в избранное, нажмите на звездочку рядом с названием песни",
        "")->utf8());
}

void FavoritesViewController::allSongsRefreshed() {
    // Refill, empty-state check, reload and footer, in that order, so the reload counts rows from
    // the new list and state.
    std::lock_guard lock(listLock());
    updateCollectionWithSong(nullptr);
    checkSongsCount();
    tableView()->reloadData();
    updateFooterUI();
}

void FavoritesViewController::noMoreNewSongsCanBeDownloaded() {
    // Asks for the scroll only when section 0 has a row 0, because UIKit rejects an index path it
    // does not have.
    if (tableView()->numberOfSections() > 0 && tableView()->numberOfRowsInSection(0) > 0)
        tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(0, 0).get(),
                                                                    UITableViewScrollPositionTop, true);
}

// After an insert or delete the rows below shift by one, so each visible cell that answers
// willDisplayedWithIndexPath is told its new path.
void FavoritesViewController::tellVisibleRowsTheirPlaces() {
    for (const rt::Ref<NSIndexPath>& path : tableView()->indexPathsForVisibleRows())
        rt::sendIfResponds(tableView()->cellForRowAtIndexPath(path.get()), ListCellSel::willDisplayedWithIndexPath, path.get());
}

void FavoritesViewController::songAddedToFavorites(NSNotification* notification) {
    std::lock_guard lock(listLock());
    // An empty list shows the empty state, not song rows, so inserting one row would not match the
    // data; a full refresh is done instead.
    if (isEmpty()) {
        allSongsRefreshed();
        return;
    }
    // The notification's object is the song's UID; a missing or unknown UID changes nothing.
    auto* uid = dynamic_cast<NSString*>(notification ? notification->object() : nullptr);
    rt::Ref<Song> song = uid ? Song::findOneWithUID(uid) : nullptr;
    if (!song) return;
    const NSUInteger before = songs()->count();
    updateCollectionWithSong(song.get());
    // The row goes in at 0, where the sort places the new song. If the count did not grow (for
    // example the song was already listed), no row is inserted.
    if (songs()->count() > before)
        tableView()->insertRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(0, 0)},
                                                            UITableViewRowAnimationTop);
    tellVisibleRowsTheirPlaces();
    updateFooterUI();
}

void FavoritesViewController::songRemovedFromFavorites(NSNotification* notification) {
    std::lock_guard lock(listLock());
    auto* uid = dynamic_cast<NSString*>(notification ? notification->object() : nullptr);
    if (!uid) return;
    NSInteger index = -1;
    // Scans from the end and stops at the first match, so with a duplicate UID the later one is
    // removed. Example: [A, B, C] removing B gives index 1.
    for (NSInteger i = static_cast<NSInteger>(songs()->count()) - 1; i >= 0 && index < 0; --i) {
        rt::Ref<NSString> other = static_cast<Song*>(songs()->objectAtIndex(static_cast<NSUInteger>(i)))->uid();
        if (other && other->isEqualToString(uid)) index = i;
    }
    if (index < 0) return;
    songs()->removeObjectAtIndex(static_cast<NSUInteger>(index));
    replaceSongsToPlay(songs());
    tableView()->deleteRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(index, 0)},
                                                        UITableViewRowAnimationTop);
    tellVisibleRowsTheirPlaces();
    updateFooterUI();
    checkSongsCount();
    // Once the last song is gone, a full refresh replaces the deleted row with the empty state.
    if (songs()->count() == 0) allSongsRefreshed();
}

void FavoritesViewController::allSongsRemovedFromFavorites() {
    std::lock_guard lock(listLock());
    // Both lists are emptied together so the player never walks songs the table no longer shows.
    replaceSongs(nullptr);
    replaceSongsToPlay(nullptr);
    checkSongsCount();
    tableView()->reloadData();
    updateFooterUI();
}

rt::Ref<UITableViewCell> FavoritesViewController::tableViewCellForRowAtIndexPath(UITableView* table,
                                                                                 NSIndexPath* indexPath) {
    rt::Ref<UITableViewCell> cell = BaseSongsViewController::tableViewCellForRowAtIndexPath(table, indexPath);
    // Stars are hidden in edit mode so newly scrolled-in cells match the faded visible ones; the
    // empty-state cell is left alone.
    if (!isEmpty())
        if (auto* songCell = dynamic_cast<SongCell*>(cell.get()))
            songCell->cellIconView()->setAlpha(table->isEditing() ? 0 : 1);
    return cell;
}

void FavoritesViewController::tableViewCommitEditingStyleForRowAtIndexPath(UITableView* table,
                                                                           UITableViewCellEditingStyle,
                                                                           NSIndexPath* indexPath) {
    auto* cell = dynamic_cast<SongCell*>(table->cellForRowAtIndexPath(indexPath));
    // In edit mode the cell's state is the edit control and the confirmation together (3), after
    // a swipe the confirmation alone (2): either way the delete was confirmed.
    if (!cell || !(cell->cellState() & UITableViewCellStateShowingDeleteConfirmationMask)) return;
    // The table is reloaded after kReloadAfterDelete seconds, converted to nanoseconds (0.5 gives
    // 500,000,000). The weak reference skips the reload if the screen is gone by then.
    cell->removeSongFromFavourites();
    rt::Weak<FavoritesViewController> weak(this);
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kReloadAfterDelete * 1e9)),
                   dispatch_get_main_queue(), [weak] {
                       if (rt::Ref<FavoritesViewController> self = weak.lock()) self->tableView()->reloadData();
                   });
}

UITableViewCellEditingStyle FavoritesViewController::tableViewEditingStyleForRowAtIndexPath(UITableView*, NSIndexPath*) {
    return UITableViewCellEditingStyleDelete;
}

// The empty-state row cannot be swiped or deleted.
bool FavoritesViewController::tableViewCanEditRowAtIndexPath(UITableView*, NSIndexPath*) { return !isEmpty(); }

// Bar-button targets; both animate the change.
void FavoritesViewController::setEditingNO() { setEditingAnimated(false, true); }
void FavoritesViewController::setEditingYES() { setEditingAnimated(true, true); }

void FavoritesViewController::setEditingAnimated(bool editing, bool animated) {
    BaseSongsViewController::setEditingAnimated(editing, animated);
    // While editing, the left button is Done and leaves edit mode; otherwise it is the edit image
    // (the same image for both states) and enters it.
    if (editing) {
        rt::Ref<UIBarButtonItem> done = UIBarButtonItem::alloc();
        done->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemDone, this, kSetEditingNO.sel());
        navigationItem()->setLeftBarButtonItem(done.get());
    } else {
        rt::Ref<UIImage> edit = UIImage::imageNamed("edit_btn");
        navigationItem()->setLeftBarButtonItem(
            UIBarButtonItemExtensions::itemWithImageSelectedImageTargetAction(edit.get(), edit.get(), this,
                                                                              kSetEditingYES.sel()).get());
    }
    // The buttons swap even before the table exists; only the table and star work needs it.
    if (!tableView()) return;
    tableView()->setEditingAnimated(editing, animated);
    // Stars are collected before the animation block, which captures them with the target alpha
    // and fades them over kStarFade.
    std::vector<rt::Ref<SongIconView>> stars;
    for (const rt::Ref<UITableViewCell>& cell : tableView()->visibleCells())
        if (auto* songCell = dynamic_cast<SongCell*>(cell.get())) stars.emplace_back(songCell->cellIconView());
    const CGFloat alpha = editing ? 0 : 1;
    UIView::animateWithDurationAnimations(kStarFade, [stars, alpha] {
        for (const rt::Ref<SongIconView>& star : stars) star->setAlpha(alpha);
    });
}

void FavoritesViewController::tableViewWillBeginEditingRowAtIndexPath(UITableView* table, NSIndexPath* indexPath) {
    // A swipe starts: the cell is told it is moving to the delete-confirmation state.
    if (auto* cell = dynamic_cast<SongCell*>(table->cellForRowAtIndexPath(indexPath)))
        cell->willTransitionToState(UITableViewCellStateShowingDeleteConfirmationMask);
}

// Every row can be dragged, and rows keep their place while editing with no indentation.
bool FavoritesViewController::tableViewCanMoveRowAtIndexPath(UITableView*, NSIndexPath*) { return true; }
bool FavoritesViewController::tableViewShouldIndentWhileEditingRowAtIndexPath(UITableView*, NSIndexPath*) { return false; }
NSInteger FavoritesViewController::tableViewIndentationLevelForRowAtIndexPath(UITableView*, NSIndexPath*) { return 0; }

void FavoritesViewController::tableViewMoveRowAtIndexPathToIndexPath(UITableView*, NSIndexPath* from, NSIndexPath* to) {
    // A drop on the same row returns before locking, renumbering or saving.
    if (from->row() == to->row()) return;
    std::lock_guard lock(listLock());
    // The song is held first so removing it from the array cannot release it. UIKit's destination
    // is its place in the final list: [A, B, C] moving 0→2 becomes [B, C] and then [B, C, A].
    rt::Ref<NSObject> moving(songs()->objectAtIndex(static_cast<NSUInteger>(from->row())));
    songs()->removeObjectAtIndex(static_cast<NSUInteger>(from->row()));
    songs()->insertObjectAtIndex(moving.get(), static_cast<NSUInteger>(to->row()));
    // favOrder becomes each song's new position 0…n-1, so sorting by favOrder gives back exactly
    // this order.
    for (NSUInteger i = 0; i < songs()->count(); ++i)
        static_cast<Song*>(songs()->objectAtIndex(i))->setFavOrderValue(static_cast<int32_t>(i));
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    replaceSongsToPlay(songs());
    NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
    // Records only once that the user has reordered; later moves skip writing the defaults.
    if (!defaults->boolForKey(VTfavOrderChangedKey.get())) {
        defaults->setBoolForKey(true, VTfavOrderChangedKey.get());
        defaults->synchronize();
    }
}
