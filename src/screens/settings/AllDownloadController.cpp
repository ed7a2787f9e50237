/*
 * Drives the download-all screen. `loadView` builds the shared extras panel and adds a progress
 * label and a spinner; `viewDidLoad` takes over any runs already under way, then draws the button
 * and the progress. The button calls `downloadAllSongs`, which either starts `kParallelTransfers`
 * songs or stops the run. Each finished transfer reports back through
 * `transferDidFinishLoadingWithDataAndHttpState`, which refreshes the progress and starts the next
 * song. `isUpdating_` is the shared state: it changes only through `setIsUpdating`, which also
 * sets the idle timer, and `setupButton` and `setupProgress` both read it.
 */
#include "screens/settings/AllDownloadController.h"

#include "core/playback/TransfersCenter.h"
#include "platform/foundation/NSArray.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "screens/common/DownloadAllRun.h"
#include "screens/settings/ExtrasPanels.h"
#include "screens/settings/ScreenAlert.h"

#include <cstdio>

namespace {

// The same selector is registered for the method and used as the button's action, so the two
// always agree.
const rt::Sel<void()> downloadAllSongsSel("downloadAllSongs");

// The output is truncated to fit 64 bytes. With "%3.0f%%" and 50.0 it gives " 50%", because the
// width of 3 pads with a space.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

// Adopts the transfer-observer protocol and binds each observer and preview-delegate member to its
// selector, so messages from transfers and the preview strip reach these functions.
TN_DEFINE_CLASS(AllDownloadController) {
    b.adopt(SongTransferObserver::protocol());
    b.method<&AllDownloadController::downloadAllSongs>(downloadAllSongsSel);
    b.method<&AllDownloadController::transferDidStartLoading>(SongTransferObserver::transferDidStartLoading);
    b.method<&AllDownloadController::transferDidChangedState>(SongTransferObserver::transferDidChangedState);
    b.method<&AllDownloadController::transferDidFinishLoadingWithDataAndHttpState>(
        SongTransferObserver::transferDidFinishLoadingWithDataAndHttpState);
    b.method<&AllDownloadController::viewForItemAtIndex>(PreviewScrollViewDelegate::viewForItemAtIndex);
    b.method<&AllDownloadController::itemCount>(PreviewScrollViewDelegate::itemCount);
    b.method<&AllDownloadController::scrollViewDidScrolltoPage>(PreviewScrollViewDelegate::scrollViewDidScrolltoPage);
}

AllDownloadController::~AllDownloadController() {
    // Clears the strip's delegate so it holds no pointer to this controller once the controller is
    // destroyed.
    if (scrollViewPreview_) scrollViewPreview_->setDelegate(nullptr);
}

void AllDownloadController::loadView() {
    ExtrasPanels::Panel panel = ExtrasPanels::buildPanel();
    scrollView_ = panel.scrollView;
    panelView_ = panel.panelView;
    allDownloadImage_ = panel.image;
    allDownloadImage_->setImage(UIImage::imageNamed("all_download.png").get());
    allDownloadTextLabel_ = panel.textLabel;
    allDownloadTextLabel_->setText(ScreenAlert::localized("Скачай всё"));
    allDownloadDescriptionLabel_ = panel.descriptionLabel;
    allDownloadDescriptionLabel_->setText(
        ScreenAlert::localized("Все песни вашего списка в телефоне: слушайте без интернета."));
    subPanelView_ = panel.subPanelView;
    scrollViewPreview_ = panel.preview;
    pageControl_ = panel.pageControl;
    // The progress line under the title, and the spinner over the icon while a run goes on.
    loadingLabel_ = UIView::make<UILabel>(CGRectMake(88, 36, 200, 16));
    loadingLabel_->setFont(UIFont::systemFontOfSize(12).get());
    // Places the label just above the title label among the card's subviews.
    panelView_->insertSubviewAboveSubview(loadingLabel_.get(), allDownloadTextLabel_.get());
    activityView_ = UIActivityIndicatorView::alloc();
    activityView_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    // The point (46, 46) is the middle of the 64 × 64 icon placed at (14, 14) by `buildPanel`: 14
    // + 32 = 46.
    activityView_->setCenter(CGPointMake(46, 46));
    panelView_->insertSubviewAboveSubview(activityView_.get(), allDownloadImage_.get());
    setView(panel.root.get());
}

void AllDownloadController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Resets the flag and the idle timer first; the take-over below sets them again only when it
    // finds runs.
    setIsUpdating(false);
    setTitle(ScreenAlert::localized("Примочки"));
    panelView_->layer()->setCornerRadius(10);
    ExtrasPanels::tagStoreOpened("AllDownload store opened");
    ExtrasPanels::maskBottomCorners(subPanelView_.get());

