/*
 * Drives one player item's engine from a two-state rate and reports that rate to key-value
 * observers. Construction hands the item to attach, which starts its loading. Play, pause and
 * setRate then call the engine directly, while the item calls itemStopped when it ends or fails.
 * Every rate change, from either side, passes through announceRate, so observers hear each change
 * once.
 */
#include "platform/media/AVPlayer.h"

#include "platform/foundation/KeyValueObserving.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/PlaybackEngine.h"

#include <algorithm>

TN_DEFINE_CLASS(AVPlayer) {
    b.method<&AVPlayer::currentItem_r>(rt::Sel<AVPlayerItem*()>("currentItem"));
    b.method<&AVPlayer::rate_r>(rt::Sel<float()>("rate"));
    b.method<&AVPlayer::setRate_r>(rt::Sel<void(float)>("setRate:"));
}

rt::Ref<AVPlayer> AVPlayer::playerWithURL(NSURL* url) { return AVPlayer::alloc()->initWithURL(url); }

rt::Ref<AVPlayer> AVPlayer::playerWithPlayerItem(AVPlayerItem* item) {
    return AVPlayer::alloc()->initWithPlayerItem(item);
}

rt::Ref<AVPlayer> AVPlayer::initWithURL(NSURL* url) {
    rt::Ref<AVPlayerItem> item = AVPlayerItem::playerItemWithURL(url);
    return initWithPlayerItem(item.get());
}

rt::Ref<AVPlayer> AVPlayer::initWithPlayerItem(AVPlayerItem* item) {
    item_ = item;
    if (item_) item_->attach(this);
    return this;
}

AVPlayer::~AVPlayer() {
    // An item that outlives its player falls silent with it.
    if (item_ && item_->engine()) item_->engine()->pause();
}

void AVPlayer::setRate(float rate) {
    // Any nonzero rate is stored as 1: setRate(0.5) plays at normal speed, and rate then reads 1.
    const float wanted = rate != 0.0f ? 1.0f : 0.0f;
    if (media::PlaybackEngine* engine = item_ ? item_->engine() : nullptr) {
        if (wanted != 0.0f) {
            // An item that has failed or played out cannot start again.
            if (item_->status() == AVPlayerItemStatusFailed || engine->hasFinished()) return;
            engine->play();
        } else {
            engine->pause();
        }
    } else if (wanted != 0.0f) {
        // Without an engine a play request changes nothing, but a pause still drops the announced
        // rate to 0.
        return;
    }
    announceRate(wanted);
}

void AVPlayer::announceRate(float rate) {
    // Equal rates return early, so repeated play calls send no observer notifications.
    if (rate == rate_) return;
    NSKeyValueObserving::willChangeValueForKey(this, "rate"_ns);
    rate_ = rate;
    NSKeyValueObserving::didChangeValueForKey(this, "rate"_ns);
}

void AVPlayer::itemStopped() { announceRate(0.0f); }

CMTime AVPlayer::currentTime() const { return item_ ? item_->currentTime() : kCMTimeZero; }

void AVPlayer::seekToTime(CMTime time) {
    if (item_) item_->seekToTime(time);
}

void AVPlayer::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (item_ && item_->engine()) item_->engine()->setVolume(volume_);
}
