/*
 * Checks the JSON decoder from outside. A table of inputs, each with either the expected rendering
 * or the expected error text, byte index and line, runs through one parameterized test. Single
 * tests then cover result types and shared constants, the decoder's object cache and its retain
 * counts, strings and numbers at every length and offset, argument checks, the NSData and NSString
 * entry points, a round trip under a decimal-comma locale, and memory reuse when values are freed
 * on another thread. The cache tests reuse one decoder across parses so that results can be
 * compared by pointer. In renderJSONValue output, as the table shows, unsigned numbers end in "u"
 * and doubles in "d".
 */
#include "support/json/JSONDecoder.h"

#include "support/json/FJArray.h"
#include "support/json/FJDictionary.h"
#include "support/json/FleetJSONDeserializing.h"
#include "support/json/FleetJSONSerializing.h"
#include "support/json/JsonTestSupport.h"

#include "platform/runtime/ObjectPool.h"

#include <gtest/gtest.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>
#include <thread>

using tn_test::renderJSONValue;

namespace {

// Message given when the next bytes begin no token at all. It is shared by whitespace-only input,
// a leading byte order mark, a misspelt or cut literal, a refused comment and a refused Unicode
// line break.
const std::string kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

// One table row. An empty result means the parse must fail, and then message, index and line are
// checked against the error. For rows that succeed, index and line are left 0 and are not read.
struct DecodeCase {
    const char* name;
    std::string input;
    // Flags handed to decoderWithParseOptions; 0 keeps the defaults.
    FJParseOptionFlags options;
    std::string result;  // the rendered value, or empty when the parse fails
    std::string message;
    // Byte offset expected under FJAtIndexKey. For "[1,]" it is 3, the offset of the ']' that
    // follows the comma.
    NSUInteger index;
    NSUInteger line;
};

// Gives depth '[' followed by depth ']', so nested(2) is "[[]]". It is used to reach
// FJMaximumParseDepth exactly and to pass it by one.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Expected rendering of nested(depth), which is the same text because empty arrays render as "[]".
std::string nestedResult(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Rows include integer edges (2^64-1 comes back unsigned, while values up to the int64 maximum
// stay signed), last-wins repeated keys, and Unicode faults with and without
// FJParseReplaceInvalidUnicode. DepthLimitPassed fails at index FJMaximumParseDepth, the offset of
// the first '[' beyond the limit.
const DecodeCase kDecodeCases[] = {
    {"Empty", "", 0, "", "Reached the end of the buffer.", 0, 1},
    {"WhiteSpaceOnly", " \n ", 0, "", kUnexpectedToken, 3, 2},
    {"TopLevelString", "\"a\"", 0, "", "Expected either '[' or '{'.", 0, 1},
    {"TopLevelNumber", "12 ", 0, "", "Expected either '[' or '{'.", 0, 1},
    {"EmptyArray", "[]", 0, "[]", "", 0, 0},
    {"EmptyObject", " {} ", 0, "{}", "", 0, 0},
    {"TrailingText", "[] x", 0, "", "A valid JSON object was parsed but there were additional non-white-space characters remaining.", 3, 1},
    {"TrailingTextAllowed", "[] x", FJParseAllowTrailingText, "[]", "", 0, 0},
    {"TrailingCommaArray", "[1,]", 0, "", "Unexpected ']'.", 3, 1},
    {"TrailingCommaObject", "{\"a\":1,}", 0, "", "Unexpected '}'.", 7, 1},
    {"DoubleComma", "[1,,2]", 0, "", "Unexpected ','.", 3, 1},
    {"LeadingZero", "[01]", 0, "", "Unexpected value.", 2, 1},
    {"ByteOrderMark", "\xEF\xBB\xBF[]", 0, "", kUnexpectedToken, 0, 1},
    {"RepeatedKeyLastWins", "{\"a\":1,\"a\":2}", 0, "{\"a\":2}", "", 0, 0},
    {"UInt64Max", "[18446744073709551615]", 0, "[18446744073709551615u]", "", 0, 0},
    {"UInt64MaxPlusOne", "[18446744073709551616]", 0, "",
     "The value '18446744073709551616' exceeded the maximum value that could be represented: 18446744073709551615.", 1, 1},
    {"Int64Min", "[-9223372036854775808]", 0, "[-9223372036854775808]", "", 0, 0},
    {"Int64MinMinusOne", "[-9223372036854775809]", 0, "",
     "The value '-9223372036854775809' exceeded the minimum value that could be represented: -9223372036854775808.", 1, 1},
    {"Int64MaxIsSigned", "[9223372036854775807]", 0, "[9223372036854775807]", "", 0, 0},
    {"TwentyDigitsInRange", "[10000000000000000000,-999999999999999999]", 0,
     "[10000000000000000000u,-999999999999999999]", "", 0, 0},
    {"TwentyOneDigits", "[100000000000000000000]", 0, "",
     "The value '100000000000000000000' exceeded the maximum value that could be represented: 18446744073709551615.", 1, 1},
    {"NegativeTwentyDigits", "[-10000000000000000000]", 0, "",
     "The value '-10000000000000000000' exceeded the minimum value that could be represented: -9223372036854775808.", 1, 1},
    {"DoubleOverflow", "[1e999]", 0, "", "The value '1e999' could not be represented as a 'double' due to overflow.", 1, 1},
    {"DoubleUnderflow", "[1e-999]", 0, "", "The value '1e-999' could not be represented as a 'double' due to underflow.", 1, 1},
    {"Subnormal", "[4.9e-324]", 0, "[4.9406564584124654e-324d]", "", 0, 0},
    {"NegativeZero", "[-0]", 0, "[-0d]", "", 0, 0},
    {"Numbers", "[0,-1,2.5,1E2,1e-2,-0.0]", 0, "[0,-1,2.5d,100d,0.01d,-0d]", "", 0, 0},
    {"NumberAtEnd", "[1", 0, "", "Invalid number.", 1, 1},
    {"MinusAlone", "[-]", 0, "", "Invalid number.", 1, 1},
    {"FractionWithoutDigit", "[1.]", 0, "", "Invalid number.", 1, 1},
    {"ExponentWithoutDigit", "[1e+]", 0, "", "Invalid number.", 1, 1},
    {"TrueAtEnd", "[true", 0, "", kUnexpectedToken, 1, 1},
    {"OpenArrayAtEnd", "[1, ", 0, "", "Reached the end of the buffer.", 4, 1},
    {"Literals", "[true,false,null]", 0, "[true,false,null]", "", 0, 0},
    {"Misspelt", "[nul]", 0, "", kUnexpectedToken, 1, 1},
    {"Escapes", "[\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"]", 0, "[\"a\"b\\c/d\b\f\n\r\t\"]", "", 0, 0},
    {"Cyrillic", "[\"Привет, мир\"]", 0, "[\"Привет, мир\"]", "", 0, 0},
    {"SurrogatePair", "[\"\\ud83d\\ude00\"]", 0, "[\"\xF0\x9F\x98\x80\"]", "", 0, 0},
    {"EscapedZero", "[\"\\u0000\"]", 0, "", "Illegal \\u Unicode escape sequence.", 1, 1},
    {"EscapedZeroReplaced", "[\"\\u0000\"]", FJParseReplaceInvalidUnicode, "[\"\xEF\xBF\xBD\"]", "", 0, 0},
    {"LoneHighSurrogate", "[\"\\ud800x\"]", 0, "",
     "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.", 1, 1},
    {"LoneHighSurrogateReplaced", "[\"\\ud800x\"]", FJParseReplaceInvalidUnicode, "[\"\xEF\xBF\xBDx\"]", "", 0, 0},
    {"HighSurrogateThenBmp", "[\"\\ud800\\u0041\"]", 0, "", "Illegal \\u Unicode escape sequence.", 1, 1},
    {"HighSurrogateThenBmpReplaced", "[\"\\ud800\\u0041\"]", FJParseReplaceInvalidUnicode, "[\"\xEF\xBF\xBD" "A\"]", "", 0, 0},
    {"LoneLowSurrogate", "[\"\\udc00\"]", 0, "", "Illegal \\u Unicode escape sequence.", 1, 1},
    {"EscapedNonCharacter", "[\"\\ufdd0\"]", 0, "", "Illegal \\u Unicode escape sequence.", 1, 1},
    {"BadHexDigit", "[\"\\u12g4\"]", 0, "",
     "Unexpected character found in \\u Unicode escape sequence.  Found 'g', expected [0-9a-fA-F].", 1, 1},
    {"BadEscape", "[\"\\x\"]", 0, "", "Invalid escape sequence found in \"\" string.", 1, 1},
    {"OverlongUTF8", "[\"\xC0\xAF\"]", 0, "", "Illegal UTF8 sequence found in \"\" string.", 1, 1},
    {"OverlongUTF8Replaced", "[\"\xC0\xAFz\"]", FJParseReplaceInvalidUnicode, "[\"\xEF\xBF\xBDz\"]", "", 0, 0},
    {"EncodedSurrogate", "[\"\xED\xA0\x80\"]", 0, "", "Illegal UTF8 sequence found in \"\" string.", 1, 1},
    {"RawNonCharacter", "[\"\xEF\xBF\xBE\"]", 0, "", "Illegal UTF8 sequence found in \"\" string.", 1, 1},
    {"TruncatedUTF8", "[\"\xD0", 0, "", "End of buffer reached while parsing UTF8 in \"\" string.", 1, 1},
    {"TruncatedUTF8Replaced", "[\"\xD0", FJParseReplaceInvalidUnicode, "",
     "End of buffer reached while parsing UTF8 in \"\" string.", 1, 1},
    {"UnterminatedString", "[\"abc", 0, "", "Invalid string.", 1, 1},
    {"RawTab", "[\"a\tb\"]", 0, "", "Invalid character < 0x20 found in string: 0x09.", 1, 1},
    {"RawTabAfterLongRun", "[1, \"abcdefghijklmnopq\tb\"]", 0, "", "Invalid character < 0x20 found in string: 0x09.", 4, 1},
    // The first fault in the string is the one reported, whichever kind comes later.
    {"IllFormedBeforeTab", "[\"abcdefghij\xC0\xAF\tb\"]", 0, "", "Illegal UTF8 sequence found in \"\" string.", 1, 1},
    {"IllFormedBeforeEscape", "[\"Привет \xC0\xAF\\x\"]", 0, "", "Illegal UTF8 sequence found in \"\" string.", 1, 1},
    {"IllFormedAfterEscape", "[\"a\\n Привет мир \xC0\xAF\"]", 0, "", "Illegal UTF8 sequence found in \"\" string.", 1, 1},
    {"IllFormedAfterEscapeReplaced", "[\"a\\n Привет мир \xC0\xAF!\"]", FJParseReplaceInvalidUnicode,
     "[\"a\n Привет мир \xEF\xBF\xBD!\"]", "", 0, 0},
    {"TruncatedAfterLongRun", "[\"abcdefghijklmnop\xD0", 0, "", "End of buffer reached while parsing UTF8 in \"\" string.", 1, 1},
    {"SequenceCutByQuote", "[\"abcdefghij\xD0\"]", 0, "", "Illegal UTF8 sequence found in \"\" string.", 1, 1},
    {"CommentRefused", "[1 /* c */]", 0, "", kUnexpectedToken, 3, 1},
    {"CommentsAllowed", "[1 /* c\n */, // d\n 2]", FJParseAllowComments, "[1,2]", "", 0, 0},
    {"UnicodeLineBreakRefused", "[1,\xE2\x80\xA8 2]", 0, "", kUnexpectedToken, 3, 1},
    {"UnicodeLineBreakCounted", "[1,\xE2\x80\xA8 x]", FJParseUnicodeLineBreaks, "", kUnexpectedToken, 7, 2},
    {"LinesCounted", "[1,\r\n2,\n x]", 0, "", kUnexpectedToken, 9, 3},
    {"ColonOpensArray", "[:]", 0, "", "Expected a value or a ']', not ':'", 1, 1},
    {"CloseAfterComma", "[1,}", 0, "", "Expected a value, not '}'", 3, 1},
    {"ColonAfterValue", "[1:2]", 0, "", "Expected a comma or a ']', not ':'", 2, 1},
    {"NumberAsKey", "{1:2}", 0, "", "Expected a \"STRING\" or a '}', not '1'", 1, 1},
    {"MissingColon", "{\"a\" 1}", 0, "", "Expected ':'.", 5, 1},
    {"Nested", "{\"a\":[1,{\"b\":null}],\"c\":\"\"}", 0, "{\"a\":[1,{\"b\":null}],\"c\":\"\"}", "", 0, 0},
    {"DepthLimitReached", nested(FJMaximumParseDepth), 0, nestedResult(FJMaximumParseDepth), "", 0, 0},
    {"DepthLimitPassed", nested(FJMaximumParseDepth + 1), 0, "", "The maximum nesting depth of 512 was exceeded.",
     FJMaximumParseDepth, 1},
};

// Fixture with no state of its own; each instance receives one DecodeCase through GetParam.
class JSONDecoderCaseTest : public testing::TestWithParam<DecodeCase> {};

// On success the result must render as c.result and no error may be set. On failure there must be
// no result, and the error must be in FJErrorDomain with code -1 and carry the expected
// description, index and line.
TEST_P(JSONDecoderCaseTest, ResultOrError) {
    const DecodeCase& c = GetParam();
    rt::AutoreleasePool pool;
    auto decoder = JSONDecoder::decoderWithParseOptions(c.options);
    rt::Ref<NSError> error;
    auto result = decoder->objectWithUTF8StringLengthError(c.input.data(), c.input.size(), &error);
    if (!c.result.empty()) {
        // Stops the case here so that a null result is never rendered.
        ASSERT_TRUE(result) << error->description();
        EXPECT_EQ(renderJSONValue(result.get()), c.result);
        EXPECT_FALSE(error);
        return;
    }
    // If a value came back anyway, the streamed rendering shows what was wrongly accepted.
    EXPECT_FALSE(result) << renderJSONValue(result.get());
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->domain()->isEqualToString(FJErrorDomain));
    EXPECT_EQ(error->code(), -1);
    EXPECT_EQ(error->localizedDescription()->utf8(), c.message);
    auto* index = rt::as<NSNumber>(error->userInfo()->objectForKey(FJAtIndexKey));
    auto* line = rt::as<NSNumber>(error->userInfo()->objectForKey(FJLineNumberKey));
    // Stops the case if either position key is absent or does not hold a number.
    ASSERT_TRUE(index && line);
    // The positions must be stored as unsigned numbers, not merely compare equal to the expected
    // values.
    EXPECT_TRUE(index->isUnsigned() && line->isUnsigned());
    EXPECT_EQ(index->unsignedLongValue(), c.index);
    EXPECT_EQ(line->unsignedLongValue(), c.line);
}

// Names each instance after its row, such as Table/JSONDecoderCaseTest.ResultOrError/LeadingZero,
// so row names must be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, JSONDecoderCaseTest, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Objects come back as immutable FJDictionary and arrays as FJArray. true, false and null must be
// the very shared instances from numberWithBool and NSNull::null, which is why they are compared
// as pointers.
TEST(JSONDecoderTest, ResultKindsAndSharedConstants) {
    auto decoder = JSONDecoder::decoder();
    std::string text = R"({"a":[true,false,null,"x",1],"b":{}})";
    auto result = decoder->objectWithUTF8StringLength(text.data(), text.size());
    auto* d = rt::as<FJDictionary>(result);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->isMutable());
    auto* a = rt::as<FJArray>(d->objectForKey("a"_ns));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->objectAtIndex(0), NSNumber::numberWithBool(true).get());
    EXPECT_EQ(a->objectAtIndex(1), NSNumber::numberWithBool(false).get());
    EXPECT_EQ(a->objectAtIndex(2), NSNull::null());
    EXPECT_TRUE(rt::as<FJDictionary>(d->objectForKey("b"_ns)));
    // Through the platform's own dictionary operations too.
    const NSDictionary* plain = d;
    EXPECT_EQ(plain->objectForKey("a"_ns), a);
    EXPECT_EQ(plain->count(), 2u);
}

