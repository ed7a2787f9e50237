// The player's cover side: what viewDidLoad completes on the interface, the marquee title, the
// cover's two faces with the artwork, the lyrics, the song's action sheet, the volume control and
// the swipe-down close.
#include "screens/player/PlayerViewController.h"
#include "screens/player/PlayerViewControllerSelectors.h"

#include "core/model/Lyrics.h"
#include "core/model/Song.h"
#include "core/playback/ApplicationAudioService.h"
#include "core/storage/TunorinSettings.h"
#include "core/store/CoreDataStack.h"
#include "core/vk/VKLyricsGetTask.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AVSystemController.h"
#include "platform/media/MPVolumeView.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UITextView.h"
#include "screens/common/StackBlur.h"
#include "screens/common/UIImageViewReflection.h"
#include "screens/lists/SongCell.h"
#include "screens/lists/SongIconView.h"
#include "screens/settings/TellFriendsController.h"
#include "support/widgets/marquee/DAZaveviZoro.h"
#include "support/widgets/progresshud/RoundProgressView.h"

#include <algorithm>
#include <cmath>

namespace player_cover {

// The system version at least `version` (numbers compared part by part).
bool systemAtLeast(const char* version) {
    // Compared with NSNumericSearch, so runs of digits count as numbers. For example, "10.0"
    // against "5.0" compares 10 with 5 and counts as at least 5.0, where a plain character compare
    // would put "10.0" first and answer false.
    rt::Ref<NSString> mine = NSString::with(UIDevice::currentDevice()->systemVersion());
    return mine->compare(NSString::with(version).get(), NSNumericSearch) != NSOrderedAscending;
}

rt::Ref<UIImage> image(const char* name) { return UIImage::imageNamed(name); }

// A null NSString gives an empty string, so callers can pass song fields that may be unset.
std::string text(const rt::Ref<NSString>& s) { return s ? s->utf8() : ""; }

}  // namespace player_cover

// The view

