/*
 * Exercises the lenient JSON reader and writer end to end. A table of inputs runs through the
 * deserializer, and each result is compared either with a compact rendering or with an expected
 * scanner error code. Separate tests cover the scanner's position after a failure, wide-character
 * encodings, the deserializer's own errors and typed forms, byte-level scanning and comments, the
 * serializer's output and refusals, locale-independent numbers, and the string scanner helpers.
 * Expected values use renderJSONValue, whose trailing d marks a double, and each decoded number in
 * these tests renders with d.
 */
#include "support/json/JSONLiteDeserializer.h"
#include "support/json/JSONLiteSerializedData.h"
#include "support/json/JSONLiteSerializer.h"
#include "support/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using tn_test::renderJSONValue;

namespace {

// One row of the table: name becomes the test's name, result is the rendering expected on success,
// and code is checked only when result is empty.
struct LiteCase {
    const char* name;
    std::string input;
    std::string result;  // rendered value, or empty for an error
    NSInteger code;
};

const LiteCase kLiteCases[] = {
    {"Object", R"({"a": [1, true, null, "x"]})", R"({"a":[1d,true,null,"x"]})", 0},
    {"TrailingCommaArray", "[1,2,]", "[1d,2d]", 0},
    {"TrailingCommaObject", R"({"a":1,})", R"({"a":1d})", 0},
    {"TopLevelScalar", " 1e3 trailing", "1000d", 0},
    {"LooseNumbers", "[01, -.5, 5.]", "[1d,-0.5d,5d]", 0},
    {"DotStartsNoValue", "[.5]", "", -8},
    {"Escapes", R"(["\"\\\/\b\f\n\r\t\u0041\u00e9"])", "[\"\"\\/\b\f\n\r\tA\xC3\xA9\"]", 0},
    {"SurrogateEscapes", R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]", 0},
    {"Cyrillic", R"({"имя":"Песня"})", R"({"имя":"Песня"})", 0},
    {"Empty", "   ", "", -15},
    {"StrayByte", "[1, @]", "", -8},
    {"StrayTopLevel", "@", "", -15},
    {"StrayValueInObject", R"({"a": x})", "", -4},
    {"Misspelt", "[tru]", "", -8},
    {"PlusSign", "[+1]", "", -8},
    {"PartialNumber", "[1-2]", "", -8},
    {"Overflow", "1e999", "", -14},
    {"SingleQuotes", "'a'", "", -11},
    {"KeyNotString", "{1:2}", "", -2},
    {"MissingColon", R"({"a" 1})", "", -3},
    {"MissingComma", R"({"a":1 "b":2})", "", -5},
    {"UnterminatedObject", R"({"a":1)", "", -5},
    {"UnterminatedArray", "[1", "", -9},
    {"OpenArray", "[", "", -8},
    {"UnterminatedString", "\"abc", "", -16},
    {"BackslashAtEnd", "\"abc\\", "", -16},
    {"BadUnicodeEscape", R"("\u12x4")", "", -12},
    {"ShortUnicodeEscape", R"("\u12)", "", -12},
    {"BadEscape", R"("\q")", "", -13},
    {"IllFormedUTF8", "\"a\xC0\xAF\"", "", -12},
    {"TruncatedUTF8", "\"a\xD0\"", "", -12},
    {"DeepNesting", std::string(100000, '['), "", -8},
};

// Parameterised fixture: each row of kLiteCases becomes its own test instance.
class JSONLiteScannerCaseTest : public testing::TestWithParam<LiteCase> {};

// An empty result means the row expects failure. On success the rendering is compared; on failure
// there must be no value, an error in the scanner domain, and the row's code.
TEST_P(JSONLiteScannerCaseTest, ValueOrError) {
    const LiteCase& c = GetParam();
    auto data = NSData::dataWithBytes(c.input);
    rt::Ref<NSError> error;
    auto value = JSONLiteDeserializer::deserializer()->deserializeError(data.get(), &error);
    if (!c.result.empty()) {
        ASSERT_TRUE(value) << error->description();
        EXPECT_EQ(renderJSONValue(value.get()), c.result);
        return;
    }
    // If a value came back anyway, its rendering goes into the failure message.
    EXPECT_FALSE(value) << renderJSONValue(value.get());
    ASSERT_TRUE(error);
    // The domain is checked along with the code because code -1 occurs in both the scanner and the
    // deserializer domains for different failures.
    EXPECT_TRUE(error->domain()->isEqualToString(JSONLiteScannerErrorDomain));
    EXPECT_EQ(error->code(), c.code) << error->localizedDescription()->utf8();
}

