/*
 * Builds criterion values and their text form. Value::of maps runtime objects onto the five value
 * kinds and raises for any other class. Each Criteria builder appends one Term and returns the
 * criteria for chaining, and description joins the terms with AND for messages. Attribute names
 * are stored here exactly as given.
 */
#include "platform/store/Criteria.h"

#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"

#include <cstdio>

namespace store {

Value Value::of(const NSObject* object) {
    // nil and NSNull both become NULL.
    if (!object || rt::as<NSNull>(object)) return Value();
    if (auto* s = rt::as<NSString>(object)) return Value(s->utf8());
    if (auto* n = rt::as<NSNumber>(object)) {
        // Booleans are tested before the numeric kinds, so YES and NO stay Boolean values.
        if (n->isBoolean()) return Value(n->boolValue());
        if (n->isFloatingPoint()) return Value(n->doubleValue());
        return Value(static_cast<long long>(n->longLongValue()));
    }
    rt::raise(rt::NSInvalidArgumentException,
              "a fetch criterion takes text, a number, YES, NO or NULL, not an object of class " +
                  object->getClass()->name());
}

std::string Value::description() const {
    switch (kind()) {
        case Kind::Null: return "NULL";
        case Kind::Boolean: return boolean() ? "YES" : "NO";
        case Kind::Integer: return std::to_string(integer());
        case Kind::Real: {
            char buffer[32];
            // %.17g prints enough digits for the double to read back exactly: 0.1 appears as
            // 0.10000000000000001.
            std::snprintf(buffer, sizeof buffer, "%.17g", real());
            return buffer;
        }
        case Kind::Text: {
            std::string out = "\"";
            for (char c : text()) {
                // Quotes and backslashes get a backslash: the text a"b prints as "a\"b".
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            return out + "\"";
        }
    }
    return {};
}

Criteria& Criteria::equals(std::string attribute, Value value) {
    // Equals and GreaterThan keep their one value as a one-element list, which description reads
    // with front().
    terms_.push_back({Op::Equals, std::move(attribute), {std::move(value)}});
    return *this;
}

// An empty list is kept as given and prints as IN {}.
Criteria& Criteria::in(std::string attribute, std::vector<Value> values) {
    terms_.push_back({Op::In, std::move(attribute), std::move(values)});
    return *this;
}

Criteria& Criteria::greaterThan(std::string attribute, Value value) {
    terms_.push_back({Op::GreaterThan, std::move(attribute), {std::move(value)}});
    return *this;
}

// Example: equals("isTemp", true).in("kind", {1, 2}) prints (isTemp == YES) AND (kind IN {1, 2}).
std::string Criteria::description() const {
    if (terms_.empty()) return "TRUEPREDICATE";
    std::string out;
    for (const Term& t : terms_) {
        if (!out.empty()) out += " AND ";
        out += "(" + t.attribute;
        switch (t.op) {
            case Op::Equals: out += " == " + t.values.front().description(); break;
            case Op::GreaterThan: out += " > " + t.values.front().description(); break;
            case Op::In: {
                out += " IN {";
                for (size_t i = 0; i < t.values.size(); ++i) out += (i ? ", " : "") + t.values[i].description();
                out += "}";
                break;
            }
        }
        out += ")";
    }
    return out;
}

}  // namespace store