void PlayerViewController::viewDidLoad() {
    namespace sel = PlayerViewControllerSel;
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::clearColor());

    UINavigationItem* item = navItem();
    rt::Ref<UIBarButtonItem> action = UIBarButtonItem::alloc();
    action->initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemAction, this, sel::openActionSheet);
    item->setRightBarButtonItem(action.get());
    rt::Ref<UIBarButtonItem> close = UIBarButtonItem::alloc();
    close->initWithTitleStyleTargetAction(NSLocalizedString("Закрыть", "")->utf8(), UIBarButtonItemStylePlain, this,
                                          sel::popPlayerView);
    item->setLeftBarButtonItem(close.get());

    // The reflection is made from the default artwork view's current image, 30 points high, which
    // matches the 30-point reflection view placed under the 260-point face in buildInterface.
    defaultArtworkRefectionImageView_->setImage(UIImageViewReflection::reflectedImageWithHeight(defaultArtworkImageView_.get(), 30).get());

    // Repeat mode is read from the stored settings each time the view loads, while shuffle comes
    // from the controller's own shuffle_ flag.
    repeatMode_ = TunorinSettings::sharedInstance()->repeatMode();
    updateRepeatModeUI();
    shuffleButton_->setImage(player_cover::image(shuffle_ ? "btn_shuffle_active" : "btn_shuffle").get());

    registerRouteListener();

    // Swipes on the cover step through songs through the same actions as the transport buttons:
    // right for the previous song, left for the next.
    rt::Ref<UISwipeGestureRecognizer> right = UISwipeGestureRecognizer::alloc();
    right->initWithTargetAction(this, sel::prevButtonTapped);
    right->setDirection(UISwipeGestureRecognizerDirectionRight);
    coverImageViewContainer_->addGestureRecognizer(right.get());
    rt::Ref<UISwipeGestureRecognizer> left = UISwipeGestureRecognizer::alloc();
    left->initWithTargetAction(this, sel::nextButtonTapped);
    left->setDirection(UISwipeGestureRecognizerDirectionLeft);
    coverImageViewContainer_->addGestureRecognizer(left.get());
    rt::Ref<UITapGestureRecognizer> tap = UITapGestureRecognizer::alloc();
    tap->initWithTargetAction(this, sel::lyricsShowHideTapped);
    // The controller is the tap's delegate, so its gesture delegate methods can decide whether the
    // lyrics tap fires.
    tap->setDelegate(this);
    coverImageViewContainer_->addGestureRecognizer(tap.get());
    rt::Ref<UITapGestureRecognizer> cycleTap = UITapGestureRecognizer::alloc();
    cycleTap->initWithTargetAction(this, sel::cycleButtonTapped);
    // The tap sections are image views, and UIKit image views ignore touches until interaction is
    // turned on, so without this their taps never fire.
    cycleModeTapSection_->setUserInteractionEnabled(true);
    cycleModeTapSection_->addGestureRecognizer(cycleTap.get());
    rt::Ref<UITapGestureRecognizer> shuffleTap = UITapGestureRecognizer::alloc();
    shuffleTap->initWithTargetAction(this, sel::shuffleButtonTapped);
    shuffleTapSection_->setUserInteractionEnabled(true);
    shuffleTapSection_->addGestureRecognizer(shuffleTap.get());

    // The pan for the swipe-down close goes on the whole view, not on the cover.
    setupPanGesture();

    // Our bar takes a background per bar metrics, so the tagged image view is never needed here.
    if (UINavigationBar* bar = navBar()) bar->setBackgroundImageForBarMetrics(player_cover::image("top_bar.png").get(), UIBarMetricsDefault);

    progressSlider_->setThumbImageForState(player_cover::image("holder").get(), UIControlStateNormal);
    // Caps of 5 points at left and right keep the track images' ends unstretched while the middle
    // stretches to the slider's width.
    UIEdgeInsets caps{0, 5, 0, 5};
    if (rt::Ref<UIImage> fill = player_cover::image("slider_fill"))
        progressSlider_->setMinimumTrackImageForState(fill->resizableImageWithCapInsets(caps).get(), UIControlStateNormal);
    if (rt::Ref<UIImage> empty = player_cover::image("slider_fill_empty"))
        progressSlider_->setMaximumTrackImageForState(empty->resizableImageWithCapInsets(caps).get(), UIControlStateNormal);

    UIButton* volume = volumeButton();
    // The round level indicator is only built on systems 5.0 and later; on earlier systems the
    // volume slider keeps its own track images.
    const bool roundLevel = player_cover::systemAtLeast("5.0");
    if (roundLevel && volume) {
        rt::Ref<RoundProgressView> level = RoundProgressView::alloc();
        level->initWithColor(UIColor::colorWithRedGreenBlueAlpha(105 / 255.0, 143 / 255.0, 188 / 255.0, 1).get());
        level->setUserInteractionEnabled(false);
        level->setFrame(CGRectMake(0, 0, 30, 30));
        level->setCenter(CGPointMake(volume->frame().size.width / 2, volume->frame().size.height / 2));
        // Centred in the 30-point button, then raised one point.
        level->setOriginY(level->frame().origin.y - 1);
        // Tagged so that this method's slider loop and volumeChanged can find it through
        // viewWithTag.
        level->setTag(kVolumeLevelTag);
        volume->addSubview(level.get());
    }

    mpVolumeView_->setBackgroundColor(UIColor::clearColor());
    // 4.712389 radians is about three quarters of a turn, which stands the 116 by 23 horizontal
    // view upright.
    mpVolumeView_->setTransform(CGAffineTransformMakeRotation(4.712389));
    // Placed by its position: the turned view's frame is its bounding box, and setting that frame
    // back (as the whole-point centre and origin setters do) would grow its bounds at each rounding.
    const CGSize box = mpVolumeView_->frame().size;
    // Example: upright, the box is about 23 wide and 116 high, so y is 238 + 58 = 296 and the view
    // spans 238 to 354, inside the volume frame at 230 to 362. The x of 303 is that frame's
    // centre, 287 plus half of 32.
    mpVolumeView_->layer()->setPosition(CGPointMake(303, 238 + std::round(box.height) / 2));

    // Only UISlider subviews of the volume view are restyled; any other subview is skipped.
    for (const rt::Ref<UIView>& sub : mpVolumeView_->subviews()) {
        auto* slider = rt::as<UISlider>(sub.get());
        if (!slider) continue;
        slider->setThumbImageForState(player_cover::image("volume_holder").get(), UIControlStateNormal);
        if (roundLevel) {
            // The level starts from the slider's current value, since no volume notification has
            // arrived yet.
            if (auto* level = rt::as<RoundProgressView>(view()->viewWithTag(kVolumeLevelTag))) level->setProgress(slider->value());
            // On the round-level path both tracks get the empty image, so the round indicator
            // alone shows the level.
            slider->setMinimumTrackImageForState(player_cover::image("slider_fill_empty").get(), UIControlStateNormal);
            slider->setMaximumTrackImageForState(player_cover::image("slider_fill_empty").get(), UIControlStateNormal);
        }
    }

    // The volume control, frame and shade start faded out; they appear on the volume button or on
    // a system volume change.
    hideVolumeSlider();
    // Each system volume change calls volumeChanged, which shows the control and then schedules it
    // to hide again.
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(
        this, sel::volumeChanged, AVSystemController_SystemVolumeDidChangeNotification.get(), nullptr);

    // A screen height of 568 points is the 4-inch layout, so the 3.5-inch places set in
    // buildInterface are moved here.
    if (UIScreen::mainScreen()->bounds().size.height == 568) {
        artworkImageViewContainer_->setFrame(CGRectMake(0, 88, 320, 320));
        defaultImageViewContainer_->setFrame(CGRectMake(0, 88, 320, 320));
        if (UITextView* lyrics = lyricsTextView()) lyrics->setFrame(CGRectMake(0, -40, 320, 240));
        songLabel_->setFrame(CGRectMake(10, -70, 320, songLabel_->frame().size.height));
        if (UIButton* button = lyricsShowButton()) {
            CGRect f = button->frame();
            button->setOriginX(f.origin.x + 40);
            button->setOriginY(f.origin.y + 83);
        }
    }
}

void PlayerViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Each appearance resets the cover to its note face with the lyrics hidden. It starts a fetch
    // when the song has a lyrics id but no stored text.
    configureLyrics();
}

void PlayerViewController::viewDidUnload() {
    // Let go and forget: the outlets must not outlive what they stood for.
    cycleModeTapSection_ = nullptr;
    shuffleTapSection_ = nullptr;
    UIViewController::viewDidUnload();
}

void PlayerViewController::popPlayerView() { ApplicationAudioService::sharedInstance()->popPlayerView(); }

// The title

void PlayerViewController::showTitle(Song* song) {
    // A new marquee replaces the title view for each song.
    rt::Ref<DAZaveviZoro> marquee = DAZaveviZoro::alloc();
    marquee->initWithFrame(CGRectMake(0, 0, 320, 44));
    rt::Ref<UIFont> font = UIFont::fontWithNameSize("Florencesans SC", 18);
    std::string title = player_cover::text(song->title());
    marquee->setMarqueeFont(font.get());
    marquee->setMarqueeStr(title);
    navItem()->setTitleView(marquee.get());
    // The title is measured in the same font. If it is no wider than kTitleStillWidth, the view
    // shrinks to the text and stops scrolling, so only titles that don't fit move.
    CGSize size = marquee->labelSizeForTextForFont(title, font.get());
    if (size.width <= kTitleStillWidth) {
        marquee->setWidth(size.width);
        marquee->stopScrolling();
    }
}

// The cover

void PlayerViewController::flipCover(UIView* from, UIView* to) {
    // The flip takes kFlipDuration and has no completion; callers pass the face now showing as
    // from.
    UIView::transitionFromViewToViewDurationOptionsCompletion(from, to, kFlipDuration,
                                                             UIViewAnimationOptionTransitionFlipFromRight, nullptr);
}

