/*
 * Tests AK_JSONCoder's reading and writing of JSON through its public calls. A parameterized table
 * passes each input to objectWithUTF8AllowScalarError. It then checks either the rendered value or
 * the leading entries of the error chain, with each error written as its code followed by its
 * message. Separate tests cover the nesting limits on both sides, the mutable and decimal types
 * that reading returns, escaping, key sorting, indented output, values the writer refuses, and a
 * read-write-read round trip. Each test that changes a setting does so on its own coder from
 * coder().
 */
#include "ads/util/AK_JSONCoder.h"

#include "ads/AdsTesting.h"
#include "platform/foundation/NSDecimalNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using tn_test::errorChain;
using tn_test::renderAdValue;

namespace {

// Returns a new, initialized coder on every call, so a setter applied to one result leaves later
// calls at their defaults.
rt::Ref<AK_JSONCoder> coder() { return AK_JSONCoder::alloc()->init(); }

// One table row: the input is read with or without top-level scalars, then checked against the
// rendered value or the outermost error entries. An empty errors list marks a row that must
// succeed.
struct ReadCase {
    const char* name;
    std::string input;
    bool allowScalar;
    std::string value;                // rendered value when the read succeeds
    std::vector<std::string> errors;  // the error chain when it fails
};

// Builds depth pairs of brackets around nothing, e.g. nested(3) is "[[[]]]", an array nested depth
// levels deep.
std::string nested(int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); }

