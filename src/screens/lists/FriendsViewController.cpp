/*
 * Shows the user's VK friends in a paged table and, for a chosen friend, a screen with that
 * friend's albums and songs. Both interfaces are built in code and registered under their nib
 * names, so loading a screen by nib name runs the builder. The friends screen asks for the first
 * page in viewDidLoad, asks for each further page when the more-results row comes on screen, and
 * tags each request with a list generation so that answers to an older first-page request are
 * dropped. Avatars come through LazyTableImages, which asks this screen for each row's URL and
 * final image. Network callbacks hold weak references, so a closed screen ignores late answers.
 */
#include "screens/lists/FriendsViewController.h"

#include "core/model/Album.h"
#include "core/model/Friend.h"
#include "core/model/Song.h"
#include "core/playback/ScreenServices.h"
#include "core/storage/TunorinSettings.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKFriendsGetTask.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINib.h"
#include "platform/uikit/UIScreen.h"
#include "screens/common/CommonCells.h"
#include "screens/common/NibObjects.h"
#include "screens/common/UIBarButtonItemExtensions.h"
#include "screens/lists/AlbumCell.h"
#include "screens/lists/AlbumSongsViewController.h"
#include "screens/lists/ListScreens.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/SongIconView.h"

#include <cmath>

namespace {

// Runtime selectors that the bar buttons and pull controls target; the drop-view selector is
// registered by both screens in this file.
const rt::Sel<void()> kFriendsSettingsTapped("settingsButtonTapped");
const rt::Sel<void()> kFriendSongsBack("backButtonTouched");
const rt::Sel<void(NSObject*)> kFriendsDropView("dropViewDidBeginRefreshing:");
constexpr const char* kLazyTableCell = "LazyTableCell";

// The "FriendsViewController" interface file: the friends' table filling the view.
std::vector<rt::Ref<NSObject>> buildFriendsView(NSObject* owner) {
    // The root takes the application frame's size, and both the root and the table resize with
    // their superview.
    const CGRect frame = UIScreen::mainScreen()->applicationFrame();
    rt::Ref<UIView> root = UIView::make(CGRectMake(0, 0, frame.size.width, frame.size.height));
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    rt::Ref<UITableView> table = UIView::make<UITableView>(root->bounds());
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table.get());
    // Only a FriendsViewController owner gets the table's data source, delegate and view outlets;
    // for any other owner the views are still built but left unconnected.
    if (auto* screen = dynamic_cast<FriendsViewController*>(owner)) {
        table->setDataSource(screen);
        table->setDelegate(screen);
        screen->setView(root.get());
        screen->setTableView(table.get());
    }
    // The root view is the single top-level object the nib loader receives.
    return {root};
}

// These registrations are what make initWithNibNameBundle(kNibName) and initWithNibName(kNibName)
// build the views above; the song screen uses the shared song-list builder.
const UINib::Registration kFriendsFile(FriendsViewController::kNibName, &buildFriendsView);
const UINib::Registration kFriendSongsFile(FriendSongsViewController::kNibName, &BaseSongsViewController::buildInterface);

// The table's background: "cellBg" stretched between its top and bottom four rows.
void setStripedBackground(UITableView* table) {
    rt::Ref<UIImage> strip = UIImage::imageNamed("cellBg");
    // Without the image the table keeps its default background.
    if (!strip) return;
    rt::Ref<UIImageView> background = UIImageView::alloc();
    // The cap insets keep 4 points at the top and bottom of the image fixed while the middle
    // stretches to the table's height.
    background->initWithImage(strip->resizableImageWithCapInsets(UIEdgeInsetsMake(4, 0, 4, 0)).get());
    table->setBackgroundView(background.get());
}

}  // namespace