// With one decoder, a second parse must return the same object for every element, numbers
// included. The repeated "song" within one parse is a single object, and the empty string is
// NSString::empty(). After clearCache the next parse builds new strings that are equal but not
// identical.
TEST(JSONDecoderTest, RepeatedParseHandsOutCachedObjects) {
    auto decoder = JSONDecoder::decoder();
    std::string text = R"(["song", 42, 2.5, "", "song"])";
    auto first = rt::static_ref_cast<NSArray>(decoder->objectWithUTF8StringLength(text.data(), text.size()));
    auto second = rt::static_ref_cast<NSArray>(decoder->objectWithUTF8StringLength(text.data(), text.size()));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isEqual(second.get()));
    for (NSUInteger i = 0; i < first->count(); ++i) EXPECT_EQ(first->objectAtIndex(i), second->objectAtIndex(i)) << i;
    EXPECT_EQ(first->objectAtIndex(0), first->objectAtIndex(4));
    EXPECT_EQ(first->objectAtIndex(3), NSString::empty());
    decoder->clearCache();
    auto third = rt::static_ref_cast<NSArray>(decoder->objectWithUTF8StringLength(text.data(), text.size()));
    EXPECT_NE(first->objectAtIndex(0), third->objectAtIndex(0));
    EXPECT_TRUE(first->objectAtIndex(0)->isEqual(third->objectAtIndex(0)));
}