    // Take-over of the download-all chains under way.
    if (DownloadAllRun::takeOverRuns(this)) setIsUpdating(true);
    // The spinner always animates; `setupProgress` shows or hides it.
    activityView_->startAnimating();
    setupButton();
    setupProgress();
    // Two pages, which matches the two pages that the panel's page control is built with.
    scrollPages_ = {"screen5.png", "screen6.png"};
    scrollViewPreview_->setPageSize(ExtrasPanels::kPreviewPageSize);
    // The delegate is set after the page names are filled in, so the first `itemCount` already
    // reports 2.
    scrollViewPreview_->setDelegate(this);
}

void AllDownloadController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The card is placed at y = 10 and is 510 tall, so a content height of 540 leaves room below
    // it to scroll.
    scrollView_->setContentSize(CGSizeMake(scrollView_->frame().size.width, 540));
}

void AllDownloadController::setIsUpdating(bool updating) {
    isUpdating_ = updating;
    UIApplication::sharedApplication()->setIdleTimerDisabled(updating);
}

float AllDownloadController::progressForFavorites() { return DownloadAllRun::progressForFavorites(); }

void AllDownloadController::setupProgress() {
    float progress = progressForFavorites();
    // For a progress of 0.423 this shows "Загружено" followed by " 42%": the value is multiplied
    // by 100 and padded to a width of 3.
    loadingLabel_->setText(ScreenAlert::localized("Загружено") + " " + format("%3.0f%%", progress * 100.0));
    activityView_->setHidden(!isUpdating_);
    allDownloadImage_->setAlpha(isUpdating_ ? 0.1 : 1.0);
    // Exact equality with 1.0; reaching it ends the run and turns the button into the installed
    // badge.
    if (progress == 1.0f) {
        setIsUpdating(false);
        setupButton();
        allDownloadImage_->setAlpha(1.0);
        activityView_->setHidden(true);
    }
}

void AllDownloadController::setupButton() {
    // If progress is below 1 and a run is going on, the choice is Stop; if progress is below 1 and
    // nothing runs, it is Download; at 1 it is Installed, whatever the flag says.
    currentButtonType_ = progressForFavorites() < 1.0f ? (isUpdating_ ? ButtonTypeStop : ButtonTypeDownload)
                                                       : ButtonTypeInstalled;
    // Both buttons are removed and dropped before one is rebuilt, so at most one of them is ever
    // on the card.
    if (updateButton_) updateButton_->removeFromSuperview();
    if (installedButton_) installedButton_->removeFromSuperview();
    updateButton_ = nullptr;
    installedButton_ = nullptr;
    if (currentButtonType_ == ButtonTypeInstalled) {
        installedButton_ = ConfirmButton::buttonWithDisabledTitle(ScreenAlert::localized("УСТАНОВЛЕНО"));
        installedButton_->setAnchor(CGPointMake(280, 54));
        panelView_->addSubview(installedButton_.get());
        return;
    }
    setupUpdateButton();
    bool stop = currentButtonType_ == ButtonTypeStop;
    updateButton_->setTitleForState(ScreenAlert::localized(stop ? "СТОП" : "СКАЧАТЬ"), UIControlStateNormal);
    updateButton_->setColor(stop ? UIColor::redColor()
                                 : UIColor::colorWithRedGreenBlueAlpha(0.439, 0.741, 0.314, 1.0).get());
}

