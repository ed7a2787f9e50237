// A timed medium at a URL, as the stream player's items present it: the address and, once the
// item playing it has read the first frame, its length. Made and read on the main thread; the
// length is set by the item when it becomes ready.
#pragma once

#include "platform/media/CMTime.h"
#include "platform/runtime/Runtime.h"

#include <mutex>

class NSURL;
class NSDictionary;
class AVPlayerItem;

class AVAsset : public NSObject {
    TN_DECLARE_CLASS(AVAsset, NSObject)
public:
    // An asset for the address (an AVURLAsset).
    static rt::Ref<AVAsset> assetWithURL(NSURL* url);

    // The length: indefinite until it is known (a time scale of 0, like every indefinite time),
    // then the exact number of frames over the sample rate.
    CMTime duration() const;

    AVAsset() = default;

private:
    friend class AVPlayerItem;
    void setDuration(CMTime duration);

    mutable std::mutex mutex_;
    CMTime duration_ = kCMTimeIndefinite;
};

class AVURLAsset : public AVAsset {
    TN_DECLARE_CLASS(AVURLAsset, AVAsset)
public:
    // The options are accepted and ignored.
    static rt::Ref<AVURLAsset> URLAssetWithURLOptions(NSURL* url, NSDictionary* options);
    rt::Ref<AVURLAsset> initWithURLOptions(NSURL* url, NSDictionary* options);
    NSURL* URL() const noexcept { return url_.get(); }

    AVURLAsset() = default;

private:
    rt::Ref<NSURL> url_;
};