// Each of the 5000 rows repeats the pair "title":"same". Only one pair survives per dictionary, so
// the dropped pair must give back every reference it took.
TEST(JSONDecoderTest, CachedObjectsCountEveryReferenceAfterAParse) {
    // A key met far more often than the cache takes references at a time, in good and in
    // interrupted parses, with repeated keys inside one dictionary (the later pair's key dropped
    // during the parse).
    auto decoder = JSONDecoder::decoder();
    std::string many = "[";
    constexpr int kRows = 5000;
    for (int i = 0; i < kRows; ++i) many += std::string(i ? "," : "") + R"({"title":"same","title":"same"})";
    many += "]";
    auto rows = rt::static_ref_cast<NSArray>(decoder->objectWithUTF8StringLength(many.data(), many.size()));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), static_cast<NSUInteger>(kRows));
    auto* first = rt::as<FJDictionary>(rows->objectAtIndex(0));
    ASSERT_TRUE(first);
    // Shows that the repeated key left a single entry.
    ASSERT_EQ(first->count(), 1u);
    NSObject* value = first->objectForKey("title"_ns);
    ASSERT_TRUE(value);
    // Each row holds one; the cache one; this test none.
    EXPECT_EQ(value->retainCount(), static_cast<uint64_t>(kRows) + 1);
    rt::Ref<NSObject> kept(value);
    rows = nullptr;
    // Dropping the rows leaves only kept and the cache.
    EXPECT_EQ(kept->retainCount(), 2u);

    // The first cut ends partway through the rows. The second removes the closing "}]" and the
    // last quote, so parsing stops inside the final "same" after 4999 rows were built. Either
    // failure must release everything it retained.
    for (const std::string& cut : {many.substr(0, many.size() / 2), many.substr(0, many.size() - 3)}) {
        rt::Ref<NSError> error;
        EXPECT_FALSE(decoder->objectWithUTF8StringLengthError(cut.data(), cut.size(), &error));
        EXPECT_TRUE(error);
        EXPECT_EQ(kept->retainCount(), 2u) << cut.size();
    }
    auto again = rt::static_ref_cast<NSArray>(decoder->objectWithUTF8StringLength(many.data(), many.size()));
    ASSERT_TRUE(again);
    // The cached object survives failed parses and is handed out again.
    EXPECT_EQ(rt::as<FJDictionary>(again->objectAtIndex(kRows - 1))->objectForKey("title"_ns), kept.get());
    again = nullptr;
    decoder->clearCache();
    // After the cache is cleared, kept holds the only reference.
    EXPECT_EQ(kept->retainCount(), 1u);
}

