/*
 * Shows one album's songs as a songs-screen subclass, in one of two modes: the user's own album or
 * a friend's album. The base screen loads the view and calls allSongsRefreshed. That method
 * rereads the cached songs for the album's uid, keeping only downloaded ones when the switch says
 * so, then rebuilds the play order and reloads both tables. A refresh of a friend's album fetches
 * that friend's data first and ends with the same reload. The switch strip comes from the
 * AlbumCell interface file; its tagged buttons and titles are looked up once in viewDidLoad.
 */
#include "screens/lists/AlbumSongsViewController.h"

#include "core/model/Song.h"
#include "core/storage/TunorinSettings.h"
#include "core/vk/VKAPIService.h"
#include "core/vk/VKFriendsGetTask.h"
#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/common/UIBarButtonItemExtensions.h"
#include "screens/lists/AlbumCell.h"

namespace {

const rt::Sel<void()> kBackButtonTouched("backButtonTouched");
const rt::Sel<void(NSObject*)> kSegmentTapped("segmentTapped:");
// Performed after the search-bar lock delay to make the search bar accept touches again.
const rt::Sel<void()> kSetSearchBarTouchableAgain("setSearchBarTouchable");

// Matches the 0.37 alpha that the AlbumCell builder gives the unselected title.
constexpr CGFloat kDimmedTitle = 0.37f;

}  // namespace

// Registers the two action methods so the back item and the switch buttons can target them by
// selector.
TN_DEFINE_CLASS(AlbumSongsViewController) {
    b.method<&AlbumSongsViewController::backButtonTouched>(kBackButtonTouched)
        .method<&AlbumSongsViewController::segmentTapped>(kSegmentTapped);
}

AlbumSongsViewController* AlbumSongsViewController::initWithAlbum(Album* album) {
    // init goes through the base's interface-file loading before the album is stored.
    init();
    album_ = album;
    // Owner mode: refresh falls back to the base's own refresh.
    isOwner_ = true;
    return this;
}

AlbumSongsViewController* AlbumSongsViewController::initWithAlbumUserId(Album* album, const std::string& userId) {
    init();
    album_ = album;
    userID_ = userId;
    // Friend mode: refresh and the song lookup use this friend id.
    isOwner_ = false;
    return this;
}

void AlbumSongsViewController::viewDidLoad() {
    // The base runs first; it builds the lists and makes the first allSongsRefreshed call with the
    // switch on all songs.
    SongsViewController::viewDidLoad();
    rt::Ref<NSString> title = album_ ? album_->title() : nullptr;
    // With no album or no title, the title view is made without text.
    navigationItem()->setTitleView(TunorinSettings::titleWithText(title ? std::optional(title->utf8()) : std::nullopt).get());
    rt::Ref<UIImage> back = UIImage::imageNamed("nav_bar_back_button");
    navigationItem()->setLeftBarButtonItem(UIBarButtonItemExtensions::itemWithImageSelectedImageTargetAction(
        back.get(), back.get(), this, kBackButtonTouched.sel()).get());
    rt::Ref<UIView> segment = AlbumCell::segmentView();
    view()->addSubview(segment.get());
    // A missing or wrongly typed tagged view leaves its member null.
    allButton_ = rt::Ref<UIButton>(dynamic_cast<UIButton*>(segment->viewWithTag(AlbumCell::kAllButtonTag)));
    downloadedButton_ = rt::Ref<UIButton>(dynamic_cast<UIButton*>(segment->viewWithTag(AlbumCell::kDownloadedButtonTag)));
    allButtonTitle_ = rt::Ref<UILabel>(dynamic_cast<UILabel*>(segment->viewWithTag(AlbumCell::kAllTitleTag)));
    downloadedButtonTitle_ = rt::Ref<UILabel>(dynamic_cast<UILabel*>(segment->viewWithTag(AlbumCell::kDownloadedTitleTag)));
    // The buttons act on touch-down, so the switch changes as soon as a finger lands.
    for (UIButton* button : {allButton_.get(), downloadedButton_.get()})
        if (button) button->addTargetActionForControlEvents(this, kSegmentTapped.sel(), UIControlEventTouchDown);
    // The table starts under the switch and fills the rest of the view.
    const CGFloat top = segment->frame().origin.y + segment->frame().size.height;
    CGRect frame = tableView()->frame();
    frame.origin.y = top;
    frame.size.height = view()->bounds().size.height - top;
    // Example: the strip at y 44 with height 44 gives a table top of 88 and a height of the view's
    // height minus 88.
    tableView()->setFrame(frame);
    // Each new view starts on the all-songs half, matching the strip's initial images and alphas.
    playOnlyDownloaded_ = false;
}

