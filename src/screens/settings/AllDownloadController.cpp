#include "screens/settings/AllDownloadController.h"

#include "core/model/Song.h"
#include "core/playback/TransfersCenter.h"
#include "core/storage/LocalStorage.h"
#include "platform/foundation/NSArray.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "screens/settings/ExtrasPanels.h"
#include "screens/settings/ScreenAlert.h"

#include <cstdio>

namespace {

const rt::Sel<void()> downloadAllSongsSel("downloadAllSongs");

// The other screen that runs download-all chains: the songs list (and its album subclass).
bool isDownloadAllOwner(NSObject* observer) {
    if (rt::as<AllDownloadController>(observer)) return true;
    rt::Class* songs = rt::Class::named("SongsViewController");
    return songs && observer->isKindOfClass(songs);
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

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
    if (scrollViewPreview_) scrollViewPreview_->setDelegate(nullptr);
}

void AllDownloadController::loadView() {
    rt::Ref<UIView> root = UIView::make<UIView>(CGRectMake(0, 0, 320, 416));
    root->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.93, 0.93, 0.93, 1).get());
    scrollView_ = UIView::make<UIScrollView>(root->bounds());
    panelView_ = UIView::make<UIView>(CGRectMake(10, 10, 300, 510));
    panelView_->setBackgroundColor(UIColor::whiteColor());
    allDownloadImage_ = UIView::make<UIImageView>(CGRectMake(14, 14, 64, 64));
    allDownloadImage_->setImage(UIImage::imageNamed("all_download.png").get());
    allDownloadTextLabel_ = UIView::make<UILabel>(CGRectMake(88, 16, 200, 24));
    allDownloadTextLabel_->setFont(UIFont::boldSystemFontOfSize(17).get());
    allDownloadTextLabel_->setText(ScreenAlert::localized("Скачай всё"));
    loadingLabel_ = UIView::make<UILabel>(CGRectMake(88, 36, 200, 16));
    loadingLabel_->setFont(UIFont::systemFontOfSize(12).get());
    activityView_ = UIActivityIndicatorView::alloc();
    activityView_->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
    activityView_->setCenter(CGPointMake(46, 46));
    allDownloadDescriptionLabel_ = UIView::make<UILabel>(CGRectMake(14, 86, 272, 60));
    allDownloadDescriptionLabel_->setNumberOfLines(0);
    allDownloadDescriptionLabel_->setFont(UIFont::systemFontOfSize(13).get());
    allDownloadDescriptionLabel_->setText(
        ScreenAlert::localized("Все песни вашего списка в телефоне: слушайте без интернета."));
    subPanelView_ = UIView::make<UIView>(CGRectMake(0, 150, 300, 360));
    subPanelView_->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.2, 0.2, 0.2, 1).get());
    scrollViewPreview_ = UIView::make<PreviewScrollView>(CGRectMake(0, 10, 300, 320));
    pageControl_ = UIView::make<UIPageControl>(CGRectMake(0, 332, 300, 20));
    pageControl_->setNumberOfPages(2);
    subPanelView_->addSubview(scrollViewPreview_.get());
    subPanelView_->addSubview(pageControl_.get());
    for (UIView* v : std::initializer_list<UIView*>{allDownloadImage_.get(), activityView_.get(), allDownloadTextLabel_.get(),
                                                    loadingLabel_.get(), allDownloadDescriptionLabel_.get(),
                                                    subPanelView_.get()}) {
        panelView_->addSubview(v);
    }
    scrollView_->addSubview(panelView_.get());
    root->addSubview(scrollView_.get());
    setView(root.get());
}

void AllDownloadController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setIsUpdating(false);
    setTitle(ScreenAlert::localized("Примочки"));
    panelView_->layer()->setCornerRadius(10);
    ExtrasPanels::tagStoreOpened("AllDownload store opened");
    ExtrasPanels::maskBottomCorners(subPanelView_.get());

    // Take-over of the download-all chains under way; the lists are copies, as the observers
    // change while they are walked.
    TransfersCenter* center = TransfersCenter::sharedInstance();
    rt::Ref<NSArray> transfers = center->transfers();
    for (NSObject* item : *transfers) {
        auto* transfer = rt::as<SongTransfer>(item);
        if (!transfer) continue;
        rt::Ref<NSArray> observers = transfer->observers();
        for (NSObject* observer : *observers) {
            if (!isDownloadAllOwner(observer)) continue;
            setIsUpdating(true);
            transfer->removeObserver(observer);
            transfer->addObserver(this);
        }
    }
    activityView_->startAnimating();
    setupButton();
    setupProgress();
    scrollPages_ = {"screen5.png", "screen6.png"};
    scrollViewPreview_->setPageSize(ExtrasPanels::kPreviewPageSize);
    scrollViewPreview_->setDelegate(this);
}