// Three rounds on one decoder, so later rounds are served from a cache whose entries have been
// replaced. Each string must still come back with its own bytes.
TEST(JSONDecoderTest, CacheKeepsShortAndLongValuesApartUnderReplacement) {
    // More distinct values than buckets, short (kept in the bucket) and long (kept beside it), of
    // equal lengths so that the comparison rests on the bytes.
    auto decoder = JSONDecoder::decoder();
    std::string text = "[";
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        char buffer[64];
        // Odd i gives the short form, such as "short00007"; even i gives the long form. %05d pads
        // every index to 5 digits, so all values of one kind have the same length.
        int n = i % 2 ? std::snprintf(buffer, sizeof buffer, "short%05d", i)
                      : std::snprintf(buffer, sizeof buffer, "a value long enough to be kept apart %05d", i);
        expected.emplace_back(buffer, static_cast<size_t>(n));
        // Each string is followed by its index, so element 2i is the string and element 2i+1 is
        // the number i.
        text += std::string(i ? "," : "") + "\"" + expected.back() + "\"," + std::to_string(i);
    }
    text += "]";
    for (int round = 0; round < 3; ++round) {
        auto values = rt::static_ref_cast<NSArray>(decoder->objectWithUTF8StringLength(text.data(), text.size()));
        ASSERT_TRUE(values);
        ASSERT_EQ(values->count(), 2 * expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            auto* s = rt::as<NSString>(values->objectAtIndex(2 * i));
            ASSERT_TRUE(s) << i;
            EXPECT_EQ(s->utf8(), expected[i]) << round;
            auto* n = rt::as<NSNumber>(values->objectAtIndex(2 * i + 1));
            ASSERT_TRUE(n) << i;
            EXPECT_EQ(n->longLongValue(), static_cast<long long>(i));
        }
    }
}