void PlayerViewController::handleArtwork(NSString* uid, NSURL* fileURL, Song* given) {
    // Artwork answers are matched by song uid. An answer whose uid is null or differs from the
    // current song's is dropped, so a late load for an earlier song cannot replace the cover.
    rt::Ref<NSString> current = audio_ ? audio_->uid() : nullptr;
    if (!uid || !current || !uid->isEqual(current.get())) return;
    rt::Ref<UIImage> artwork = fileURL ? UIImage::imageWithContentsOfFile(fileURL->path()->utf8()) : nullptr;
    // With no file, or a file that gives no image, the cover stays on its default face and the
    // now-playing info is published without artwork.
    if (!artwork) {
        publishNowPlaying(given, nullptr);
        return;
    }
    // Remembered so that closing the lyrics flips back to the artwork face.
    currentSongHasArtwork_ = true;
    artworkImageView_->setImage(artwork.get());
    artworkReflectionImageView_->setImage(UIImageViewReflection::reflectedImageWithHeight(artworkImageView_.get(), 30).get());
    // A blurred copy of the artwork, at radius 5 and 0.6 alpha over a 0.5-alpha black cover,
    // becomes the backdrop behind the controls.
    backAmbilightView_->setImage(StackBlur::stackBlur(artwork.get(), 5).get());
    backAmbilightView_->setAlpha(0.6);
    blackCoverView_->setAlpha(0.5);
    flipCover(defaultImageViewContainer_.get(), artworkImageViewContainer_.get());
    publishNowPlaying(given, artwork.get());
}

// Lyrics

namespace player_cover {

bool hasLyricsId(Song* song) {
    rt::Ref<NSString> id = song ? song->lyrics_id() : nullptr;
    // An empty id counts as no lyrics id, the same as a null one.
    return id && id->length() > 0;
}

rt::Ref<NSString> storedLyrics(Song* song) {
    rt::Ref<Lyrics> lyrics = song ? song->lyrics() : nullptr;
    // Null when the song, its Lyrics object or the text is missing.
    return lyrics ? lyrics->text() : nullptr;
}

}  // namespace player_cover

void PlayerViewController::configureLyrics() {
    // Puts everything back to the cover state: the note image, the overlay hidden, an empty label,
    // and the button at tag 0 with the lyrics icon.
    defaultArtworkImageView_->setImage(player_cover::image("note.png").get());
    lyricsOverlayImageView_->setHidden(true);
    songLabel_->setText("");
    UIButton* button = lyricsShowButton();
    UITextView* lyrics = lyricsTextView();
    if (button) {
        button->setHidden(false);
        button->setEnabled(true);
        button->setTag(0);
        button->setImageForState(player_cover::image("song_lyrics.png").get(), UIControlStateNormal);
    }
    if (lyrics) {
        // Scrolled to the top so a new song's lyrics don't open where the last ones were left.
        lyrics->scrollRectToVisibleAnimated(CGRectMake(0, 0, 240, 240), true);
        lyrics->setHidden(true);
    }
    // Without a lyrics id the button is hidden and nothing is fetched.
    if (!player_cover::hasLyricsId(audio_.get())) {
        if (button) button->setHidden(true);
        return;
    }
    // Stored text means no fetch; otherwise the text is fetched in the background with no
    // completion.
    if (player_cover::storedLyrics(audio_.get())) return;
    loadLyricsWithCompleteBlock(nullptr);
}

