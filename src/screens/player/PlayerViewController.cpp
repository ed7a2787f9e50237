// The playback side of the player: loading songs, transport, seeking, the position display,
// the end of a song, remote control, interruptions, calls, route changes, the now-playing
// information and the status broadcast.
#include "screens/player/PlayerViewController.h"
#include "screens/player/PlayerViewControllerSelectors.h"

#include "core/model/Song.h"
#include "core/net/HttpRequest.h"
#include "core/net/NSDictionaryExtensions.h"
#include "core/net/NSStringExtensions.h"
#include "core/playback/CoversService.h"
#include "core/playback/ScreenServices.h"
#include "core/playback/UniversalAudioPlayer.h"
#include "core/storage/TunorinSettings.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/CTCallCenter.h"
#include "platform/media/MPMediaItemArtwork.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISlider.h"
#include "support/widgets/progresshud/ProgressHUD.h"

#include <cmath>
#include <cstdlib>

namespace PlayerViewControllerSel {
// Selectors for the buttons, the slider, notifications and timers. They are bound to methods in
// the class registration below.
const rt::Sel<void(NSObject*)> playButtonTapped("playButtonTapped:");
const rt::Sel<void(NSObject*)> pauseButtonTapped("pauseButtonTapped:");
const rt::Sel<void(NSObject*)> nextButtonTapped("nextButtonTapped:");
const rt::Sel<void(NSObject*)> prevButtonTapped("prevButtonTapped:");
const rt::Sel<void(NSObject*)> shuffleButtonTapped("shuffleButtonTapped:");
const rt::Sel<void(NSObject*)> cycleButtonTapped("cycleButtonTapped:");
const rt::Sel<void(NSObject*)> sliderChanged("sliderChanged:");
const rt::Sel<void(NSObject*)> volumeButtonTapped("volumeButtonTapped:");
const rt::Sel<void(NSNotification*)> volumeChanged("volumeChanged:");
const rt::Sel<void()> internalSeekToNewTime("internalSeekToNewTime");
const rt::Sel<void()> hideVolumeSlider("hideVolumeSlider");
const rt::Sel<void()> openActionSheet("openActionSheet");
const rt::Sel<void()> popPlayerView("popPlayerView");
const rt::Sel<void()> lyricsShowHideTapped("lyricsShowHideTapped");
const rt::Sel<void(UIPanGestureRecognizer*)> panGesture("panGesture:");
}  // namespace PlayerViewControllerSel

// Adopts the screen's protocols and binds each C++ method to its selector. A selector sent from a
// button, notification or timer reaches only a method bound here.
TN_DEFINE_CLASS(PlayerViewController) {
    using P = PlayerViewController;
    using namespace PlayerViewControllerSel;
    b.adopt(PlayerViewControllerProtocol::protocol());
    b.adopt(UniversalAudioPlayerDelegate::protocol());
    b.adopt(UIActionSheetDelegate::protocol());
    b.adopt(AVAudioSessionDelegate::protocol());
    b.adopt(AsyncTaskQueueOwner::protocol());
    b.adopt(UIGestureRecognizerDelegate::protocol());
    b.method<&P::setupWithAudioAutoplay>(PlayerViewControllerProtocol::setupWithAudioAutoplay);
    b.method<&P::audio>(PlayerViewControllerProtocol::audio);
    b.method<&P::setDataSource>(PlayerViewControllerProtocol::setDataSource);
    b.method<&P::containerView>(PlayerViewControllerProtocol::containerView);
    b.method<&P::playerFinishedWithError>(UniversalAudioPlayerDelegate::playerFinishedWithError);
    b.method<&P::actionSheetClickedButtonAtIndex>(UIActionSheetDelegate::actionSheetClickedButtonAtIndex);
    b.method<&P::beginInterruption>(AVAudioSessionDelegate::beginInterruption);
    b.method<&P::endInterruption>(AVAudioSessionDelegate::endInterruption);
    b.method<&P::queueDeallocated>(AsyncTaskQueueOwner::queueDeallocated);
    b.method<&P::gestureRecognizerShouldReceiveTouch>(UIGestureRecognizerDelegate::gestureRecognizerShouldReceiveTouch);
    b.method<&P::playButtonTapped>(playButtonTapped);
    b.method<&P::pauseButtonTapped>(pauseButtonTapped);
    b.method<&P::nextButtonTapped>(nextButtonTapped);
    b.method<&P::prevButtonTapped>(prevButtonTapped);
    b.method<&P::shuffleButtonTapped>(shuffleButtonTapped);
    b.method<&P::cycleButtonTapped>(cycleButtonTapped);
    b.method<&P::sliderChanged>(sliderChanged);
    b.method<&P::volumeButtonTapped>(volumeButtonTapped);
    b.method<&P::volumeChanged>(volumeChanged);
    b.method<&P::internalSeekToNewTime>(internalSeekToNewTime);
    b.method<&P::hideVolumeSlider>(hideVolumeSlider);
    b.method<&P::openActionSheet>(openActionSheet);
    b.method<&P::popPlayerView>(popPlayerView);
    b.method<&P::lyricsShowHideTapped>(lyricsShowHideTapped);
    b.method<&P::panGesture>(panGesture);
}