// The name generator returns the row's name, so names must stay unique and use only letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, JSONLiteScannerCaseTest, testing::ValuesIn(kLiteCases),
                         [](const testing::TestParamInfo<LiteCase>& info) { return std::string(info.param.name); });

// The input lacks a comma between 2 and 3. The array scan fails and the location returns to 2,
// where '[' began after the two skipped spaces, not to where scanning stopped; the message names
// the array and the code is -9.
TEST(JSONLiteScannerTest, FailureRestoresTheLocationAndNamesTheConstruct) {
    auto scanner = JSONLiteScanner::alloc()->init();
    auto data = NSData::dataWithBytes(std::string_view("  [1, 2 3]"));
    scanner->setData(data.get());
    scanner->skipWhitespace();
    rt::Ref<NSArray> array;
    rt::Ref<NSError> error;
    EXPECT_FALSE(scanner->scanJSONArrayError(&array, &error));
    EXPECT_EQ(scanner->scanLocation(), 2u);
    EXPECT_EQ(error->localizedDescription()->utf8(), "Could not scan array. Array not terminated by a ']' character.");
    EXPECT_EQ(error->code(), -9);
}

// The same array is encoded in both byte orders of UTF-16 and UTF-32, and no encoding is passed
// in. Each form must decode to the same rendering, so the encoding has to be recognised from the
// data alone.
TEST(JSONLiteScannerTest, UTF16AndUTF32Input) {
    const std::u16string text = u"[\"Привет\", 1]";
    for (NSStringEncoding encoding : {NSUTF16LittleEndianStringEncoding, NSUTF16BigEndianStringEncoding,
                                      NSUTF32LittleEndianStringEncoding, NSUTF32BigEndianStringEncoding}) {
        auto data = NSString::withUTF16(text)->dataUsingEncoding(encoding);
        ASSERT_TRUE(data);
        rt::Ref<NSError> error;
        auto value = JSONLiteDeserializer::deserializer()->deserializeAsArrayError(data.get(), &error);
        // The encoding value goes into the message, so a failure names which form broke.
        ASSERT_TRUE(value) << encoding;
        EXPECT_EQ(renderJSONValue(value.get()), "[\"Привет\",1d]");
    }
}