void AlbumSongsViewController::backButtonTouched() {
    if (UINavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void AlbumSongsViewController::refresh() {
    // The user's own album refreshes like the base screen.
    if (isOwner_) {
        SongsViewController::refresh();
        return;
    }
    // While a search is active, no fetch starts, but the delayed unlock below still runs.
    if (!searchController() || !searchController()->isActive()) {
        searchBar()->setUserInteractionEnabled(false);
        // The chained callbacks hold the screen weakly; a screen gone by then skips the reload.
        rt::Weak<AlbumSongsViewController> weak(this);
        const std::string friendId = userID_;
        // A friend's album refreshes that friend's songs, not the user's.
        VKFriendsGetTask::getFriendSongsWithUIDCallback(friendId, [weak, friendId](NSArray*) {
            VKAPIService::albumsForUserIdWithCallback(friendId, [weak](NSArray*) {
                rt::Ref<AlbumSongsViewController> self = weak.lock();
                if (!self) return;
                self->allSongsRefreshed();
                self->endRefreshing();
            });
        });
    }
    // Scheduled on every friend refresh, whether or not a fetch started, so the search bar does
    // not stay disabled.
    NSDelayedPerforming::performSelectorWithObjectAfterDelay(this, kSetSearchBarTouchableAgain.sel(), nullptr,
                                                            kSearchBarLock);
}

void AlbumSongsViewController::segmentTapped(NSObject* sender) {
    // Only a tap on the unselected half does anything; tapping the half already chosen changes
    // nothing. Each switch swaps both images and both title alphas, then reloads the list under
    // the new filter.
    if (sender == allButton_.get() && playOnlyDownloaded_) {
        playOnlyDownloaded_ = false;
        allButtonTitle_->setAlpha(1.0);
        downloadedButtonTitle_->setAlpha(kDimmedTitle);
        allButton_->setImageForState(UIImage::imageNamed("show_all_songs_selected").get(), UIControlStateNormal);
        downloadedButton_->setImageForState(UIImage::imageNamed("show_only_favs").get(), UIControlStateNormal);
        allSongsRefreshed();
    } else if (sender == downloadedButton_.get() && !playOnlyDownloaded_) {
        playOnlyDownloaded_ = true;
        allButtonTitle_->setAlpha(kDimmedTitle);
        downloadedButtonTitle_->setAlpha(1.0);
        allButton_->setImageForState(UIImage::imageNamed("show_all_songs").get(), UIControlStateNormal);
        downloadedButton_->setImageForState(UIImage::imageNamed("show_only_favs_selected").get(), UIControlStateNormal);
        allSongsRefreshed();
    }
}

void AlbumSongsViewController::allSongsRefreshed() {
    // The list lock is held across the rebuild, so the songs and the play order change together.
    std::lock_guard lock(listLock());
    rt::Ref<NSString> albumId = album_ ? album_->uid() : nullptr;
    // Without an album uid the list becomes empty.
    replaceSongs(albumId ? Song::findAllSongsWithAlbumIDCached(albumId.get(), playOnlyDownloaded_).get() : nullptr);
    // The play order is rebuilt from the new list, or from global results when any exist.
    refillSongsToPlay();
    tableView()->reloadData();
    if (searchController()) searchController()->searchResultsTableView()->reloadData();
    updateFooterUI();
    UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(false);
}
