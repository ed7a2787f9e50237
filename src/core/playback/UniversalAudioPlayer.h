// Plays one song: its downloaded file through the file player, or else its remote address
// through the stream player, behind one small interface. The end of the song and a stream that
// cannot be played are told to the delegate (the player screen, not retained), which drops the
// player and makes a new one for the next song. Main thread only: made, driven and released
// there, and every report arrives on the main run loop.
#pragma once

#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AVPlayer.h"
#include "platform/runtime/Runtime.h"

#include <cstdint>

class NSDictionary;
class NSNotification;
class NSString;
class Song;
class UniversalAudioPlayer;

// The delegate's one required operation: NO at the natural end of the song, YES when it could
// not be played.
namespace UniversalAudioPlayerDelegate {
extern const rt::Sel<void(UniversalAudioPlayer*, bool)> playerFinishedWithError;
rt::Protocol* protocol();
}  // namespace UniversalAudioPlayerDelegate

using AudioSourceType = int32_t;
inline constexpr AudioSourceType AudioSourceTypeLocalFile = 0;
inline constexpr AudioSourceType AudioSourceTypeRemoteStream = 1;

class UniversalAudioPlayer : public NSObject {
    TN_DECLARE_CLASS(UniversalAudioPlayer, NSObject)
public:
    // Opens the song: its stored file when it is marked cached and a file is found (nil when
    // that file cannot be opened, even under the ".mp3" name), else a stream of its address.
    rt::Ref<UniversalAudioPlayer> initWithSong(Song* song);

    // Transport. `stop` pauses a playing player and does nothing otherwise.
    void start();
    void pause();
    void stop();
    // A stream plays while its rate is not 0; a file while started and not paused.
    bool isPlaying() const;

    // Time in seconds: a file's exactly, a stream's in whole seconds (0 before it is known).
    double duration() const;
    double currentTime() const;
    void setCurrentTime(double seconds);

    // Fields
    rt::Ref<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }
    bool isFailed() const noexcept { return isFailed_; }
    void setIsFailed(bool failed) noexcept { isFailed_ = failed; }
    AVAudioPlayer* localPlayer() const noexcept { return localPlayer_.get(); }
    AVPlayer* remotePlayer() const noexcept { return remotePlayer_.get(); }
    AudioSourceType sourceType() const noexcept { return sourceType_; }

    UniversalAudioPlayer() = default;
    ~UniversalAudioPlayer() override;

    // Runtime methods: the platform players' reports.
    void audioPlayerDidFinishPlayingSuccessfully(AVAudioPlayer* player, bool successfully);
    void remotePlayerDidFinishPlaying(NSNotification* notification);
    void observeValueForKeyPathOfObjectChangeContext(NSString* keyPath, NSObject* object, NSDictionary* change,
                                                     void* context);

private:
    void tellDelegateFinished(bool withError);

    rt::Weak<NSObject> delegate_;
    bool isFailed_ = false;
    bool isPlaying_ = false;
    rt::Ref<AVAudioPlayer> localPlayer_;
    rt::Ref<AVPlayer> remotePlayer_;
    AudioSourceType sourceType_ = AudioSourceTypeLocalFile;
    // The item whose status is observed (the stream player's current item).
    rt::Ref<AVPlayerItem> observedItem_;
    bool registeredForEnd_ = false;
};
