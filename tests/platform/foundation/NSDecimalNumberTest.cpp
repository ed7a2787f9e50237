/*
 * Tests decimal numbers. It covers parsing text into a value and printing it back, the range of
 * exponents kept, plain conversions, comparisons and hashes shared with NSNumber, and that parsing
 * ignores the process locale.
 */
#include "platform/foundation/NSDecimalNumber.h"

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "support/LocaleTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(NSDecimalNumberTest, TextFormsAndLimits) {
    struct Case {
        const char* input;
        std::string text;
    } cases[] = {
        {"0.1", "0.1"},
        {"1.50", "1.5"},
        {"-2.500e1", "-25"},
        {"1e3", "1000"},
        {"1E-5", "0.00001"},
        {"-0", "0"},
        {"  42abc", "42"},
        {"+7", "7"},
        {".5", "0.5"},
        {"123456789012345678901234567890123456789", "123456789012345678901234567890123456790"},
        {"1e127", "1" + std::string(127, '0')},
        {"1e164", "1" + std::string(164, '0')},
        {"1e165", "NaN"},
        {"1e-128", "0." + std::string(127, '0') + "1"},
        {"1e-200", "0"},
        {"abc", "NaN"},
        {"-", "NaN"},
        {"", "NaN"},
    };
    // Parsing skips leading spaces and stops at the first character that cannot continue a number.
    // Input with nothing readable gives NaN. A 39-digit input is rounded to 38 significant digits,
    // so its trailing 89 becomes 90. Exponents up to 164 are kept and 165 gives NaN. Tiny values
    // down to 1e-128 are kept, but 1e-200 becomes 0 rather than NaN.
    for (const Case& c : cases)
        EXPECT_EQ(NSDecimalNumber::decimalNumberWithString(NSString::with(c.input).get())->description(), c.text)
            << c.input;
    EXPECT_TRUE(NSDecimalNumber::decimalNumberWithUTF8("1e400")->isNotANumber());
    // Mantissa 15 at exponent -3 is 0.015, and the flag makes it negative.
    EXPECT_EQ(NSDecimalNumber::decimalNumberWithMantissaExponentIsNegative(15, -3, true)->stringValue()->utf8(), "-0.015");
}

TEST(NSDecimalNumberTest, PlainReadersAndComparisons) {
    auto d = [](const char* t) { return NSDecimalNumber::decimalNumberWithUTF8(t); };
    // This is one more than 2^53, which a double cannot hold exactly, so a trip through double
    // would lose it.
    EXPECT_EQ(d("9007199254740993")->longLongValue(), 9007199254740993LL) << "whole numbers stay exact";
    EXPECT_EQ(d("-9223372036854775808")->longLongValue(), std::numeric_limits<long long>::min());
    EXPECT_EQ(d("18446744073709551615")->unsignedLongLongValue(), 18446744073709551615ULL);
    EXPECT_DOUBLE_EQ(d("0.1")->doubleValue(), 0.1);
    EXPECT_DOUBLE_EQ(d("1e100")->doubleValue(), 1e100);
    EXPECT_EQ(d("2.5")->intValue(), 2);
    // The type code reported is d, as for a double.
    EXPECT_STREQ(d("1")->objCType(), "d");
    EXPECT_TRUE(d("1.50")->isEqual(d("1.5").get()));
    EXPECT_FALSE(d("1.5")->isEqual(d("-1.5").get()));
    // Equality and hash agree with an NSNumber of the same value, whichever side is asked.
    EXPECT_TRUE(d("3")->isEqual(NSNumber::numberWithInt(3).get()));
    EXPECT_TRUE(NSNumber::numberWithDouble(0.25)->isEqual(d("0.25").get()));
    EXPECT_EQ(d("0.3")->compare(d("0.2").get()), NSOrderedDescending);
    EXPECT_EQ(d("3")->hash(), NSNumber::numberWithInt(3)->hash());
    EXPECT_TRUE(std::isnan(NSDecimalNumber::notANumber()->doubleValue()));
}

TEST(NSDecimalNumberTest, ReadsTheSameInAnyLocale) {
    tn_test::CommaLocale comma;
    // CommaLocale switches to a locale whose decimal separator is a comma. Without such a locale
    // the test is skipped.
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
    EXPECT_EQ(NSDecimalNumber::decimalNumberWithUTF8("2.75")->description(), "2.75");
    EXPECT_DOUBLE_EQ(NSDecimalNumber::decimalNumberWithUTF8("2.75")->doubleValue(), 2.75);
}

}  // namespace
