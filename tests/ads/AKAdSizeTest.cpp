/*
 * Checks how ad sizes are named, classified, turned into screen sizes, formatted and boxed, then
 * how the adapter helpers in AKMAdSizeUtilities treat boxed values and how AKAdType compares and
 * describes itself. Most tests are tables of cases run in a loop, each assertion tagged with the
 * case name. The screen-size cases depend on the test device's main screen being 320 points wide,
 * which is asserted before those checks run. In the adapter test, only a value boxed with the ad
 * size's own type encoding decodes; every other value behaves as the invalid size.
 */
#include "ads/request/AKAdSize.h"

#include "ads/mediation/AKMAdSizeUtilities.h"
#include "ads/request/AKAdType.h"

#include "platform/foundation/Foundation.h"
#include "platform/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns the returned text into a std::string so EXPECT_EQ compares contents and a failure prints
// readable text.
std::string sizeText(AKAdSize s) { return stringFromAdSize(s)->utf8(); }

// Builds an ad size with arbitrary raw flags, so the tests can reach combinations the named
// constants never produce.
AKAdSize custom(float w, float h, uint32_t flags) { return AKAdSize{{w, h}, flags}; }

// Exact standard dimensions map to the named constants with flags 0. {-1, -1} maps to the invalid
// size. Anything else, including {0, 0} and the fractional 320.5, becomes a custom size with flags
// 1 and a text built from its numbers.
TEST(AKAdSizeTest, FromCGSizeNamesTheStandardSizes) {
    struct Case {
        CGSize in;
        const char* name;
        uint32_t flags;
    } cases[] = {
        {{320, 50}, "kAKAdSizeBanner", 0},
        {{300, 250}, "kAKAdSizeMediumRectangle", 0},
        {{468, 60}, "kAKAdSizeFullBanner", 0},
        {{728, 90}, "kAKAdSizeLeaderboard", 0},
        {{120, 600}, "kAKAdSizeSkyscraper", 0},
        {{-1, -1}, "kAKAdSizeInvalid", 0},
        {{320, 51}, "Custom AKAdSize: {320, 51}", 1},
        {{0, 0}, "Custom AKAdSize: {0, 0}", 1},
        {{320.5, 50}, "Custom AKAdSize: {320.5, 50}", 1},
    };
    for (const Case& c : cases) {
        AKAdSize s = AKAdSizeFromCGSize(c.in);
        EXPECT_EQ(sizeText(s), c.name);
        EXPECT_EQ(s.flags, c.flags) << c.name;
    }
    // Equality also compares flags: 320x50 with flags 1 has the banner's dimensions but is not the
    // banner.
    EXPECT_TRUE(adSizeEqualToSize(AKAdSizeFromCGSize(CGSizeMake(320, 50)), kAKAdSizeBanner));
    EXPECT_FALSE(adSizeEqualToSize(kAKAdSizeBanner, custom(320, 50, 1)));
}

// The four predicates are independent. A zero custom size (flags 1) counts as valid, but the same
// zero size with flags 2 is full width and still invalid. Height 70 with flags 3 is valid and full
// width but not auto height. The smart constants are valid, full width and auto height, yet flags
// 18 set on an explicit 320x50 is invalid.
TEST(AKAdSizeTest, ValidityAndKinds) {
    struct Case {
        const char* name;
        AKAdSize size;
        bool valid, standard, fullWidth, autoHeight;
    } cases[] = {
        {"Banner", kAKAdSizeBanner, true, true, false, false},
        {"Invalid", kAKAdSizeInvalid, false, false, false, false},
        {"CustomZero", custom(0, 0, 1), true, false, false, false},
        {"FullWidthAlone", custom(0, 0, 2), false, false, true, false},
        {"SmartPortrait", kAKAdSizeSmartBannerPortrait, true, false, true, true},
        {"SmartSkinnyLandscape", kAKAdSizeSmartBannerSkinnyLandscape, true, false, true, true},
        {"SmartFlagsOnASize", custom(320, 50, 18), false, false, true, true},
        {"FullWidthOfAHeight", custom(0, 70, 3), true, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isAdSizeValid(c.size), c.valid) << c.name;
        EXPECT_EQ(isStandardAdSize(c.size), c.standard) << c.name;
        EXPECT_EQ(isAdSizeFullWidth(c.size), c.fullWidth) << c.name;
        EXPECT_EQ(isAdSizeAutoHeight(c.size), c.autoHeight) << c.name;
    }
}

