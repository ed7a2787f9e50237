/*
 * Builds assets: assetWithURL always goes through AVURLAsset, whose initializer keeps the URL. The
 * length is read and set under the asset's mutex.
 */
#include "platform/media/AVAsset.h"

#include "platform/foundation/NSURL.h"

TN_DEFINE_CLASS(AVAsset) {}
TN_DEFINE_CLASS(AVURLAsset) {}

rt::Ref<AVAsset> AVAsset::assetWithURL(NSURL* url) { return AVURLAsset::URLAssetWithURLOptions(url, nullptr); }

CMTime AVAsset::duration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return duration_;
}

void AVAsset::setDuration(CMTime duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    duration_ = duration;
}

rt::Ref<AVURLAsset> AVURLAsset::URLAssetWithURLOptions(NSURL* url, NSDictionary* options) {
    return AVURLAsset::alloc()->initWithURLOptions(url, options);
}

rt::Ref<AVURLAsset> AVURLAsset::initWithURLOptions(NSURL* url, NSDictionary*) {
    // A null URL answers nil, so assetWithURL(nullptr) is nil too.
    if (!url) return nullptr;
    url_ = url;
    return this;
}
