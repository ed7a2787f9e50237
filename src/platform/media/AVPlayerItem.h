// One stream (or file) to be played by an AVPlayer. It starts loading when a player takes it:
// the HTTP body feeds the engine's bounded buffer, decoder and sink. Its status moves from
// unknown to ready (the first frame has decoded) or failed (an HTTP error status, a connection
// failure, no MPEG audio in the first 64 KiB, a body that breaks off), announced to key-value
// observers of "status" on the main thread. When the last frame has been heard,
// AVPlayerItemDidPlayToEndTimeNotification is posted (object: the item) on the main thread;
// a failure after the start also posts AVPlayerItemFailedToPlayToEndTimeNotification.
// Made, driven and released on the main thread; it owns its engine.
#pragma once

#include "platform/media/CMTime.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <memory>
#include <optional>

class AVAsset;
class AVPlayer;
class NSError;
class NSURL;

namespace media {
class PlaybackEngine;
struct StreamError;
}

using AVPlayerItemStatus = NSInteger;
inline constexpr AVPlayerItemStatus AVPlayerItemStatusUnknown = 0;
inline constexpr AVPlayerItemStatus AVPlayerItemStatusReadyToPlay = 1;
inline constexpr AVPlayerItemStatus AVPlayerItemStatusFailed = 2;

inline constinit rt::StringConstant AVPlayerItemDidPlayToEndTimeNotification{"AVPlayerItemDidPlayToEndTimeNotification"};
inline constinit rt::StringConstant AVPlayerItemFailedToPlayToEndTimeNotification{
    "AVPlayerItemFailedToPlayToEndTimeNotification"};
inline constinit rt::StringConstant AVPlayerItemFailedToPlayToEndTimeErrorKey{"AVPlayerItemFailedToPlayToEndTimeErrorKey"};

class AVPlayerItem : public NSObject {
    TN_DECLARE_CLASS(AVPlayerItem, NSObject)
public:
    // Making items: an http, https or file URL (nil for nil)
    static rt::Ref<AVPlayerItem> playerItemWithURL(NSURL* url);
    static rt::Ref<AVPlayerItem> playerItemWithAsset(AVAsset* asset);
    rt::Ref<AVPlayerItem> initWithURL(NSURL* url);
    rt::Ref<AVPlayerItem> initWithAsset(AVAsset* asset);

    // State (observable: "status")
    AVPlayerItemStatus status() const noexcept { return status_; }
    // Why the item failed; nil otherwise.
    NSError* error() const noexcept { return error_.get(); }
    AVAsset* asset() const noexcept { return asset_.get(); }

    // Time: the asset's length (indefinite until ready) and the position heard.
    CMTime duration() const;
    CMTime currentTime() const;
    // Seeks; a stream is read again from the time's byte offset with a range request.
    void seekToTime(CMTime time);

    AVPlayerItem();
    ~AVPlayerItem() override;

    // Runtime methods: the members above in the selectors' exact shapes.
    NSInteger status_r() { return status_; }
    NSError* error_r() { return error_.get(); }
    AVAsset* asset_r() { return asset_.get(); }

private:
    friend class AVPlayer;
    // The player that took the item: loading starts (once; an item serves one player).
    void attach(AVPlayer* player);
    media::PlaybackEngine* engine() const noexcept { return engine_.get(); }

    // On the main run loop, from the engine's reports.
    void becomeReady(std::optional<int64_t> lengthFrames, long rate);
    void fail(const media::StreamError& error);
    void playedToEnd();
    void setStatus(AVPlayerItemStatus status);

    rt::Ref<AVAsset> asset_;
    rt::Ref<NSURL> url_;
    rt::Weak<AVPlayer> player_;
    std::unique_ptr<media::PlaybackEngine> engine_;
    AVPlayerItemStatus status_ = AVPlayerItemStatusUnknown;
    rt::Ref<NSError> error_;
    long sampleRate_ = 0;
};