TEST(JSONDecoderTest, StringsHoldExactlyTheirUnits) {
    // ASCII runs, two-, three- and four-byte sequences, taken straight from the input or
    // through escapes, and a replaced ill-formed sequence.
    std::string text = "[\"plain ascii run, Привет \xE2\x82\xAC \xF0\x9F\x8E\xB5 end\","
                       "\"esc\\n Привет \\u20ac \\ud83c\\udfb5 \xF0\x9F\x8E\xB5 end\","
                       "\"bad \xC0\xAF byte\"]";
    // With replacement on, the third string's ill-formed bytes become U+FFFD instead of failing
    // the parse.
    auto decoder = JSONDecoder::decoderWithParseOptions(FJParseReplaceInvalidUnicode);
    auto a = rt::static_ref_cast<NSArray>(decoder->objectWithUTF8StringLength(text.data(), text.size()));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->count(), 3u);
    EXPECT_EQ(rt::as<NSString>(a->objectAtIndex(0))->view(), u"plain ascii run, Привет € \U0001F3B5 end");
    // The escaped surrogate pair and the raw four-byte sequence must produce the same two UTF-16
    // units.
    EXPECT_EQ(rt::as<NSString>(a->objectAtIndex(1))->view(), u"esc\n Привет € \U0001F3B5 \U0001F3B5 end");
    EXPECT_EQ(rt::as<NSString>(a->objectAtIndex(2))->view(), u"bad \uFFFD byte");
}

