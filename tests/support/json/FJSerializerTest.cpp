/*
 * Tests the JSON writer reached through FleetJSONSerializing, its block additions and FJSerializer
 * directly. Inputs are built from platform collections, numbers and strings, and the output is
 * compared byte for byte: string escapes under each option, number formats, pretty-printed layout
 * and key order, large output, and round trips of decoded collections. Failures are checked by the
 * text of the returned NSError, or by the exception raised when the delegate arguments don't fit
 * together. Gadget is a class the writer cannot encode, which a closure, or GadgetFormatter
 * through a selector, turns into text.
 */
#include "support/json/FJSerializer.h"

#include "support/json/FleetJSONDeserializing.h"
#include "support/json/FleetJSONSerializing.h"
#include "support/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// An object the encoder does not know.
class Gadget : public NSObject {
    TN_DECLARE_CLASS(Gadget, NSObject)
public:
    std::string description() const override { return "gadget"; }
};

// A delegate that formats gadgets.
class GadgetFormatter : public NSObject {
    TN_DECLARE_CLASS(GadgetFormatter, NSObject)
public:
    // Returns an autoreleased string built from the object's description; it is registered under
    // formatGadgetSel below, which is how the delegate path finds it.
    NSObject* formatGadget(NSObject* object) { return rt::autorelease(NSString::with("as text: " + object->description())); }
};

const FJFormatterSelector formatGadgetSel("formatGadget:");

// Maps a missing result to "nil" so a failed call shows in the expectation's output instead of
// comparing as empty text.
std::string text(const rt::Ref<NSString>& s) { return s ? s->utf8() : "nil"; }

std::string errorText(const rt::Ref<NSError>& e) { return e ? e->localizedDescription()->utf8() : "no error"; }

}  // namespace

TN_DEFINE_CLASS(Gadget) {}
TN_DEFINE_CLASS(GadgetFormatter) { b.method<&GadgetFormatter::formatGadget>(formatGadgetSel); }