// The table, the lazy image loader and the scroll view reach these methods only through this table
// of selectors, so a method that is not listed here is never called by them.
TN_DEFINE_CLASS(FriendsViewController) {
    using T = FriendsViewController;
    b.method<&T::tableViewNumberOfRowsInSection>(UITableViewDataSource::tableViewNumberOfRowsInSection)
        .method<&T::tableViewCellForRowAtIndexPath>(UITableViewDataSource::tableViewCellForRowAtIndexPath)
        .method<&T::tableViewWillDisplayCellForRowAtIndexPath>(UITableViewDelegate::tableViewWillDisplayCellForRowAtIndexPath)
        .method<&T::tableViewDidSelectRowAtIndexPath>(UITableViewDelegate::tableViewDidSelectRowAtIndexPath)
        .method<&T::settingsButtonTapped>(kFriendsSettingsTapped)
        .method<&T::dropViewDidBeginRefreshing>(kFriendsDropView)
        .method<&T::lazyTableImagesLazyImageURLForIndexPath>(LazyTableImagesDelegate::lazyTableImagesLazyImageURLForIndexPath)
        .method<&T::lazyTableImagesPostProcessLazyImageForIndexPath>(
            LazyTableImagesDelegate::lazyTableImagesPostProcessLazyImageForIndexPath)
        .method<&T::scrollViewDidEndDraggingWillDecelerate>(UIScrollViewDelegate::scrollViewDidEndDraggingWillDecelerate)
        .method<&T::scrollViewDidEndDecelerating>(UIScrollViewDelegate::scrollViewDidEndDecelerating)
        .adopt(UITableViewDataSource::protocol())
        .adopt(UITableViewDelegate::protocol());
}

FriendsViewController* FriendsViewController::init() {
    UIViewController::initWithNibNameBundle(kNibName, nullptr);
    return this;
}

FriendsViewController::~FriendsViewController() {
    // The observation blocks capture a raw this, so they are stopped here before the screen goes
    // away.
    for (const rt::Ref<MainThreadObservation>& observation : observations_) observation->stop();
}

void FriendsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The flags are reset before the first request so that the row count starts from the
    // empty-list layout.
    allFriendsLoaded_ = false;
    isUpdatingSongsFromWeb_ = false;
    setStripedBackground(tableView_.get());
    friendsArray_ = NSMutableArray::arrayWithCapacity(10);
    lazyImages_ = LazyTableImages::alloc();
    lazyImages_->setPlaceholderImage(UIImage::imageNamed("no_avatar").get());
    lazyImages_->setDelegate(this);
    tableView_->setRowHeight(kRowHeight);
    // The loader gets its placeholder, delegate and the row height before it is given the table.
    lazyImages_->setTableView(tableView_.get());
    // The first page is requested before the notifications are observed, so a login during load
    // starts a second request, and its newer generation wins.
    getFriendsList();
    observations_.push_back(MainThreadObservation::observe(this, UserLoggedInNotification.get(), nullptr,
                                                          [this](NSNotification*) { userLoggedIn(); }));
    observations_.push_back(MainThreadObservation::observe(this, APTrackStartedNotification.get(), nullptr,
                                                          [this](NSNotification* n) { playerTrackStarted(n); }));
    observations_.push_back(MainThreadObservation::observe(this, APTrackFinishedNotification.get(), nullptr,
                                                          [this](NSNotification* n) { playerTrackFinished(n); }));
    navigationItem()->setRightBarButtonItem(UIBarButtonItemExtensions::itemWithImageSelectedImageTargetAction(
        UIImage::imageNamed("settingsButton").get(), nullptr, this, kFriendsSettingsTapped.sel()).get());
    // Pulling the table down calls dropViewDidBeginRefreshing, which starts a new first-page load.
    refreshControl_ = PullRefreshControl::alloc();
    refreshControl_->initInScrollView(tableView_.get());
    refreshControl_->addTargetActionForControlEvents(this, kFriendsDropView.sel(), UIControlEventValueChanged);
}

