/*
 * Builds a condition from a three-element list, checks that its operator has the number of values
 * it needs, and tests it against one attribute of an event's dictionary.
 * initWithSerializedCondition fills the name, operator and value strings, then isConditionValid
 * decides whether the object or null is returned. isSatisfiedWithAttributes looks up the attribute
 * and sends numbers to compareNumber and strings to isSatisfiedByString. That method handles eq,
 * neq and in as text; for any other operator it parses the string as a decimal and then calls
 * compareNumber.
 */
#include "analytics/InAppCondition.h"

#include "analytics/MetricsSession.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/runtime/ClassBuilder.h"

#include <cstdio>

TN_DEFINE_CLASS(InAppCondition) {}

namespace {

struct OperatorName {
    const char* serialized;
    const char* words;
};

// Indexed directly by Operator code, so the entry order must match the enum. Entry 0 is never
// matched by formatStringToOperator because the search starts at Eq.
const OperatorName kOperators[] = {
    {"", "INVALID OPERATOR"},
    {"eq", "is equal to"},
    {"neq", "not equal to"},
    {"gt", "is greater than"},
    {"gte", "is greater than or equal to"},
    {"lt", "is less than"},
    {"lte", "is less than or equal to"},
    {"btw", "is in between values"},
    {"in", "is a member of the list"},
};

// Decimal reading in the current locale, as the platform's decimal formatter does.
std::optional<double> decimal(const std::string& text) {
    // An empty optional means the text is not a decimal in the current locale; every caller then
    // reports the condition as not satisfied.
    return NSNumberFormatter::decimalValue(text, NSLocale::currentLocale()->identifier());
}

}  // namespace

// Linear search over Eq..In. For example, "btw" gives 7, while "between" or an empty string gives
// Invalid (0).
int32_t InAppCondition::formatStringToOperator(const std::string& text) {
    for (int32_t code = Eq; code <= In; ++code) {
        if (text == kOperators[code].serialized) return code;
    }
    return Invalid;
}

std::string InAppCondition::formatOperatorToString() const {
    // The range check stops a code set through setOp, such as 42 or -1, from indexing past the
    // table.
    return op_ >= Eq && op_ <= In ? kOperators[op_].words : kOperators[Invalid].words;
}

void InAppCondition::log(const std::string& message) const {
    // Locking the weak reference on each call means log lines are silently dropped when no session
    // was given or it has been released.
    if (rt::Ref<MetricsSession> session = session_.lock()) session->log("InAppCondition", message);
}

rt::Ref<InAppCondition> InAppCondition::initWithSerializedCondition(const NSArray* serialized,
                                                                    const MetricsSession* session) {
    // The session is stored before the shape check, so an object returned by the early exit can
    // still log during evaluation.
    session_ = const_cast<MetricsSession*>(session);
    // A wrong-shaped list returns the object unvalidated, with attributeName_ unset;
    // areAttributesValid then rejects every dictionary.
    if (!serialized || serialized->count() != 3) return rt::Ref<InAppCondition>(this);
    if (auto* name = rt::as<NSString>(serialized->objectAtIndex(0))) attributeName_ = name->utf8();
    if (auto* op = rt::as<NSString>(serialized->objectAtIndex(1))) op_ = formatStringToOperator(op->utf8());
    // Numbers keep their description and any other element type is dropped. A list holding only
    // such elements leaves values_ set but empty, which validation rejects.
    if (auto* list = rt::as<NSArray>(serialized->objectAtIndex(2))) {
        std::vector<std::string> values;
        for (NSObject* value : *list) {
            if (auto* text = rt::as<NSString>(value)) values.push_back(text->utf8());
            else if (auto* number = rt::as<NSNumber>(value)) values.push_back(number->description());
        }
        values_ = std::move(values);
    }
    // Returning nullptr here means the caller gets no condition; toString puts the rejected rule
    // in the log.
    if (!isConditionValid()) {
        log("In-app condition invalid: " + toString());
        return nullptr;
    }
    return rt::Ref<InAppCondition>(this);
}

