// The player's interface, built in code: the views, their 3.5-inch places and images, the
// outlets and the actions that the interface connects. viewDidLoad completes it (the 4-inch
// places, the bar buttons, the gestures and the volume control's look).
#include "screens/player/PlayerViewController.h"
#include "screens/player/PlayerViewControllerSelectors.h"

#include "platform/graphics/UIImage.h"
#include "platform/media/MPVolumeView.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITextView.h"

namespace player_interface {

// Without an image name the image view starts empty.
rt::Ref<UIImageView> imageView(CGRect frame, const char* image = nullptr) {
    rt::Ref<UIImageView> v = UIImageView::make<UIImageView>(frame);
    if (image) v->setImage(UIImage::imageNamed(image).get());
    return v;
}

// Labels get a clear background and white text in the system font at the given size.
rt::Ref<UILabel> label(CGRect frame, CGFloat size, NSTextAlignment alignment) {
    rt::Ref<UILabel> l = UILabel::make<UILabel>(frame);
    l->setBackgroundColor(UIColor::clearColor());
    l->setTextColor(UIColor::whiteColor());
    l->setFont(UIFont::systemFontOfSize(size).get());
    l->setTextAlignment(alignment);
    return l;
}

// Makes custom-type buttons. The image and the action are optional, and the action fires on touch
// up inside.
rt::Ref<UIButton> button(CGRect frame, const char* image, const char* accessibility, rt::SEL action,
                         NSObject* target) {
    rt::Ref<UIButton> b = UIButton::buttonWithType(UIButtonTypeCustom);
    b->setFrame(frame);
    if (image) b->setImageForState(UIImage::imageNamed(image).get(), UIControlStateNormal);
    b->setAccessibilityLabel(accessibility);
    if (action) b->addTargetActionForControlEvents(target, action, UIControlEventTouchUpInside);
    return b;
}

}  // namespace player_interface

// The view is built in code instead of being loaded from a file.
void PlayerViewController::loadView() { buildInterface(); }