namespace player_playback {

// The route listener's client data: the screen, weakly, for as long as the process runs (the
// session keeps its listeners for good, and a screen made in a test goes away before that).
void routeChanged(void* clientData, AudioSessionPropertyID property, uint32_t, const void* data) {
    // Ignores any other session property, and a change with no details.
    if (property != kAudioSessionProperty_AudioRouteChange || !data) return;
    // The client data is the heap holder from registerRouteListener. Once the screen is gone, lock
    // yields nil and the change is dropped.
    auto* weak = static_cast<rt::Weak<PlayerViewController>*>(clientData);
    rt::Ref<PlayerViewController> screen = weak->lock();
    if (!screen) return;
    const auto* info = static_cast<const NSDictionary*>(data);
    // A missing or non-number reason stays 0, and a missing old route stays empty. An empty route
    // matches none of the names audioRouteChanged compares.
    int32_t reason = 0;
    if (auto* n = rt::as<NSNumber>(info->objectForKey(kAudioSession_AudioRouteChangeKey_Reason.get())))
        reason = n->intValue();
    std::string oldRoute;
    if (auto* s = rt::as<NSString>(info->objectForKey(kAudioSession_AudioRouteChangeKey_OldRoute.get())))
        oldRoute = s->utf8();
    screen->audioRouteChanged(reason, oldRoute);
}

// Each part is zero-padded to at least two digits: (3, 7) gives "03:07" and (125, 5) gives
// "125:05". The 48-byte buffer holds two full long long values.
std::string twoDigits(long long minutes, long long seconds) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", minutes, seconds);
    return buffer;
}

// Compares songs by uid, not by pointer. A nil song or a nil uid on either side means not the
// same.
bool sameUID(Song* a, Song* b) {
    if (!a || !b) return false;
    rt::Ref<NSString> ua = a->uid(), ub = b->uid();
    return ua && ub && ua->isEqual(ub.get());
}

}  // namespace player_playback

PlayerViewController* PlayerViewController::init() {
    UIViewController::init();
    // The timer holds the screen weakly: it runs while the screen lives and is invalidated when
    // the screen goes (a timer retaining its target would keep the screen forever).
    rt::Weak<PlayerViewController> weak(this);
    // Repeats every kPositionInterval for the screen's life, driving the slider and the time
    // labels.
    timer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kPositionInterval, true, [weak](NSTimer* t) {
        if (rt::Ref<PlayerViewController> self = weak.lock()) self->updateSliderPosition(t);
    });
    TunorinSettings* settings = TunorinSettings::sharedInstance();
    // The repeat and shuffle choices start from the saved settings, which the shuffle and cycle
    // buttons write back.
    repeatMode_ = settings->repeatMode();
    shuffle_ = settings->isShuffleOn();
    isPausedBeforeSeek_ = false;
    errorsCount_ = 0;
    AVAudioSession* session = AVAudioSession::sharedInstance();
    // Sets the playback category and activates the session, passing no error out-parameter.
    session->setCategoryError(AVAudioSessionCategoryPlayback.get(), nullptr);
    session->setActiveError(true, nullptr);
    // With the session delegate set here, interruptions arrive at beginInterruption and
    // endInterruption.
    session->setDelegate(this);
    callCenter_ = CTCallCenter::alloc()->init();
    // The handler runs on the call centre's queue: it touches nothing but the atomic flag, which
    // it reaches through a shared holder so that it never keeps the screen alive there.
    std::shared_ptr<std::atomic<bool>> flag = resumeFlag_;
    callCenter_->setCallEventHandler([flag](CTCall* call) {
        rt::Ref<NSString> state = call ? call->callState() : nullptr;
        // Only a connected call clears the flag. An interruption that ends in an answered call
        // therefore does not start the song again afterwards.
        if (state && state->isEqual(CTCallStateConnected.get())) flag->store(false);
    });
    return this;
}

