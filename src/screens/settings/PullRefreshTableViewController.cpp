/*
 * Makes a table view controller that starts a refresh when its content is pulled down past a
 * header hidden above the first row. As the table's scroll delegate it tracks isDragging_ and
 * isLoading_. While the user drags, the label and arrow switch between pull and release. When the
 * drag ends far enough down, startLoading pins the header open and calls refresh. In its base
 * form, refresh only schedules stopLoading two seconds later. stopLoading animates the header
 * away, and its completion restores the arrow and the pull text. Each step does nothing while
 * isPull2RefreshEnabled_ is false.
 */
#include "screens/settings/PullRefreshTableViewController.h"

#include "platform/dispatch/NSDelayedPerforming.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIScreen.h"

#include <numbers>

namespace {

const rt::Sel<void()> stopLoadingSel("stopLoading");
// Matches the three-argument signature that the old-style animation did-stop callback uses.
const rt::Sel<void(NSString*, NSNumber*, void*)> stopLoadingCompleteSel("stopLoadingComplete:finished:context:");

// Looks the key up with NSLocalizedString and answers the UTF-8 text.
std::string localized(const char* key) { return NSLocalizedString(key, "")->utf8(); }

}  // namespace

TN_DEFINE_CLASS(PullRefreshTableViewController) {
    b.adopt(UIScrollViewDelegate::protocol());
    b.method<&PullRefreshTableViewController::scrollViewWillBeginDragging>(UIScrollViewDelegate::scrollViewWillBeginDragging);
    b.method<&PullRefreshTableViewController::scrollViewDidScroll>(UIScrollViewDelegate::scrollViewDidScroll);
    b.method<&PullRefreshTableViewController::scrollViewDidEndDraggingWillDecelerate>(
        UIScrollViewDelegate::scrollViewDidEndDraggingWillDecelerate);
    b.method<&PullRefreshTableViewController::stopLoading>(stopLoadingSel);
    b.method<&PullRefreshTableViewController::stopLoadingCompleteFinishedContext>(stopLoadingCompleteSel);
}

PullRefreshTableViewController::~PullRefreshTableViewController() {
    // Cancels a pending delayed stopLoading so it cannot run on a destroyed controller.
    NSDelayedPerforming::cancelPreviousPerformRequestsWithTarget(this);
    if (tableView_) tableView_->setDelegate(nullptr);
}

void PullRefreshTableViewController::loadView() {
    tableView_ = UIView::make<UITableView>(CGRectMake(0, 0, 320, 416));
    tableView_->setDelegate(this);
    setView(tableView_.get());
}

void PullRefreshTableViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    textPull_ = localized("Потяните для обновления...");
    textRelease_ = localized("Отпустите для обновления...");
    textLoading_ = localized("Загрузка...");
    addPullToRefreshHeader();
}

void PullRefreshTableViewController::addPullToRefreshHeader() {
    CGFloat width = UIScreen::mainScreen()->bounds().size.width;
    // Placed at negative y, just above the content, so it shows only when the table is pulled
    // down.
    refreshHeaderView_ = UIView::make<UIView>(CGRectMake(0, -kRefreshHeaderHeight, width, kRefreshHeaderHeight));
    refreshHeaderView_->setBackgroundColor(UIColor::clearColor());
    refreshLabel_ = UIView::make<UILabel>(CGRectMake(0, 0, width, kRefreshHeaderHeight));
    refreshLabel_->setBackgroundColor(UIColor::clearColor());
    refreshLabel_->setFont(UIFont::boldSystemFontOfSize(12).get());
    refreshLabel_->setTextAlignment(NSTextAlignmentCenter);
    rt::Ref<UIImage> arrow = UIImage::imageNamed("arrow.png");
    refreshArrow_ = UIView::make<UIImageView>(CGRectZero);
    refreshArrow_->setImage(arrow.get());
    CGSize size = arrow ? arrow->size() : CGSizeMake(0, 0);
    // The arrow is drawn at half the image's size and centred in a square of header height. An
    // image 40 points wide gives a 20-point arrow at x = floor((kRefreshHeaderHeight - 20) / 2).
    refreshArrow_->setFrame(CGRectMake(std::floor((kRefreshHeaderHeight - size.width / 2) / 2),
                                       std::floor((kRefreshHeaderHeight - size.height / 2) / 2), size.width / 2,
                                       size.height / 2));
    refreshSpinner_ = UIActivityIndicatorView::alloc();
    refreshSpinner_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    // The spinner sits at a fixed spot and hides itself whenever it is stopped.
    refreshSpinner_->setFrame(CGRectMake(16, 16, 20, 20));
    refreshSpinner_->setHidesWhenStopped(true);
    refreshHeaderView_->addSubview(refreshLabel_.get());
    refreshHeaderView_->addSubview(refreshArrow_.get());
    refreshHeaderView_->addSubview(refreshSpinner_.get());
    tableView_->addSubview(refreshHeaderView_.get());
}

