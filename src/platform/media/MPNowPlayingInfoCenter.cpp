/*
 * Stores the published now-playing dictionary behind a mutex and announces each store through the
 * default notification centre.
 */
#include "platform/media/MPNowPlayingInfoCenter.h"

#include "platform/foundation/NSNotificationCenter.h"

TN_DEFINE_CLASS(MPNowPlayingInfoCenter) {}

MPNowPlayingInfoCenter* MPNowPlayingInfoCenter::defaultCenter() {
    // Made once, on first use, by the static's thread-safe initialisation; made immortal so that
    // it is never freed.
    static MPNowPlayingInfoCenter* const center = [] {
        MPNowPlayingInfoCenter* c = MPNowPlayingInfoCenter::alloc().leak();
        c->makeImmortal();
        return c;
    }();
    return center;
}

rt::Ref<NSDictionary> MPNowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return info_;
}

void MPNowPlayingInfoCenter::setNowPlayingInfo(NSDictionary* info) {
    // Kept as an immutable copy, so a caller's later changes to its dictionary do not show.
    rt::Ref<NSDictionary> copy = info ? NSDictionary::dictionaryWithDictionary(info) : nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        info_ = std::move(copy);
    }
    // Posted after the lock is released, so an observer running on this thread can call
    // nowPlayingInfo without blocking on the same mutex.
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(TNNowPlayingInfoDidChangeNotification, this);
}
