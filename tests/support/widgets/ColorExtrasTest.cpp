/*
 * Tests UIColor_Extras: hex and "{...}" text forms, hue-saturation-brightness conversion in
 * degrees, related colours, clamped component arithmetic, nearest-name lookup, the name caches and
 * the random colour. The rgb helper builds RGB colours. namesOf reads a name table, a string of
 * ",name#hex" entries, to check the names and their order. The name caches are shared by the whole
 * process, so the cache tests check identity and completeness, not a fresh build.
 */
#include "support/widgets/colors/ColorExtras.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace ce = UIColor_Extras;

namespace {

// Alpha defaults to 1 when only three components are given.
rt::Ref<UIColor> rgb(double r, double g, double b, double a = 1) { return UIColor::colorWithRedGreenBlueAlpha(r, g, b, a); }

// The names of a table's entries, in order.
std::vector<std::string> namesOf(const char* table) {
    std::vector<std::string> names;
    // Each entry starts at a comma. The name runs from just after that comma to the next "#",
    // which every entry is expected to have.
    for (const char* p = std::strchr(table, ','); p; p = std::strchr(p + 1, ',')) {
        const char* hash = std::strchr(p, '#');
        names.emplace_back(p + 1, hash);
    }
    return names;
}

}  // namespace

TEST(UIColorExtrasTest, HexFormsClampAndRound) {
    struct Case {
        rt::Ref<UIColor> color;
        uint32_t hex;
        const char* text;
    } cases[] = {
        {rgb(1, 1, 1), 0xFFFFFF, "FFFFFF"},
        {rgb(1.2, -0.3, 0), 0xFF0000, "FF0000"},
        {rgb(0.5, 0.25, 1.0 / 255), 0x804001, "804001"},
        {UIColor::colorWithWhiteAlpha(0.2, 0.5), 0x333333, "333333"},
        {rgb(0, 0, 0), 0, "000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ce::rgbHex(c.color.get()), c.hex) << c.text;
        EXPECT_EQ(ce::hexStringFromColor(c.color.get()), c.text);
    }
    EXPECT_EQ(ce::rgbHex(ce::colorWithRGBHex(0xABCDEF).get()), 0xABCDEFu) << "round trip";
    // Leading spaces, a "0x" prefix and mixed-case digits are accepted.
    EXPECT_EQ(ce::rgbHex(ce::colorWithHexString("  0x1a2B3c").get()), 0x1A2B3Cu);
    EXPECT_EQ(ce::colorWithHexString("zz"), nullptr) << "no digits";
}

TEST(UIColorExtrasTest, ColorWithStringTakesTwoOrFourNumbers) {
    // Two numbers give a monochrome colour (white, alpha) and four give RGBA.
    rt::Ref<UIColor> grey = ce::colorWithString("{0.5, 1}");
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(ce::colorSpaceModel(grey.get()), kCGColorSpaceModelMonochrome);
    EXPECT_FLOAT_EQ(ce::white(grey.get()), 0.5f);
    EXPECT_FLOAT_EQ(ce::alpha(grey.get()), 1.0f);

    rt::Ref<UIColor> colour = ce::colorWithString("{1, 0.5, 0.25, 0.75}");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(ce::arrayFromRGBAComponents(colour.get()), (std::vector<float>{1, 0.5f, 0.25f, 0.75f}));

    // Wrong counts, any character after the closing brace (even a space), missing braces and empty
    // fields all give nullptr.
    for (const char* bad : {"{0.5}", "{1, 0, 0}", "{1, 0, 0, 1, 1}", "{1, 0, 0, 1}x", "{1, 0, 0, 1} ", "1, 0", "{}",
                            "{1,,0}", "{1, 0"})
        EXPECT_EQ(ce::colorWithString(bad), nullptr) << bad;

    // The text forms read back.
    EXPECT_EQ(ce::stringFromColor(grey.get()), "{0.500, 1.000}");
    EXPECT_EQ(ce::stringFromColor(colour.get()), "{1.000, 0.500, 0.250, 0.750}");
    EXPECT_EQ(ce::rgbHex(ce::colorWithString(*ce::stringFromColor(colour.get())).get()), ce::rgbHex(colour.get()));
}

// The hue picks one of six 60-degree sectors. For h = 30 and s = v = 1: the fraction is 0.5, red
// is v = 1, green is v(1 - s(1 - f)) = 0.5 and blue is 0. Hues outside [0,360) wrap around.
TEST(UIColorExtrasTest, HueSaturationBrightnessToRGBInEverySector) {
    struct Case {
        float h, s, v;
        float r, g, b;
    } cases[] = {
        {30, 1, 1, 1, 0.5f, 0},        // sector 0
        {90, 1, 1, 0.5f, 1, 0},        // 1
        {150, 1, 1, 0, 1, 0.5f},       // 2
        {210, 1, 1, 0, 0.5f, 1},       // 3
        {270, 1, 1, 0.5f, 0, 1},       // 4
        {330, 1, 1, 1, 0, 0.5f},       // 5
        {360, 1, 1, 1, 0, 0},          // 360 counts as 0
        {0, 0.5f, 0.8f, 0.8f, 0.4f, 0.4f},
        {123, 0, 0.3f, 0.3f, 0.3f, 0.3f},  // no saturation: grey whatever the hue
        {-30, 1, 1, 1, 0, 0.5f},       // wrapped to 330
        {390, 1, 1, 1, 0.5f, 0},       // wrapped to 30
    };
    for (const auto& c : cases) {
        // The outputs start at -1, so an output the function never wrote would show up.
        float r = -1, g = -1, b = -1;
        ce::hueSaturationBrightnessToRedGreenBlue(c.h, c.s, c.v, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-5) << c.h;
        EXPECT_NEAR(g, c.g, 1e-5) << c.h;
        EXPECT_NEAR(b, c.b, 1e-5) << c.h;
    }
    // Only the outputs asked for are written.
    float g = -1;
    // Null output pointers are skipped, and only green is written.
    ce::hueSaturationBrightnessToRedGreenBlue(120, 1, 1, nullptr, &g, nullptr);
    EXPECT_FLOAT_EQ(g, 1);
}

TEST(UIColorExtrasTest, RGBToHueSaturationBrightnessAndBack) {
    // Each hue is converted to RGB at s = 0.6 and v = 0.9, then back, and must come out the same.
    for (float h : {0.0f, 45.0f, 120.0f, 200.0f, 270.0f, 359.0f}) {
        float r, g, b, h2, s2, v2;
        ce::hueSaturationBrightnessToRedGreenBlue(h, 0.6f, 0.9f, &r, &g, &b);
        ce::redGreenBlueToHueSaturationBrightness(r, g, b, &h2, &s2, &v2);
        EXPECT_NEAR(h2, h, 1e-3);
        EXPECT_NEAR(s2, 0.6f, 1e-5);
        EXPECT_NEAR(v2, 0.9f, 1e-5);
    }
    float h = -1, s = -1, v = -1;
    // For black the maximum is 0, so the saturation is set to 0 instead of being divided by it.
    ce::redGreenBlueToHueSaturationBrightness(0, 0, 0, &h, &s, &v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0) << "black has no saturation (no division by zero)";
    EXPECT_EQ(v, 0);
    // The colour's own accessors are in degrees, unlike UIColor's own HSB from 0 to 1.
    rt::Ref<UIColor> violet = rgb(0.5, 0, 1);
    EXPECT_NEAR(ce::hue(violet.get()), 270, 1e-3);
    CGFloat platformHue = 0;
    ASSERT_TRUE(violet->getHueSaturationBrightnessAlpha(&platformHue, nullptr, nullptr, nullptr));
    // 270 degrees over 360 gives the platform's 0.75.
    EXPECT_NEAR(platformHue, 0.75, 1e-6);
}

TEST(UIColorExtrasTest, RelatedColoursTurnTheHue) {
    // Violet at hue 270 is the base of each related colour below.
    rt::Ref<UIColor> violet = ce::confirmColorWithHueSaturationBrightnessAlpha(270, 0.8f, 0.6f, 0.5f);
    rt::Ref<UIColor> complement = ce::complementaryColor(violet.get());
    // The complement turns the hue by 180 degrees (270 to 90) and keeps the saturation, brightness
    // and alpha.
    EXPECT_NEAR(ce::hue(complement.get()), 90, 1e-3);
    EXPECT_NEAR(ce::saturation(complement.get()), 0.8f, 1e-5);
    EXPECT_NEAR(ce::brightness(complement.get()), 0.6f, 1e-5);
    EXPECT_FLOAT_EQ(ce::alpha(complement.get()), 0.5f);

    std::vector<rt::Ref<UIColor>> triad = ce::triadicColors(violet.get());
    ASSERT_EQ(triad.size(), 2u);
    // The triad turns the hue by plus and minus 120 degrees: 270 + 120 = 390 wraps to 30, and 270
    // - 120 = 150.
    EXPECT_NEAR(ce::hue(triad[0].get()), 30, 1e-3);
    EXPECT_NEAR(ce::hue(triad[1].get()), 150, 1e-3);

    std::vector<rt::Ref<UIColor>> analogous = ce::analogousColorsWithStepAnglePairCount(violet.get(), -30, 2);
    std::vector<float> hues;
    for (const auto& c : analogous) hues.push_back(ce::hue(c.get()));
    ASSERT_EQ(hues.size(), 4u);
    // Pair i gives the hue minus i times the step, then the hue plus i times the step. With a step
    // of -30 that is 300 and 240, then 330 and 210.
    const float expected[] = {300, 240, 330, 210};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(hues[i], expected[i], 1e-3) << i;

    // A light yellow gets black (0) and a dark blue gets white.
    EXPECT_EQ(ce::rgbHex(ce::contrastingColor(rgb(1, 1, 0.9).get()).get()), 0u);
    EXPECT_EQ(ce::rgbHex(ce::contrastingColor(rgb(0.1, 0.2, 0.6).get()).get()), 0xFFFFFFu);
}

TEST(UIColorExtrasTest, ComponentArithmeticClamps) {
    // Each case below works on base (0.5, 0.25, 0.75) with alpha 0.5. The operations clamp to
    // [0,1], and alpha stays 0.5 in every case.
    rt::Ref<UIColor> base = rgb(0.5, 0.25, 0.75, 0.5);
    struct Case {
        const char* name;
        rt::Ref<UIColor> result;
        std::vector<float> rgba;
    } cases[] = {
        {"multiply", ce::colorByMultiplyingBy(base.get(), 2), {1, 0.5f, 1, 0.5f}},
        {"add", ce::colorByAdding(base.get(), 0.5f), {1, 0.75f, 1, 0.5f}},
        {"lighten", ce::colorByLighteningTo(base.get(), 0.6f), {0.6f, 0.6f, 0.75f, 0.5f}},
        {"darken", ce::colorByDarkeningTo(base.get(), 0.3f), {0.3f, 0.25f, 0.3f, 0.5f}},
        {"add colour", ce::colorByAddingColor(base.get(), UIColor::colorWithWhiteAlpha(0.1, 0.2).get()),
         {0.6f, 0.35f, 0.85f, 0.5f}},
        {"multiply colour", ce::colorByMultiplyingByColor(base.get(), rgb(0.5, 1, 0).get()), {0.25f, 0.25f, 0, 0.5f}},
        {"add negative", ce::colorByAddingRedGreenBlueAlpha(base.get(), -1, 0, 0, 0), {0, 0.25f, 0.75f, 0.5f}},
        {"luminance", ce::colorByLuminanceMapping(rgb(1, 0, 0).get()), {0.2126f, 0.2126f, 0.2126f, 1}},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.result, nullptr) << c.name;
        std::vector<float> got = ce::arrayFromRGBAComponents(c.result.get());
        ASSERT_EQ(got.size(), 4u) << c.name;
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.rgba[i], 1e-5) << c.name << " " << i;
    }
    EXPECT_EQ(ce::colorSpaceString(base.get()), "kCGColorSpaceModelRGB");
    EXPECT_EQ(ce::colorSpaceString(UIColor::whiteColor()), "kCGColorSpaceModelMonochrome");
    // A monochrome colour answers its white value for each of red, green and blue.
    EXPECT_FLOAT_EQ(ce::blue(UIColor::colorWithWhiteAlpha(0.4, 1).get()), 0.4f) << "grey spreads to the three";
}