void AllDownloadController::setupUpdateButton() {
    // Every call builds a new button, which gets its target and action here.
    updateButton_ = UIView::make<StyledButton>(CGRectMake(180, 54, 100, 24));
    updateButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14).get());
    updateButton_->addTargetActionForControlEvents(this, downloadAllSongsSel, UIControlEventTouchUpInside);
    panelView_->addSubview(updateButton_.get());
}

void AllDownloadController::downloadAllSongs() {
    if (!isUpdating_) {
        setIsUpdating(true);
        // The run is begun before its first songs are started; each of the three calls can start
        // one song.
        DownloadAllRun::beginRun();
        for (int i = 0; i < kParallelTransfers; ++i) downloadNextSong();
    } else {
        stopAllDownloads();
    }
    setupButton();
    setupProgress();
}

void AllDownloadController::stopAllDownloads() {
    setIsUpdating(false);
    // This aborts every transfer the download manager holds, not only the ones this screen
    // observes.
    TransfersCenter::sharedInstance()->abortAllTransfers();
    setupButton();
}

// Counts how often this screen appears among the observers of unfinished song transfers; other
// items are skipped, and a transfer that lists the screen twice counts twice.
int AllDownloadController::observedTransfers() const {
    int count = 0;
    rt::Ref<NSArray> transfers = TransfersCenter::sharedInstance()->transfers();
    for (NSObject* item : *transfers) {
        auto* transfer = rt::as<SongTransfer>(item);
        if (!transfer || transfer->isFinished()) continue;
        rt::Ref<NSArray> observers = transfer->observers();
        for (NSObject* observer : *observers) {
            if (observer == this) ++count;
        }
    }
    return count;
}

void AllDownloadController::downloadNextSong() {
    // Returns when no run is going on, or when a next song was started.
    if (!isUpdating_ || DownloadAllRun::startNextSong(this)) return;
    // Nothing left to start: with nothing of ours running either, the run is over.
    if (observedTransfers() == 0) {
        setIsUpdating(false);
        setupButton();
        setupProgress();
    }
}

void AllDownloadController::transferDidFinishLoadingWithDataAndHttpState(SongTransfer* transfer, NSData* data,
                                                                        HttpRequestState* state) {
    // Holds a strong reference so the controller outlives this method even if the finishing
    // transfer held the last one.
    rt::Ref<AllDownloadController> keep(this);
    // Heard once per transfer: an abort reports a second end.
    const bool noRoom = DownloadAllRun::finishedWithoutRoom(this, transfer, data, state);
    // A whole body that could not be stored for want of room ends the run: the next songs would fare no better.
    if (isUpdating_ && noRoom) setIsUpdating(false);
    setupProgress();
    // While the run goes on, the finished transfer's place is filled with the next song; otherwise
    // only the button is redrawn.
    if (isUpdating_) downloadNextSong();
    else setupButton();
}

rt::Ref<UIView> AllDownloadController::viewForItemAtIndex(PreviewScrollView*, NSInteger index) {
    // An index outside the page names gives no view.
    if (index < 0 || static_cast<size_t>(index) >= scrollPages_.size()) return nullptr;
    return ExtrasPanels::previewPage(scrollPages_[static_cast<size_t>(index)]);
}

NSInteger AllDownloadController::itemCount(PreviewScrollView*) { return static_cast<NSInteger>(scrollPages_.size()); }

void AllDownloadController::scrollViewDidScrolltoPage(NSInteger page) { pageControl_->setCurrentPage(page); }
