// What a slot serves: an interstitial, or a banner of an ad size. A plain value object; any
// thread.
#pragma once

#include "ads/request/AKAdSize.h"
#include "platform/foundation/FoundationTypes.h"

class AKAdType : public NSObject {
    TN_DECLARE_CLASS(AKAdType, NSObject)
public:
    rt::Ref<AKAdType> initWithSize(AKAdSize size);
    // An interstitial carries the invalid size.
    rt::Ref<AKAdType> initForInterstitial();
    static rt::Ref<AKAdType> bannerAdTypeForSize(AKAdSize size);
    static rt::Ref<AKAdType> interstitialAdType();

    bool isInterstitial() const noexcept { return isInterstitial_; }
    AKAdSize adSize() const noexcept { return adSize_; }
    void setAdSize(AKAdSize size) noexcept { adSize_ = size; }

    // Two interstitials are equal whatever else they hold; otherwise the sizes decide.
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    std::string description() const override;

    AKAdType() noexcept = default;

private:
    bool isInterstitial_{false};
    AKAdSize adSize_{};
};