// Numbers render with an m suffix and each error as code then message. Depth513 names only the
// first two of its wrapped errors. ValuesWithoutComma and MembersWithoutComma record that the
// reader accepts missing separators. Unterminated shows the end of input reported as control
// character 0x0.
const ReadCase kReads[] = {
    {"Object", R"({"a": [1, true, null, "x"], "b": {}})", false, R"({"a":[1m,true,null,"x"],"b":{}})", {}},
    {"WhiteSpaceOfTheCLibrary", " \t\v\f\r\n[1]\n", false, "[1m]", {}},
    {"Depth512", nested(512), false, renderAdValue(nullptr), {}},
    {"Depth513", nested(513), false, "",
     {"3 Expected value while parsing array", "3 Expected value while parsing array"}},
    {"TrailingCommaArray", "[1,2,]", false, "", {"9 Trailing comma disallowed in array"}},
    {"ValuesWithoutComma", "[1 2]", false, "[1m,2m]", {}},
    {"ScalarIsNoObject", "42", false, "", {"4 Valid fragment, but not JSON"}},
    {"ScalarAsFragment", "42", true, "42m", {}},
    {"LeadingZero", "012", true, "", {"2 Leading 0 disallowed in number"}},
    {"NegativeLeadingZero", "-012", true, "", {"2 Leading 0 disallowed in number"}},
    {"MinusAlone", "-x", true, "", {"2 No digits after initial minus"}},
    {"PointAlone", "1.", true, "", {"2 No digits after decimal point"}},
    {"ExponentAlone", "1e", true, "", {"2 No digits after exponent"}},
    {"LeadingPlus", "+1", true, "", {"2 Leading + disallowed in number"}},
    {"DecimalsKeepTheirDigits", "[0.1, 1.50, -0, 1E-3, 2e3, 12345678901234567890123]", false,
     "[0.1m,1.5m,0m,0.001m,2000m,12345678901234567890123m]", {}},
    {"NumberBeyondDecimals", "1e400", true, "", {"2 Failed creating decimal instance"}},
    {"RawTab", "\"a\tb\"", true, "", {"5 Unescaped control character '0x9'"}},
    {"Unterminated", "\"abc", true, "", {"5 Unescaped control character '0x0'"}},
    {"BackslashAtEnd", "\"abc\\", true, "", {"11 Unexpected EOF while parsing string"}},
    {"Escapes", R"("\"\\\/\b\f\n\r\t\u0041\u00e9")", true, "\"\"\\/\b\f\n\r\tA\xC3\xA9\"", {}},
    {"IllegalEscape", R"("\q")", true, "", {"8 Illegal escape sequence '0x71'"}},
    {"SurrogatePair", R"("\ud83d\ude00")", true, "\"\xF0\x9F\x98\x80\"", {}},
    {"LoneLowSurrogate", R"("\ude00")", true, "",
     {"6 Broken unicode character", "6 Invalid high character in surrogate pair"}},
    {"HighWithoutLow", R"("\ud83dx")", true, "",
     {"6 Broken unicode character", "6 Missing low character in surrogate pair"}},
    {"HighThenNoSurrogate", R"("\ud83d\u0041")", true, "", {"6 Broken unicode character", "6 Invalid low surrogate char"}},
    {"BadHexDigit", R"("\u12x4")", true, "", {"6 Broken unicode character", "6 Missing hex digit in quad"}},
    {"ShortQuad", R"("\u12)", true, "", {"6 Broken unicode character", "6 Missing hex quad"}},
    {"Cyrillic", R"({"имя":"Песня 🎵"})", false, "{\"имя\":\"Песня \xF0\x9F\x8E\xB5\"}", {}},
    {"OverlongUTF8", "\"a\xC0\xAF\"", true, "", {"6 Broken unicode character"}},
    {"EncodedSurrogate", "\"a\xED\xA0\x80\"", true, "", {"6 Broken unicode character"}},
    {"TruncatedUTF8", "\"a\xD0\"", true, "", {"6 Broken unicode character"}},
    {"BeyondUnicode", "\"\xF4\x90\x80\x80\"", true, "", {"6 Broken unicode character"}},
    {"Empty", "  ", true, "", {"11 Unexpected end of string"}},
    {"OpenArray", "[1", false, "", {"11 End of input while parsing array"}},
    {"OpenObject", R"({"a":1)", false, "", {"11 End of input while parsing object"}},
    {"KeyNotString", "{1:2}", false, "", {"3 Object key string expected"}},
    {"KeyBroken", "{\"a\tb\":2}", false, "", {"3 Object key string expected", "5 Unescaped control character '0x9'"}},
    {"MissingColon", R"({"a" 1})", false, "", {"3 Expected ':' separating key and value"}},
    {"MissingValue", R"({"a": })", false, "", {"3 Object value expected for key: a", "3 Unrecognised leading character"}},
    {"TrailingCommaObject", R"({"a":1,})", false, "", {"9 Trailing comma disallowed in object"}},
    {"MembersWithoutComma", R"({"a":1 "b":2})", false, R"({"a":1m,"b":2m})", {}},
    {"LaterKeyWins", R"({"a":1,"b":0,"a":2})", false, R"({"a":2m,"b":0m})", {}},
    {"Misspelt", "[tru]", false, "", {"3 Expected value while parsing array", "3 Expected 'true'"}},
    {"Literals", "[true,false,null]", false, "[true,false,null]", {}},
    {"Garbage", "[1] x", false, "", {"10 Garbage after JSON"}},
    {"StrayCharacter", "@", true, "", {"3 Unrecognised leading character"}},
};

class AK_JSONCoderReadTest : public testing::TestWithParam<ReadCase> {};

// Success rows need a value, its rendering and no error. Failing rows need no value, an error in
// the coder's JSON domain, and a chain whose leading entries match the row.
TEST_P(AK_JSONCoderReadTest, ValueOrErrorChain) {
    const ReadCase& c = GetParam();
    rt::Ref<NSError> error;
    rt::Ref<NSObject> value = coder()->objectWithUTF8AllowScalarError(c.input, c.allowScalar, &error);
    if (c.errors.empty()) {
        ASSERT_TRUE(value) << (error ? errorChain(error.get()).front() : "");
        // A row whose expected text is "nil" checks only that the read succeeded; Depth512 takes
        // its expected text from renderAdValue(nullptr).
        if (c.value != "nil") {
            EXPECT_EQ(renderAdValue(value.get()), c.value);
        }
        EXPECT_FALSE(error);
        return;
    }
    EXPECT_FALSE(value) << renderAdValue(value.get());
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->domain()->equals("org.dorvelant.JSON.ErrorDomain"));
    std::vector<std::string> chain = errorChain(error.get());
    // Nesting failures wrap once per level; the table names the outermost errors.
    chain.resize(std::min(chain.size(), c.errors.size()));
    EXPECT_EQ(chain, c.errors);
}