TEST(JSONDecoderTest, IntegersOfEveryLength) {
    // Every digit count from 1 to 20, signed and unsigned, with fractions and exponents
    // beside them, so that runs of digits start and end at every offset.
    std::string text = "[";
    std::string expected = "[";
    uint64_t magnitude = 0;
    // Digit counts 1, 2, 3, 4 give magnitudes 2, 23, 234, 2345, because each step appends digits %
    // 9 + 1.
    for (int digits = 1; digits <= 20; ++digits) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(digits % 9 + 1);
        std::string u = std::to_string(magnitude);
        // For digits = 3, u is "234" and both substr calls are cut to the whole string, so
        // fraction is "234.234" and the input gets "234.234e-3".
        std::string fraction = u.substr(0, digits % 7 + 1) + "." + u.substr(0, 21 - digits);
        // Beyond 18 digits, the negative value is replaced by -5.
        text += u + ",-" + (digits <= 18 ? u : "5") + "," + fraction + "e-3" + (digits < 20 ? "," : "]");
        // Decides the "u" suffix in the same way as the table's UInt64Max and Int64MaxIsSigned
        // rows.
        bool isSigned = magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        expected += u + (isSigned ? "" : "u") + ",-" + (digits <= 18 ? u : "5") + "," +
                    tn_test::renderJSONValue(NSNumber::numberWithDouble(std::stod(fraction + "e-3")).get()) +
                    (digits < 20 ? "," : "]");
    }
    auto result = JSONDecoder::decoder()->objectWithUTF8StringLength(text.data(), text.size());
    ASSERT_TRUE(result) << text;
    EXPECT_EQ(renderJSONValue(result.get()), expected);
}

TEST(JSONDecoderTest, LargeDocumentsOutgrowTheStackBuffers) {
    // Over 1024 elements and a string longer than the 2048-byte token buffer, with escapes.
    std::string text = "[";
    for (int i = 0; i < 5000; ++i) text += std::to_string(i) + ",";
    // The escape comes after 10000 plain bytes, so the decoded string must keep the whole run in
    // front of the newline.
    std::string longText(10000, 'x');
    text += "\"" + longText + "\\n\"]";
    auto decoder = JSONDecoder::decoder();
    auto result = rt::static_ref_cast<NSArray>(decoder->objectWithUTF8StringLength(text.data(), text.size()));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->count(), 5001u);
    EXPECT_EQ(rt::as<NSNumber>(result->objectAtIndex(4999))->intValue(), 4999);
    EXPECT_EQ(rt::as<NSString>(result->objectAtIndex(5000))->utf8(), longText + "\n");
}

TEST(JSONDecoderTest, ArgumentChecksRaise) {
    // A flags value of 16 is refused when the decoder is created.
    EXPECT_THROW(JSONDecoder::decoderWithParseOptions(16), rt::Exception);
    auto decoder = JSONDecoder::decoder();
    try {
        decoder->objectWithUTF8StringLength(nullptr, 0);
        // Reaching this line means nothing was thrown, and the test fails.
        FAIL();
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), rt::NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "The string argument is NULL.");
    }
    try {
        decoder->objectWithData(nullptr);
        FAIL();
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.reason(), "The jsonData argument is NULL.");
    }
}

