/*
 * Builds the lyrics panel from ExtrasPanels and fills in the lyrics texts of favourite songs that
 * have a lyrics identifier but no stored text. getSongsWithTextCount collects those songs into
 * songsWithTextArray_, and the update button appears only while that list is non-empty. A pass
 * works through the list one song at a time. requestNext asks VK for the head song's text, the
 * reply hops to the main queue, and storeLyricsOnSong saves it, drops that song and schedules the
 * next request. passRunning_ ties the button and the pass together, and the preview strip is fed
 * from scrollPages_.
 */
#include "screens/settings/LyricsViewController.h"

#include "core/model/Lyrics.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKLyricsGetTask.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "screens/settings/ExtrasPanels.h"
#include "screens/settings/ScreenAlert.h"

namespace {

const rt::Sel<void()> backButtonTouchedSel("backButtonTouched");
const rt::Sel<void()> downloadTextsSel("downloadTextsForAllSongs");

}  // namespace

TN_DEFINE_CLASS(LyricsViewController) {
    b.method<&LyricsViewController::backButtonTouched>(backButtonTouchedSel);
    b.method<&LyricsViewController::downloadTextsForAllSongs>(downloadTextsSel);
    b.method<&LyricsViewController::viewForItemAtIndex>(PreviewScrollViewDelegate::viewForItemAtIndex);
    b.method<&LyricsViewController::itemCount>(PreviewScrollViewDelegate::itemCount);
    b.method<&LyricsViewController::scrollViewDidScrolltoPage>(PreviewScrollViewDelegate::scrollViewDidScrolltoPage);
}

LyricsViewController::~LyricsViewController() {
    // Detaches the preview strip so it keeps no delegate pointer to a controller that is being
    // destroyed.
    if (scrollViewPreview_) scrollViewPreview_->setDelegate(nullptr);
}

void LyricsViewController::loadView() {
    ExtrasPanels::Panel panel = ExtrasPanels::buildPanel();
    scrollView_ = panel.scrollView;
    panelView_ = panel.panelView;
    lyricsImage_ = panel.image;
    lyricsTextLabel_ = panel.textLabel;
    lyricsDescriptionLabel_ = panel.descriptionLabel;
    subPanelView_ = panel.subPanelView;
    scrollViewPreview_ = panel.preview;
    pageControl_ = panel.pageControl;
    // The panel's subviews are kept in the Ref members above, so the outlets stay valid for as
    // long as this controller lives.
    setView(panel.root.get());
}

void LyricsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    setTitle(ScreenAlert::localized("Примочки"));
    panelView_->layer()->setCornerRadius(10);
    rt::Ref<UIButton> back = UIButton::buttonWithType(UIButtonTypeCustom);
    rt::Ref<UIImage> backImage = UIImage::imageNamed("nav_bar_back_button");
    back->setImageForState(backImage.get(), UIControlStateNormal);
    back->setImageForState(backImage.get(), UIControlStateHighlighted);
    // Without the image the button falls back to a 50 by 30 frame so it can still be tapped.
    back->setFrame(CGRectMake(0, 0, backImage ? backImage->size().width : 50, backImage ? backImage->size().height : 30));
    back->addTargetActionForControlEvents(this, backButtonTouchedSel, UIControlEventTouchUpInside);
    rt::Ref<UIBarButtonItem> backItem = UIBarButtonItem::alloc();
    backItem->initWithCustomView(back.get());
    navigationItem()->setLeftBarButtonItem(backItem.get());
    ExtrasPanels::tagStoreOpened("Lyrics store opened");
    ExtrasPanels::maskBottomCorners(subPanelView_.get());
    // The waiting list must be filled before deciding on the button, which only exists while at
    // least one song waits.
    getSongsWithTextCount();
    if (!songsWithTextArray_.empty()) setupUpdateButton();
    // These two names back both itemCount and viewForItemAtIndex, and they are set before the
    // delegate is attached at the end.
    scrollPages_ = {"screen3.png", "screen4.png"};
    lyricsImage_->setImage(UIImage::imageNamed("lyrics.png").get());
    lyricsTextLabel_->setText(ScreenAlert::localized("Читай и подпевай"));
    lyricsDescriptionLabel_->setText(ScreenAlert::localized(
        "Подпевайте любимым исполнителям. Например, если скучно в дороге, также помогает учить языки."));
    scrollViewPreview_->setPageSize(ExtrasPanels::kPreviewPageSize);
    scrollViewPreview_->setDelegate(this);
}

void LyricsViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Only the height is fixed; the width follows the scroll view's current frame, so content
    // scrolls vertically only.
    scrollView_->setContentSize(CGSizeMake(scrollView_->frame().size.width, 540));
}