void PlayerViewController::loadLyricsWithCompleteBlock(std::function<void()> completeBlock) {
    if (!audio_) return;
    rt::Ref<NSString> uid = audio_->uid();
    rt::Ref<NSString> id = audio_->lyrics_id();
    // A null lyrics id is passed on as nullopt, not as an empty string.
    std::optional<std::string> lyricsId = id ? std::optional<std::string>(id->utf8()) : std::nullopt;
    // Only the uid is captured, not the song; the song is looked up again by uid when the answer
    // comes.
    VKLyricsGetTask::lyricsForLyricsIdWithCallback(lyricsId, [uid, completeBlock](NSString* answer) {
        rt::Ref<NSString> textAnswer(answer);
        // The store write and the completion both run on the main queue, whatever thread the
        // callback arrives on.
        dispatch_async(dispatch_get_main_queue(), [uid, completeBlock, textAnswer] {
            // Looked up again on the main thread: the store may have been reset (a sign-out) while
            // the answer was on its way, and the song then no longer exists.
            rt::Ref<Song> song = uid ? Song::findOneWithUID(uid.get()) : nullptr;
            if (!song) return;
            rt::Ref<Lyrics> lyrics = song->lyrics();
            // A song with no Lyrics gets a new one, so the answer is stored and later calls to
            // configureLyrics skip the fetch.
            if (!lyrics) {
                lyrics = Lyrics::createOne();
                song->setLyrics(lyrics.get());
            }
            lyrics->setText(textAnswer.get());
            CoreDataStack::sharedInstance()->saveContextForCurrentThread();
            // The completion runs only after the save and only if the song still exists; otherwise
            // a caller waiting to show lyrics is never called.
            if (completeBlock) completeBlock();
        });
    });
}

void PlayerViewController::showLyricsText() {
    UIButton* button = lyricsShowButton();
    UITextView* lyrics = lyricsTextView();
    if (button) {
        // Tag 1 marks the lyrics as showing; lyricsShowHideTapped reads it to choose which way the
        // next tap goes.
        button->setTag(1);
        button->setImageForState(player_cover::image("show_cover.png").get(), UIControlStateNormal);
    }
    defaultArtworkImageView_->setImage(player_cover::image("lyrics_bg.png").get());
    lyricsOverlayImageView_->setHidden(false);
    if (lyrics) lyrics->setText(player_cover::text(player_cover::storedLyrics(audio_.get())));
    // The header reads "artist - title", taken from the current song.
    rt::Ref<NSString> line = NSString::stringWithFormat("%@ - %@", audio_ ? audio_->artist().get() : nullptr,
                                                        audio_ ? audio_->title().get() : nullptr);
    songLabel_->setText(line->utf8());
    if (lyrics) lyrics->setHidden(false);
    // Flips from the artwork face to the default face, which holds the overlay, the label and the
    // text view.
    flipCover(artworkImageViewContainer_.get(), defaultImageViewContainer_.get());
}

void PlayerViewController::lyricsShowHideTapped() {
    // The label is cleared and the button fades out on every tap, before the lyrics id check, so a
    // song without a lyrics id also loses both.
    songLabel_->setText("");
    UIButton* button = lyricsShowButton();
    // The strong reference keeps the button alive for the animation blocks even if its weak outlet
    // clears.
    rt::Ref<UIButton> keep(button);
    if (button) UIView::animateWithDurationAnimations(kFadeDuration, [keep] { keep->setAlpha(0); });
    if (!player_cover::hasLyricsId(audio_.get())) return;
    if (UITextView* lyrics = lyricsTextView()) lyrics->setHidden(true);
    if (!button) return;
    // Tag 0 means the cover is showing and this tap opens the lyrics; tag 1 closes them.
    if (button->tag() == 0) {
        button->setTag(1);
        button->setImageForState(player_cover::image("show_cover.png").get(), UIControlStateNormal);
        UIView::animateWithDurationAnimations(kFlipDuration, [keep] { keep->setAlpha(1); });
        defaultArtworkImageView_->setImage(player_cover::image("lyrics_bg.png").get());
        lyricsOverlayImageView_->setHidden(false);
        // Stored text is shown at once; otherwise it is fetched and shown when the fetch
        // completes.
        if (player_cover::storedLyrics(audio_.get())) {
            showLyricsText();
        } else {
            // Held weakly so a fetch that finishes after the player is gone does nothing.
            rt::Weak<PlayerViewController> weak(this);
            loadLyricsWithCompleteBlock([weak] {
                if (rt::Ref<PlayerViewController> self = weak.lock()) self->showLyricsText();
            });
        }
    } else {
        button->setTag(0);
        button->setImageForState(player_cover::image("song_lyrics.png").get(), UIControlStateNormal);
        UIView::animateWithDurationAnimations(kFlipDuration, [keep] { keep->setAlpha(1); });
        defaultArtworkImageView_->setImage(player_cover::image("note.png").get());
        lyricsOverlayImageView_->setHidden(true);
        // Flips back only when the song has artwork; otherwise the default face stays, now with
        // the note image.
        if (currentSongHasArtwork_) flipCover(defaultImageViewContainer_.get(), artworkImageViewContainer_.get());
    }
}

