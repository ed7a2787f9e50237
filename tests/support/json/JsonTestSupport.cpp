/*
 * Turns a decoded value into compact text by recursing through arrays and dictionaries, so tests
 * compare one string instead of walking nested objects.
 */
#include "support/json/JsonTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tn_test {

std::string renderJSONValue(const NSObject* value) {
    if (!value) return "nil";
    // Compared by identity with the shared null object.
    if (value == NSNull::null()) return "null";
    if (auto* s = rt::as<NSString>(value)) return "\"" + s->utf8() + "\"";
    if (auto* n = rt::as<NSNumber>(value)) {
        // Booleans are tested before the numeric forms; a boolean is also a number and would
        // otherwise fall through to the integer output.
        if (n->isBoolean()) return n->boolValue() ? "true" : "false";
        char buf[64];
        // Seventeen significant digits keep any double exact, so 1000.0 prints as 1000d and 0.1 as
        // 0.10000000000000001d.
        if (n->isFloatingPoint()) std::snprintf(buf, sizeof buf, "%.17gd", n->doubleValue());
        else if (n->isUnsigned()) std::snprintf(buf, sizeof buf, "%lluu", n->unsignedLongLongValue());
        else std::snprintf(buf, sizeof buf, "%lld", n->longLongValue());
        return buf;
    }
    if (auto* a = rt::as<NSArray>(value)) {
        std::string out = "[";
        bool first = true;
        for (NSObject* o : *a) {
            if (!first) out += ",";
            first = false;
            out += renderJSONValue(o);
        }
        return out + "]";
    }
    if (auto* d = rt::as<NSDictionary>(value)) {
        std::string out = "{";
        bool first = true;
        for (auto [k, v] : *d) {
            if (!first) out += ",";
            first = false;
            out += renderJSONValue(k) + ":" + renderJSONValue(v);
        }
        return out + "}";
    }
    // Any other class prints as its name in angle brackets, which never matches an expected JSON
    // text.
    return "<" + value->isa()->name() + ">";
}

}  // namespace tn_test