void FriendsViewController::dropViewDidBeginRefreshing(NSObject*) { refresh(); }
void FriendsViewController::refresh() { getFriendsList(); }
void FriendsViewController::settingsButtonTapped() { ListScreens::presentSettingsScreen(); }
void FriendsViewController::playerTrackStarted(NSNotification*) {}
void FriendsViewController::playerTrackFinished(NSNotification*) {}

void FriendsViewController::userLoggedIn() {
    // The old friends are removed at once, so the table shows the empty-list rows until the new
    // list arrives.
    friendsArray_->removeAllObjects();
    allFriendsLoaded_ = false;
    getFriendsList();
}

void FriendsViewController::getFriendsList() {
    // Every first-page request bumps the generation, so earlier first-page answers and any page
    // answers tagged with the old number are ignored when they come back.
    const unsigned generation = ++listGeneration_;
    pageInFlight_ = true;
    rt::Weak<FriendsViewController> weak(this);
    VKFriendsGetTask::getFriendsWithCallback([weak, generation](NSArray* friends) {
        rt::Ref<FriendsViewController> self = weak.lock();
        // A freed screen or an outdated generation drops the answer without touching the table.
        if (!self || generation != self->listGeneration_) return;
        self->pageInFlight_ = false;
        // A nil answer leaves an empty list, which shows the two empty-list rows.
        self->friendsArray_->removeAllObjects();
        if (friends) self->friendsArray_->addObjectsFromArray(friends);
        self->allFriendsLoaded_ = false;
        self->tableView_->reloadData();
        if (self->refreshControl_) self->refreshControl_->endRefreshing();
    });
}

void FriendsViewController::takePage(NSArray* friends, NSUInteger offset) {
    // The in-flight flag is cleared even when the page is dropped, so the next appearance of the
    // more-results row can ask again.
    pageInFlight_ = false;
    // A page for another length of the list would repeat friends or leave a gap.
    if (offset != friendsArray_->count()) return;
    // An empty or nil page marks the end of the list, which removes the more-results row from the
    // row count.
    if (friends && friends->count() > 0) friendsArray_->addObjectsFromArray(friends);
    else allFriendsLoaded_ = true;
    tableView_->reloadData();
}

NSInteger FriendsViewController::tableViewNumberOfRowsInSection(UITableView* table, NSInteger) {
    const NSInteger friends = static_cast<NSInteger>(friendsArray_->count());
    // With no friends the table shows an empty row and, below it, either an activity row or a
    // search button row.
    if (friends == 0) return 2;
    // The rows that fit in the table count as its visible cells (asking the table for them here
    // would lay it out in the middle of its reload).
    const NSInteger visible = static_cast<NSInteger>(std::ceil(table->bounds().size.height / kRowHeight));
    // For example, a 480-point table fits ceil(480 / 60) = 8 rows, so 10 friends give 11 rows
    // while more can load, the last being the progress row; a list shorter than the table gets no
    // extra row.
    if (friends >= visible) return allFriendsLoaded_ ? friends : friends + 1;
    return friends;
}

rt::Ref<UITableViewCell> FriendsViewController::tableViewCellForRowAtIndexPath(UITableView*, NSIndexPath* indexPath) {
    const NSInteger friends = static_cast<NSInteger>(friendsArray_->count());
    if (friends == 0) {
        if (indexPath->row() == 0) return emptyCell();
        return NibObjects::firstObject<UITableViewCell>(isUpdatingSongsFromWeb_ ? CommonCells::kActivityIndicatorCell
                                                                                 : CommonCells::kPushSearchButtonCell);
    }
    // The row after the last friend is the more-results row that triggers the next page request.
    if (indexPath->row() == friends) return NibObjects::firstObject<UITableViewCell>(CommonCells::kOperationProgressCell);
    return recordCellForIndexPath(indexPath);
}