TEST(UIColorExtrasTest, NearestNamesTakeTheFirstOnTies) {
    // On equal distance the first entry in table order wins, so "gray" beats "grey" and "aqua"
    // beats "cyan".
    EXPECT_EQ(ce::closestColorName(rgb(1, 0, 0).get()), "red");
    EXPECT_EQ(ce::closestColorName(ce::colorWithRGBHex(0x808080).get()), "gray") << "gray comes before grey";
    EXPECT_EQ(ce::closestColorName(ce::colorWithRGBHex(0x00FFFF).get()), "aqua") << "aqua comes before cyan";
    EXPECT_EQ(ce::closestCrayonName(ce::colorWithRGBHex(0xFF9966).get()), "Atomic Tangerine")
        << "before Chartreuse of the same value";
    EXPECT_EQ(ce::closestCrayonName(ce::colorWithRGBHex(0x9678B6).get()), "Purple Mountain's Majesty");
    // A hand-made table: equal distances keep the first, entries without three bytes are skipped.
    const char* table = ",broken#12,first#100000,second#000010,third#0a0a0a";
    EXPECT_EQ(ce::closestColorNameFor(ce::colorWithRGBHex(0x080008).get(), table), "first");
    EXPECT_EQ(ce::closestColorNameFor(ce::colorWithRGBHex(0x000010).get(), table), "second");
    EXPECT_EQ(ce::closestColorNameFor(ce::colorWithRGBHex(0x121212).get(), table), "third");
}