// Names each instantiated test after its row so a failure points at the row.
INSTANTIATE_TEST_SUITE_P(Table, AK_JSONCoderReadTest, testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

// The default limit accepts 512 levels and rejects 513. The rejection is wrapped once per
// enclosing array, so the chain holds 513 entries with the depth error last.
TEST(AK_JSONCoderTest, NestingTooDeepIsTheCauseBelowEveryLevel) {
    rt::Ref<NSError> error;
    EXPECT_FALSE(coder()->objectWithUTF8AllowScalarError(nested(513), false, &error));
    std::vector<std::string> chain = errorChain(error.get());
    ASSERT_EQ(chain.size(), 513u);
    EXPECT_EQ(chain.back(), "7 Nested too deep");

    // With maxDepth 3, {"a":{"b":[1]}} nests object, object and array, exactly three levels, and
    // passes. The extra bracket in [[1]] makes four and fails.
    rt::Ref<AK_JSONCoder> shallow = coder();
    shallow->setMaxDepth(3);
    EXPECT_TRUE(shallow->objectWithUTF8AllowScalarError(R"({"a":{"b":[1]}})", false, nullptr));
    EXPECT_FALSE(shallow->objectWithUTF8AllowScalarError(R"({"a":{"b":[[1]]}})", false, &error));
    EXPECT_EQ(errorChain(error.get()).back(), "7 Nested too deep");

    // A maxDepth of 0 lifts the limit, so 2000 levels read back whole.
    rt::Ref<AK_JSONCoder> unlimited = coder();
    unlimited->setMaxDepth(0);
    rt::Ref<NSObject> deep = unlimited->objectWithUTF8AllowScalarError(nested(2000), false, &error);
    ASSERT_TRUE(deep);
    int levels = 0;
    // Counts arrays while following each one's first element; the result must equal the 2000
    // levels written.
    for (NSObject* o = deep.get(); auto* a = rt::as<NSArray>(o); o = a->firstObject()) ++levels;
    EXPECT_EQ(levels, 2000);
}

// Reading yields mutable dictionaries, arrays and strings, and NSDecimalNumber values that keep
// 0.1 as written and a 21-digit integer without rounding. A null string is refused with code 12.
TEST(AK_JSONCoderTest, ReadsMutableValuesAndDecimalNumbers) {
    rt::Ref<NSObject> value =
        coder()->objectWithStringError(NSString::with(R"({"k":["s",{"n":0.1}],"big":123456789012345678901})").get(), nullptr);
    auto* root = rt::as<NSMutableDictionary>(value);
    ASSERT_TRUE(root);
    auto* list = rt::as<NSMutableArray>(root->objectForKey("k"_ns));
    ASSERT_TRUE(list);
    EXPECT_TRUE(rt::as<NSMutableString>(list->objectAtIndex(0)));
    auto* inner = rt::as<NSMutableDictionary>(list->objectAtIndex(1));
    ASSERT_TRUE(inner);
    auto* tenth = rt::as<NSDecimalNumber>(inner->objectForKey("n"_ns));
    ASSERT_TRUE(tenth);
    EXPECT_EQ(tenth->description(), "0.1");
    EXPECT_DOUBLE_EQ(tenth->doubleValue(), 0.1);
    auto* big = rt::as<NSDecimalNumber>(root->objectForKey("big"_ns));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->stringValue()->utf8(), "123456789012345678901");

    rt::Ref<NSError> error;
    EXPECT_FALSE(coder()->objectWithStringError(nullptr, &error));
    EXPECT_EQ(errorChain(error.get()), (std::vector<std::string>{"12 Input was 'nil'"}));
}