TEST(AKAdSizeTest, SmartSizesOnPhonesAndTablets) {
    struct Case {
        AKAdSize size;
        NSInteger idiom;
        CGFloat w, h;
        CGSize expected;
    } cases[] = {
        {kAKAdSizeSmartBannerPortrait, 0, 320, 480, {320, 50}},
        {kAKAdSizeSmartBannerLandscape, 0, 320, 480, {480, 32}},
        {kAKAdSizeSmartBannerPortrait, 1, 768, 1024, {768, 90}},
        {kAKAdSizeSmartBannerLandscape, 1, 768, 1024, {1024, 90}},
        {kAKAdSizeSmartBannerSkinnyPortrait, 1, 768, 1024, {768, 66}},
        {kAKAdSizeSmartBannerSkinnyLandscape, 1, 768, 1024, {1024, 66}},
        {kAKAdSizeSmartBannerPortrait, 5, 320, 480, {0, 0}},
        {kAKAdSizeBanner, 0, 320, 480, {0, 0}},
    };
    // Smart sizes depend on the idiom and the screen. On idiom 0 at 320x480, portrait gives
    // 320x50, while landscape takes the 480 side as width with height 32. On idiom 1 at 768x1024,
    // the width follows orientation and the height is 90, or 66 for the skinny kinds. Idiom 5, and
    // any non-smart size, give {0, 0}.
    for (const Case& c : cases)
        EXPECT_EQ(smartAdSizeForScreen(c.size, c.idiom, c.w, c.h), c.expected) << sizeText(c.size) << " " << c.idiom;

    // This device: a 320-point-wide phone.
    ASSERT_EQ(UIScreen::mainScreen()->bounds().size.width, 320);
    // Standard sizes keep their own dimensions; no screen is needed.
    EXPECT_EQ(cgSizeFromAdSize(kAKAdSizeLeaderboard), CGSizeMake(728, 90));
    // A smart portrait size takes the 320-point screen width and the phone height of 50.
    EXPECT_EQ(cgSizeFromAdSize(kAKAdSizeSmartBannerPortrait), CGSizeMake(320, 50));
    // A full-width size of height 70 takes its width from the screen: 320x70.
    EXPECT_EQ(cgSizeFromAdSize(custom(0, 70, 3)), CGSizeMake(320, 70));
    // Full width with zero height is invalid and yields {0, 0}, not the screen width.
    EXPECT_EQ(cgSizeFromAdSize(custom(0, 0, 2)), CGSizeMake(0, 0));
    // Custom sizes pass through unchanged, fractional height included.
    EXPECT_EQ(cgSizeFromAdSize(custom(250, 40.5f, 1)), CGSizeMake(250, 40.5));
    EXPECT_EQ(cgSizeFromAdSize(kAKAdSizeInvalid), CGSizeMake(0, 0));
    EXPECT_EQ(cgSizeFromAdSize(custom(0, 0, 1)), CGSizeMake(0, 0));
}