// Covers parseJSONData on NSData, the FleetJSONDeserializing entry points, mutable results, errors
// passed back from a string input, and a string that cannot be converted to UTF-8.
TEST(JSONDecoderTest, DataAndCategories) {
    auto data = NSData::dataWithBytes(std::string_view(R"({"response":{"upload_url":"http://127.0.0.1/u"}})"));
    auto reply = rt::as<NSDictionary>(JSONDecoder::decoder()->parseJSONData(data.get()));
    ASSERT_TRUE(reply);
    auto* response = rt::as<NSDictionary>(reply->objectForKey("response"_ns));
    ASSERT_TRUE(response);
    EXPECT_TRUE(rt::as<NSString>(response->objectForKey("upload_url"_ns))->equals("http://127.0.0.1/u"));

    auto m = FleetJSONDeserializing::mutableObjectFromJSONData(data.get());
    ASSERT_TRUE(rt::as<FJDictionary>(m));
    // The mutable entry point must hand back a mutable FJDictionary.
    EXPECT_TRUE(rt::as<FJDictionary>(m)->isMutable());

    rt::Ref<NSError> error;
    auto bad = FleetJSONDeserializing::objectFromJSONStringWithParseOptionsError(NSString::with("[1,]").get(), 0, &error);
    EXPECT_FALSE(bad);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription()->utf8(), "Unexpected ']'.");

    // A lone surrogate in the string cannot become UTF-8.
    std::u16string units = u"[\"";
    units.push_back(u'\xD800');
    units += u"\"]";
    // Cleared so that an error left from the previous call cannot satisfy the check below.
    error = nullptr;
    auto lone = FleetJSONDeserializing::objectFromJSONStringWithParseOptionsError(NSString::withUTF16(units).get(), 0, &error);
    EXPECT_FALSE(lone);
    ASSERT_TRUE(error);
    // The conversion error is reported with its own message before any JSON is read.
    EXPECT_EQ(error->localizedDescription()->utf8(), "An error occurred converting the contents of a NSString to UTF8.");
}

TEST(JSONDecoderTest, RoundTripUnderACommaLocale) {
    tn_test::CommaLocale locale;
    // Skips rather than fails on systems where no decimal-comma locale can be made.
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
    std::string text = R"({"pi":3.25,"tiny":1.5e-7,"list":[0.1,-2.75,1e300]})";
    auto decoded = JSONDecoder::decoder()->objectWithUTF8StringLength(text.data(), text.size());
    ASSERT_TRUE(decoded);
    auto* d = rt::as<NSDictionary>(decoded);
    EXPECT_EQ(rt::as<NSNumber>(d->objectForKey("pi"_ns))->doubleValue(), 3.25);
    auto written = FleetJSONSerializing::JSONString(d);
    ASSERT_TRUE(written);
    // The first comma in the output must be the separator before "tiny", so nothing written ahead
    // of it, 3.25 included, used a decimal comma.
    EXPECT_EQ(written->utf8().find(','), written->utf8().find(",\"tiny\""));
    auto again = FleetJSONDeserializing::objectFromJSONString(written.get());
    ASSERT_TRUE(again);
    // Reading the written text back must give a value equal to the first decode.
    EXPECT_TRUE(again->isEqual(decoded.get())) << written->utf8();
}

}  // namespace

// std::from_chars converts to the nearest double, so the decoder must match it bit for bit. memcmp
// also tells -0.0 apart from 0.0.
TEST(JSONDecoderTest, DoublesAreTheNearestValue) {
    // Hard cases of decimal to binary conversion (halfway points, the largest and smallest
    // exponents, 19 and 20 significant digits) and a seeded sample, each against the library's
    // correctly rounded conversion, bit for bit.
    std::vector<std::string> texts = {
        "0.1", "0.3", "-2.5e-5", "1e22", "1e23", "9007199254740993e0", "9007199254740995.0", "4.35679716793765e-6",
        "123456789012345678.9", "1234567890123456789.5", "0.000000000000000000000000001", "1e-28", "1e27", "1e28",
        "1.7976931348623157e308", "2.2250738585072014e-308", "8.98846567431158e307", "7.2057594037927933e16",
        "3.0540412499999998e-8", "0.1e-0", "1.5E+10", "-0.0"};
    // A fixed seed for mt19937_64 gives the same sample on every run.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        // A leading digit from 1 to 9, then 0 to 19 more digits, gives 1 to 20 significant digits.
        std::string digits = std::to_string(rng() % 9 + 1);
        for (int n = static_cast<int>(rng() % 20); n > 0; --n) digits += static_cast<char>('0' + rng() % 10);
        size_t point = 1 + rng() % digits.size();
        // The point falls after 1 to all of the digits, and a "0" is appended, so the fraction is
        // never empty: "123" with the point at 3 gives "123.0".
        std::string text = (rng() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point) + "0";
        // Half of the texts get an exponent from -35 to 34.
        if (rng() % 2) text += "e" + std::to_string(static_cast<int>(rng() % 70) - 35);
        texts.push_back(text);
    }
    std::string document = "[";
    for (const std::string& t : texts) document += (document.size() > 1 ? "," : "") + t;
    document += "]";
    auto result =
        rt::static_ref_cast<NSArray>(JSONDecoder::decoder()->objectWithUTF8StringLength(document.data(), document.size()));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->count(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        double expected = 0;
        std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), expected);
        auto* n = rt::as<NSNumber>(result->objectAtIndex(i));
        // Every text contains a '.' or an exponent, so even integral values such as 1e22 must be
        // stored as floating point.
        ASSERT_TRUE(n && n->isFloatingPoint()) << texts[i];
        double got = n->doubleValue();
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << texts[i] << ": " << got << " vs " << expected;
    }
}

