/*
 * Implements the ad-size helpers over two tables: the five fixed standard sizes used for matching,
 * and ten named records used only for names in logs. A CGSize is narrowed to floats before
 * matching and widened back for layout. Full-width records are resolved against the main screen
 * and the device idiom through smartAdSizeForScreen; standard and custom records use their stored
 * points.
 */
#include "ads/request/AKAdSize.h"

#include "platform/foundation/NSString.h"
#include "platform/graphics/UIGeometry.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

#include <utility>

namespace {

constexpr AKAdSize kStandardSizes[] = {kAKAdSizeBanner, kAKAdSizeMediumRectangle, kAKAdSizeFullBanner,
                                       kAKAdSizeLeaderboard, kAKAdSizeSkyscraper};

// In the order their names are tried.
constexpr std::pair<AKAdSize, const char*> kNamedSizes[] = {
    {kAKAdSizeBanner, "kAKAdSizeBanner"},
    {kAKAdSizeMediumRectangle, "kAKAdSizeMediumRectangle"},
    {kAKAdSizeFullBanner, "kAKAdSizeFullBanner"},
    {kAKAdSizeLeaderboard, "kAKAdSizeLeaderboard"},
    {kAKAdSizeSkyscraper, "kAKAdSizeSkyscraper"},
    {kAKAdSizeSmartBannerSkinnyPortrait, "kAKAdSizeSmartBannerSkinnyPortrait"},
    {kAKAdSizeSmartBannerSkinnyLandscape, "kAKAdSizeSmartBannerSkinnyLandscape"},
    {kAKAdSizeSmartBannerPortrait, "kAKAdSizeSmartBannerPortrait"},
    {kAKAdSizeSmartBannerLandscape, "kAKAdSizeSmartBannerLandscape"},
    {kAKAdSizeInvalid, "kAKAdSizeInvalid"},
};

// Widens the stored floats into the platform's double-based CGSize.
CGSize doubled(AKCGSize32 s) { return CGSizeMake(s.width, s.height); }

}  // namespace

AKAdSize AKAdSizeFromCGSize(CGSize size) {
    // Floats are compared exactly after narrowing: 320 x 50 becomes kAKAdSizeBanner, while 320.5 x
    // 50 falls through to a custom record that keeps 320.5 x 50.
    AKCGSize32 narrow{static_cast<float>(size.width), static_cast<float>(size.height)};
    if (narrow == kAKAdSizeInvalid.size) return kAKAdSizeInvalid;
    for (const AKAdSize& standard : kStandardSizes)
        if (narrow == standard.size) return standard;
    return AKAdSize{narrow, kAKAdSizeFlagCustom};
}

bool adSizeEqualToSize(AKAdSize a, AKAdSize b) { return a.size == b.size && a.flags == b.flags; }

CGSize cgSizeFromAdSize(AKAdSize size) {
    // A standard size always has flags 0, so a record with any flag goes on to the bit tests
    // below.
    if (size.flags == 0 && isStandardAdSize(size)) return doubled(size.size);
    // Example: kAKAdSizeSmartBannerLandscape (flags 26 = 2|8|16) on a phone whose portrait bounds
    // are 320 x 568 gives 568 x 32; flags 2|1 keep the smart width with the record's own stored
    // height.
    if (size.flags & kAKAdSizeFlagFullWidth) {
        CGRect screen = UIScreen::mainScreen()->bounds();
        CGSize smart = smartAdSizeForScreen(size, UIDevice::currentDevice()->userInterfaceIdiom(), screen.size.width,
                                            screen.size.height);
        if (size.flags & kAKAdSizeFlagAutoHeight) return smart;
        if (size.flags & kAKAdSizeFlagCustom) return CGSizeMake(smart.width, size.size.height);
        // Full width with neither auto height nor custom names no size.
        return CGSizeMake(0, 0);
    }
    if (size.flags & kAKAdSizeFlagCustom) return doubled(size.size);
    return CGSizeMake(0, 0);
}

bool isAdSizeFullWidth(AKAdSize size) { return size.flags & kAKAdSizeFlagFullWidth; }

bool isAdSizeAutoHeight(AKAdSize size) { return size.flags & kAKAdSizeFlagAutoHeight; }

bool isStandardAdSize(AKAdSize size) {
    for (const AKAdSize& standard : kStandardSizes)
        if (adSizeEqualToSize(size, standard)) return true;
    return false;
}

bool isStandardOrSmartAdSize(AKAdSize size) {
    if (isStandardAdSize(size)) return true;
    // A smart banner stores 0 x 0, and its flags must then equal those of one of the four
    // smart-banner constants (18, 22, 26, 30).
    if (!(size.size == AKCGSize32{})) return false;
    return size.flags == 18 || size.flags == 22 || size.flags == 26 || size.flags == 30;
}

bool isAdSizeValid(AKAdSize size) { return (size.flags & kAKAdSizeFlagCustom) || isStandardOrSmartAdSize(size); }

CGSize smartAdSizeForScreen(AKAdSize size, NSInteger idiom, CGFloat screenWidth, CGFloat screenHeight) {
    if (!isAdSizeFullWidth(size)) return CGSizeMake(0, 0);
    const bool landscape = size.flags & kAKAdSizeFlagLandscape;
    CGFloat width = landscape ? screenHeight : screenWidth;
    switch (idiom) {
    case 0: return CGSizeMake(width, landscape ? 32 : 50);
    // Tablets get 90 points, or 66 with the skinny bit, in either orientation.
    case 1: return CGSizeMake(width, (size.flags & kAKAdSizeFlagSkinny) ? 66 : 90);
    default: return CGSizeMake(0, 0);
    }
}

rt::Ref<NSString> stringFromAdSize(AKAdSize size) {
    // Exact matches against the named table come first, so a record equal to a constant prints
    // that constant's name instead of a description.
    for (const auto& [named, name] : kNamedSizes)
        if (adSizeEqualToSize(size, named)) return NSString::with(name);
    if (size.flags & kAKAdSizeFlagFullWidth)
        return NSString::stringWithFormat("Full width AKAdSize with height: %f", static_cast<double>(size.size.height));
    if (size.flags & kAKAdSizeFlagCustom)
        return NSString::stringWithFormat("Custom AKAdSize: %@", NSStringFromCGSize(doubled(size.size)).get());
    return NSString::stringWithFormat("AKAdSize: %@, %x", NSStringFromCGSize(doubled(size.size)).get(), size.flags);
}