bool InAppCondition::isConditionValid() const {
    if (!attributeName_ || attributeName_->empty()) {
        log("In-app condition rejected because of invalid attribute name");
        return false;
    }
    if (!values_ || values_->empty()) {
        log("In-app condition rejected because no values were found");
        return false;
    }
    // Each operator needs a fixed count: btw exactly two, in at least one, and the six comparisons
    // exactly one. Invalid falls to default and is rejected without a log line.
    switch (op_) {
    case In: return true;
    case Btw:
        if (values_->size() == 2) return true;
        log("In-app condition rejected because 2 values were expected");
        return false;
    case Eq:
    case Neq:
    case Gt:
    case Gte:
    case Lt:
    case Lte:
        if (values_->size() == 1) return true;
        log("In-app condition rejected because 1 value was expected");
        return false;
    default: return false;
    }
}

bool InAppCondition::areAttributesValid(const NSDictionary* attributes) const {
    if (!attributes || !attributeName_) return false;
    NSObject* value = attributes->objectForKey(NSString::with(*attributeName_).get());
    if (!value) {
        log("In-app condition rejected because condition " + *attributeName_ +
            " was not found in the attributes dictionary");
        return false;
    }
    return rt::as<NSString>(value) || rt::as<NSNumber>(value);
}

bool InAppCondition::isSatisfiedWithAttributes(const NSDictionary* attributes) const {
    // areAttributesValid has already confirmed that the key exists and holds a string or a number,
    // so value is non-null below and one branch always runs.
    if (!areAttributesValid(attributes)) return false;
    NSObject* value = attributes->objectForKey(NSString::with(*attributeName_).get());
    bool satisfied = false;
    if (auto* number = rt::as<NSNumber>(value)) satisfied = isSatisfiedByNumber(number);
    else if (auto* text = rt::as<NSString>(value)) satisfied = isSatisfiedByString(text->utf8());
    log("Evaluating condition...\n\trule: " + toString() + "\n\tvalue: " + value->description() +
        "\n\tsatisfied: " + (satisfied ? "TRUE" : "FALSE"));
    return satisfied;
}

bool InAppCondition::isSatisfiedByString(const std::string& value) const {
    if (!values_ || values_->empty()) return false;
    switch (op_) {
    case In:
        for (const std::string& v : *values_) {
            if (v == value) return true;
        }
        return false;
    // eq and neq compare text exactly, so "5.0" does not equal a stored "5" here, although the
    // numeric path would treat them as equal.
    case Neq: return value != values_->front();
    case Eq: return value == values_->front();
    default: break;
    }
    // The remaining operators reach this point. For example, "12" with gt and ["10"] parses to 12
    // and compareNumber returns true; Invalid ends in compareNumber's default and returns false.
    std::optional<double> number = decimal(value);
    if (!number) {
        log("In-app: This NSSting attribute could not be expressed as a number");
        return false;
    }
    return compareNumber(*number);
}

bool InAppCondition::isSatisfiedByNumber(const NSNumber* value) const {
    return value && compareNumber(value->doubleValue());
}

bool InAppCondition::compareNumber(double value) const {
    if (!values_ || values_->empty()) return false;
    std::vector<double> numbers;
    // Every stored value must parse: one value that does not parse makes every operator false,
    // including in.
    for (const std::string& v : *values_) {
        std::optional<double> n = decimal(v);
        if (!n) return false;
        numbers.push_back(*n);
    }
    switch (op_) {
    case Eq: return value == numbers[0];
    case Neq: return value != numbers[0];
    case Gt: return value > numbers[0];
    case Gte: return value >= numbers[0];
    case Lt: return value < numbers[0];
    case Lte: return value <= numbers[0];
    // Bounds are inclusive and depend on order: ["10","20"] accepts 10, 15 and 20, while
    // ["20","10"] accepts nothing.
    case Btw: return numbers.size() >= 2 && numbers[0] <= value && value <= numbers[1];
    case In:
        for (double n : numbers) {
            if (value == n) return true;
        }
        return false;
    default: return false;
    }
}

std::string InAppCondition::toString() const {
    std::string values;
    if (values_) {
        for (size_t i = 0; i < values_->size(); ++i) {
            if (i) values += ", ";
            values += (*values_)[i];
        }
    } else {
        values = "(null)";
    }
    // For example, name "age", operator Gt and values ["18"] give "[age is greater than 18]".
    return "[" + attributeName_.value_or("(null)") + " " + formatOperatorToString() + " " + values + "]";
}
