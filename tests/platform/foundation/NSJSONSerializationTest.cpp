/*
 * Exercises NSJSONSerialization in both directions. Reading is checked for key order, number kinds
 * and mutability options. Malformed or over-deep input must be refused with the read error code.
 * Objects are written with escapes and the text is read back equal, and objects JSON can't hold
 * are refused with the write error code. `read` wraps text in NSData and passes options and an
 * optional error slot through, while `written` turns a write result into a string, or "<nil>" when
 * no data came back.
 */
#include "platform/foundation/NSJSONSerialization.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The error slot defaults to null for callers that only look at the result.
rt::Ref<NSObject> read(const std::string& text, NSUInteger options = 0, rt::Ref<NSError>* error = nullptr) {
    return NSJSONSerialization::JSONObjectWithData(NSData::dataWithBytes(text).get(), options, error);
}

std::string written(const NSObject* object) {
    rt::Ref<NSData> data = NSJSONSerialization::dataWithJSONObject(object);
    // A failed write shows as "<nil>" in failure messages instead of building a string from null
    // data.
    return data ? std::string(data->view()) : std::string("<nil>");
}

}  // namespace

TEST(NSJSONSerializationTest, ReadsEveryKindOfValueInOrder) {
    // The last number is 2^64 - 1, beyond the signed 64-bit range, and one key and its value are
    // non-ASCII UTF-8 text.
    rt::Ref<NSObject> object = read(R"({"b":1,"a":[true,false,null,-7,2.5,18446744073709551615],"к":"Купить"})");
    auto* dictionary = rt::as<NSDictionary>(object.get());
    ASSERT_NE(dictionary, nullptr);
    // allKeys follows the order the keys appear in the text, so "b" comes before "a".
    rt::Ref<NSArray> keys = dictionary->allKeys();
    ASSERT_EQ(keys->count(), 3u);
    EXPECT_EQ(keys->objectAtIndex(0)->description(), "b");
    EXPECT_EQ(keys->objectAtIndex(2)->description(), "к");
    EXPECT_EQ(dictionary->objectForKey(NSString::with("к").get())->description(), "Купить");
    auto* list = rt::as<NSArray>(dictionary->objectForKey(NSString::with("a").get()));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 6u);
    // true is read as a boolean number, not merely as the integer 1.
    EXPECT_TRUE(rt::as<NSNumber>(list->objectAtIndex(0))->isBoolean());
    EXPECT_TRUE(rt::as<NSNumber>(list->objectAtIndex(0))->boolValue());
    EXPECT_FALSE(rt::as<NSNumber>(list->objectAtIndex(1))->boolValue());
    EXPECT_NE(rt::as<NSNull>(list->objectAtIndex(2)), nullptr);
    EXPECT_EQ(rt::as<NSNumber>(list->objectAtIndex(3))->longLongValue(), -7);
    EXPECT_DOUBLE_EQ(rt::as<NSNumber>(list->objectAtIndex(4))->doubleValue(), 2.5);
    EXPECT_EQ(rt::as<NSNumber>(list->objectAtIndex(5))->unsignedLongLongValue(), 18446744073709551615ull);
    // Without NSJSONReadingMutableContainers the top container is immutable.
    EXPECT_EQ(rt::as<NSMutableDictionary>(object.get()), nullptr) << "immutable unless asked";
}

TEST(NSJSONSerializationTest, RefusesWhatIsNotJson) {
    struct Case {
        const char* text;
        NSUInteger options;
    };
    // The cases are empty input, an unclosed object, trailing text, a bare string or number
    // without the fragments option, a trailing comma, a single-quoted key, and a 0xFF byte, which
    // never occurs in valid UTF-8.
    for (const Case& c : {Case{"", 0}, Case{"{", 0}, Case{"{\"a\":1} x", 0}, Case{"\"fragment\"", 0},
                          Case{"12", 0}, Case{"[1,]", 0}, Case{"{'a':1}", 0}, Case{"[\"\xff\"]", 0}}) {
        rt::Ref<NSError> error;
        EXPECT_EQ(read(c.text, c.options, &error), nullptr) << c.text;
        ASSERT_NE(error, nullptr) << c.text;
        // Every refusal carries the same read error code.
        EXPECT_EQ(error->code(), NSJSONSerialization::kReadErrorCode);
    }
    // The same bare string is accepted once fragments are allowed.
    EXPECT_EQ(read("\"fragment\"", NSJSONReadingAllowFragments)->description(), "fragment");
    // Null data gives a null result even with no error slot.
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(nullptr), nullptr);
}