void FriendsViewController::tableViewWillDisplayCellForRowAtIndexPath(UITableView*, UITableViewCell*, NSIndexPath* indexPath) {
    const NSUInteger friends = friendsArray_->count();
    // Paging needs at least kPagingThreshold friends, and only the more-results row, whose index
    // equals the friend count, starts a request.
    if (friends < kPagingThreshold || indexPath->row() != static_cast<NSInteger>(friends)) return;
    // One page at a time: the more-results row shows again while its page is on the way.
    if (pageInFlight_) return;
    pageInFlight_ = true;
    // The page answer carries the current generation and the offset it was asked for; takePage
    // then drops it if the list changed length in the meantime.
    const unsigned generation = listGeneration_;
    rt::Weak<FriendsViewController> weak(this);
    VKFriendsGetTask::getFriendsWithOffsetAndCallback(static_cast<int>(friends), [weak, generation, friends](NSArray* page) {
        rt::Ref<FriendsViewController> self = weak.lock();
        if (!self || generation != self->listGeneration_) return;
        self->takePage(page, friends);
    });
}

void FriendsViewController::tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath) {
    table->deselectRowAtIndexPathAnimated(indexPath, true);
    // Taps on the progress row or on empty-list rows only deselect.
    if (indexPath->row() >= static_cast<NSInteger>(friendsArray_->count())) return;
    auto* person = static_cast<Friend*>(friendsArray_->objectAtIndex(static_cast<NSUInteger>(indexPath->row())));
    rt::Ref<FriendSongsViewController> songs = FriendSongsViewController::alloc();
    // A friend without a uid opens the song screen with an empty user ID.
    songs->initWithUserID(person->uid() ? person->uid()->utf8() : "");
    // The title is the first and last name joined by one space, shown through the settings title
    // view.
    const std::string name = NSString::stringWithFormat("%@ %@", person->firstName(), person->lastName())->utf8();
    songs->navigationItem()->setTitleView(TunorinSettings::titleWithText(name).get());
    if (UINavigationController* navigation = navigationController()) navigation->pushViewControllerAnimated(songs.get(), true);
}

rt::Ref<UITableViewCell> FriendsViewController::placeholderCell() {
    rt::Ref<UITableViewCell> cell = UITableViewCell::cellWithStyle(UITableViewCellStyleSubtitle, "PlaceholderCell");
    cell->detailTextLabel()->setTextAlignment(NSTextAlignmentCenter);
    cell->detailTextLabel()->setText("Loading…");
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    return cell;
}

rt::Ref<UITableViewCell> FriendsViewController::emptyCell() {
    rt::Ref<UITableViewCell> cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, "EmptyCell");
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    return cell;
}

rt::Ref<UITableViewCell> FriendsViewController::recordCellForIndexPath(NSIndexPath* indexPath) {
    rt::Ref<UITableViewCell> cell = tableView_->dequeueReusableCellWithIdentifier(kLazyTableCell);
    // The disclosure image is added only when a new cell is created, so a reused cell keeps the
    // one it already has.
    if (!cell) {
        cell = UITableViewCell::cellWithStyle(UITableViewCellStyleDefault, kLazyTableCell);
        rt::Ref<UIImageView> chevron = UIImageView::alloc();
        chevron->initWithImage(UIImage::imageNamed("disclosure").get());
        // The image sits at x 300 and at half the 60-point row height, that is y 30.
        chevron->setCenter(CGPointMake(300, kRowHeight / 2));
        cell->contentView()->addSubview(chevron.get());
    }
    auto* person = static_cast<Friend*>(friendsArray_->objectAtIndex(static_cast<NSUInteger>(indexPath->row())));
    // An online friend's name gets a trailing dot mark.
    rt::Ref<NSString> online = NSString::with(person->online() ? " •" : "");
    cell->textLabel()->setText(
        NSString::stringWithFormat("%@ %@%@", person->firstName(), person->lastName(), online.get())->utf8());
    cell->textLabel()->setFont(UIFont::fontWithNameSize("HelveticaNeue-Light", 17).get());
    // The cell is handed to the loader, which shows the placeholder until that row's avatar is
    // ready.
    lazyImages_->addLazyImageForCellWithIndexPath(cell.get(), indexPath);
    return cell;
}

