// The one full-screen player. The player presentation service (ApplicationAudioService) makes it
// once, loads its view at once and slides its container view in and out; the song lists hand it
// songs and make themselves its data source; the window passes it the remote-control events.
// It keeps the song being played and the audio player for it, drives the transport buttons, the
// position slider and the time labels, shuffle and repeat, follows interruptions, calls and
// audio-route changes, publishes the now-playing information, broadcasts the song as the VK
// status when the user asked for it, and announces the songs it starts and leaves
// ("APTrackStartedNotification", "APTrackFinishedNotification", object the Song). On the cover
// side it shows the artwork found for the song with its reflection and a blurred backdrop, the
// lyrics in place of the cover, the song's action sheet, the volume control, the marquee title
// and the swipe-down close.
//
// Main thread only, except the call centre's handler, which runs on the call centre's queue and
// only clears an atomic flag. Lives for the whole run; it retains its song, its audio player,
// its timers and its views, and does not retain its data source.
#pragma once

#include "core/model/Song.h"
#include "core/playback/UniversalAudioPlayer.h"
#include "core/tasks/AsyncTaskQueue.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/media/CTCallCenter.h"
#include "platform/media/MPVolumeView.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UIViewController.h"
#include "screens/common/PlayerViewControllerDataSource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CTCallCenter;
class MPVolumeView;
class NSNotification;
class NSTimer;
class NSURL;
class Song;
class UIActionSheet;
class UIActivityIndicatorView;
class UIButton;
class UIGestureRecognizer;
class UIImage;
class UIImageView;
class UILabel;
class UINavigationBar;
class UINavigationItem;
class UIPanGestureRecognizer;
class UISlider;
class UITextView;
class UITouch;
class UniversalAudioPlayer;

class PlayerViewController : public UIViewController {
    TN_DECLARE_CLASS(PlayerViewController, UIViewController)
public:
    // Figures the screen works by.
    static constexpr double kPositionInterval = 0.5;
    static constexpr double kSeekDelay = 0.1;
    static constexpr int kMaxErrors = 4;
    static constexpr double kVolumeHideDelay = 1.4;
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kFlipDuration = 0.5;
    static constexpr double kTitleStillWidth = 190;
    static constexpr double kCloseDistance = 200;
    static constexpr double kCloseVelocity = 800;
    // Tags of the interface's views.
    static constexpr NSInteger kVolumeFrameTag = 444, kVolumeShadeTag = 445, kVolumeLevelTag = 446;
    static constexpr NSInteger kSheetSavedTag = 1, kSheetNotSavedTag = 2;

    // Making: the position timer, the settings' modes, the audio session and the call centre.
    PlayerViewController* init() override;

    // The view: built in code as the screen's interface (outlets and actions connected), then
    // completed by viewDidLoad.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Lets go of the repeat and shuffle tap areas, then the superclass's.
    void viewDidUnload() override;