TEST(NSJSONSerializationTest, HostileNestingFailsWithoutRunningTheStackOut) {
    // 200,000 nested arrays must end in an error rather than in recursion deep enough to exhaust
    // the stack. 100 levels still read, so the depth limit lies between the two.
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    rt::Ref<NSError> error;
    EXPECT_EQ(read(deep, 0, &error), nullptr);
    ASSERT_NE(error, nullptr);
    std::string fine(100, '[');
    fine += std::string(100, ']');
    EXPECT_NE(read(fine), nullptr);
}

TEST(NSJSONSerializationTest, MutableContainersWhenAsked) {
    rt::Ref<NSObject> object = read(R"({"a":[1]})", NSJSONReadingMutableContainers);
    auto* dictionary = rt::as<NSMutableDictionary>(object.get());
    ASSERT_NE(dictionary, nullptr);
    EXPECT_NE(rt::as<NSMutableArray>(dictionary->objectForKey(NSString::with("a").get())), nullptr);
}

TEST(NSJSONSerializationTest, WritesWithEscapesAndReadsBackEqual) {
    // The first value holds a quote, a backslash, a newline, U+2028 and a closing script tag,
    // which are the characters escaping has to handle.
    rt::Ref<NSDictionary> object = NSDictionary::with(
        {{NSString::with("q\"uote"), NSString::with("back\\slash\nline\u2028sep </script>")},
         {NSString::with("n"), NSNumber::numberWithInt(42)},
         {NSString::with("d"), NSNumber::numberWithDouble(0.25)},
         {NSString::with("t"), NSNumber::numberWithBool(true)},
         {NSString::with("z"), NSNull::null()},
         {NSString::with("list"), NSArray::with({NSString::with("Купить"), NSNumber::numberWithDouble(3.0)})}});
    std::string text = written(object.get());
    // rfind at position 0 is a prefix test: the output must start with the first key, escaped,
    // with no spaces after separators.
    EXPECT_EQ(text.rfind(R"({"q\"uote":"back\\slash\nline)", 0), 0u) << text;
    // Keys are written in insertion order, 3.0 is written as 3, and 0.25 is written as itself.
    EXPECT_NE(text.find(R"("n":42,"d":0.25,"t":true,"z":null,"list":["Купить",3])"), std::string::npos) << text;
    rt::Ref<NSObject> back = read(text);
    ASSERT_NE(back, nullptr);
    // Reading the text back must give an object equal to the original, so a 3 read from the text
    // has to compare equal to 3.0.
    EXPECT_TRUE(back->isEqual(object.get()));
}

TEST(NSJSONSerializationTest, RefusesObjectsJsonCannotHold) {
    rt::Ref<NSError> error;
    // Keys must be strings, so a number key fails with the write error code.
    rt::Ref<NSDictionary> numberKey = NSDictionary::with({{NSNumber::numberWithInt(1), NSString::with("x")}});
    EXPECT_EQ(NSJSONSerialization::dataWithJSONObject(numberKey.get(), 0, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), NSJSONSerialization::kWriteErrorCode);
    // Infinity has no JSON form, so writing gives no data.
    rt::Ref<NSArray> infinite = NSArray::with({NSNumber::numberWithDouble(1.0 / 0.0)});
    EXPECT_EQ(NSJSONSerialization::dataWithJSONObject(infinite.get()), nullptr);
    rt::Ref<NSArray> foreign = NSArray::with({NSData::data()});
    // NSData is not a JSON type, and a top-level string is refused while an array of strings
    // passes.
    EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(foreign.get()));
    EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(NSString::with("top").get()));
    EXPECT_TRUE(NSJSONSerialization::isValidJSONObject(NSArray::with({NSString::with("a")}).get()));
}