namespace {

// input is UTF-16 so unpaired surrogates can be expressed; written is the exact expected output,
// quotes included.
struct EscapeCase {
    std::u16string input;
    FJSerializeOptionFlags options;
    std::string written;
};

TEST(FJSerializerTest, StringEscapes) {
    // A lone low surrogate with no high surrogate before it, which the writer replaces with '?'.
    std::u16string lone = u"a";
    lone.push_back(u'\xDC00');
    // Without options, quote, backslash and control characters below 0x20 are escaped, while 0x7f,
    // U+2028, slashes and non-ASCII text are written raw; the two flags turn on escaping of
    // slashes and non-ASCII text, with astral characters as a lowercase surrogate pair.
    const EscapeCase cases[] = {
        {u"a\"b", 0, R"("a\"b")"},
        {u"back\\slash", 0, R"("back\\slash")"},
        {u"a/b", 0, R"("a/b")"},
        {u"a/b", FJWriteEscapeSlashes, R"("a\/b")"},
        {u"\b\t\n\f\r", 0, R"("\b\t\n\f\r")"},
        {std::u16string(u"\x01\x1f\x7f", 3), 0, "\"\\u0001\\u001f\x7f\""},
        {u"Привет", 0, "\"Привет\""},
        {u"Привет", FJWriteEscapeNonASCII, R"("\u041f\u0440\u0438\u0432\u0435\u0442")"},
        {u"\U0001F600", 0, "\"\xF0\x9F\x98\x80\""},
        {u"\U0001F600", FJWriteEscapeNonASCII, R"("\ud83d\ude00")"},
        {u"\u2028", 0, "\"\xE2\x80\xA8\""},
        {lone, 0, R"("a?")"},
    };
    for (const EscapeCase& c : cases) {
        auto s = NSString::withUTF16(c.input);
        rt::Ref<NSError> error;
        EXPECT_EQ(text(FleetJSONSerializing::JSONStringWithOptionsIncludeQuotesError(s.get(), c.options, true, &error)),
                  c.written);
        EXPECT_FALSE(error);
    }
    auto quoted = NSString::with("a\"b");
    EXPECT_EQ(text(FleetJSONSerializing::JSONString(quoted.get())), "\"a\\\"b\"");
    // Passing false for includeQuotes returns the escaped text alone, and a null error pointer is
    // accepted.
    EXPECT_EQ(text(FleetJSONSerializing::JSONStringWithOptionsIncludeQuotesError(quoted.get(), 0, false, nullptr)), "a\\\"b");
    auto data = FleetJSONSerializing::JSONData(quoted.get());
    ASSERT_TRUE(data);
    // JSONData yields the same bytes as JSONString, quotes included.
    EXPECT_EQ(data->view(), "\"a\\\"b\"");
}

TEST(FJSerializerTest, Numbers) {
    // Booleans print as words, integers at both 64-bit extremes print exactly, 0.1 prints with 17
    // significant digits while 2.5 and 0.5 print short, negative zero keeps its sign, and 1e21
    // switches to exponent form.
    const std::pair<rt::Ref<NSNumber>, std::string> cases[] = {
        {NSNumber::numberWithBool(true), "true"},
        {NSNumber::numberWithBool(false), "false"},
        {NSNumber::numberWithChar(1), "1"},
        {NSNumber::numberWithInt(-42), "-42"},
        {NSNumber::numberWithLongLong(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {NSNumber::numberWithUnsignedLongLong(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
        {NSNumber::numberWithDouble(0.1), "0.10000000000000001"},
        {NSNumber::numberWithDouble(-0.0), "-0"},
        {NSNumber::numberWithDouble(1e21), "1e+21"},
        {NSNumber::numberWithDouble(2.5), "2.5"},
        {NSNumber::numberWithFloat(0.5f), "0.5"},
    };
    for (const auto& [number, written] : cases) {
        // Each number is wrapped in a one-element array, so the expected text is the number
        // between brackets.
        EXPECT_EQ(text(FleetJSONSerializing::JSONString(NSArray::with({number}).get())), "[" + written + "]") << written;
    }
    // Infinity and NaN are refused with an FJErrorDomain error of code -1 rather than written.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        rt::Ref<NSError> error;
        EXPECT_FALSE(FleetJSONSerializing::JSONStringWithOptionsError(NSArray::with({bad}).get(), 0, &error));
        EXPECT_EQ(errorText(error), "Floating point values must be finite.  JSON does not support NaN or Infinity.");
        EXPECT_TRUE(error->domain()->isEqualToString(FJErrorDomain));
        EXPECT_EQ(error->code(), -1);
    }
}

TEST(FJSerializerTest, PrettyOutputIsExact) {
    auto value = NSDictionary::with({
        {"b", NSArray::with({1, 2})},
        {"a", NSDictionary::with({{"x", NSNull::null()}})},
        {"c", NSArray::array()},
    });
    // Pretty output sorts keys, indents two spaces per level, and writes an empty array as an
    // opening bracket, a line holding only the indent, and the closing bracket.
    EXPECT_EQ(text(FleetJSONSerializing::JSONStringWithOptionsError(value.get(), FJWritePrettyPrinted, nullptr)),
              "{\n"
              "  \"a\": {\n"
              "    \"x\": null\n"
              "  },\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"c\": [\n"
              "    \n"
              "  ]\n"
              "}");
    // Compact output follows the dictionary's own order, b then a then c, with no spaces.
    EXPECT_EQ(text(FleetJSONSerializing::JSONString(value.get())), R"({"b":[1,2],"a":{"x":null},"c":[]})");
    EXPECT_EQ(text(FleetJSONSerializing::JSONStringWithOptionsError(NSArray::with({1, 2}).get(), FJWritePrettyPrinted, nullptr)),
              "[\n  1,\n  2\n]");
}

TEST(FJSerializerTest, RepeatedObjectsAndLargeOutput) {
    auto s = NSString::with("same \"text\"");
    std::vector<rt::Ref<NSObject>> many;
    for (int i = 0; i < 20000; ++i) many.emplace_back(s);
    auto written = FleetJSONSerializing::JSONData(NSArray::arrayWithVector(std::move(many)).get());
    ASSERT_TRUE(written);
    // The string is 11 characters; its two inner quotes gain backslashes, giving 13, and the
    // surrounding quotes plus a comma make 16 per entry; dropping the last comma and adding the
    // brackets gives 2 + 20000 × 16 − 1 = 320001 bytes.
    EXPECT_EQ(written->length(), 2 + 20000 * 16 - 1u);
    auto back = rt::as<NSArray>(FleetJSONDeserializing::objectFromJSONData(written.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count(), 20000u);
    EXPECT_TRUE(back->lastObject()->isEqual(s.get()));
}

TEST(FJSerializerTest, Failures) {
    struct Case {
        rt::Ref<NSObject> object;
        std::string message;
    };
    const Case cases[] = {
        {NSDictionary::with({{NSNumber::numberWithInt(1), "v"}}), "Key must be a string object."},
        {NSArray::with({Gadget::alloc()}), "Unable to serialize object class Gadget."},
    };
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        // A null array fails on every pass; error is reset afterwards so the next message comes
        // only from the case.
        EXPECT_FALSE(FleetJSONSerializing::JSONDataWithOptionsError(static_cast<NSArray*>(nullptr), 0, &error));
        error = nullptr;
        // A case that is not a dictionary is sent as an array, which picks the matching overload.
        auto* asDictionary = rt::as<NSDictionary>(c.object);
        auto result = asDictionary ? FleetJSONSerializing::JSONDataWithOptionsError(asDictionary, 0, &error)
                                   : FleetJSONSerializing::JSONDataWithOptionsError(rt::as<NSArray>(c.object), 0, &error);
        EXPECT_FALSE(result);
        EXPECT_EQ(errorText(error), c.message);
    }
    rt::Ref<NSError> error;
    // Collections-only and strings-only each reject NSNull with their own message, and 3 is not a
    // recognised encode-as value.
    EXPECT_FALSE(FJSerializer::serializeObjectWithNewSerializer(NSNull::null(), 0, FJEncodeAsString | FJEncodeCollectionsOnly,
                                                                {}, nullptr, nullptr, &error));
    EXPECT_EQ(errorText(error), "Unable to serialize object class NSNull, expected a NSArray or NSDictionary.");
    EXPECT_FALSE(FJSerializer::serializeObjectWithNewSerializer(NSNull::null(), 0, FJEncodeAsString | FJEncodeStringsOnly,
                                                                {}, nullptr, nullptr, &error));
    EXPECT_EQ(errorText(error), "Unable to serialize object class NSNull, expected a NSString.");
    EXPECT_FALSE(FJSerializer::serializeObjectWithNewSerializer(NSNull::null(), 0, 3, {}, nullptr, nullptr, &error));
    EXPECT_EQ(errorText(error), "Unknown encode as type.");
    // Without a limit NSNull encodes to null, and this success clears error, which the earlier
    // failures had set.
    EXPECT_EQ(text(rt::static_ref_cast<NSString>(
                  FJSerializer::serializeObjectWithNewSerializer(NSNull::null(), 0, FJEncodeAsString, {}, nullptr, nullptr, &error))),
              "null");
    EXPECT_FALSE(error);
}

TEST(FJSerializerTest, UnsupportedClassFormatters) {
    auto value = NSDictionary::with({{"when", Gadget::alloc()}, {"other", Gadget::alloc()}});
    rt::Ref<NSError> error;
    // Each replacement is a fresh object: equal addresses after a release must not reuse text.
    auto viaBlock = FleetJSONSerializingBlockAdditions::JSONStringWithOptionsSerializeUnsupportedClassesUsingBlockError(
        value.get(), 0, [n = 0](NSObject* o) mutable { return rt::Ref<NSObject>(NSString::with(o->description() + std::to_string(++n))); },
        &error);
    EXPECT_EQ(text(viaBlock), R"({"when":"gadget1","other":"gadget2"})");
    auto formatter = GadgetFormatter::alloc();
    auto viaDelegate = FleetJSONSerializing::JSONStringWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(
        value.get(), 0, formatter.get(), &formatGadgetSel, &error);
    EXPECT_EQ(text(viaDelegate), R"({"when":"as text: gadget","other":"as text: gadget"})");

    // A formatter that returns another unsupported object fails, and the message names both the
    // returned and the original class.
    auto bad = FleetJSONSerializingBlockAdditions::JSONDataWithOptionsSerializeUnsupportedClassesUsingBlockError(
        value.get(), 0, [](NSObject*) { return rt::Ref<NSObject>(Gadget::alloc()); }, &error);
    EXPECT_FALSE(bad);
    EXPECT_EQ(errorText(error),
              "Unable to serialize object class Gadget that was returned by the unsupported class formatter.  Original "
              "object class was Gadget.");

    // A delegate with a null selector raises an exception instead of reporting through NSError,
    // here with no error pointer at all.
    try {
        FleetJSONSerializing::JSONDataWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(value.get(), 0,
                                                                                                      formatter.get(), nullptr, nullptr);
        ADD_FAILURE();
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.reason(), "The delegate argument is not NULL, but the selector argument is NULL.");
    }
    // A selector the delegate has no method for raises NSInvalidArgumentException.
    const FJFormatterSelector unknown("noSuchFormatter:");
    try {
        FleetJSONSerializing::JSONDataWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(value.get(), 0,
                                                                                                      formatter.get(), &unknown, nullptr);
        ADD_FAILURE();
    } catch (const rt::Exception& e) {
        EXPECT_EQ(e.name(), rt::NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "The serializeUnsupportedClassesUsingDelegate: delegate does not respond to the selector argument.");
    }
}

TEST(FJSerializerTest, CollectionThatContainsItselfFails) {
    // loop holds an array that holds loop, a cycle with no end.
    auto loop = NSMutableArray::array();
    loop->addObject(NSMutableArray::array().get());
    rt::as<NSMutableArray>(loop->objectAtIndex(0))->addObject(loop.get());
    rt::Ref<NSError> error;
    // The cycle stops at the depth limit with an error instead of recursing without end.
    EXPECT_FALSE(FleetJSONSerializing::JSONDataWithOptionsError(loop.get(), FJWritePrettyPrinted, &error));
    EXPECT_EQ(errorText(error), "Unable to serialize object: collections are nested deeper than 512 levels.");
    // Emptying the outer array breaks the cycle, so the two arrays no longer hold each other after
    // the test.
    loop->removeAllObjects();

    // Nesting exactly FJMaximumSerializeDepth arrays decodes and writes back unchanged, so the
    // limit itself is accepted.
    std::string deep = std::string(FJMaximumSerializeDepth, '[') + std::string(FJMaximumSerializeDepth, ']');
    auto decoded = FleetJSONDeserializing::objectFromJSONString(NSString::with(deep).get());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(text(FleetJSONSerializing::JSONString(rt::as<NSArray>(decoded))), deep);
}

TEST(FJSerializerTest, DecodedCollectionsRoundTrip) {
    // The text holds the largest unsigned 64-bit value, non-ASCII letters and escapes; writing the
    // decoded dictionary must reproduce it byte for byte, which also needs the decoded key order
    // to survive.
    std::string original = R"({"id":18446744073709551615,"neg":-5,"d":0.5,"s":"Привет\n\"мир\"","a":[true,null,{}]})";
    auto decoded = FleetJSONDeserializing::objectFromJSONString(NSString::with(original).get());
    ASSERT_TRUE(decoded);
    auto written = FleetJSONSerializing::JSONString(rt::as<NSDictionary>(decoded));
    EXPECT_EQ(text(written), original);
}

}  // namespace