TEST(UIColorExtrasTest, NameTablesAndCaches) {
    // The web table has 147 names, sorted. The crayon table has 134.
    std::vector<std::string> web = namesOf(ce::kWebColorTable), crayons = namesOf(ce::kCrayonTable);
    EXPECT_EQ(web.size(), 147u);
    EXPECT_EQ(crayons.size(), 134u);
    EXPECT_TRUE(std::is_sorted(web.begin(), web.end()));
    EXPECT_EQ(web.front(), "aliceblue");
    EXPECT_EQ(web.back(), "yellowgreen");
    EXPECT_EQ(crayons.front(), "Almond");
    EXPECT_EQ(crayons.back(), "Yellow Orange");
    const std::string webTable = ce::kWebColorTable, crayonTable = ce::kCrayonTable;
    EXPECT_TRUE(webTable.starts_with(",aliceblue#f0f8ff,antiquewhite#faebd7,aqua#00ffff,"));
    EXPECT_TRUE(webTable.ends_with(",yellow#ffff00,yellowgreen#9acd32"));
    EXPECT_TRUE(crayonTable.starts_with(",Almond#EED9C4,Antique Brass#C88A65,Apricot#FDD5B1,Aquamarine#71D9E2,"));
    EXPECT_TRUE(crayonTable.ends_with(",Yellow Green#C5E17A,Yellow Orange#FFAE42"));

    // Every table name is in its cache (names are unique within a table).
    EXPECT_EQ(ce::namedColors()->count(), 147u);
    EXPECT_EQ(ce::namedCrayons()->count(), 134u);
    EXPECT_EQ(ce::rgbHex(ce::colorWithName("red").get()), 0xFF0000u);
    // Lookups are case-sensitive, and each table is searched only by its own function.
    EXPECT_EQ(ce::colorWithName("Red"), nullptr) << "case-sensitive";
    EXPECT_EQ(ce::crayonWithName("red"), nullptr);
    // Crayon names with parentheses and apostrophes are looked up exactly as written.
    EXPECT_EQ(ce::rgbHex(ce::crayonWithName("Violet (purple)").get()), 0x8359A3u);
    EXPECT_EQ(ce::rgbHex(ce::crayonWithName("Screamin' Green").get()), 0x66FF66u);
    // Equal pointers show that the dictionary is built once and then kept.
    EXPECT_EQ(ce::namedColors(), ce::namedColors()) << "built once, kept";
}

