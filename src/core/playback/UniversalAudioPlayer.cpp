/*
 * Builds one player per song over either the platform file player or the stream player. The choice
 * is made in initWithSong and kept in sourceType_, and every transport and time call branches on
 * it or on which player is non-null. Three platform reports reach this class through methods
 * registered with the runtime: the file player's finish callback, the process-wide end-of-item
 * notification, and key-value observation of the stream item's status. All three lead to
 * tellDelegateFinished, so the delegate only ever gets one selector. The destructor undoes each
 * registration that initWithSong made.
 */
#include "core/playback/UniversalAudioPlayer.h"

#include "core/model/Song.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AVPlayerItem.h"

#include <cmath>

namespace UniversalAudioPlayerDelegate {
// Sent with NO after a natural end and with YES after the stream item's status turns to failed.
const rt::Sel<void(UniversalAudioPlayer*, bool)> playerFinishedWithError("playerFinished:withError:");

rt::Protocol* protocol() {
    // Built and registered only on the first call, as a function-local static; the registrar below
    // hands this function to the runtime at static initialisation.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UniversalAudioPlayerDelegate");
        proto->addMethodDescription(playerFinishedWithError, playerFinishedWithError.types(), true, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UniversalAudioPlayerDelegate

namespace {
const rt::Sel<void(NSNotification*)> remotePlayerDidFinishPlayingSel("remotePlayerDidFinishPlaying:");

// Whole seconds of a time, as value over time scale in integer arithmetic.
double wholeSeconds(CMTime time) {
    // An indefinite or invalid time has a time scale of 0: it counts as no time at all rather
    // than a division by zero.
    if (time.timescale <= 0) return 0.0;
    // Integer division truncates: a value of 12345 at time scale 1000 gives 12, not 12.345.
    return double(time.value / time.timescale);
}
}  // namespace

// Registers the three report methods under their runtime selectors, so the file player, the
// notification centre and key-value observation can reach the C++ methods below.
TN_DEFINE_CLASS(UniversalAudioPlayer) {
    b.adopt(AVAudioPlayerDelegate::protocol());
    b.method<&UniversalAudioPlayer::audioPlayerDidFinishPlayingSuccessfully>(
        AVAudioPlayerDelegate::audioPlayerDidFinishPlayingSuccessfully);
    b.method<&UniversalAudioPlayer::remotePlayerDidFinishPlaying>(remotePlayerDidFinishPlayingSel);
    b.method<&UniversalAudioPlayer::observeValueForKeyPathOfObjectChangeContext>(
        NSKeyValueObserving::observeValueForKeyPathSel);
}

rt::Ref<UniversalAudioPlayer> UniversalAudioPlayer::initWithSong(Song* song) {
    AVAudioSession* session = AVAudioSession::sharedInstance();
    // The playback category and activation are requested before the song check, so even a nil song
    // leaves the session active; errors are ignored.
    session->setCategoryError(AVAudioSessionCategoryPlayback, nullptr);
    session->setActiveError(true, nullptr);
    if (!song) return nullptr;

    rt::Ref<NSURL> local = song->isCachedValue() ? song->localURL() : nullptr;
    if (local) {
        rt::Ref<NSError> error;
        localPlayer_ = AVAudioPlayer::alloc()->initWithContentsOfURLError(local.get(), &error);
        rt::Ref<NSString> path = local->path();
        // A file that fails to open and lacks the mp3 suffix is renamed to path + ".mp3" and
        // opened again, e.g. .../abc becomes .../abc.mp3. If that name already exists, the move is
        // skipped and the existing file is opened instead.
        if (error && path && !path->hasSuffix("mp3"_ns)) {
            rt::Ref<NSString> target = NSString::with(path->utf8() + ".mp3");
            NSFileManager* files = NSFileManager::defaultManager();
            if (!files->fileExistsAtPath(target.get())) files->moveItemAtPathToPathError(path.get(), target.get(), nullptr);
            localPlayer_ = AVAudioPlayer::alloc()->initWithContentsOfURLError(NSURL::fileURLWithPath(target.get()).get(),
                                                                             nullptr);
        }
        // Set before the nil check, so a failed open still records a local source; the caller gets
        // nil either way.
        sourceType_ = AudioSourceTypeLocalFile;
        if (!localPlayer_) return nullptr;
        localPlayer_->setDelegate(this);
    } else {
        sourceType_ = AudioSourceTypeRemoteStream;
        rt::Ref<NSURL> remote = song->remoteURL();
        remotePlayer_ = AVPlayer::playerWithURL(remote.get());
        // The item is kept so that the destructor removes the status observer from the same object
        // it was added to, even if the player's current item later changes.
        observedItem_ = remotePlayer_->currentItem();
        if (observedItem_)
            NSKeyValueObserving::addObserverForKeyPath(observedItem_.get(), this, "status"_ns, 0, nullptr);
    }
    // Every item of the process counts, whatever player it belongs to, as the screen expects.
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(this, remotePlayerDidFinishPlayingSel,
                                                                         AVPlayerItemDidPlayToEndTimeNotification, nullptr);
    // Lets the destructor skip the removal for an instance whose init returned before registering.
    registeredForEnd_ = true;
    return this;
}

// Undoes initWithSong's registrations; the delegate is cleared so the file player keeps no pointer
// to this object.
UniversalAudioPlayer::~UniversalAudioPlayer() {
    if (registeredForEnd_) NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (observedItem_) NSKeyValueObserving::removeObserverForKeyPath(observedItem_.get(), this, "status"_ns);
    if (localPlayer_) localPlayer_->setDelegate(nullptr);
}

void UniversalAudioPlayer::start() {
    if (localPlayer_) localPlayer_->play();
    if (remotePlayer_) remotePlayer_->play();
    isPlaying_ = true;
}

void UniversalAudioPlayer::pause() {
    if (localPlayer_) localPlayer_->pause();
    if (remotePlayer_) remotePlayer_->pause();
    isPlaying_ = false;
}

void UniversalAudioPlayer::stop() {
    // For a stream, isPlaying follows the rate, so a stream that has already stopped by itself is
    // not paused again.
    if (isPlaying()) pause();
}

bool UniversalAudioPlayer::isPlaying() const {
    if (sourceType_ == AudioSourceTypeRemoteStream) return remotePlayer_ && remotePlayer_->rate() != 0.0f;
    return isPlaying_;
}

// A file's duration comes straight from the file player; a stream's comes from its asset,
// truncated to whole seconds.
double UniversalAudioPlayer::duration() const {
    if (sourceType_ == AudioSourceTypeLocalFile) return localPlayer_ ? localPlayer_->duration() : 0.0;
    AVPlayerItem* item = remotePlayer_ ? remotePlayer_->currentItem() : nullptr;
    if (!item || !item->asset()) return 0.0;
    return wholeSeconds(item->asset()->duration());
}

double UniversalAudioPlayer::currentTime() const {
    if (sourceType_ == AudioSourceTypeLocalFile) return localPlayer_ ? localPlayer_->currentTime() : 0.0;
    if (!remotePlayer_) return 0.0;
    return wholeSeconds(remotePlayer_->currentTime());
}

void UniversalAudioPlayer::setCurrentTime(double seconds) {
    if (sourceType_ == AudioSourceTypeLocalFile) {
        if (localPlayer_) localPlayer_->setCurrentTime(seconds);
        return;
    }
    // Whole seconds only; a time that is no number, or none a time value can hold, is no seek.
    if (remotePlayer_ && std::fabs(seconds) < 9.0e18) remotePlayer_->seekToTime(CMTimeMake(CMTimeValue(seconds), 1));
}

void UniversalAudioPlayer::audioPlayerDidFinishPlayingSuccessfully(AVAudioPlayer*, bool) { tellDelegateFinished(false); }

void UniversalAudioPlayer::remotePlayerDidFinishPlaying(NSNotification*) { tellDelegateFinished(false); }

void UniversalAudioPlayer::observeValueForKeyPathOfObjectChangeContext(NSString*, NSObject*, NSDictionary*, void*) {
    AVPlayerItem* item = remotePlayer_ ? remotePlayer_->currentItem() : nullptr;
    // Only a failed current item counts; every other status change, such as ready to play, is
    // ignored.
    if (!item || item->status() != AVPlayerItemStatusFailed) return;
    stop();
    tellDelegateFinished(true);
}

void UniversalAudioPlayer::tellDelegateFinished(bool withError) {
    // The delegate drops this player while handling the report, so this local reference keeps the
    // object alive until the send returns.
    rt::Ref<UniversalAudioPlayer> keep(this);
    rt::sendIfResponds(delegate_.lock(), UniversalAudioPlayerDelegate::playerFinishedWithError, this, withError);
}