void PlayerViewController::buildInterface() {
    using namespace player_interface;
    namespace sel = PlayerViewControllerSel;
    // The application's frame: the screen below the status bar.
    const CGRect screen = UIScreen::mainScreen()->applicationFrame();
    // The width is fixed at 320 and the height follows the application frame, for example 460 on a
    // 3.5-inch screen under the status bar.
    const CGFloat W = 320, H = screen.size.height;

    rt::Ref<UIView> root = UIView::make(CGRectMake(0, 0, W, H));
    root->setBackgroundColor(UIColor::blackColor());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(root.get());

    rt::Ref<UIView> container = UIView::make(CGRectMake(0, 0, W, H));
    // Every view but the root sits in this clipping container, which panGesture moves down for the
    // swipe-down close.
    container->setClipsToBounds(true);
    root->addSubview(container.get());
    // Outlets assigned with .get() are weak and read through lock(); the view hierarchy holds the
    // views.
    containerView_ = container.get();

    // The backdrop and its shade.
    backAmbilightView_ = imageView(CGRectMake(0, 0, W, H), "player_bg.png");
    backAmbilightView_->setContentMode(UIViewContentModeScaleAspectFill);
    container->addSubview(backAmbilightView_.get());
    blackCoverView_ = UIView::make(CGRectMake(0, 0, W, H));
    blackCoverView_->setBackgroundColor(UIColor::blackColor());
    // The black cover starts invisible; handleArtwork raises it to 0.5.
    blackCoverView_->setAlpha(0);
    container->addSubview(blackCoverView_.get());

    // The cover area: the default face in it; the artwork face waits outside until a flip.
    // Below the upright volume slider (238 to 354).
    const CGFloat controlsTop = H - 104;
    coverImageViewContainer_ = UIView::make(CGRectMake(0, 0, W, controlsTop));
    container->addSubview(coverImageViewContainer_.get());
    const CGRect face = CGRectMake(30, 54, 260, 260);
    defaultImageViewContainer_ = UIView::make(face);
    // Both faces share one frame so the flip swaps them in place; the artwork face gets no
    // superview here.
    artworkImageViewContainer_ = UIView::make(face);
    for (UIView* f : std::initializer_list<UIView*>{defaultImageViewContainer_.get(), artworkImageViewContainer_.get()})
        f->setClipsToBounds(false);
    defaultArtworkImageView_ = imageView(CGRectMake(0, 0, face.size.width, face.size.height), "note.png");
    // The reflection sits right under the face and is 30 points high, the height that viewDidLoad
    // and handleArtwork use for their reflected images.
    defaultArtworkRefectionImageView_ = imageView(CGRectMake(0, face.size.height, face.size.width, 30));
    artworkImageView_ = imageView(CGRectMake(0, 0, face.size.width, face.size.height));
    // Aspect-fill with clipping lets artwork of any shape fill the square face without spilling
    // over.
    artworkImageView_->setContentMode(UIViewContentModeScaleAspectFill);
    artworkImageView_->setClipsToBounds(true);
    artworkReflectionImageView_ = imageView(CGRectMake(0, face.size.height, face.size.width, 30));
    defaultImageViewContainer_->addSubview(defaultArtworkImageView_.get());
    defaultImageViewContainer_->addSubview(defaultArtworkRefectionImageView_.get());
    artworkImageViewContainer_->addSubview(artworkImageView_.get());
    artworkImageViewContainer_->addSubview(artworkReflectionImageView_.get());

    // The lyrics, on the default face.
    lyricsOverlayImageView_ = imageView(CGRectMake(0, 0, face.size.width, face.size.height), "lyrics_overlay.png");
    lyricsOverlayImageView_->setHidden(true);
    defaultImageViewContainer_->addSubview(lyricsOverlayImageView_.get());
    songLabel_ = label(CGRectMake(0, 4, face.size.width, 20), 14, NSTextAlignmentCenter);
    defaultImageViewContainer_->addSubview(songLabel_.get());
    // Inset 10 points at each side and placed below the 20-point song label at y 4.
    rt::Ref<UITextView> lyrics = UITextView::make<UITextView>(CGRectMake(10, 28, face.size.width - 20, face.size.height - 36));
    lyrics->setEditable(false);
    lyrics->setBackgroundColor(UIColor::clearColor());
    lyrics->setTextColor(UIColor::whiteColor());
    lyrics->setHidden(true);
    defaultImageViewContainer_->addSubview(lyrics.get());
    lyricsTextView_ = lyrics.get();
    // Only the default face goes into the cover area at first.
    coverImageViewContainer_->addSubview(defaultImageViewContainer_.get());

    rt::Ref<UIButton> lyricsButton = button(CGRectMake(246, 270, 40, 40), "song_lyrics.png", "Текст песни",
                                            sel::lyricsShowHideTapped, this);
    container->addSubview(lyricsButton.get());
    lyricsShowButton_ = lyricsButton.get();
    rt::Ref<UIActivityIndicatorView> lyricsLoading = UIActivityIndicatorView::alloc();
    lyricsLoading->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhite);
    lyricsLoading->setCenter(CGPointMake(160, 184));
    container->addSubview(lyricsLoading.get());
    lyricsLoadingIndicator_ = lyricsLoading.get();

    // The bar.
    rt::Ref<UINavigationBar> bar = UINavigationBar::make<UINavigationBar>(CGRectMake(0, 0, W, 44));
    rt::Ref<UINavigationItem> item = UINavigationItem::alloc();
    item->initWithTitle("");
    // A standalone bar with one item; viewDidLoad gives the item its bar buttons and showTitle its
    // marquee title view.
    bar->pushNavigationItemAnimated(item.get(), false);
    container->addSubview(bar.get());
    navBar_ = bar.get();
    navItem_ = item.get();
    aNavBar_ = bar.get();

    // Position.
    elapsedTimeLabel_ = label(CGRectMake(4, controlsTop + 6, 46, 20), 12, NSTextAlignmentCenter);
    remainsTimeLabel_ = label(CGRectMake(270, controlsTop + 6, 46, 20), 12, NSTextAlignmentCenter);
    elapsedTimeLabel_->setText("00:00");
    remainsTimeLabel_->setText("00:00");
    progressSlider_ = UISlider::make<UISlider>(CGRectMake(54, controlsTop + 4, 212, 24));
    progressSlider_->setMinimumValue(0);
    // The position slider runs from 0 to 100 and starts disabled.
    progressSlider_->setMaximumValue(100);
    progressSlider_->setEnabled(false);
    progressSlider_->setAccessibilityLabel("Позиция");
    progressSlider_->addTargetActionForControlEvents(this, sel::sliderChanged, UIControlEventValueChanged);
    for (UIView* v : std::initializer_list<UIView*>{elapsedTimeLabel_.get(), progressSlider_.get(), remainsTimeLabel_.get()})
        container->addSubview(v);

    artistLabel_ = label(CGRectMake(10, controlsTop + 28, 300, 20), 15, NSTextAlignmentCenter);
    container->addSubview(artistLabel_.get());
    rt::Ref<UIActivityIndicatorView> activity = UIActivityIndicatorView::alloc();
    activity->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhite);
    activity->setCenter(CGPointMake(160, controlsTop / 2));
    activity->setHidden(true);
    container->addSubview(activity.get());
    // Kept as a strong reference, unlike the weak outlets.
    activityIndicator_ = activity;

    // Transport.
    const CGFloat row = controlsTop + 48;
    buttonPrevious_ = button(CGRectMake(70, row, 56, 56), "btn_prev", "Предыдущая", sel::prevButtonTapped, this);
    buttonPlay_ = button(CGRectMake(132, row, 56, 56), "btn_play", "Играть", sel::playButtonTapped, this);
    // Play and pause share one frame; pause starts hidden.
    buttonPause_ = button(CGRectMake(132, row, 56, 56), "btn_pause", "Пауза", sel::pauseButtonTapped, this);
    buttonNext_ = button(CGRectMake(194, row, 56, 56), "btn_next", "Следующая", sel::nextButtonTapped, this);
    buttonPause_->setHidden(true);
    for (UIButton* b : {buttonPrevious_.get(), buttonPlay_.get(), buttonPause_.get(), buttonNext_.get()})
        container->addSubview(b);
    cycleModeButton_ = imageView(CGRectMake(18, row + 13, 30, 30), "btn_cycle_off");
    // The 50-point tap sections are centred on the 30-point icons: both centres are at x 33 for
    // repeat and x 287 for shuffle. They take taps through the gestures added in viewDidLoad.
    cycleModeTapSection_ = imageView(CGRectMake(8, row + 3, 50, 50));
    cycleModeTapSection_->setAccessibilityLabel("Повтор");
    shuffleButton_ = imageView(CGRectMake(272, row + 13, 30, 30), "btn_shuffle");
    shuffleTapSection_ = imageView(CGRectMake(262, row + 3, 50, 50));
    shuffleTapSection_->setAccessibilityLabel("Вперемешку");
    for (UIView* v : std::initializer_list<UIView*>{cycleModeButton_.get(), cycleModeTapSection_.get(), shuffleButton_.get(),
                                                    shuffleTapSection_.get()})
        container->addSubview(v);

    // Volume: the button, the frame (444) and shade (445) behind the upright slider.
    rt::Ref<UIImageView> volumeFrame = imageView(CGRectMake(287, 230, 32, 132), "volume_frame.png");
    volumeFrame->setTag(kVolumeFrameTag);
    rt::Ref<UIView> volumeShade = UIView::make(CGRectMake(289, 232, 28, 128));
    volumeShade->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.4).get());
    volumeShade->setTag(kVolumeShadeTag);
    // The shade goes in before the frame, so the frame draws over it; both are found later by
    // their tags.
    container->addSubview(volumeShade.get());
    container->addSubview(volumeFrame.get());
    mpVolumeView_ = MPVolumeView::alloc();
    // Built horizontal at 116 by 23; viewDidLoad turns it upright and places it.
    mpVolumeView_->initWithFrame(CGRectMake(0, 0, 116, 23));
    container->addSubview(mpVolumeView_.get());
    rt::Ref<UIButton> volume = button(CGRectMake(288, 196, 30, 30), "btn_volume", "Громкость", sel::volumeButtonTapped, this);
    container->addSubview(volume.get());
    volumeButton_ = volume.get();
}

// Each accessor returns null once the view behind its weak outlet is gone.
UIView* PlayerViewController::containerView() const { return containerView_.lock().get(); }
UINavigationBar* PlayerViewController::navBar() const { return navBar_.lock().get(); }
UINavigationItem* PlayerViewController::navItem() const { return navItem_.lock().get(); }
UITextView* PlayerViewController::lyricsTextView() const { return lyricsTextView_.lock().get(); }
UIButton* PlayerViewController::lyricsShowButton() const { return lyricsShowButton_.lock().get(); }
UIButton* PlayerViewController::volumeButton() const { return volumeButton_.lock().get(); }