TEST(JSONDecoderTest, TextRunsEndAtEveryOffset) {
    // Strings of every length up to 24 with an escape or a multi-byte sequence at every offset,
    // so that the ends of eight-byte steps meet each kind of byte.
    struct Piece {
        std::string raw;
        std::u16string units;
    };
    const Piece pieces[] = {{"\\n", u"\n"}, {"\\\"", u"\""}, {"é", u"é"}, {"€", u"€"}, {"🎵", u"🎵"}, {"\\u0416", u"Ж"}};
    std::string document = "[";
    std::vector<std::u16string> expected;
    // For each length from 0 to 24, each of the 6 pieces goes at every offset from 0 to length,
    // giving 6 × 325 = 1950 strings.
    for (size_t length = 0; length <= 24; ++length) {
        for (size_t at = 0; at <= length; ++at) {
            for (const Piece& piece : pieces) {
                std::string raw(length, 'a');
                std::u16string units(length, u'a');
                // Fills with the letters a to x, which are ASCII, so one char value serves both
                // the raw bytes and the expected UTF-16 units.
                for (size_t i = 0; i < length; ++i) raw[i] = units[i] = static_cast<char>('a' + i % 26);
                raw.insert(at, piece.raw);
                units.insert(at, piece.units);
                // The first string gets no leading comma.
                document += (expected.empty() ? "\"" : ",\"") + raw + "\"";
                expected.push_back(units);
            }
        }
    }
    document += "]";
    auto decoder = JSONDecoder::decoder();
    // The second pass uses the same decoder, so those strings come through its cache.
    for (int pass = 0; pass < 2; ++pass) {
        auto result = rt::static_ref_cast<NSArray>(decoder->objectWithUTF8StringLength(document.data(), document.size()));
        ASSERT_TRUE(result);
        ASSERT_EQ(result->count(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            auto* s = rt::as<NSString>(result->objectAtIndex(i));
            ASSERT_TRUE(s);
            EXPECT_EQ(s->view(), expected[i]) << "string " << i << " pass " << pass;
        }
    }
}

TEST(JSONDecoderTest, ValuesFreedOnAnotherThreadAreReused) {
    // A decoding thread hands each reply to this thread, which drops it: the blocks freed here
    // must serve the decoding thread's next replies instead of new memory being taken each time.
    std::string reply = "{\"response\":{\"count\":400,\"items\":[";
    for (int i = 0; i < 400; ++i) {
        reply += (i ? "," : "") + std::string("{\"id\":") + std::to_string(456239000 + i) +
                 ",\"owner_id\":" + std::to_string(1000 + i * 7) + ",\"artist\":\"Группа " + std::to_string(i) +
                 "\",\"title\":\"Song number " + std::to_string(i * 13) + "\",\"duration\":" + std::to_string(120 + i) +
                 ",\"url\":\"https:\\/\\/example.invalid\\/" + std::to_string(i * 31) + ".mp3\",\"is_hq\":true}";
    }
    reply += "]}}";
    // Per-reply value count used only to size the memory bound checked at the end.
    constexpr size_t kValuesPerReply = 400 * 15 + 4;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<rt::Ref<NSObject>> handed;
    int wanted = 0;
    bool stop = false;
    // Waits for a request, releases the lock while parsing so this thread can run meanwhile, then
    // queues the result and signals.
    std::thread decoding([&] {
        auto decoder = JSONDecoder::decoder();
        std::unique_lock g(lock);
        for (;;) {
            changed.wait(g, [&] { return stop || wanted > 0; });
            // Checked before wanted, so requests still pending at shutdown are abandoned.
            if (stop) return;
            --wanted;
            g.unlock();
            auto value = decoder->objectWithUTF8StringLength(reply.data(), reply.size());
            g.lock();
            handed.push_back(std::move(value));
            changed.notify_all();
        }
    });
    // Each round asks for one reply, waits up to 60 seconds, then takes the value out of the
    // queue. A failed ASSERT leaves only this lambda, and the code below still stops and joins the
    // thread.
    auto rounds = [&](int n) {
        for (int i = 0; i < n; ++i) {
            std::unique_lock g(lock);
            ++wanted;
            changed.notify_all();
            ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(60), [&] { return !handed.empty(); }));
            rt::Ref<NSObject> value = std::move(handed.front());
            handed.pop_front();
            g.unlock();
            ASSERT_TRUE(rt::as<NSDictionary>(value.get()));
            // Dropped here, on this thread.
        }
    };
    // Warm-up rounds let the pools reach their working size before the first measurement.
    rounds(20);
    const size_t warm = rt::objectPoolStatistics().reservedBytes;
    rounds(200);
    // Only growth during the 200 measured rounds is compared.
    const size_t after = rt::objectPoolStatistics().reservedBytes;
    {
        // stop is set under the lock and announced, so the decoding thread's wait wakes and
        // returns before join.
        std::lock_guard g(lock);
        stop = true;
        changed.notify_all();
    }
    decoding.join();
    // Were the freed blocks kept away from the decoding thread, 200 more replies would take
    // 200 times their values' memory; what the lists and the depot hold is a few replies' worth.
    EXPECT_LE(after, warm + 4 * kValuesPerReply * rt::kPooledObjectMaxBytes);
}