// The action sheet

void PlayerViewController::openActionSheet() {
    if (!audio_) return;
    auto t = [](const char* s) { return NSLocalizedString(s, "")->utf8(); };
    rt::Ref<UIActionSheet> sheet = UIActionSheet::alloc();
    // The sheet depends on whether the song is cached, and its tag records which sheet was built
    // so the click handler knows what index 0 means.
    if (audio_->isCachedValue()) {
        sheet->initWithTitleDelegateCancelButtonTitleDestructiveButtonTitleOtherButtonTitles(
            "", this, t("Отмена"), t("Удалить из избранного"), {t("Добавить в VK")});
        sheet->setTag(kSheetSavedTag);
    } else {
        sheet->initWithTitleDelegateCancelButtonTitleDestructiveButtonTitleOtherButtonTitles(
            "", this, t("Отмена"), "", {t("Добавить в Избранное"), t("Добавить в VK")});
        sheet->setTag(kSheetNotSavedTag);
    }
    sheet->setActionSheetStyle(UIActionSheetStyleDefault);
    sheet->showInView(view());
}

void PlayerViewController::actionSheetClickedButtonAtIndex(UIActionSheet* sheet, NSInteger index) {
    // Cancel, a null sheet or no current song does nothing.
    if (!sheet || !audio_ || index == sheet->cancelButtonIndex()) return;
    // Index 1 opens the share screen with the current song, whichever sheet was shown.
    if (index == 1) {
        rt::Ref<TellFriendsController> share = TellFriendsController::alloc();
        share->initWithNibNameBundle("", nullptr);
        share->setSong(audio_.get());
        presentViewControllerAnimatedCompletion(share.get(), true, nullptr);
        return;
    }
    if (index != 0) return;
    if (sheet->tag() == kSheetSavedTag) {
        // On the saved sheet, index 0 removes the song from favourites by uid.
        Song::removeFromFavoritesSongWithUID(audio_->uid().get());
    } else if (sheet->tag() == kSheetNotSavedTag) {
        rt::Ref<NSObject> source = dataSource_.lock();
        // The data source is weak; if it is gone or has no songCellForAudio, nothing happens.
        if (!source || !source->respondsToSelector(PlayerViewControllerDataSource::songCellForAudio)) return;
        UITableViewCell* cell = rt::send(source.get(), PlayerViewControllerDataSource::songCellForAudio, audio_.get());
        // As a touch on the row's download icon: the download starts there.
        if (auto* songCell = rt::as<SongCell>(cell)) songCell->audioCellIconViewTouchDown(songCell->cellIconView());
    }
}

// Volume

void PlayerViewController::setVolumeViewsAlpha(CGFloat alpha, bool withControl) {
    // With withControl false the volume view's own alpha is left alone, for callers that animate
    // it themselves.
    if (withControl) mpVolumeView_->setAlpha(alpha);
    if (UIView* frame = view()->viewWithTag(kVolumeFrameTag)) frame->setAlpha(alpha);
    if (UIView* shade = view()->viewWithTag(kVolumeShadeTag)) shade->setAlpha(alpha);
}

void PlayerViewController::volumeButtonTapped(NSObject*) {
    UIButton* button = volumeButton();
    if (!button) return;
    // Only an alpha of exactly 0 counts as hidden; any other value, even mid-fade, counts as
    // shown, and the tap hides it.
    const bool wasHidden = mpVolumeView_->alpha() == 0;
    button->setSelected(wasHidden);
    const bool selected = button->isSelected();
    rt::Ref<PlayerViewController> self(this);
    UIView::animateWithDurationAnimations(kFadeDuration, [self, wasHidden, selected] {
        self->mpVolumeView_->setAlpha(wasHidden ? 1 : 0);
        self->setVolumeViewsAlpha(selected ? 1 : 0, false);
    });
}