    // Orientation: portrait only.
    bool shouldAutorotate() override { return false; }
    NSUInteger supportedInterfaceOrientations() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) override;

    // Loading songs
    void setupWithAudio(Song* song);
    void setupWithAudioAutoplay(Song* song, bool autoplay);
    void setupWithAudioInternal(Song* song);
    void play();

    // Transport (the interface's actions)
    void playButtonTapped(NSObject* sender);
    void pauseButtonTapped(NSObject* sender);
    void nextButtonTapped(NSObject* sender);
    void prevButtonTapped(NSObject* sender);
    void shuffleButtonTapped(NSObject* sender);
    void cycleButtonTapped(NSObject* sender);
    void sliderChanged(NSObject* sender);
    void moveToNextAudio();
    void moveToPrevAudio();
    void internalSeekToNewTime();
    void updateSliderPosition(NSTimer* timer);
    void updateButtonsState();
    void lockControlButtons(bool lock);
    void updateTimesLabels();
    void updateRepeatModeUI();

    // The audio player's end, remote control, interruptions and calls
    void playerFinishedWithError(UniversalAudioPlayer* player, bool error);
    bool canBecomeFirstResponder() override { return true; }
    void remoteControlReceivedWithEvent(UIEvent* event) override;
    void beginInterruption();
    void endInterruption();
    void queueDeallocated(AsyncTaskQueue* queue) {}
    // The audio session's route change, with the route-change dictionary.
    void audioRouteChanged(int32_t reason, const std::string& oldRoute);

    // Cover, lyrics, sheet, volume and the close gesture
    void popPlayerView();
    void openActionSheet();
    void actionSheetClickedButtonAtIndex(UIActionSheet* sheet, NSInteger index);
    void configureLyrics();
    void loadLyricsWithCompleteBlock(std::function<void()> completeBlock);
    void lyricsShowHideTapped();
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer* recognizer, UITouch* touch) { return true; }
    void volumeButtonTapped(NSObject* sender);
    void volumeChanged(NSNotification* notification);
    void hideVolumeSlider();
    void setupPanGesture();
    void panGesture(UIPanGestureRecognizer* recognizer);

    // Properties
    Song* audio() const noexcept { return audio_.get(); }
    void setAudio(Song* song);
    UniversalAudioPlayer* player() const noexcept { return player_.get(); }
    NSTimer* timer() const noexcept { return timer_.get(); }
    NSTimer* seekTimer() const noexcept { return seekTimer_.get(); }
    double seekTime() const noexcept { return seekTime_; }
    bool isPausedBeforeSeek() const noexcept { return isPausedBeforeSeek_; }
    int repeatMode() const noexcept { return repeatMode_; }
    void setRepeatMode(int mode) noexcept { repeatMode_ = mode; }
    bool shuffle() const noexcept { return shuffle_; }
    void setShuffle(bool on) noexcept { shuffle_ = on; }
    NSObject* dataSource() const;
    void setDataSource(NSObject* dataSource);
    int errorsCount() const noexcept { return errorsCount_; }
    bool shouldResumePlayingAfterInterruption() const noexcept;
    bool currentSongHasArtwork() const noexcept { return currentSongHasArtwork_; }
    CTCallCenter* callCenter() const noexcept { return callCenter_.get(); }
    UIPanGestureRecognizer* panGestureRecognizer() const noexcept { return panGesture_.get(); }
    NSTimer* hideVolumeTimer() const noexcept { return hideVolumeTimer_.get(); }

    // Outlets
    UIView* containerView() const;
    UILabel* artistLabel() const noexcept { return artistLabel_.get(); }
    UIActivityIndicatorView* activityIndicator() const noexcept { return activityIndicator_.get(); }
    UISlider* progressSlider() const noexcept { return progressSlider_.get(); }
    UILabel* currentTimeLabel() const noexcept { return elapsedTimeLabel_.get(); }
    UILabel* remainsTimeLabel() const noexcept { return remainsTimeLabel_.get(); }
    UIButton* buttonPlay() const noexcept { return buttonPlay_.get(); }
    UIButton* buttonPause() const noexcept { return buttonPause_.get(); }
    UIButton* buttonNext() const noexcept { return buttonNext_.get(); }
    UIButton* buttonPrevious() const noexcept { return buttonPrevious_.get(); }
    UIImageView* shuffleButton() const noexcept { return shuffleButton_.get(); }
    UIImageView* cycleModeButton() const noexcept { return cycleModeButton_.get(); }
    UIImageView* cycleModeTapSection() const noexcept { return cycleModeTapSection_.get(); }
    UIImageView* shuffleTapSection() const noexcept { return shuffleTapSection_.get(); }
    UINavigationBar* navBar() const;
    UINavigationItem* navItem() const;
    UIView* coverImageViewContainer() const noexcept { return coverImageViewContainer_.get(); }
    UIView* artworkImageViewContainer() const noexcept { return artworkImageViewContainer_.get(); }
    UIImageView* artworkImageView() const noexcept { return artworkImageView_.get(); }
    UIImageView* artworkReflectionImageView() const noexcept { return artworkReflectionImageView_.get(); }
    UIView* defaultImageViewContainer() const noexcept { return defaultImageViewContainer_.get(); }
    UIImageView* defaultArtworkImageView() const noexcept { return defaultArtworkImageView_.get(); }
    UIImageView* defaultArtworkRefectionImageView() const noexcept { return defaultArtworkRefectionImageView_.get(); }
    UIImageView* backAmbilightView() const noexcept { return backAmbilightView_.get(); }
    UIView* blackCoverView() const noexcept { return blackCoverView_.get(); }
    UIImageView* lyricsOverlayImageView() const noexcept { return lyricsOverlayImageView_.get(); }
    UILabel* songLabel() const noexcept { return songLabel_.get(); }
    UITextView* lyricsTextView() const;
    UIButton* lyricsShowButton() const;
    MPVolumeView* mpVolumeView() const noexcept { return mpVolumeView_.get(); }
    UIButton* volumeButton() const;

    PlayerViewController() = default;
    ~PlayerViewController() override;

