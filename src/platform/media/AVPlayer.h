// The stream player: plays one item (see AVPlayerItem) at rate 0 (paused) or 1 (playing). Any
// rate other than 0 plays at normal speed. The rate falls to 0 when the item plays to its end or
// fails; changes of the rate are announced to key-value observers of "rate". Made, driven and
// released on the main thread; it retains its item.
#pragma once

#include "platform/media/CMTime.h"
#include "platform/runtime/Runtime.h"

class AVPlayerItem;
class NSURL;

class AVPlayer : public NSObject {
    TN_DECLARE_CLASS(AVPlayer, NSObject)
public:
    // Making players; the item starts loading at once.
    static rt::Ref<AVPlayer> playerWithURL(NSURL* url);
    static rt::Ref<AVPlayer> playerWithPlayerItem(AVPlayerItem* item);
    rt::Ref<AVPlayer> initWithURL(NSURL* url);
    rt::Ref<AVPlayer> initWithPlayerItem(AVPlayerItem* item);

    AVPlayerItem* currentItem() const noexcept { return item_.get(); }

    // Transport (observable: "rate")
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    float rate() const noexcept { return rate_; }
    void setRate(float rate);

    // Time: the current item's position; seeking moves it.
    CMTime currentTime() const;
    void seekToTime(CMTime time);

    // Software gain, 0 to 1.
    float volume() const noexcept { return volume_; }
    void setVolume(float volume);

    AVPlayer() = default;
    ~AVPlayer() override;

    // Runtime methods: the members above in the selectors' exact shapes.
    AVPlayerItem* currentItem_r() { return item_.get(); }
    float rate_r() { return rate_; }
    void setRate_r(float rate) { setRate(rate); }

private:
    friend class AVPlayerItem;
    // The item ended or failed: the player stands still.
    void itemStopped();
    void announceRate(float rate);

    rt::Ref<AVPlayerItem> item_;
    float rate_ = 0.0f;
    float volume_ = 1.0f;
};