PlayerViewController::~PlayerViewController() {
    // Each observer, delegate, handler and timer is detached, so none of them calls into the
    // screen after it is freed. The session's delegate is cleared only if it is still this screen.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (AVAudioSession::sharedInstance()->delegate() == this) AVAudioSession::sharedInstance()->setDelegate(nullptr);
    if (callCenter_) callCenter_->setCallEventHandler(nullptr);
    if (player_) player_->setDelegate(nullptr);
    if (timer_) timer_->invalidate();
    if (seekTimer_) seekTimer_->invalidate();
    if (hideVolumeTimer_) hideVolumeTimer_->invalidate();
}

NSUInteger PlayerViewController::supportedInterfaceOrientations() { return UIInterfaceOrientationMaskPortrait; }

bool PlayerViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) {
    // Portrait either way up; supportedInterfaceOrientations offers portrait alone.
    return orientation == UIInterfaceOrientationPortrait || orientation == UIInterfaceOrientationPortraitUpsideDown;
}

NSObject* PlayerViewController::dataSource() const { return dataSource_.lock().get(); }
void PlayerViewController::setDataSource(NSObject* dataSource) { dataSource_ = dataSource; }
void PlayerViewController::setAudio(Song* song) { audio_ = rt::Ref<Song>(song); }
// The flag is shared with the call handler and read atomically, since that handler runs on another
// queue.
bool PlayerViewController::shouldResumePlayingAfterInterruption() const noexcept { return resumeFlag_->load(); }

// Loading

void PlayerViewController::setupWithAudio(Song* song) { setupWithAudioAutoplay(song, true); }

void PlayerViewController::dropPlayer() {
    if (!player_) return;
    // The local reference keeps the old player alive through its stop, even though player_ is
    // cleared.
    rt::Ref<UniversalAudioPlayer> old = player_;
    // Once its delegate is cleared, the old player's reports no longer reach this screen,
    // including any its stop may give.
    old->setDelegate(nullptr);
    old->stop();
    player_ = nullptr;
}

