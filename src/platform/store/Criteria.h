// Typed fetch criteria: the conditions a fetch puts on an entity's attributes, in place of a
// predicate written as text. A criteria object is an AND of terms, each naming an attribute:
// equality with a value (YES, NO, NULL, text or a number; NULL means "is not set" and is never
// equal to NO), membership in a list, or "greater than" a number. Values always reach SQLite as
// bound parameters and attribute names are checked against the entity when the fetch runs, so no
// outside text ever becomes part of a query.
//
// Plain values: build on any thread, copy freely.
#pragma once

#include "platform/runtime/NSObject.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace store {

// One value of a criterion.
class Value {
public:
    enum class Kind { Null, Boolean, Integer, Real, Text };

    // Making values
    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool value) noexcept : v_(value) {}
    Value(int value) noexcept : v_(static_cast<int64_t>(value)) {}
    Value(long value) noexcept : v_(static_cast<int64_t>(value)) {}
    Value(long long value) noexcept : v_(static_cast<int64_t>(value)) {}
    Value(double value) noexcept : v_(value) {}
    Value(std::string text) : v_(std::move(text)) {}
    Value(std::string_view text) : v_(std::string(text)) {}
    // A null pointer is NULL.
    Value(const char* text) {
        if (text) v_ = std::string(text);
    }
    static Value null() noexcept { return Value(); }
    static Value yes() noexcept { return Value(true); }
    static Value no() noexcept { return Value(false); }
    // From a runtime value: an NSString is text, an NSNumber a boolean (the two boolean
    // constants), an integer or a real; nil and NSNull are NULL. Any other object raises
    // NSInvalidArgumentException.
    static Value of(const NSObject* object);

    // Reading
    Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
    bool isNull() const noexcept { return kind() == Kind::Null; }
    bool boolean() const { return std::get<bool>(v_); }
    int64_t integer() const { return std::get<int64_t>(v_); }
    double real() const { return std::get<double>(v_); }
    const std::string& text() const { return std::get<std::string>(v_); }
    // YES, NO, NULL, a decimal number or quoted text, for messages.
    std::string description() const;

    bool operator==(const Value& other) const = default;

private:
    std::variant<std::monostate, bool, int64_t, double, std::string> v_;
};

// An AND of terms; no terms match every object.
class Criteria {
public:
    enum class Op { Equals, In, GreaterThan };
    struct Term {
        Op op;
        std::string attribute;
        // One value, or the list of In.
        std::vector<Value> values;
    };

    // Building (each adds one term and answers the criteria, for chaining)
    Criteria& equals(std::string attribute, Value value);
    Criteria& in(std::string attribute, std::vector<Value> values);
    Criteria& greaterThan(std::string attribute, Value value);

    // Reading
    const std::vector<Term>& terms() const noexcept { return terms_; }
    bool empty() const noexcept { return terms_.empty(); }
    // "(isTemp == YES) AND (ownerID == \"12\")", for messages and tests; "TRUEPREDICATE" when empty.
    std::string description() const;

private:
    std::vector<Term> terms_;
};

}  // namespace store