// Writing

std::string write(const NSObject* value, rt::Ref<AK_JSONCoder> c = coder(), bool scalar = false,
                  rt::Ref<NSError>* error = nullptr) {
    // Returns the written UTF-8, or the text "nil" when no string comes back, so results and
    // refusals compare as plain strings.
    rt::Ref<NSString> text = c->stringWithObjectAllowScalarError(value, scalar, error);
    return text ? text->utf8() : "nil";
}

TEST(AK_JSONCoderTest, WritesValuesAndEscapes) {
    auto value = NSMutableDictionary::with({
        {"s", "a\"b\\c\b\t\n\f\r\x01/é"},
        {"n", NSArray::with({1, 2.5, true, false, NSNull::null()})},
        {"d", NSDecimalNumber::decimalNumberWithUTF8("0.10")},
        {"t", NSDate::dateWithTimeIntervalSinceReferenceDate(0)},
    });
    EXPECT_EQ(write(value.get()), "{\"s\":\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001/é\",\"n\":[1,2.5,true,false,null],"
                                  "\"d\":0.1,\"t\":\"2001-01-01 00:00:00 +0000\"}");

    // A top-level number is refused with code 4 unless scalars are allowed. The fragment calls
    // allow scalars in both directions, while stringWithObjectError refuses NSNull and
    // objectWithStringError refuses a bare string.
    rt::Ref<NSError> error;
    EXPECT_EQ(write(NSNumber::numberWithInt(42).get(), coder(), false, &error), "nil");
    EXPECT_EQ(errorChain(error.get()), (std::vector<std::string>{"4 Not valid type for JSON"}));
    EXPECT_EQ(write(NSNumber::numberWithInt(42).get(), coder(), true), "42");
    EXPECT_EQ(write(NSString::with("x").get(), coder(), true), "\"x\"");
    EXPECT_EQ(coder()->stringWithFragmentError(NSNumber::numberWithBool(true).get(), nullptr)->utf8(), "true");
    EXPECT_FALSE(coder()->stringWithObjectError(NSNull::null(), nullptr));
    rt::Ref<NSObject> fragment = coder()->fragmentWithStringError("\"x\""_ns, nullptr);
    EXPECT_EQ(renderAdValue(fragment.get()), "\"x\"");
    EXPECT_FALSE(coder()->objectWithStringError("\"x\""_ns, nullptr));
    // Reads raise and lower the coder's depth counter, so after a nested read a reused coder
    // starts its next read at zero.
    rt::Ref<AK_JSONCoder> used = coder();
    used->objectWithStringError("[[1]]"_ns, nullptr);
    EXPECT_EQ(used->depth(), 0u) << "every level read is left again";
}

// Unsorted output follows the order the entries were given (b, a, c); sortKeys writes a, b, c. The
// readable form indents two spaces per level, puts " : " between key and value and one element per
// line, and keeps empty collections as {} and [].
TEST(AK_JSONCoderTest, SortedAndHumanReadableForms) {
    auto value = NSDictionary::with({{"b", NSArray::with({1, 2})}, {"a", NSDictionary::dictionary()}, {"c", NSArray::array()}});
    rt::Ref<AK_JSONCoder> sorted = coder();
    sorted->setSortKeys(true);
    EXPECT_EQ(write(value.get(), sorted), R"({"a":{},"b":[1,2],"c":[]})");
    EXPECT_EQ(write(value.get()), R"({"b":[1,2],"a":{},"c":[]})");

    rt::Ref<AK_JSONCoder> readable = coder();
    readable->setHumanReadable(true);
    readable->setSortKeys(true);
    EXPECT_EQ(write(value.get(), readable), "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    2\n  ],\n  \"c\" : []\n}");
}

