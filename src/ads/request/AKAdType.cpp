#include "ads/request/AKAdType.h"

#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKAdType) {}

rt::Ref<AKAdType> AKAdType::initWithSize(AKAdSize size) {
    isInterstitial_ = false;
    adSize_ = size;
    return rt::Ref<AKAdType>(this);
}

rt::Ref<AKAdType> AKAdType::initForInterstitial() {
    isInterstitial_ = true;
    adSize_ = kAKAdSizeInvalid;
    return rt::Ref<AKAdType>(this);
}

rt::Ref<AKAdType> AKAdType::bannerAdTypeForSize(AKAdSize size) { return alloc()->initWithSize(size); }

rt::Ref<AKAdType> AKAdType::interstitialAdType() { return alloc()->initForInterstitial(); }

bool AKAdType::isEqual(const NSObject* other) const {
    const AKAdType* type = rt::as<AKAdType>(other);
    if (!type) return false;
    if (isInterstitial_ && type->isInterstitial_) return true;
    return adSizeEqualToSize(adSize_, type->adSize_);
}

// Interstitials equal each other whatever their sizes, and a type equals any other of its
// size: no part of the value can be hashed consistently with both.
NSUInteger AKAdType::hash() const { return 0; }

std::string AKAdType::description() const {
    if (isInterstitial_) return getClass()->name() + " is an interstitial type.";
    return getClass()->name() + " is banner with size: " + stringFromAdSize(adSize_)->utf8();
}
