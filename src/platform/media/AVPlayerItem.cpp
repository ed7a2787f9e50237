/*
 * Loads one URL asset through a playback engine and turns the engine's reports into status changes
 * and notifications on the main thread. Attach, called by the player, opens a file or stream
 * engine with a listener whose callbacks each hop to the main run loop. There becomeReady, fail
 * and playedToEnd update the status, error and duration, stop the player and post notifications.
 * The player is held weakly and the engine is owned, so destroying the item stops the engine.
 */
#include "platform/media/AVPlayerItem.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVError.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/PlaybackEngine.h"

#include <cmath>

TN_DEFINE_CLASS(AVPlayerItem) {
    b.method<&AVPlayerItem::status_r>(rt::Sel<NSInteger()>("status"));
    b.method<&AVPlayerItem::error_r>(rt::Sel<NSError*()>("error"));
    b.method<&AVPlayerItem::asset_r>(rt::Sel<AVAsset*()>("asset"));
}

AVPlayerItem::AVPlayerItem() = default;

AVPlayerItem::~AVPlayerItem() {
    if (engine_) engine_->stop();
}

rt::Ref<AVPlayerItem> AVPlayerItem::playerItemWithURL(NSURL* url) { return AVPlayerItem::alloc()->initWithURL(url); }

rt::Ref<AVPlayerItem> AVPlayerItem::playerItemWithAsset(AVAsset* asset) {
    return AVPlayerItem::alloc()->initWithAsset(asset);
}

rt::Ref<AVPlayerItem> AVPlayerItem::initWithURL(NSURL* url) {
    rt::Ref<AVAsset> asset = AVAsset::assetWithURL(url);
    return initWithAsset(asset.get());
}

rt::Ref<AVPlayerItem> AVPlayerItem::initWithAsset(AVAsset* asset) {
    // Only URL assets are accepted; any other asset, or nil, gives nil, since loading needs the
    // URL.
    if (!asset || !asset->isKindOfClass(AVURLAsset::staticClass())) return nullptr;
    asset_ = asset;
    url_ = static_cast<AVURLAsset*>(asset)->URL();
    return this;
}

void AVPlayerItem::attach(AVPlayer* player) {
    // A second attach, or one after the item has left the unknown status, does nothing, so the
    // engine is opened at most once.
    if (engine_ || status_ != AVPlayerItemStatusUnknown) return;
    player_ = player;
    // The worker reaches the item only through the main loop and a weak reference, so a report
    // never keeps the item alive on the worker's thread.
    const rt::Weak<AVPlayerItem> weak(this);
    auto onMain = [weak](std::function<void(AVPlayerItem&)> step) {
        NSRunLoop::mainRunLoop()->performBlock([weak, step = std::move(step)] {
            if (rt::Ref<AVPlayerItem> self = weak.lock()) step(*self);
        });
    };
    media::PlaybackEngine::Listener listener;
    listener.onReady = [onMain](const media::AudioFormat& format, std::optional<int64_t> lengthFrames) {
        const long rate = format.rate;
        onMain([lengthFrames, rate](AVPlayerItem& item) { item.becomeReady(lengthFrames, rate); });
    };
    listener.onFailed = [onMain](const media::StreamError& error) {
        onMain([error](AVPlayerItem& item) { item.fail(error); });
    };
    listener.onFinished = [onMain] { onMain([](AVPlayerItem& item) { item.playedToEnd(); }); };

    if (url_->isFileURL()) {
        rt::Ref<NSString> path = url_->path();
        std::string reason;
        engine_ = media::PlaybackEngine::openFile(path ? path->utf8() : std::string(), &reason, listener);
        if (!engine_) {
            // The open failure goes through the same listener, so the failed status arrives on a
            // later main-loop turn, as a stream failure does; the reason from openFile is carried
            // in the error.
            media::StreamError error{media::StreamError::Kind::NotMpeg, 0, reason};
            listener.onFailed(error);
            return;
        }
        // A file is ready as soon as it opened; the status still changes on a later turn of the
        // main loop, as for a stream.
        const media::AudioFormat format = engine_->format();
        std::optional<int64_t> lengthFrames;
        // The length in frames is the duration times the sample rate, rounded: 2.5 seconds at
        // 44100 Hz gives 110250 frames.
        if (auto seconds = engine_->duration()) lengthFrames = std::llround(*seconds * double(format.rate));
        listener.onReady(format, lengthFrames);
        return;
    }
    media::StreamRequest request;
    rt::Ref<NSString> text = url_->absoluteString();
    request.url = text ? text->utf8() : std::string();
    engine_ = media::PlaybackEngine::openStream(std::move(request), std::move(listener));
}

CMTime AVPlayerItem::duration() const { return asset_ ? asset_->duration() : kCMTimeIndefinite; }

CMTime AVPlayerItem::currentTime() const {
    if (!engine_ || sampleRate_ <= 0) return kCMTimeZero;
    return CMTimeMakeWithSeconds(engine_->currentTime(), CMTimeScale(sampleRate_));
}

void AVPlayerItem::seekToTime(CMTime time) {
    if (!engine_ || !CMTIME_IS_NUMERIC(time)) return;
    engine_->seekToTime(CMTimeGetSeconds(time));
}

void AVPlayerItem::becomeReady(std::optional<int64_t> lengthFrames, long rate) {
    if (status_ != AVPlayerItemStatusUnknown) return;
    sampleRate_ = rate;
    // With 110250 frames at 44100 the asset's duration becomes 110250/44100, exactly 2.5 seconds;
    // without a known length the asset's duration is left untouched.
    if (lengthFrames && rate > 0) asset_->setDuration(CMTimeMake(*lengthFrames, CMTimeScale(rate)));
    setStatus(AVPlayerItemStatusReadyToPlay);
}

void AVPlayerItem::fail(const media::StreamError& error) {
    if (status_ == AVPlayerItemStatusFailed) return;
    const bool hadStarted = status_ == AVPlayerItemStatusReadyToPlay;
    // The strong reference keeps the item alive while the player and the observers run, in case
    // one of them drops the last outside reference.
    rt::Ref<AVPlayerItem> keep(this);
    error_ = media::errorForStreamError(error);
    // The player's rate falls to 0 before the status turns failed, so status observers already see
    // a stopped player.
    if (rt::Ref<AVPlayer> player = player_.lock()) player->itemStopped();
    setStatus(AVPlayerItemStatusFailed);
    // Only a failure after ready posts the failed-to-end notification, with the error under its
    // key; a failure while loading shows only in the status and the error.
    if (hadStarted) {
        rt::Ref<NSDictionary> info = NSDictionary::with({{AVPlayerItemFailedToPlayToEndTimeErrorKey.get(), error_.get()}});
        NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(
            AVPlayerItemFailedToPlayToEndTimeNotification, this, info.get());
    }
}

void AVPlayerItem::playedToEnd() {
    // After a failure the end report is ignored; reaching the end leaves the status at ready.
    if (status_ == AVPlayerItemStatusFailed) return;
    rt::Ref<AVPlayerItem> keep(this);
    if (rt::Ref<AVPlayer> player = player_.lock()) player->itemStopped();
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(AVPlayerItemDidPlayToEndTimeNotification, this);
}

void AVPlayerItem::setStatus(AVPlayerItemStatus status) {
    NSKeyValueObserving::willChangeValueForKey(this, "status"_ns);
    status_ = status;
    NSKeyValueObserving::didChangeValueForKey(this, "status"_ns);
}