private:
    void buildInterface();
    void showTitle(Song* song);
    void flipCover(UIView* from, UIView* to);
    void handleArtwork(NSString* uid, NSURL* fileURL, Song* given);
    void publishNowPlaying(Song* song, UIImage* artwork);
    void broadcastStatus(Song* song);
    void dropPlayer();
    // The data source's answer to one of its two choices for the player's song, or nil.
    Song* askDataSource(const rt::Sel<Song*(Song*, bool, int)>& choice);
    void afterChoice(Song* chosen);
    void showLyricsText();
    void setVolumeViewsAlpha(CGFloat alpha, bool withControl);
    void registerRouteListener();

    // Playback state
    rt::Ref<Song> audio_;
    rt::Ref<UniversalAudioPlayer> player_;
    rt::Ref<NSTimer> timer_;
    rt::Ref<NSTimer> seekTimer_;
    double seekTime_ = 0;
    bool isPausedBeforeSeek_ = false;
    int repeatMode_ = 0;
    bool shuffle_ = false;
    rt::Weak<NSObject> dataSource_;
    int errorsCount_ = 0;
    // shouldResumePlayingAfterInterruption, shared with the call centre's handler, which clears it
    // on the call centre's queue.
    std::shared_ptr<std::atomic<bool>> resumeFlag_ = std::make_shared<std::atomic<bool>>(false);
    rt::Ref<CTCallCenter> callCenter_;
    // Counts loads: a refresh that answers after a later load began belongs to no song on screen.
    uint64_t loadGeneration_ = 0;
    // A load's refresh has not answered yet: its overlay shows and the controls are locked.
    bool loadPending_ = false;

    // Transport views
    rt::Weak<UIView> containerView_;
    rt::Ref<UILabel> artistLabel_;
    rt::Ref<UIActivityIndicatorView> activityIndicator_;
    rt::Ref<UISlider> progressSlider_;
    rt::Ref<UILabel> elapsedTimeLabel_;
    rt::Ref<UILabel> remainsTimeLabel_;
    rt::Ref<UIButton> buttonPlay_, buttonPause_, buttonNext_, buttonPrevious_;
    rt::Ref<UIImageView> shuffleButton_, cycleModeButton_, cycleModeTapSection_, shuffleTapSection_;
    rt::Weak<UINavigationBar> navBar_;
    rt::Weak<UINavigationItem> navItem_;

    // Cover, lyrics and volume views
    rt::Ref<UIView> coverImageViewContainer_, artworkImageViewContainer_, defaultImageViewContainer_;
    rt::Ref<UIImageView> artworkImageView_, artworkReflectionImageView_;
    rt::Ref<UIImageView> defaultArtworkImageView_, defaultArtworkRefectionImageView_;
    rt::Ref<UIImageView> backAmbilightView_;
    rt::Ref<UIView> blackCoverView_;
    bool currentSongHasArtwork_ = false;
    rt::Ref<UIImageView> lyricsOverlayImageView_;
    rt::Ref<UILabel> songLabel_;
    rt::Weak<UITextView> lyricsTextView_;
    rt::Weak<UIButton> lyricsShowButton_;
    rt::Weak<UIActivityIndicatorView> lyricsLoadingIndicator_;
    rt::Weak<UINavigationBar> aNavBar_;
    rt::Ref<MPVolumeView> mpVolumeView_;
    rt::Weak<UIButton> volumeButton_;
    rt::Ref<NSTimer> hideVolumeTimer_;
    rt::Ref<UIPanGestureRecognizer> panGesture_;
};