// Missing data fails in the deserializer's domain with code -1. Empty data fails too. Asking for a
// dictionary from array text also gives -1, but in the scanner domain.
TEST(JSONLiteDeserializerTest, MissingInputAndTypedForms) {
    rt::Ref<NSError> error;
    EXPECT_FALSE(JSONLiteDeserializer::deserializer()->deserializeError(nullptr, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->domain()->isEqualToString(JSONLiteDeserializerErrorDomain));
    EXPECT_EQ(error->code(), -1);
    EXPECT_FALSE(JSONLiteDeserializer::deserializer()->deserializeError(NSData::data().get(), &error));
    auto array = NSData::dataWithBytes(std::string_view("[1]"));
    EXPECT_FALSE(JSONLiteDeserializer::deserializer()->deserializeAsDictionaryError(array.get(), &error));
    EXPECT_EQ(error->code(), -1);
    EXPECT_TRUE(error->domain()->isEqualToString(JSONLiteScannerErrorDomain));
    auto object = NSData::dataWithBytes(std::string_view(R"({"k":"v"})"));
    // The dictionary helper decodes the same text and returns the dictionary directly.
    auto d = NSDictionary_JSONLite::dictionaryWithJSONDataError(object.get(), &error);
    EXPECT_EQ(renderJSONValue(d.get()), R"({"k":"v"})");
}

// Walks one buffer step by step: 'abc' from the set, 123 as a number, then each comment's body
// without its delimiters, with the line comment stopping before its line break.
TEST(JSONLiteDataScannerTest, ByteScanning) {
    auto data = NSData::dataWithBytes(std::string_view("abc123 /* note */ // line\n\nrest"));
    auto scanner = JSONLiteDataScanner::scannerWithData(data.get());
    rt::Ref<NSString> s;
    EXPECT_TRUE(scanner->scanCharactersFromSetIntoString(NSCharacterSet::characterSetWithCharactersInString("abc").get(), &s));
    EXPECT_EQ(s->utf8(), "abc");
    rt::Ref<NSNumber> n;
    EXPECT_TRUE(scanner->scanNumber(&n));
    EXPECT_EQ(n->doubleValue(), 123);
    scanner->skipWhitespace();
    EXPECT_TRUE(scanner->scanCStyleComment(&s));
    EXPECT_EQ(s->utf8(), " note ");
    scanner->skipWhitespace();
    EXPECT_TRUE(scanner->scanCPlusPlusStyleComment(&s));
    EXPECT_EQ(s->utf8(), " line");
    // remainingString does not move the location, since the next scan still starts at 'rest'; the
    // two line breaks are not part of its result.
    EXPECT_EQ(scanner->remainingString()->utf8(), "rest");
    // scanUpToString returns the text before the marker, 're' before 'st', and returns false when
    // the marker never occurs.
    EXPECT_TRUE(scanner->scanUpToStringIntoString("st"_ns, &s));
    EXPECT_EQ(s->utf8(), "re");
    EXPECT_FALSE(scanner->scanUpToStringIntoString("zz"_ns, &s));
    // A location past the end is accepted; the scanner then reports being at the end, and
    // scanCharacter returns 0.
    scanner->setScanLocation(1000);
    EXPECT_TRUE(scanner->isAtEnd());
    EXPECT_EQ(scanner->scanCharacter(), 0);

    // A second comment opener inside a comment, and a comment with no closer, both throw instead
    // of returning false.
    auto bad = JSONLiteDataScanner::scannerWithData(NSData::dataWithBytes(std::string_view("/* a /* b */")).get());
    EXPECT_THROW(bad->scanCStyleComment(nullptr), rt::Exception);
    auto open = JSONLiteDataScanner::scannerWithData(NSData::dataWithBytes(std::string_view("/* a")).get());
    EXPECT_THROW(open->scanCStyleComment(nullptr), rt::Exception);
    // The line-break set includes the Unicode line separator U+2028 but not a space.
    EXPECT_TRUE(NSCharacterSet_JSONLite::linebreaksCharacterSet()->characterIsMember(0x2028));
    EXPECT_FALSE(NSCharacterSet_JSONLite::linebreaksCharacterSet()->characterIsMember(' '));
}

TEST(JSONLiteSerializerTest, Writing) {
    auto serializer = JSONLiteSerializer::serializer();
    auto value = NSDictionary::with({
        {"s", "a/b\"c\\\n\x01"},
        {"yes", true},
        {"one", NSNumber::numberWithChar(1)},
        {"wide", NSNumber::numberWithLongLong(1)},
        {"d", 0.1},
        {"list", NSArray::with({NSNull::null(), -3})},
        {"raw", rt::Ref<NSObject>(JSONLiteSerializedData::alloc()->initWithData(NSData::dataWithBytes(std::string_view("{\"x\":1}")).get()))},
        {"data", NSData::dataWithBytes(std::string_view("text"))},
    });
    // The expected text lists keys in the order they were given, so it relies on the dictionary
    // iterating in that order.
    EXPECT_EQ(serializer->serializeDictionary(value.get())->utf8(),
              R"({"s":"a\/b\"c\\\n\u0001","yes":true,"one":1,"wide":1,"d":0.1,"list":[null,-3],"raw":{"x":1},"data":"text"})");
    // The data serializer produces bytes, which are checked here through view().
    EXPECT_EQ(JSONLiteDataSerializer::serializer()->serializeObject(NSNumber::numberWithBool(false).get())->view(), "false");
    EXPECT_EQ(JSONLiteDataSerializer::serializer()->serializeNull(NSNull::null())->view(), "null");

    // Each refusal must throw NSGenericException with exactly this reason; returning normally is
    // itself recorded as a failure.
    auto check = [&](NSObject* o, const std::string& reason) {
        try {
            serializer->serializeObject(o);
            ADD_FAILURE() << reason;
        } catch (const rt::Exception& e) {
            EXPECT_EQ(e.name(), rt::NSGenericException);
            EXPECT_EQ(e.reason(), reason);
        }
    };
    // A plain object is refused by its class name, a non-string key by its class, and infinity by
    // its printed value.
    check(NSArray::with({NSObject::alloc()}).get(), "Cannot serialize data of type 'NSObject'");
    check(NSDictionary::with({{1, 2}}).get(), "Cannot serialize data of type 'NSNumber'");
    check(NSArray::with({std::numeric_limits<double>::infinity()}).get(), "Could not serialize object 'inf'");
    // An array that holds itself is stopped by the depth limit of 512 levels instead of recursing
    // without end.
    auto loop = NSMutableArray::array();
    loop->addObject(loop.get());
    check(loop.get(), "Could not serialize object 'NSMutableArray': nested deeper than 512 levels");
    // Emptying the array drops its reference to itself once the check is done.
    loop->removeAllObjects();
}