void PlayerViewController::setupWithAudioAutoplay(Song* song, bool autoplay) {
    // Loads the view first, so the labels, buttons and slider exist before they are set.
    view();
    hideVolumeSlider();
    if (!song) {
        activityIndicator_->setHidden(true);
        progressSlider_->setEnabled(false);
        progressSlider_->setValue(0);
        elapsedTimeLabel_->setText("00:00");
        remainsTimeLabel_->setText("00:00");
        buttonPlay_->setHidden(false);
        buttonPause_->setHidden(true);
        dropPlayer();
        // A stop ends the load under way as well: its refresh must not start the song after all.
        ++loadGeneration_;
        if (loadPending_) {
            // ...nor is it left to take down the "Загрузка" overlay and unlock the controls.
            loadPending_ = false;
            ProgressHUD::hideAllHUDsForViewAnimated(view(), false);
            lockControlButtons(false);
        }
        return;
    }
    // The same uid with a live player means the song is already loaded, so nothing restarts.
    if (player_ && player_playback::sameUID(song, audio_.get())) return;
    rt::Ref<NSString> uid = song->uid();

    activityIndicator_->setHidden(true);
    progressSlider_->setEnabled(false);
    progressSlider_->setValue(0);
    elapsedTimeLabel_->setText("00:00");
    remainsTimeLabel_->setText("00:00");
    showTitle(song);
    rt::Ref<NSString> artist = song->artist();
    artistLabel_->setText(artist ? artist->utf8() : "");
    buttonPlay_->setHidden(true);
    buttonPause_->setHidden(false);
    lockControlButtons(true);
    dropPlayer();
    // Announces the end of the outgoing song. audio_ still holds that song here, because it is
    // replaced only once the refresh completes.
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(APTrackFinishedNotification.get(), audio_.get());
    flipCover(artworkImageViewContainer_.get(), defaultImageViewContainer_.get());
    ProgressHUD::hideAllHUDsForViewAnimated(view(), false);
    rt::Ref<ProgressHUD> hud = ProgressHUD::showHUDAddedToAnimated(view(), true);
    hud->setMode(0);
    hud->setLabelText(NSLocalizedString("Загрузка", "")->utf8());

    // Each load takes a new number. For example, tapping song A gives 1 and tapping song B gives
    // 2. A's later reply carries 1, no longer matches, and is dropped.
    const uint64_t generation = ++loadGeneration_;
    loadPending_ = true;
    rt::Ref<PlayerViewController> self(this);
    rt::Ref<Song> given(song);
    song->refreshDataWithBlock([self, given, uid, autoplay, generation] {
        // Only the latest load goes on: an earlier song's slower reply would otherwise load that
        // song over the one the user chose last, and announce it.
        if (generation != self->loadGeneration_) return;
        self->loadPending_ = false;
        ProgressHUD::hideHUDForViewAnimated(self->view(), true);
        // The song is found again by uid after its refresh. If none is found,
        // setupWithAudioInternal makes no player and the block returns below.
        rt::Ref<Song> fresh = Song::findOneWithUID(uid.get());
        self->setupWithAudioInternal(fresh.get());
        self->configureLyrics();
        if (!self->player_) return;
        if (autoplay) self->play();
        else self->updateButtonsState();
        self->lockControlButtons(false);
        // Published first without artwork; handleArtwork receives the cover later.
        self->publishNowPlaying(given.get(), nullptr);
        if (TunorinSettings::sharedInstance()->isTransferPlayingSongToStatus()) self->broadcastStatus(given.get());
        self->currentSongHasArtwork_ = false;
        self->backAmbilightView_->setImage(UIImage::imageNamed("player_bg.png").get());
        self->backAmbilightView_->setAlpha(1.0);
        self->blackCoverView_->setAlpha(0);
        if (!fresh) return;
        // The cover lookup holds the screen weakly, so a late reply for a closed player is
        // dropped.
        rt::Weak<PlayerViewController> weak(self.get());
        CoversService::sharedInstance()->findImageForAudioFindBlock(fresh.get(), [weak, given](NSString* foundUID,
                                                                                                NSURL* url) {
            if (rt::Ref<PlayerViewController> screen = weak.lock()) screen->handleArtwork(foundUID, url, given.get());
        });
    });
}

void PlayerViewController::setupWithAudioInternal(Song* song) {
    audio_ = rt::Ref<Song>(song);
    // A nil song gives no player, but the started notification is still posted, with a nil object.
    player_ = song ? UniversalAudioPlayer::alloc()->initWithSong(song) : nullptr;
    if (player_) player_->setDelegate(this);
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(APTrackStartedNotification.get(), song);
}

void PlayerViewController::play() {
    if (player_) player_->start();
    updateButtonsState();
}

// Now playing and the status

void PlayerViewController::publishNowPlaying(Song* song, UIImage* artwork) {
    // A nil title or artist is published as an empty string. The duration is in whole seconds, and
    // the rate is 1.
    if (!song) return;
    rt::Ref<NSMutableDictionary> info = NSMutableDictionary::dictionary();
    rt::Ref<NSString> title = song->title(), artist = song->artist();
    info->setObjectForKey(title ? title.get() : NSString::with("").get(), MPMediaItemPropertyTitle.get());
    info->setObjectForKey(artist ? artist.get() : NSString::with("").get(), MPMediaItemPropertyArtist.get());
    if (artwork) {
        rt::Ref<MPMediaItemArtwork> art = MPMediaItemArtwork::alloc();
        art->initWithImage(artwork);
        info->setObjectForKey(art.get(), MPMediaItemPropertyArtwork.get());
    }
    info->setObjectForKey(NSNumber::numberWithInt(song->durationValue()).get(),
                          MPMediaItemPropertyPlaybackDuration.get());
    info->setObjectForKey(NSNumber::numberWithInt(1).get(), MPNowPlayingInfoPropertyPlaybackRate.get());
    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(info.get());
}

