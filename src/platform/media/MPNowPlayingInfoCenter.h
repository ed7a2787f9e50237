// The now-playing information the player publishes for the desktop's media controls (title,
// artist, album, duration, rate, elapsed time, artwork as an MPMediaItemArtwork). Kept in memory
// for the desktop bridge to read, which hears of each change through the notification below;
// the shared centre lives for the whole process. Any thread.
#pragma once

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <mutex>

inline constinit rt::StringConstant MPMediaItemPropertyTitle{"title"};
inline constinit rt::StringConstant MPMediaItemPropertyArtist{"artist"};
inline constinit rt::StringConstant MPMediaItemPropertyAlbumTitle{"albumTitle"};
inline constinit rt::StringConstant MPMediaItemPropertyPlaybackDuration{"playbackDuration"};
inline constinit rt::StringConstant MPMediaItemPropertyArtwork{"artwork"};
inline constinit rt::StringConstant MPNowPlayingInfoPropertyPlaybackRate{"playbackRate"};
inline constinit rt::StringConstant MPNowPlayingInfoPropertyElapsedPlaybackTime{"elapsedPlaybackTime"};
// This system's own: posted on the default centre after each setNowPlayingInfo (object: the
// centre), on the setting thread.
inline constinit rt::StringConstant TNNowPlayingInfoDidChangeNotification{"TNNowPlayingInfoDidChangeNotification"};
// This system's own: posted on the default centre, on the main thread (object: nil), when the
// application's audio starts or stops playing (media::PlaybackEngine::isAnyPlaying()).
inline constinit rt::StringConstant TNApplicationAudioPlayingDidChangeNotification{
    "TNApplicationAudioPlayingDidChangeNotification"};

class MPNowPlayingInfoCenter : public NSObject {
    TN_DECLARE_CLASS(MPNowPlayingInfoCenter, NSObject)
public:
    static MPNowPlayingInfoCenter* defaultCenter();

    // A copy of what was set; nil when nothing is playing.
    rt::Ref<NSDictionary> nowPlayingInfo() const;
    void setNowPlayingInfo(NSDictionary* info);

private:
    mutable std::mutex mutex_;
    rt::Ref<NSDictionary> info_;
};