void AllDownloadController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    scrollView_->setContentSize(CGSizeMake(scrollView_->frame().size.width, 540));
}

void AllDownloadController::setIsUpdating(bool updating) {
    isUpdating_ = updating;
    if (!updating) triedSongs_.clear();
    UIApplication::sharedApplication()->setIdleTimerDisabled(updating);
}

float AllDownloadController::progressForFavorites() {
    // The saved share of the user's own list; the favourites finder counts songs of other
    // owners too, which took the share past 1.
    rt::Ref<NSArray> list = Song::findAllInCommonList();
    if (!list || list->count() == 0) return 1.0f;
    NSUInteger saved = 0;
    for (NSObject* item : *list) {
        auto* song = rt::as<Song>(item);
        if (song && song->stateForSong() == SongStateSaved) ++saved;
    }
    return static_cast<float>(saved) / static_cast<float>(list->count());
}

void AllDownloadController::setupProgress() {
    float progress = progressForFavorites();
    loadingLabel_->setText(ScreenAlert::localized("Загружено") + " " + format("%3.0f%%", progress * 100.0));
    activityView_->setHidden(!isUpdating_);
    allDownloadImage_->setAlpha(isUpdating_ ? 0.1 : 1.0);
    if (progress == 1.0f) {
        setIsUpdating(false);
        setupButton();
        allDownloadImage_->setAlpha(1.0);
        activityView_->setHidden(true);
    }
}

void AllDownloadController::setupButton() {
    currentButtonType_ = progressForFavorites() < 1.0f ? (isUpdating_ ? ButtonTypeStop : ButtonTypeDownload)
                                                       : ButtonTypeInstalled;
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
    updateButton_ = UIView::make<StyledButton>(CGRectMake(180, 54, 100, 24));
    updateButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14).get());
    updateButton_->addTargetActionForControlEvents(this, downloadAllSongsSel, UIControlEventTouchUpInside);
    panelView_->addSubview(updateButton_.get());
}

void AllDownloadController::downloadAllSongs() {
    if (!isUpdating_) {
        setIsUpdating(true);
        for (int i = 0; i < kParallelTransfers; ++i) downloadNextSong();
    } else {
        stopAllDownloads();
    }
    setupButton();
    setupProgress();
}

void AllDownloadController::stopAllDownloads() {
    setIsUpdating(false);
    TransfersCenter::sharedInstance()->abortAllTransfers();
    setupButton();
}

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
    if (!isUpdating_) return;
    TransfersCenter* center = TransfersCenter::sharedInstance();
    rt::Ref<NSArray> waiting = Song::findAllNotCachedInCommonList();
    if (waiting) {
        for (NSObject* item : *waiting) {
            auto* song = rt::as<Song>(item);
            rt::Ref<NSString> uid = song ? song->uid() : nullptr;
            if (!uid || center->hasTransferForForSongWithUID(uid.get()) || triedSongs_.contains(uid->utf8())) continue;
            triedSongs_.insert(uid->utf8());
            center->createTransferForSongWithUIDRemoteURLForAllDownloading(uid.get(), song->remoteURL().get(), true);
            center->addObserverForSongWithUID(this, uid.get());
            return;
        }
    }
    // Nothing left to start: with nothing of ours running either, the run is over.
    if (observedTransfers() == 0) {
        setIsUpdating(false);
        setupButton();
        setupProgress();
    }
}

void AllDownloadController::transferDidFinishLoadingWithDataAndHttpState(SongTransfer* transfer, NSData* data,
                                                                        HttpRequestState* state) {
    rt::Ref<AllDownloadController> keep(this);
    // Heard once per transfer: an abort reports a second end.
    if (transfer) transfer->removeObserver(this);
    // A whole body that could not be stored for want of room ends the run: the next songs would fare no better.
    if (isUpdating_ && transfer && data && state && state->isCompleted() &&
        Song::stateForSongWithUID(transfer->songUID()) != SongStateSaved) {
        LocalStorage* storage = LocalStorage::sharedInstance();
        uint64_t used = storage->totalSongsSize();
        uint64_t room = storage->maximumSongsSize() > used ? storage->maximumSongsSize() - used : 0;
        if (data->length() > room) setIsUpdating(false);
    }
    setupProgress();
    if (isUpdating_) downloadNextSong();
    else setupButton();
}

rt::Ref<UIView> AllDownloadController::viewForItemAtIndex(PreviewScrollView*, NSInteger index) {
    if (index < 0 || static_cast<size_t>(index) >= scrollPages_.size()) return nullptr;
    return ExtrasPanels::previewPage(scrollPages_[static_cast<size_t>(index)]);
}

NSInteger AllDownloadController::itemCount(PreviewScrollView*) { return static_cast<NSInteger>(scrollPages_.size()); }

void AllDownloadController::scrollViewDidScrolltoPage(NSInteger page) { pageControl_->setCurrentPage(page); }