// Smart constants print their names, and full-width sizes print their height with six decimals.
// Other flag combinations print dimensions and flags, the flags in hex: 0x20 is 32 but prints as
// "20".
TEST(AKAdSizeTest, TextFormsAndTheBoxedEncoding) {
    EXPECT_EQ(sizeText(kAKAdSizeSmartBannerSkinnyPortrait), "kAKAdSizeSmartBannerSkinnyPortrait");
    EXPECT_EQ(sizeText(custom(0, 70, 3)), "Full width AKAdSize with height: 70.000000");
    EXPECT_EQ(sizeText(custom(10, 20, 8)), "AKAdSize: {10, 20}, 8");
    EXPECT_EQ(sizeText(custom(10, 20, 0x20)), "AKAdSize: {10, 20}, 20");

    rt::Ref<NSValue> boxed = NSValue::valueWith(custom(300, 250.5f, 1));
    // The encoding describes a CGSize of two floats followed by an unsigned int. That makes 4 + 4
    // + 4 = 12 bytes, as the next line checks.
    EXPECT_STREQ(boxed->objCType(), "{AKAdSize={CGSize=ff}I}");
    EXPECT_EQ(boxed->valueSize(), 12u);
    AKAdSize back = boxed->get<AKAdSize>();
    EXPECT_TRUE(adSizeEqualToSize(back, custom(300, 250.5f, 1)));
}

// What an adapter that boxes sizes gets back: only a value of the ad size's own type decodes;
// every other value, a CGSize boxed in the platform's doubles included, is the invalid size.
TEST(AKMAdSizeUtilitiesTest, OnlyTheAdSizesOwnEncodingDecodes) {
    // A truth value comes back as the platform's BOOL, an NSValue of type "c".
    auto truth = [](const rt::Ref<NSValue>& v) {
        // Each Boolean answer must come back boxed as a signed char with type "c"; nonzero is read
        // as true.
        EXPECT_STREQ(v->objCType(), "c");
        return v->get<signed char>() != 0;
    };
    // Kept so the checks after the loop compare this box with a separately created box of the same
    // size.
    rt::Ref<NSValue> banner = NSValue::valueWith(kAKAdSizeBanner);
    struct Case {
        const char* name;
        rt::Ref<NSValue> value;
        bool decodes;
        bool valid;
        CGSize size;  // on this 320-point phone
        const char* text;
    } cases[] = {
        {"banner", banner, true, true, {320, 50}, "kAKAdSizeBanner"},
        {"smart", NSValue::valueWith(kAKAdSizeSmartBannerPortrait), true, true, {320, 50}, "kAKAdSizeSmartBannerPortrait"},
        {"full width of 70", NSValue::valueWith(custom(0, 70, 3)), true, true, {320, 70},
         "Full width AKAdSize with height: 70.000000"},
        {"custom", NSValue::valueWith(custom(250, 40.5f, 1)), true, true, {250, 40.5}, "Custom AKAdSize: {250, 40.5}"},
        {"invalid record", NSValue::valueWith(kAKAdSizeInvalid), true, false, {0, 0}, "kAKAdSizeInvalid"},
        {"full width alone", NSValue::valueWith(custom(0, 0, 2)), true, false, {0, 0}, "Full width AKAdSize with height: 0.000000"},
        {"another network's size of the same layout", NSValue::valueWithBytes(&kAKAdSizeBanner, "{OtherAdSize={CGSize=ff}I}"),
         false, false, {0, 0}, "kAKAdSizeInvalid"},
        {"platform size", NSValue::valueWithCGSize(CGSizeMake(320, 50)), false, false, {0, 0}, "kAKAdSizeInvalid"},
        {"float size", NSValue::valueWith(AKCGSize32{320, 50}), false, false, {0, 0}, "kAKAdSizeInvalid"},
        {"number", NSNumber::numberWithInt(320), false, false, {0, 0}, "kAKAdSizeInvalid"},
        {"rect", NSValue::valueWithCGRect(CGRectMake(0, 0, 320, 50)), false, false, {0, 0}, "kAKAdSizeInvalid"},
        {"nil", nullptr, false, false, {0, 0}, "kAKAdSizeInvalid"},
    };
    for (const Case& c : cases) {
        // Seeded with 7x7 flags 7 so a failed decode can be shown to leave the output untouched.
        AKAdSize out = custom(7, 7, 7);
        EXPECT_EQ(AKMAdSizeUtilities::decodeNSValueToAKAdSize(c.value.get(), &out), c.decodes) << c.name;
        // When decoding succeeds, the output equals what the box itself reads back as.
        if (c.decodes) EXPECT_TRUE(adSizeEqualToSize(out, c.value->get<AKAdSize>())) << c.name;
        else EXPECT_TRUE(adSizeEqualToSize(out, custom(7, 7, 7))) << c.name << ": left alone";
        EXPECT_EQ(truth(AKMAdSizeUtilities::isAKAdSizeValid(c.value.get())), c.valid) << c.name;
        rt::Ref<NSValue> size = AKMAdSizeUtilities::CGSizeFromAKAdSize(c.value.get());
        // The returned box is always a float CGSize, even for undecodable input, where it holds
        // {0, 0}.
        EXPECT_STREQ(size->objCType(), "{CGSize=ff}") << c.name;
        AKCGSize32 laid = size->get<AKCGSize32>();
        EXPECT_EQ(laid.width, c.size.width) << c.name;
        EXPECT_EQ(laid.height, c.size.height) << c.name;
        EXPECT_EQ(AKMAdSizeUtilities::stringFromAKAdSize(c.value.get())->utf8(), c.text) << c.name;
        // Equal to itself only when it decodes; never equal to what does not decode.
        EXPECT_EQ(truth(AKMAdSizeUtilities::AKAdSizeEqualToSize(c.value.get(), c.value.get())), c.decodes) << c.name;
    }
    // Two different boxes holding equal sizes compare equal.
    EXPECT_TRUE(truth(AKMAdSizeUtilities::AKAdSizeEqualToSize(banner.get(), NSValue::valueWith(kAKAdSizeBanner).get())));
    EXPECT_FALSE(truth(AKMAdSizeUtilities::AKAdSizeEqualToSize(banner.get(), NSValue::valueWith(custom(320, 50, 1)).get())))
        << "the flags count";
    // A nil second argument does not decode, so the result is false even though the boxed invalid
    // size is compared against a missing value.
    EXPECT_FALSE(truth(AKMAdSizeUtilities::AKAdSizeEqualToSize(NSValue::valueWith(kAKAdSizeInvalid).get(), nullptr)))
        << "an undecodable value is not the invalid size it stands for";
}