rt::Ref<NSURL> FriendsViewController::lazyImageURLForIndexPath(NSIndexPath* indexPath) {
    // A nil path or the progress row yields no URL, so no image is loaded for it.
    if (!indexPath || indexPath->row() >= static_cast<NSInteger>(friendsArray_->count())) return nullptr;
    auto* person = static_cast<Friend*>(friendsArray_->objectAtIndex(static_cast<NSUInteger>(indexPath->row())));
    return person->imageURL() ? NSURL::URLWithString(person->imageURL()) : nullptr;
}

rt::Ref<UIImage> FriendsViewController::postProcessLazyImageForIndexPath(UIImage* image, NSIndexPath*) {
    if (!image) return nullptr;
    const CGSize size = image->size();
    // An image that already has a side of 60 points is kept as it is; any other image is redrawn
    // to 60 by 60.
    if (size.width == kAvatarSide || size.height == kAvatarSide) return rt::Ref<UIImage>(image);
    return scaleImageToSize(image, CGSizeMake(kAvatarSide, kAvatarSide));
}

rt::Ref<NSURL> FriendsViewController::lazyTableImagesLazyImageURLForIndexPath(LazyTableImages*, NSIndexPath* indexPath) {
    return lazyImageURLForIndexPath(indexPath);
}

rt::Ref<UIImage> FriendsViewController::lazyTableImagesPostProcessLazyImageForIndexPath(LazyTableImages*, UIImage* image,
                                                                                      NSIndexPath* indexPath) {
    return postProcessLazyImageForIndexPath(image, indexPath);
}

void FriendsViewController::scrollViewDidEndDraggingWillDecelerate(UIScrollView* scrollView, bool decelerate) {
    lazyImages_->scrollViewDidEndDraggingWillDecelerate(scrollView, decelerate);
}

void FriendsViewController::scrollViewDidEndDecelerating(UIScrollView* scrollView) {
    lazyImages_->scrollViewDidEndDecelerating(scrollView);
}

rt::Ref<UIImage> FriendsViewController::scaleImageToSize(UIImage* image, CGSize size) {
    // The context is opaque, and scale 0 makes UIKit use the main screen's scale, so the result is
    // 60 by 60 points at the device's pixel density.
    UIGraphicsBeginImageContextWithOptions(size, true, 0);
    image->drawInRect(CGRectMake(0, 0, size.width, size.height));
    rt::Ref<UIImage> scaled = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return scaled;
}

// A friend's songs

TN_DEFINE_CLASS(FriendSongsViewController) {
    using T = FriendSongsViewController;
    // The song screen registers its own back and pull-to-refresh actions and answers the
    // song-cells protocol for the visible cells.
    b.method<&T::backButtonTouched>(kFriendSongsBack)
        .method<&T::dropViewDidBeginRefreshing>(kFriendsDropView)
        .method<&T::searchResultsVisibleCells>(SongCellsScreenProtocol::searchResultsVisibleCells)
        .method<&T::tableViewVisibleCells>(SongCellsScreenProtocol::tableViewVisibleCells)
        .adopt(SongCellsScreenProtocol::protocol());
}

// The user ID is stored after the nib init, and viewDidLoad later uses it to read stored songs and
// albums.
FriendSongsViewController* FriendSongsViewController::initWithUserID(const std::string& userID) {
    initWithNibName(kNibName);
    userID_ = userID;
    return this;
}

