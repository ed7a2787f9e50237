/*
 * Tests InAppCondition, which is built from a serialized [attribute, operator, values] array and
 * checked against a dictionary of attributes. The cases cover the operator names and their codes 1
 * to 8, string and numeric comparison, rejected shapes, and reading numbers in the current locale.
 * Each test sets the locale to en_US and clears the override afterwards.
 */
#include "analytics/InAppCondition.h"

#include "analytics/InAppTesting.h"
#include "platform/foundation/NSLocale.h"

#include <gtest/gtest.h>

namespace {

using namespace tn_test;

rt::Ref<InAppCondition> condition(const std::string& serializedJson) {
    // The JSON must decode to an array; any other value reaches the initialiser as null.
    return InAppCondition::alloc()->initWithSerializedCondition(rt::as<NSArray>(decoded(serializedJson).get()));
}

// The attribute as JSON: a string or a number.
rt::Ref<NSDictionary> attribute(const std::string& name, const std::string& valueJson) {
    return NSDictionary::with({{NSString::with(name), decoded(valueJson).get()}});
}

class InAppConditionTest : public ::testing::Test {
protected:
    void SetUp() override { NSLocale::setCurrentLocaleIdentifier("en_US"); }
    // Clearing the override after each test keeps one test's locale out of the next.
    void TearDown() override { NSLocale::setCurrentLocaleIdentifier(std::nullopt); }
};

TEST_F(InAppConditionTest, OperatorsByNameAndWords) {
    const char* names[] = {"eq", "neq", "gt", "gte", "lt", "lte", "btw", "in"};
    // Codes follow the order of the names, so eq is 1 and in is 8; names are case-sensitive, and
    // unknown ones give 0.
    for (int32_t code = 1; code <= 8; ++code) EXPECT_EQ(InAppCondition::formatStringToOperator(names[code - 1]), code);
    EXPECT_EQ(InAppCondition::formatStringToOperator("EQ"), 0);
    EXPECT_EQ(InAppCondition::formatStringToOperator("between"), 0);
    rt::Ref<InAppCondition> c = condition(R"(["price","btw",["10","20"]])");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->toString(), "[price is in between values 10, 20]");
    EXPECT_EQ(condition(R"(["c","eq",["RU"]])")->toString(), "[c is equal to RU]");
}

TEST_F(InAppConditionTest, Evaluation) {
    struct Case {
        const char* serialized;
        const char* attributeJson;
        bool satisfied;
    };
    // Numbers and numeric strings compare as numbers: 20 and "20" both fall within 10 to 20
    // inclusive, while 20.01 does not. Text equality is case-sensitive, true equals "1", and
    // arrays and null never match.
    const Case cases[] = {
        {R"(["price","btw",["10","20"]])", "20", true},
        {R"(["price","btw",["10","20"]])", "\"20\"", true},
        {R"(["price","btw",["10","20"]])", "\"twenty\"", false},
        {R"(["price","btw",["10","20"]])", "10", true},
        {R"(["price","btw",["10","20"]])", "20.01", false},
        {R"(["price","gt",["5"]])", "\"10\"", true},
        {R"(["price","gt",["5"]])", "\"4.5\"", false},
        {R"(["price","gte",["5"]])", "5", true},
        {R"(["price","lt",["5"]])", "\"-1\"", true},
        {R"(["price","lte",["5"]])", "6", false},
        {R"(["price","eq",["RU"]])", "\"ru\"", false},
        {R"(["price","eq",["RU"]])", "\"RU\"", true},
        {R"(["price","neq",["RU"]])", "\"ru\"", true},
        {R"(["price","eq",["5"]])", "5", true},
        {R"(["price","eq",["5"]])", "5.0", true},
        {R"(["price","neq",["5"]])", "6", true},
        {R"(["price","in",["gold","silver"]])", "\"silver\"", true},
        {R"(["price","in",["gold","silver"]])", "\"Silver\"", false},
        {R"(["price","in",["1","2"]])", "2", true},
        {R"(["price","gt",["abc"]])", "10", false},
        {R"(["price","eq",["1"]])", "true", true},
        {R"(["price","eq",["x"]])", "[1]", false},
        {R"(["price","eq",["x"]])", "null", false},
    };
    for (const Case& c : cases) {
        rt::Ref<InAppCondition> made = condition(c.serialized);
        ASSERT_NE(made, nullptr) << c.serialized;
        EXPECT_EQ(made->isSatisfiedWithAttributes(attribute("price", c.attributeJson).get()), c.satisfied)
            << c.serialized << " with " << c.attributeJson;
    }
    // A missing attributes dictionary, or one without the named attribute, is never satisfied.
    rt::Ref<InAppCondition> made = condition(R"(["price","gt",["5"]])");
    EXPECT_FALSE(made->isSatisfiedWithAttributes(nullptr));
    EXPECT_FALSE(made->isSatisfiedWithAttributes(attribute("other", "10").get()));
}

TEST_F(InAppConditionTest, InvalidConditions) {
    // Rejected shapes: btw with one value, eq with none or with two, an empty name, an unknown
    // operator, values not in an array, and a name that is not a string.
    for (const char* serialized : {R"(["price","btw",["10"]])", R"(["price","eq",[]])", R"(["","eq",["1"]])",
                                   R"(["price","eq",["1","2"]])", R"(["price","like",["1"]])",
                                   R"(["price","eq","1"])", R"([1,"eq",["1"]])"}) {
        EXPECT_EQ(condition(serialized), nullptr) << serialized;
    }
    // Two elements: made, with nothing set, and never satisfied.
    rt::Ref<InAppCondition> two = condition(R"(["price","eq"])");
    ASSERT_NE(two, nullptr);
    EXPECT_FALSE(two->attributeName().has_value());
    EXPECT_EQ(two->op(), 0);
    EXPECT_FALSE(two->isSatisfiedWithAttributes(attribute("price", "1").get()));
    // Values of other types than strings and numbers are left out.
    rt::Ref<InAppCondition> mixed = condition(R"(["price","in",["a",{"x":1},7]])");
    ASSERT_NE(mixed, nullptr);
    // The number 7 is kept as the text "7", while the dictionary is dropped.
    EXPECT_EQ(mixed->values(), (std::vector<std::string>{"a", "7"}));
}

TEST_F(InAppConditionTest, NumbersAreReadInTheCurrentLocale) {
    rt::Ref<InAppCondition> cheap = condition(R"(["price","lt",["10"]])");
    rt::Ref<InAppCondition> pointValue = condition(R"(["price","gt",["9.5"]])");
    EXPECT_TRUE(cheap->isSatisfiedWithAttributes(attribute("price", "\"9.99\"").get()));
    EXPECT_TRUE(pointValue->isSatisfiedWithAttributes(attribute("price", "10").get()));
    NSLocale::setCurrentLocaleIdentifier("ru_RU");
    // Under a decimal comma the point does not read: the comparison fails closed.
    EXPECT_FALSE(cheap->isSatisfiedWithAttributes(attribute("price", "\"9.99\"").get()));
    EXPECT_TRUE(cheap->isSatisfiedWithAttributes(attribute("price", "\"9,99\"").get()));
    // The condition's own "9.5" no longer reads as a number either, so even 10 fails gt.
    EXPECT_FALSE(pointValue->isSatisfiedWithAttributes(attribute("price", "10").get()));
}

}  // namespace