// Interstitial types are equal to each other whatever size they hold, and a fresh one holds the
// invalid size. Banner types compare by size, flags included. Comparing with a non-AKAdType object
// is false.
TEST(AKAdTypeTest, EqualityAndDescriptions) {
    rt::Ref<AKAdType> interstitial = AKAdType::interstitialAdType();
    rt::Ref<AKAdType> other = AKAdType::interstitialAdType();
    other->setAdSize(kAKAdSizeBanner);
    EXPECT_TRUE(interstitial->isEqual(other.get())) << "interstitials equal whatever they hold";
    EXPECT_TRUE(adSizeEqualToSize(interstitial->adSize(), kAKAdSizeInvalid));
    EXPECT_FALSE(interstitial->isEqual(AKAdType::bannerAdTypeForSize(kAKAdSizeBanner).get()));
    EXPECT_TRUE(AKAdType::bannerAdTypeForSize(kAKAdSizeBanner)->isEqual(AKAdType::bannerAdTypeForSize(kAKAdSizeBanner).get()));
    EXPECT_FALSE(AKAdType::bannerAdTypeForSize(kAKAdSizeBanner)->isEqual(
        AKAdType::bannerAdTypeForSize(custom(320, 50, 1)).get()));
    EXPECT_FALSE(interstitial->isEqual(NSString::with("interstitial").get()));
    EXPECT_EQ(interstitial->description(), "AKAdType is an interstitial type.");
    EXPECT_EQ(AKAdType::bannerAdTypeForSize(kAKAdSizeMediumRectangle)->description(),
              "AKAdType is banner with size: kAKAdSizeMediumRectangle");
}

}  // namespace
