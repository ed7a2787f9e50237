/*
 * Checks that number parsing follows a locale's separators. decimalValue reads a whole string in
 * an explicitly named locale and yields nothing when any character is left over. An
 * NSNumberFormatter in decimal style follows the process's current locale until setLocale gives it
 * a locale of its own.
 */
#include "platform/foundation/NSNumberFormatter.h"

#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(NSNumberFormatterTest, ReadsTheWholeStringInTheLocale) {
    struct Case {
        const char* locale;
        const char* text;
        std::optional<double> value;
    };
    // Each case pairs a locale with text, and an empty value means the text must be rejected;
    // "9,99" fails in en_US, where the comma groups thousands, but reads as 9.99 in ru_RU.
    const Case cases[] = {
        {"en_US", "20", 20.0},        {"en_US", "9.99", 9.99},     {"en_US", "-3.5", -3.5},
        {"en_US", "1,234.5", 1234.5}, {"en_US", "twenty", {}},     {"en_US", "10abc", {}},
        {"en_US", "", {}},            {"en_US", "9,99", {}},    {"ru_RU", "9,99", 9.99},
        {"ru_RU", "9.99", {}},        {"ru_RU", "20", 20.0},       {"de_DE", "1.234,5", 1234.5},
    };
    for (const Case& c : cases) {
        std::optional<double> v = NSNumberFormatter::decimalValue(c.text, c.locale);
        // ASSERT stops on a presence mismatch, so the comparison below never dereferences an empty
        // optional.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.locale << " " << c.text;
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.locale << " " << c.text;
        }
    }
}

TEST(NSNumberFormatterTest, FollowsTheCurrentLocaleUnlessGivenOne) {
    rt::Ref<NSNumberFormatter> formatter = NSNumberFormatter::alloc()->init();
    formatter->setNumberStyle(NSNumberFormatterDecimalStyle);
    // The formatter has no locale of its own yet, so switching the current locale changes how it
    // reads text.
    NSLocale::setCurrentLocaleIdentifier("ru_RU");
    EXPECT_EQ(NSLocale::currentLocale()->identifier(), "ru_RU");
    EXPECT_EQ(formatter->numberFromString(NSString::with("9.99").get()), nullptr);
    rt::Ref<NSNumber> comma = formatter->numberFromString(NSString::with("9,99").get());
    ASSERT_NE(comma, nullptr);
    EXPECT_DOUBLE_EQ(comma->doubleValue(), 9.99);
    formatter->setLocale(NSLocale::localeWithLocaleIdentifier("en_US").get());
    rt::Ref<NSNumber> point = formatter->numberFromString(NSString::with("9.99").get());
    ASSERT_NE(point, nullptr);
    EXPECT_DOUBLE_EQ(point->doubleValue(), 9.99);
    rt::Ref<NSNumber> whole = formatter->numberFromString(NSString::with("20").get());
    ASSERT_NE(whole, nullptr);
    // Text without a fraction yields an integer-typed number rather than a double.
    EXPECT_FALSE(whole->isFloatingPoint());
    EXPECT_EQ(whole->longLongValue(), 20);
    // Clears the override so later tests see the default current locale again.
    NSLocale::setCurrentLocaleIdentifier(std::nullopt);
}
