// The file player: plays one local MPEG audio file through the playback engine. Opening fails
// (nil and an NSError) unless the file exists and at least one frame of it decodes. The player
// is made, driven and released on the main thread; its delegate (not retained) hears the end of
// the file and decoding failures on the main run loop, never after `stop` has been called for
// the playback that produced them.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Runtime.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AVAudioPlayer;
class NSError;
class NSURL;

namespace media {
class PlaybackEngine;
}

// The delegate's operations, all optional.
namespace AVAudioPlayerDelegate {
extern const rt::Sel<void(AVAudioPlayer*, bool)> audioPlayerDidFinishPlayingSuccessfully;
extern const rt::Sel<void(AVAudioPlayer*, NSError*)> audioPlayerDecodeErrorDidOccurError;
rt::Protocol* protocol();
}  // namespace AVAudioPlayerDelegate

class AVAudioPlayer : public NSObject {
    TN_DECLARE_CLASS(AVAudioPlayer, NSObject)
public:
    // Opening: a file URL of MPEG audio. Nil, with the error set, for anything else: a missing
    // file (NSOSStatusErrorDomain, kAudioFileNotFoundError), a file without decodable audio
    // (kAudioFileUnsupportedFileTypeError), a URL that is not a file's.
    rt::Ref<AVAudioPlayer> initWithContentsOfURLError(NSURL* url, rt::Ref<NSError>* outError);
    NSURL* url() const noexcept { return url_.get(); }

    // Transport. `stop` pauses and forgets the end of the playback under way: no finish report
    // of it reaches the delegate afterwards. The position stays where it is.
    bool prepareToPlay();
    bool play();
    void pause();
    void stop();
    bool isPlaying() const;

    // Position and length in seconds; the length is exact. Setting the time seeks.
    double duration() const;
    double currentTime() const;
    void setCurrentTime(double seconds);

    // Software gain, 0 to 1.
    float volume() const;
    void setVolume(float volume);

    // The delegate (not retained).
    rt::Ref<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    AVAudioPlayer();
    ~AVAudioPlayer() override;

    // Runtime methods: the members above in the selectors' exact shapes.
    bool isPlaying_r() { return isPlaying(); }
    double duration_r() { return duration(); }
    double currentTime_r() { return currentTime(); }
    void setCurrentTime_r(double seconds) { setCurrentTime(seconds); }
    rt::Ref<NSObject> delegate_r() { return delegate_.lock(); }
    void setDelegate_r(NSObject* delegate) { setDelegate(delegate); }

private:
    // On the main run loop, for the playback of generation `generation`.
    void deliverFinished(uint64_t generation);
    void deliverDecodeError(uint64_t generation, NSError* error);

    rt::Ref<NSURL> url_;
    rt::Weak<NSObject> delegate_;
    std::unique_ptr<media::PlaybackEngine> engine_;
    // Moves on every stop, so that an end already on its way to the main loop is dropped; a
    // report carries the generation of the play that started the playback it ends.
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint64_t> playGeneration_{0};
};