void PlayerViewController::broadcastStatus(Song* song) {
    // With no saved token, an empty access_token is sent.
    std::optional<std::string> token = TunorinSettings::sharedInstance()->accessToken();
    rt::Ref<NSString> artist = song->artist(), title = song->title(), owner = song->ownerID(), uid = song->uid();
    rt::Ref<NSString> format = NSLocalizedString("%@ - %@ (через Tunorin на iPhone)", "");
    rt::Ref<NSString> text = NSString::stringWithFormat(format.get(), artist.get(), title.get());
    rt::Ref<NSMutableDictionary> query = NSMutableDictionary::dictionary();
    query->setObjectForKey(NSString::with(token.value_or("")).get(), NSString::with("access_token").get());
    // The audio value is the owner and uid joined by an underscore.
    query->setObjectForKey(NSString::stringWithFormat("%@_%@", owner.get(), uid.get()).get(),
                           NSString::with("audio").get());
    // Escaped here, once: the query text puts values in as they are.
    query->setObjectForKey(Extensions::URLEncodedString(text.get()).get(), NSString::with("text").get());
    std::string address = tn::Configuration::current().vkApiBase + "/method/status.set.xml?" +
                          Extensions::toHttpRequestString(query.get())->utf8();
    rt::Ref<NSURL> url = NSURL::URLWithString(address);
    if (!url) return;
    // The reply is not read: the completion block is empty, and a failed request changes nothing
    // on screen.
    rt::Ref<HttpRequest> request = HttpRequest::alloc()->initWithURLCompleteBlock(url.get(), [](HttpRequest*) {});
    if (request) request->start();
}

// Transport

void PlayerViewController::playButtonTapped(NSObject*) {
    // A choice the user makes resets the run of failed songs counted in playerFinishedWithError.
    errorsCount_ = 0;
    play();
}

void PlayerViewController::pauseButtonTapped(NSObject*) {
    // A pause the user gives while an interruption holds the song says it is not to resume.
    resumeFlag_->store(false);
    if (!player_ || !player_->isPlaying()) return;
    player_->pause();
    updateButtonsState();
}

void PlayerViewController::nextButtonTapped(NSObject*) {
    errorsCount_ = 0;
    int remembered = repeatMode_;
    // The data source is asked under RepeatModeAll, so neither the off nor the single setting
    // shapes a skip. The saved mode is restored after the call.
    repeatMode_ = RepeatModeAll;
    moveToNextAudio();
    repeatMode_ = remembered;
}

void PlayerViewController::prevButtonTapped(NSObject*) {
    errorsCount_ = 0;
    int remembered = repeatMode_;
    // Only the single setting is replaced for a step back; off and all are passed as they are.
    if (repeatMode_ == RepeatModeSingle) repeatMode_ = RepeatModeAll;
    moveToPrevAudio();
    repeatMode_ = remembered;
}

void PlayerViewController::moveToNextAudio() {
    // Next only pauses the player and previous stops it; either way, setupWithAudio later drops
    // the player when a different song loads.
    if (player_) player_->pause();
    afterChoice(askDataSource(PlayerViewControllerDataSource::provideNextFromAudioShuffleRepeatMode));
}

void PlayerViewController::moveToPrevAudio() {
    if (player_) player_->stop();
    afterChoice(askDataSource(PlayerViewControllerDataSource::providePrevFromAudioShuffleRepeatMode));
}

Song* PlayerViewController::askDataSource(const rt::Sel<Song*(Song*, bool, int)>& choice) {
    rt::Ref<NSObject> source = dataSource_.lock();
    // With no data source, the choice is nil. setupWithAudio then treats it as a stop and resets
    // the screen.
    return source ? rt::send(source.get(), choice, audio_.get(), shuffle_, repeatMode_) : nullptr;
}