void FriendSongsViewController::viewDidLoad() {
    refreshControl_ = PullRefreshControl::alloc();
    refreshControl_->initInScrollView(tableView());
    refreshControl_->addTargetActionForControlEvents(this, kFriendsDropView.sel(), UIControlEventValueChanged);
    BaseSongsViewController::viewDidLoad();
    setStripedBackground(tableView());
    rt::Ref<UIImage> back = UIImage::imageNamed("nav_bar_back_button");
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemExtensions::itemWithImageSelectedImageTargetAction(
        back.get(), back.get(), this, kFriendSongsBack.sel()).get());
    // Songs already stored for this user are shown at once without a request; only an empty store
    // starts a fetch.
    rt::Ref<NSArray> stored = Song::findAllSongsWithUserID(NSString::with(userID_).get());
    if (stored && stored->count() > 0) songsRefreshedWithArray(stored.get());
    else refresh();
}

void FriendSongsViewController::backButtonTouched() {
    if (UINavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void FriendSongsViewController::dropViewDidBeginRefreshing(NSObject*) { refresh(); }

void FriendSongsViewController::songsRefreshedWithArray(NSArray* songs) {
    // The screen's list lock is held while the songs, the play order and the albums are replaced
    // and the table reloads.
    std::lock_guard lock(listLock());
    replaceSongs(songs);
    replaceSongsToPlay(songs);
    rt::Ref<NSArray> albums = Album::findAllWithUserId(NSString::with(userID_).get());
    // A missing album list becomes an empty array, so numberOfAlbums gives 0 and no album rows are
    // shown.
    albumsArray_ = albums ? albums : NSArray::array();
    tableView()->reloadData();
    updateFooterUI();
}

void FriendSongsViewController::refresh() {
    rt::Weak<FriendSongsViewController> weak(this);
    const std::string owner = userID_;
    // The user ID is copied into the callbacks, and the received songs are kept alive by the Ref
    // across the second request.
    VKFriendsGetTask::getFriendSongsWithUIDCallback(owner, [weak, owner](NSArray* songs) {
        rt::Ref<NSArray> received(songs);
        // The songs are shown only after the albums request answers; its array is unused, because
        // songsRefreshedWithArray reads the albums from storage by user ID.
        VKAPIService::albumsForUserIdWithCallback(owner, [weak, received](NSArray*) {
            rt::Ref<FriendSongsViewController> self = weak.lock();
            if (!self) return;
            self->songsRefreshedWithArray(received.get());
            if (self->refreshControl_) self->refreshControl_->endRefreshing();
        });
    });
}

NSInteger FriendSongsViewController::numberOfAlbums() {
    return albumsArray_ ? static_cast<NSInteger>(albumsArray_->count()) : 0;
}

rt::Ref<UITableViewCell> FriendSongsViewController::albumCellForRowAtIndexPath(NSIndexPath* indexPath) {
    return AlbumCell::cellForRowOfAlbums(albumsArray_.get(), indexPath->row());
}

void FriendSongsViewController::didSelectAlbumCellAtIndexPath(NSIndexPath* indexPath) {
    // Rows past the album count do nothing.
    if (indexPath->row() >= numberOfAlbums()) return;
    auto* album = static_cast<Album*>(albumsArray_->objectAtIndex(static_cast<NSUInteger>(indexPath->row())));
    rt::Ref<AlbumSongsViewController> screen = AlbumSongsViewController::alloc();
    screen->initWithAlbumUserId(album, userID_);
    if (UINavigationController* navigation = navigationController()) navigation->pushViewControllerAnimated(screen.get(), true);
}

rt::Ref<UITableViewCell> FriendSongsViewController::tableViewCellForRowAtIndexPath(UITableView* table,
                                                                                   NSIndexPath* indexPath) {
    rt::Ref<UITableViewCell> cell = BaseSongsViewController::tableViewCellForRowAtIndexPath(table, indexPath);
    // While the table is editing, the icon of each song cell is hidden; with an empty list the
    // base cell is returned unchanged.
    if (!isEmpty())
        if (auto* songCell = dynamic_cast<SongCell*>(cell.get()))
            songCell->cellIconView()->setAlpha(table->isEditing() ? 0 : 1);
    return cell;
}
