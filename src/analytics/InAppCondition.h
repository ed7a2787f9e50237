// One display condition of an in-app rule: an attribute name, a comparison and its values, built
// from the form the rule store hands back ([name, operator, [values]]) and tested against the
// attributes of the event that triggers the rule. Strings compare exactly for "eq", "neq" and
// "in"; every other comparison reads numbers as decimals of the current locale ("9.99" is not a
// number under a locale whose decimal separator is ",", and then the comparison fails).
//
// Made and used on the analytics session's queue; immutable once built.
#pragma once

#include "platform/runtime/NSObject.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class MetricsSession;
class NSArray;
class NSDictionary;
class NSNumber;

class InAppCondition : public NSObject {
    TN_DECLARE_CLASS(InAppCondition, NSObject)
public:
    // Operator codes; 0 is an unknown operator.
    enum Operator : int32_t { Invalid = 0, Eq = 1, Neq, Gt, Gte, Lt, Lte, Btw, In };

    static int32_t formatStringToOperator(const std::string& text);
    // The operator's words ("is greater than"), "INVALID OPERATOR" for an unknown one.
    std::string formatOperatorToString() const;

    // Nil when the condition is invalid; a list that does not have exactly three elements gives
    // a condition with nothing set, which nothing satisfies. Log lines go to the session when one
    // is given.
    rt::Ref<InAppCondition> initWithSerializedCondition(const NSArray* serialized, const MetricsSession* session = nullptr);
    bool isConditionValid() const;

    // Evaluation
    bool areAttributesValid(const NSDictionary* attributes) const;
    bool isSatisfiedWithAttributes(const NSDictionary* attributes) const;
    bool isSatisfiedByString(const std::string& value) const;
    bool isSatisfiedByNumber(const NSNumber* value) const;
    // "[name words value]", or "[name words v1, v2]" with several values.
    std::string toString() const;

    const std::optional<std::string>& attributeName() const { return attributeName_; }
    void setAttributeName(std::optional<std::string> name) { attributeName_ = std::move(name); }
    int32_t op() const { return op_; }
    void setOp(int32_t op) { op_ = op; }
    const std::optional<std::vector<std::string>>& values() const { return values_; }
    void setValues(std::optional<std::vector<std::string>> values) { values_ = std::move(values); }

protected:
    InAppCondition() = default;

private:
    void log(const std::string& message) const;
    bool compareNumber(double value) const;

    std::optional<std::string> attributeName_;
    int32_t op_{Invalid};
    std::optional<std::vector<std::string>> values_;
    rt::Weak<MetricsSession> session_;
};