// Numbers must be written with '.' even when the process locale uses a decimal comma; the test is
// skipped where no such locale can be made.
TEST(JSONLiteSerializerTest, RoundTripUnderACommaLocale) {
    tn_test::CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
    auto value = NSArray::with({2.5, -0.125, 1e-7, 6.666666666666667e22});
    auto text = JSONLiteSerializer::serializer()->serializeArray(value.get());
    // 1e-7 comes out as 1e-07, with a two-digit exponent, while 6.666666666666667e22 keeps all its
    // digits. Reading the text back must give an equal array.
    EXPECT_EQ(text->utf8(), "[2.5,-0.125,1e-07,6.666666666666667e22]");
    auto back = JSONLiteDeserializer::deserializer()->deserializeError(NSData::dataWithBytes(text->utf8()).get(), nullptr);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(value.get()));
}

}  // namespace

#include "support/json/NSScanner_JSONLite.h"

namespace {

// currentCharacter looks without moving, and scanCharacter with an expected character consumes
// only on a match. The line comment ends at U+2028, and afterwards the scanner has passed both
// that separator and the newline, so backtracking two units lands on the separator. Going back
// past the start throws.
TEST(NSScannerJSONLiteTest, CharactersBacktrackingAndComments) {
    auto scanner = NSScanner::scannerWithString(NSString::with("ab/* c */// d\u2028\ne").get());
    EXPECT_EQ(NSScanner_JSONLite::currentCharacter(scanner.get()), u'a');
    EXPECT_EQ(NSScanner_JSONLite::scanCharacter(scanner.get()), u'a');
    EXPECT_FALSE(NSScanner_JSONLite::scanCharacter(scanner.get(), u'x'));
    EXPECT_TRUE(NSScanner_JSONLite::scanCharacter(scanner.get(), u'b'));
    rt::Ref<NSString> comment;
    EXPECT_TRUE(NSScanner_JSONLite::scanCStyleComment(scanner.get(), &comment));
    EXPECT_EQ(comment->utf8(), " c ");
    EXPECT_TRUE(NSScanner_JSONLite::scanCPlusPlusStyleComment(scanner.get(), &comment));
    EXPECT_EQ(comment->utf8(), " d");
    EXPECT_EQ(NSScanner_JSONLite::remainingString(scanner.get())->utf8(), "e");
    NSScanner_JSONLite::backtrack(scanner.get(), 2);
    EXPECT_EQ(NSScanner_JSONLite::currentCharacter(scanner.get()), u'\u2028');
    try {
        NSScanner_JSONLite::backtrack(scanner.get(), 100);
        ADD_FAILURE();
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.reason(), "Backtracked too far.");
    }
    auto open = NSScanner::scannerWithString(NSString::with("/* never closed").get());
    // As with the byte scanner, an unclosed comment throws.
    EXPECT_THROW(NSScanner_JSONLite::scanCStyleComment(open.get(), nullptr), rt::Exception);
}

}  // namespace