void PlayerViewController::volumeChanged(NSNotification* notification) {
    NSDictionary* info = notification ? notification->userInfo() : nullptr;
    // The new level comes from the notification's user info under the volume parameter key. A
    // missing or non-number value leaves the round level as it was.
    auto* level = rt::as<NSNumber>(info ? info->objectForKey(AVSystemController_AudioVolumeNotificationParameter.get())
                                        : nullptr);
    if (auto* round = rt::as<RoundProgressView>(view()->viewWithTag(kVolumeLevelTag)); round && level)
        round->setProgress(level->floatValue());
    if (UIButton* button = volumeButton()) button->setSelected(true);
    rt::Weak<PlayerViewController> weak(this);
    UIView::animateWithDurationAnimationsCompletion(
        kFadeDuration,
        [weak] {
            if (rt::Ref<PlayerViewController> self = weak.lock()) self->setVolumeViewsAlpha(1, true);
        },
        [weak](bool) {
            rt::Ref<PlayerViewController> self = weak.lock();
            if (!self) return;
            // The old timer is cancelled so each change restarts the delay. Several presses in a
            // row keep the control up until kVolumeHideDelay after the last one.
            if (self->hideVolumeTimer_) self->hideVolumeTimer_->invalidate();
            self->hideVolumeTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(
                kVolumeHideDelay, false, [weak](NSTimer*) {
                    if (rt::Ref<PlayerViewController> screen = weak.lock()) screen->hideVolumeSlider();
                });
        });
}

void PlayerViewController::hideVolumeSlider() {
    // Nothing to fade before the volume view exists.
    if (!mpVolumeView_) return;
    rt::Weak<PlayerViewController> weak(this);
    UIView::animateWithDurationAnimations(kFadeDuration, [weak] {
        if (rt::Ref<PlayerViewController> self = weak.lock()) self->setVolumeViewsAlpha(0, true);
    });
}

// The swipe-down close

void PlayerViewController::setupPanGesture() {
    panGesture_ = UIPanGestureRecognizer::alloc();
    panGesture_->initWithTargetAction(this, PlayerViewControllerSel::panGesture);
    panGesture_->setDelegate(this);
    view()->addGestureRecognizer(panGesture_.get());
}

void PlayerViewController::panGesture(UIPanGestureRecognizer* recognizer) {
    if (!recognizer) return;
    UIView* container = containerView();
    const CGFloat height = view()->frame().size.height;
    // Only a downward drag counts; an upward drag gives 0 and leaves the container in place.
    const CGFloat t = std::max<CGFloat>(0, recognizer->translationInView(view()).y);
    if (container) container->setOriginY(std::trunc(t));
    // The backdrop fades as the drag grows. For example, a view height of 460 and a drag of 230
    // give alpha 1 − 230/920 = 0.75, and alpha reaches 0 at twice the height.
    view()->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, std::min<CGFloat>(1, 1 - t / (2 * height))).get());
    const UIGestureRecognizerState state = recognizer->state();
    // Only the end or cancel of the drag decides anything; until then the container just follows
    // the finger.
    if (state != UIGestureRecognizerStateEnded && state != UIGestureRecognizerStateCancelled) return;
    // The player closes when dragged beyond kCloseDistance or released moving down faster than
    // kCloseVelocity; otherwise the container springs back.
    if (t > kCloseDistance || recognizer->velocityInView(view()).y > kCloseVelocity) {
        popPlayerView();
        return;
    }
    rt::Ref<PlayerViewController> self(this);
    // The spring-back restores offset 0 and opaque black over 0.2 seconds.
    UIView::animateWithDurationAnimations(0.2, [self] {
        if (UIView* c = self->containerView()) c->setOriginY(0);
        self->view()->setBackgroundColor(UIColor::blackColor());
    });
}