// Every refusal here carries code 1. NaN and infinity are spelt nan and inf for doubles but NaN
// for the decimal. A bad value inside an object is reported by its key as a single entry.
TEST(AK_JSONCoderTest, RefusesWhatJSONCannotHold) {
    struct Case {
        const char* name;
        rt::Ref<NSObject> value;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"NumberKey", NSDictionary::with({{1, "x"}}), {"1 JSON object key must be string"}},
        {"NaN", NSArray::with({std::numeric_limits<double>::quiet_NaN()}), {"1 JSON serialisation not supported for nan"}},
        {"Infinity", NSArray::with({std::numeric_limits<double>::infinity()}), {"1 JSON serialisation not supported for inf"}},
        {"DecimalNaN", NSArray::with({NSDecimalNumber::notANumber()}), {"1 JSON serialisation not supported for NaN"}},
        {"ValueForKey", NSDictionary::with({{"k", -std::numeric_limits<double>::infinity()}}),
         {"1 Unsupported value for key k in object"}},
    };
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        EXPECT_EQ(write(c.value.get(), coder(), false, &error), "nil") << c.name;
        EXPECT_EQ(errorChain(error.get()), c.errors) << c.name;
    }
}

// One empty array wrapped 511 times gives 512 levels, written as 512 '[' and 512 ']' for 1024
// characters; one more wrap makes 513 and the depth error.
TEST(AK_JSONCoderTest, WriterStopsAtMaxDepthAndAtSelfHoldingCollections) {
    rt::Ref<NSMutableArray> innermost = NSMutableArray::array();
    rt::Ref<NSMutableArray> outer = innermost;
    for (int i = 1; i < 512; ++i) outer = NSMutableArray::with({outer});
    EXPECT_EQ(write(outer.get()).size(), 1024u);
    rt::Ref<NSError> error;
    EXPECT_EQ(write(NSArray::with({outer}).get(), coder(), false, &error), "nil");
    EXPECT_EQ(errorChain(error.get()), (std::vector<std::string>{"7 Nested too deep"}));

    // A collection that contains itself, directly or through an inner array, has no end. The
    // writer stops at the depth limit with the same error.
    rt::Ref<NSMutableArray> looped = NSMutableArray::array();
    looped->addObject(looped.get());
    EXPECT_EQ(write(looped.get(), coder(), false, &error), "nil");
    EXPECT_EQ(errorChain(error.get()), (std::vector<std::string>{"7 Nested too deep"}));
    rt::Ref<NSMutableDictionary> loopedMap = NSMutableDictionary::dictionary();
    loopedMap->setObjectForKey(NSArray::with({loopedMap}).get(), "self"_ns);
    EXPECT_EQ(write(loopedMap.get(), coder(), false, &error), "nil");
    EXPECT_EQ(errorChain(error.get()), (std::vector<std::string>{"7 Nested too deep"}));
    // Emptying both collections breaks their self-references so they no longer hold themselves
    // after the test.
    looped->removeAllObjects();
    loopedMap->removeAllObjects();
}

TEST(AK_JSONCoderTest, WrittenTextReadsBackToTheSameValue) {
    const std::string text =
        R"({"ad_type":"banner","settings":{"refresh":"60","ad_network_timeout_millis":2500},)"
        R"("ad_networks":[{"id":42,"data":{"pubid":"p-1","gwhirl_share_location":"1"},"adapters":["A","B"]}],)"
        R"("qdata":"q\"\u0001Ж"})";
    rt::Ref<NSObject> first = coder()->objectWithUTF8AllowScalarError(text, false, nullptr);
    ASSERT_TRUE(first);
    rt::Ref<NSString> written = coder()->stringWithObjectError(first.get(), nullptr);
    ASSERT_TRUE(written);
    rt::Ref<NSObject> second = coder()->objectWithStringError(written.get(), nullptr);
    EXPECT_EQ(renderAdValue(second.get()), renderAdValue(first.get()));
    EXPECT_TRUE(second->isEqual(first.get()));
}

}  // namespace