void LyricsViewController::backButtonTouched() {
    if (UINavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Answers false for a missing or empty identifier. Otherwise it answers true when the song has no
// Lyrics object or a Lyrics object whose text is absent.
bool LyricsViewController::waitsForLyrics(Song* song) {
    rt::Ref<NSString> lyricsId = song->lyrics_id();
    if (!lyricsId || lyricsId->length() == 0) return false;
    rt::Ref<Lyrics> lyrics = song->lyrics();
    return !lyrics || !lyrics->text();
}

void LyricsViewController::getSongsWithTextCount() {
    // Cleared first so the rescan at the end of a pass rebuilds the list instead of appending
    // duplicates.
    songsWithTextArray_.clear();
    rt::Ref<NSArray> favourites = Song::findAllFavoritesSongs();
    if (!favourites) return;
    // Items that are not songs are skipped by the rt::as check.
    for (NSObject* item : *favourites) {
        auto* song = rt::as<Song>(item);
        if (song && waitsForLyrics(song)) songsWithTextArray_.emplace_back(song);
    }
}

void LyricsViewController::setupUpdateButton() {
    // A rebuilt button takes the place of the old one.
    if (updateButton_) updateButton_->removeFromSuperview();
    // The frame is fixed inside panelView_, and the old button was removed just above, so buttons
    // never stack.
    updateButton_ = UIView::make<StyledButton>(CGRectMake(180, 54, 100, 24));
    updateButton_->setTitleForState(ScreenAlert::localized("ОБНОВИТЬ"), UIControlStateNormal);
    updateButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14).get());
    updateButton_->setColor(UIColor::colorWithRedGreenBlueAlpha(0.439, 0.741, 0.314, 1.0).get());
    updateButton_->addTargetActionForControlEvents(this, downloadTextsSel, UIControlEventTouchUpInside);
    // At the end of a pass passRunning_ is cleared before this is called, so the rebuilt button
    // comes back enabled.
    updateButton_->setEnabled(!passRunning_);
    panelView_->addSubview(updateButton_.get());
}

void LyricsViewController::downloadTextsForAllSongs() {
    // One pass at a time: a second press while texts arrive used to start a second pass whose
    // replies were stored on the wrong songs.
    if (passRunning_ || songsWithTextArray_.empty()) return;
    // The flag and the disabled button together stop a second pass from starting until
    // storeLyricsOnSong finds the list empty.
    passRunning_ = true;
    if (updateButton_) updateButton_->setEnabled(false);
    requestNext();
}

void LyricsViewController::requestNext() {
    // Requires a non-empty list; both callers check this before calling.
    rt::Ref<Song> song = songsWithTextArray_.front();
    rt::Ref<NSString> lyricsId = song->lyrics_id();
    // The strong self travels through the request and the main-queue hop, keeping the controller
    // alive until the reply is stored.
    rt::Ref<LyricsViewController> self(this);
    // A song without an identifier would be sent as nullopt, although waitsForLyrics only admits
    // songs that have one.
    VKLyricsGetTask::lyricsForLyricsIdWithCallback(lyricsId ? std::optional<std::string>(lyricsId->utf8()) : std::nullopt,
                                                   [self, song](NSString* text) {
                                                       // Retains the reply text so it outlives the
                                                       // request's callback while it waits on the main
                                                       // queue.
                                                       rt::Ref<NSString> kept(text);
                                                       dispatch_async(dispatch_get_main_queue(), [self, song, kept] {
                                                           // The captured song, not the current head, receives
                                                           // the text, so the reply lands on the song that was
                                                           // asked for.
                                                           self->storeLyricsOnSong(song.get(), kept.get());
                                                       });
                                                   });
}

void LyricsViewController::storeLyricsOnSong(Song* song, NSString* text) {
    rt::Ref<Lyrics> lyrics = song->lyrics();
    // A song with no Lyrics object gets a fresh one attached before the text is set.
    if (!lyrics) {
        lyrics = Lyrics::createOne();
        song->setLyrics(lyrics.get());
    }
    lyrics->setText(text);
    // Saves right away, so each stored text persists even if the pass stops later.
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    // The song asked for leaves the list, wherever it now stands.
    std::erase_if(songsWithTextArray_, [song](const rt::Ref<Song>& s) { return s.get() == song; });
    if (!songsWithTextArray_.empty()) {
        rt::Ref<LyricsViewController> self(this);
        // kNextRequestDelay of 0.01 s becomes 10,000,000 ns here, and the next request runs on the
        // main queue.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kNextRequestDelay * NSEC_PER_SEC)),
                       dispatch_get_main_queue(), [self] { self->requestNext(); });
        return;
    }
    // The flag is cleared before the rescan so that setupUpdateButton builds an enabled button.
    passRunning_ = false;
    // Rescans the favourites: any song still waiting brings the button back, and none removes it.
    getSongsWithTextCount();
    if (!songsWithTextArray_.empty()) {
        setupUpdateButton();
    } else if (updateButton_) {
        updateButton_->removeFromSuperview();
        updateButton_ = nullptr;
    }
}

rt::Ref<UIView> LyricsViewController::viewForItemAtIndex(PreviewScrollView*, NSInteger index) {
    // Out-of-range indices answer nullptr; with two pages, index 2 or -1 gives no view.
    if (index < 0 || static_cast<size_t>(index) >= scrollPages_.size()) return nullptr;
    return ExtrasPanels::previewPage(scrollPages_[static_cast<size_t>(index)]);
}

NSInteger LyricsViewController::itemCount(PreviewScrollView*) { return static_cast<NSInteger>(scrollPages_.size()); }

// Keeps the page dots in step with the preview strip's current page.
void LyricsViewController::scrollViewDidScrolltoPage(NSInteger page) { pageControl_->setCurrentPage(page); }