void PullRefreshTableViewController::scrollViewWillBeginDragging(UIScrollView*) {
    // A drag that starts during loading is not tracked, so it cannot trigger a second load.
    if (!isPull2RefreshEnabled_ || isLoading_) return;
    isDragging_ = true;
}

void PullRefreshTableViewController::scrollViewDidScroll(UIScrollView* scrollView) {
    if (!isPull2RefreshEnabled_) return;
    CGFloat y = scrollView->contentOffset().y;
    if (isLoading_) {
        // While loading, scrolling below the top clears the inset. Within the header's height the
        // top inset follows the offset, keeping the header visible; past the header it is left
        // unchanged.
        if (y > 0) scrollView->setContentInset(UIEdgeInsetsZero);
        else if (y >= -kRefreshHeaderHeight) scrollView->setContentInset(UIEdgeInsetsMake(-y, 0, 0, 0));
        return;
    }
    // Only pulls made by a live drag, with offset below zero, update the label and arrow.
    if (!isDragging_ || y >= 0) return;
    rt::Ref<UILabel> label = refreshLabel_;
    rt::Ref<UIImageView> arrow = refreshArrow_;
    bool release = y < -kRefreshHeaderHeight;
    std::string text = release ? textRelease_ : textPull_;
    UIView::animateWithDurationAnimations(0.25, [label, arrow, release, text] {
        label->setText(text);
        // A rotation of pi flips the arrow; 2 pi brings it back to its starting orientation.
        arrow->layer()->setTransform(
            CATransform3DMakeRotation(release ? std::numbers::pi : 2 * std::numbers::pi, 0, 0, 1));
    });
}

void PullRefreshTableViewController::scrollViewDidEndDraggingWillDecelerate(UIScrollView* scrollView, bool) {
    if (!isPull2RefreshEnabled_ || isLoading_) return;
    isDragging_ = false;
    // Loading starts when the drag ends at or beyond the header's height; a shorter pull snaps
    // back with nothing started.
    if (scrollView->contentOffset().y <= -kRefreshHeaderHeight) startLoading();
}

void PullRefreshTableViewController::startLoading() {
    if (!isPull2RefreshEnabled_) return;
    isLoading_ = true;
    rt::Ref<PullRefreshTableViewController> self(this);
    // The strong self keeps the controller alive for the animation closure.
    UIView::animateWithDurationAnimations(0.3, [self] {
        // The top inset holds the header in view for as long as the load lasts.
        self->tableView_->setContentInset(UIEdgeInsetsMake(kRefreshHeaderHeight, 0, 0, 0));
        self->refreshLabel_->setText(self->textLoading_);
        self->refreshArrow_->setHidden(true);
        self->refreshSpinner_->startAnimating();
    });
    // refresh runs right after the animation is set up and is the hook for the actual load.
    refresh();
}

void PullRefreshTableViewController::stopLoading() {
    if (!isPull2RefreshEnabled_) return;
    isLoading_ = false;
    // The old-style animation block is used so that the did-stop selector can call
    // stopLoadingCompleteFinishedContext once the header has slid away.
    UIView::beginAnimationsContext("", nullptr);
    UIView::setAnimationDuration(0.3);
    UIView::setAnimationDelegate(this);
    UIView::setAnimationDidStopSelector(stopLoadingCompleteSel);
    tableView_->setContentInset(UIEdgeInsetsZero);
    refreshArrow_->layer()->setTransform(CATransform3DMakeRotation(2 * std::numbers::pi, 0, 0, 1));
    UIView::commitAnimations();
}

// Resetting waits until the animation has ended, so the header returns to its pull state only once
// it is out of view.
void PullRefreshTableViewController::stopLoadingCompleteFinishedContext(NSString*, NSNumber*, void*) {
    if (!isPull2RefreshEnabled_) return;
    refreshLabel_->setText(textPull_);
    refreshArrow_->setHidden(false);
    refreshSpinner_->stopAnimating();
}

void PullRefreshTableViewController::refresh() {
    if (!isPull2RefreshEnabled_) return;
    // The base refresh only simulates a load: stopLoading runs after 2 s, and the destructor
    // cancels it if it is still pending.
    NSDelayedPerforming::performSelectorWithObjectAfterDelay(this, stopLoadingSel, nullptr, 2.0);
}