TEST(UIColorExtrasTest, EachCacheIsBuiltOnceUnderEightThreads) {
    // A fresh process state is not available here, so the check is that eight threads racing for
    // both caches all get the same dictionaries and that they are complete.
    std::vector<NSDictionary*> colours(8), crayons(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            colours[i] = ce::namedColors();
            crayons[i] = ce::namedCrayons();
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(colours[i], colours[0]);
        EXPECT_EQ(crayons[i], crayons[0]);
    }
    EXPECT_EQ(colours[0]->count(), 147u);
    EXPECT_EQ(crayons[0]->count(), 134u);
}

// randomColor draws three random() values in red, green, blue order and divides each by 2^31,
// which gives [0,1). Seeding with 7 again replays the same values, and alpha is 1.
TEST(UIColorExtrasTest, RandomColourDrawsThreeValues) {
    srandom(7);
    double r = double(random()) / 2147483648.0, g = double(random()) / 2147483648.0,
           b = double(random()) / 2147483648.0;
    srandom(7);
    std::vector<float> got = ce::arrayFromRGBAComponents(ce::randomColor().get());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0], r, 1e-6);
    EXPECT_NEAR(got[1], g, 1e-6);
    EXPECT_NEAR(got[2], b, 1e-6);
    EXPECT_EQ(got[3], 1);
}