void PlayerViewController::afterChoice(Song* chosen) {
    rt::Ref<Song> keep(chosen);
    // When the same song comes back (one song on repeat), its player is dropped and audio_ is
    // cleared. Without this, setupWithAudio would return at the same-uid check instead of
    // reloading the song.
    if (chosen && chosen == audio_.get()) {
        buttonPlay_->setHidden(true);
        buttonPause_->setHidden(false);
        lockControlButtons(true);
        dropPlayer();
        audio_ = nullptr;
    }
    setupWithAudio(chosen);
}

void PlayerViewController::shuffleButtonTapped(NSObject*) {
    shuffle_ = !shuffle_;
    TunorinSettings::sharedInstance()->setIsShuffleOn(shuffle_);
    shuffleButton_->setImage(UIImage::imageNamed(shuffle_ ? "btn_shuffle_active" : "btn_shuffle").get());
}

void PlayerViewController::cycleButtonTapped(NSObject*) {
    // Each tap adds one until single, then returns to off. A mode past single, or below zero, also
    // goes to off.
    repeatMode_ = repeatMode_ >= RepeatModeSingle || repeatMode_ < 0 ? RepeatModeOff : repeatMode_ + 1;
    TunorinSettings::sharedInstance()->setRepeatMode(static_cast<RepeatMode>(repeatMode_));
    updateRepeatModeUI();
}

void PlayerViewController::updateRepeatModeUI() {
    const char* name = nullptr;
    switch (repeatMode_) {
    case RepeatModeOff: name = "btn_cycle_off"; break;
    case RepeatModeAll: name = "btn_cycle_all"; break;
    case RepeatModeSingle: name = "btn_cycle_single"; break;
    default: break;
    }
    // A mode outside the three leaves the button with no image.
    cycleModeButton_->setImage(name ? UIImage::imageNamed(name).get() : nullptr);
}

void PlayerViewController::updateButtonsState() {
    bool playing = player_ && player_->isPlaying();
    buttonPlay_->setHidden(playing);
    buttonPause_->setHidden(!playing);
}

void PlayerViewController::lockControlButtons(bool lock) {
    // Locks the four transport buttons together while a song loads, so no second tap starts
    // another load mid-way.
    for (UIButton* b : {buttonNext_.get(), buttonPlay_.get(), buttonPause_.get(), buttonPrevious_.get()})
        b->setEnabled(!lock);
}

// Seeking and the position

void PlayerViewController::sliderChanged(NSObject*) {
    if (!player_) return;
    // The slider runs 0 to 100: 25 on a 240-second song, for example, seeks to 60 seconds. A
    // playing song is paused while the thumb moves.
    seekTime_ = progressSlider_->value() / 100.0 * player_->duration();
    if (player_->isPlaying()) {
        isPausedBeforeSeek_ = true;
        player_->pause();
    }
    // Each move restarts the timer, so only the last position is applied, kSeekDelay after the
    // moves stop.
    if (seekTimer_) seekTimer_->invalidate();
    rt::Weak<PlayerViewController> weak(this);
    seekTimer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kSeekDelay, false, [weak](NSTimer*) {
        if (rt::Ref<PlayerViewController> self = weak.lock()) self->internalSeekToNewTime();
    });
}

void PlayerViewController::internalSeekToNewTime() {
    if (!player_) return;
    player_->setCurrentTime(seekTime_);
    // Playback resumes only if the seek itself paused it; a song that was already paused stays
    // paused.
    if (isPausedBeforeSeek_) {
        isPausedBeforeSeek_ = false;
        player_->start();
    }
    updateTimesLabels();
}

void PlayerViewController::updateSliderPosition(NSTimer*) {
    // While paused, the timer leaves the slider where the user put it. A zero duration disables
    // the slider.
    if (!player_ || !player_->isPlaying() || !progressSlider_) return;
    double duration = player_->duration();
    if (duration > 0) {
        progressSlider_->setEnabled(true);
        progressSlider_->setValue(static_cast<float>(player_->currentTime() * 100.0 / duration));
        updateTimesLabels();
    } else {
        progressSlider_->setEnabled(false);
    }
}

