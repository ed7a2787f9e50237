// The size of a banner: a fixed size in points, or a rule (as wide as the screen, a height that
// depends on the device) that is resolved on the device at hand. A plain value that keeps the
// ad service's 32-bit floats and its type encoding "{AKAdSize={CGSize=ff}I}", so that sizes
// boxed in NSValue by adapters are recognised, though the platform's CGSize holds doubles.
#pragma once

#include "platform/runtime/Encoding.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Types.h"

#include <cstdint>
#include <string>

class NSString;

// Width and height in points, as ad sizes keep them.
struct AKCGSize32 {
    float width = 0;
    float height = 0;
    friend bool operator==(const AKCGSize32&, const AKCGSize32&) = default;
};

struct AKAdSize {
    AKCGSize32 size;
    uint32_t flags = 0;
};

template <>
struct rt::TypeEncoding<AKCGSize32> {
    static std::string get() { return "{CGSize=ff}"; }
};
template <>
struct rt::TypeEncoding<AKAdSize> {
    static std::string get() { return "{AKAdSize={CGSize=ff}I}"; }
};

// The flag bits.
inline constexpr uint32_t kAKAdSizeFlagCustom = 1;      // `size` is used as it is
inline constexpr uint32_t kAKAdSizeFlagFullWidth = 2;   // the width is the screen's
inline constexpr uint32_t kAKAdSizeFlagSkinny = 4;      // the lower tablet height
inline constexpr uint32_t kAKAdSizeFlagLandscape = 8;   // the screen's long side, the landscape phone height
inline constexpr uint32_t kAKAdSizeFlagAutoHeight = 16; // the height chosen by device

// The named sizes.
inline constexpr AKAdSize kAKAdSizeInvalid{{-1, -1}, 0};
inline constexpr AKAdSize kAKAdSizeBanner{{320, 50}, 0};
inline constexpr AKAdSize kAKAdSizeMediumRectangle{{300, 250}, 0};
inline constexpr AKAdSize kAKAdSizeFullBanner{{468, 60}, 0};
inline constexpr AKAdSize kAKAdSizeLeaderboard{{728, 90}, 0};
inline constexpr AKAdSize kAKAdSizeSkyscraper{{120, 600}, 0};
inline constexpr AKAdSize kAKAdSizeSmartBannerPortrait{{0, 0}, 18};
inline constexpr AKAdSize kAKAdSizeSmartBannerLandscape{{0, 0}, 26};
inline constexpr AKAdSize kAKAdSizeSmartBannerSkinnyPortrait{{0, 0}, 22};
inline constexpr AKAdSize kAKAdSizeSmartBannerSkinnyLandscape{{0, 0}, 30};

// The named record for -1 x -1 and the five standard sizes; any other size is custom (flag 1).
AKAdSize AKAdSizeFromCGSize(CGSize size);
// Width, height and flags all equal (floats compared exactly).
bool adSizeEqualToSize(AKAdSize a, AKAdSize b);
// The size to lay out on this device (its interface idiom and main screen); zero when the
// record names none.
CGSize cgSizeFromAdSize(AKAdSize size);
// A full-width record on a screen of the idiom (0 phone, 1 tablet) and portrait bounds; zero
// for a record without the full-width flag or another idiom.
CGSize smartAdSizeForScreen(AKAdSize size, NSInteger idiom, CGFloat screenWidth, CGFloat screenHeight);
bool isAdSizeFullWidth(AKAdSize size);
bool isAdSizeAutoHeight(AKAdSize size);
// Any custom size, or a standard or smart one.
bool isAdSizeValid(AKAdSize size);
bool isStandardOrSmartAdSize(AKAdSize size);
bool isStandardAdSize(AKAdSize size);
// The constant's name, or a description for log messages.
rt::Ref<NSString> stringFromAdSize(AKAdSize size);
