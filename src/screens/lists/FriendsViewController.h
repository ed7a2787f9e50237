// The root of the third tab: the user's VK friends, ten at a time, with an online mark, their
// avatars, pull-to-refresh and the settings button; a friend's row opens that friend's songs
// (FriendSongsViewController, a song list preceded by the friend's albums). One page of friends is
// asked for at a time. Main thread.
#pragma once

#include "platform/foundation/NSMutableArray.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"
#include "screens/common/MainThreadObservation.h"
#include "screens/lists/BaseSongsViewController.h"
#include "support/widgets/imagecache/LazyTableImages.h"
#include "support/widgets/pullrefresh/PullRefreshControl.h"

#include <string>
#include <vector>

class FriendsViewController : public UIViewController {
    TN_DECLARE_CLASS(FriendsViewController, UIViewController)
public:
    static constexpr const char* kNibName = "FriendsViewController";
    static constexpr CGFloat kRowHeight = 60;
    static constexpr CGFloat kAvatarSide = 60;
    // Paging starts once this many friends are shown.
    static constexpr NSUInteger kPagingThreshold = 7;

    FriendsViewController* init() override;
    void viewDidLoad() override;
    ~FriendsViewController() override;

    // Loading
    void dropViewDidBeginRefreshing(NSObject* sender);
    void refresh();
    void userLoggedIn();
    void getFriendsList();
    void settingsButtonTapped();
    void playerTrackStarted(NSNotification* notification);
    void playerTrackFinished(NSNotification* notification);

    // The table
    NSInteger tableViewNumberOfRowsInSection(UITableView* tableView, NSInteger section);
    rt::Ref<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    void tableViewWillDisplayCellForRowAtIndexPath(UITableView* tableView, UITableViewCell* cell, NSIndexPath* indexPath);
    void tableViewDidSelectRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath);
    rt::Ref<UITableViewCell> placeholderCell();
    rt::Ref<UITableViewCell> emptyCell();
    rt::Ref<UITableViewCell> recordCellForIndexPath(NSIndexPath* indexPath);

    // Avatars: the address of a row's picture, and the picture as the row shows it
    // (LazyTableImagesDelegate); the table's scroll ends go to the loader.
    rt::Ref<NSURL> lazyImageURLForIndexPath(NSIndexPath* indexPath);
    rt::Ref<UIImage> postProcessLazyImageForIndexPath(UIImage* image, NSIndexPath* indexPath);
    rt::Ref<NSURL> lazyTableImagesLazyImageURLForIndexPath(LazyTableImages* images, NSIndexPath* indexPath);
    rt::Ref<UIImage> lazyTableImagesPostProcessLazyImageForIndexPath(LazyTableImages* images, UIImage* image,
                                                                     NSIndexPath* indexPath);
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView* scrollView, bool decelerate);
    void scrollViewDidEndDecelerating(UIScrollView* scrollView);
    static rt::Ref<UIImage> scaleImageToSize(UIImage* image, CGSize size);

    // Fields
    bool allFriendsLoaded() const noexcept { return allFriendsLoaded_; }
    bool isUpdatingSongsFromWeb() const noexcept { return isUpdatingSongsFromWeb_; }
    NSMutableArray* friendsArray() const noexcept { return friendsArray_.get(); }
    UIBarButtonItem* showPlayerButton() const noexcept { return showPlayerButton_.get(); }
    UITableView* tableView() const noexcept { return tableView_.get(); }
    void setTableView(UITableView* table) { tableView_ = table; }
    PullRefreshControl* refreshControl() const noexcept { return refreshControl_.get(); }
    LazyTableImages* lazyImages() const noexcept { return lazyImages_.get(); }
    // A page of friends has been asked for and has not come back.
    bool isPageInFlight() const noexcept { return pageInFlight_; }

private:
    // Adds a page of friends that answers the request for `offset`.
    void takePage(NSArray* friends, NSUInteger offset);

    rt::Ref<LazyTableImages> lazyImages_;
    bool allFriendsLoaded_ = false;
    bool isUpdatingSongsFromWeb_ = false;
    rt::Ref<NSMutableArray> friendsArray_;
    rt::Ref<PullRefreshControl> refreshControl_;
    rt::Ref<UIBarButtonItem> showPlayerButton_;
    rt::Ref<UITableView> tableView_;
    bool pageInFlight_ = false;
    // Answers of an earlier first-page request are not mixed into a newer list.
    unsigned listGeneration_ = 0;
    std::vector<rt::Ref<MainThreadObservation>> observations_;
};

// A friend's songs: a song list of the friend's VK songs preceded by the friend's albums.
class FriendSongsViewController : public BaseSongsViewController {
    TN_DECLARE_CLASS(FriendSongsViewController, BaseSongsViewController)
public:
    static constexpr const char* kNibName = "FriendSongsViewController";

    FriendSongsViewController* initWithUserID(const std::string& userID);
    void viewDidLoad() override;
    void backButtonTouched();
    void dropViewDidBeginRefreshing(NSObject* sender);
    void songsRefreshedWithArray(NSArray* songs);
    void refresh();

    NSInteger numberOfAlbums() override;
    rt::Ref<UITableViewCell> albumCellForRowAtIndexPath(NSIndexPath* indexPath) override;
    void didSelectAlbumCellAtIndexPath(NSIndexPath* indexPath) override;
    rt::Ref<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tableView, NSIndexPath* indexPath) override;

    NSArray* albumsArray() const noexcept { return albumsArray_.get(); }
    PullRefreshControl* refreshControl() const noexcept { return refreshControl_.get(); }
    const std::string& userID() const noexcept { return userID_; }

private:
    rt::Ref<NSArray> albumsArray_;
    rt::Ref<PullRefreshControl> refreshControl_;
    std::string userID_;
};