void PlayerViewController::updateTimesLabels() {
    if (!player_) return;
    long long c = static_cast<long long>(player_->currentTime());
    long long d = static_cast<long long>(player_->duration());
    // Times are truncated to whole seconds. For example, at 75.9 s of a 200-second song the labels
    // read "01:15" and "-02:05". The absolute value keeps the remaining time from going negative
    // when the current time passes the duration.
    long long r = std::llabs(d - c);
    elapsedTimeLabel_->setText(player_playback::twoDigits(c / 60, c % 60));
    remainsTimeLabel_->setText("-" + player_playback::twoDigits(r / 60, r % 60));
}

// The end of a song

void PlayerViewController::playerFinishedWithError(UniversalAudioPlayer*, bool error) {
    // Only failures add to the count; a clean finish leaves it as it is. The player is dropped
    // either way before the next song is asked for.
    if (error) ++errorsCount_;
    dropPlayer();
    // Skipping goes on after each failure until kMaxErrors failures have been counted. Then the
    // count is reset and playback stops on the failed song.
    if (errorsCount_ < kMaxErrors) {
        moveToNextAudio();
    } else {
        errorsCount_ = 0;
    }
}

// Remote control, interruptions, calls and routes

void PlayerViewController::remoteControlReceivedWithEvent(UIEvent* event) {
    // Any event other than a remote-control event is ignored.
    if (!event || event->type() != UIEventTypeRemoteControl) return;
    switch (event->subtype()) {
    case UIEventSubtypeRemoteControlPlay:
        if (player_ && !player_->isPlaying()) {
            player_->start();
            updateButtonsState();
        }
        break;
    case UIEventSubtypeRemoteControlPause:
        // Given while an interruption has paused the song too (the media controls say paused).
        resumeFlag_->store(false);
        if (player_ && player_->isPlaying()) {
            player_->pause();
            updateButtonsState();
        }
        break;
    case UIEventSubtypeRemoteControlTogglePlayPause:
        // With no player, the toggle only refreshes the buttons. A pause here also clears the
        // resume flag, as the pause button does.
        if (player_) {
            if (player_->isPlaying()) {
                resumeFlag_->store(false);
                player_->pause();
            } else {
                player_->start();
            }
        }
        updateButtonsState();
        break;
    // Next and previous go through the button handlers, taking the same repeat-mode overrides and
    // resetting the error count.
    case UIEventSubtypeRemoteControlNextTrack: nextButtonTapped(nullptr); break;
    case UIEventSubtypeRemoteControlPreviousTrack: prevButtonTapped(nullptr); break;
    default: break;
    }
}

void PlayerViewController::beginInterruption() {
    if (player_ && player_->isPlaying()) {
        // The pause goes through pauseButtonTapped, which updates the buttons. A song that was not
        // playing leaves the flag untouched.
        pauseButtonTapped(nullptr);
        // Set after the pause, which clears it as any pause does.
        resumeFlag_->store(true);
    }
}

void PlayerViewController::endInterruption() {
    // The exchange reads and clears the flag in one step, so one interruption resumes the song at
    // most once.
    if (resumeFlag_->exchange(false)) playButtonTapped(nullptr);
}

void PlayerViewController::audioRouteChanged(int32_t reason, const std::string& oldRoute) {
    // Headphones or another device appearing after the speaker starts the song. Removing
    // headphones or a line-out cable while playing pauses it, and clears the flag so no
    // interruption end resumes it.
    if (reason == kAudioSessionRouteChangeReason_NewDeviceAvailable && oldRoute == "Speaker") {
        playButtonTapped(nullptr);
    } else if (reason == kAudioSessionRouteChangeReason_OldDeviceUnavailable && player_ && player_->isPlaying() &&
               (oldRoute == "Headphone" || oldRoute == "LineOut")) {
        resumeFlag_->store(false);
        pauseButtonTapped(nullptr);
    }
}

void PlayerViewController::registerRouteListener() {
    // Never removed, as the session keeps its listeners; the holder outlives the screen.
    auto* holder = new rt::Weak<PlayerViewController>(this);
    AudioSessionAddPropertyListener(kAudioSessionProperty_AudioRouteChange, &player_playback::routeChanged, holder);
}
