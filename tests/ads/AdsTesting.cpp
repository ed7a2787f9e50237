/*
 * Turns ad values into compact text that shows each value's kind, recursing into arrays and
 * dictionaries, and lists an error with its causes as one "code message" entry per level.
 */
#include "ads/AdsTesting.h"

#include "platform/foundation/NSDecimalNumber.h"

namespace tn_test {

std::string renderAdValue(const NSObject* value) {
    if (!value) return "nil";
    if (value == NSNull::null()) return "null";
    if (auto* s = rt::as<NSString>(value)) return "\"" + s->utf8() + "\"";
    // Checked before NSNumber, because a decimal number is also an NSNumber and would otherwise
    // lose its "m" mark.
    if (auto* d = rt::as<NSDecimalNumber>(value)) return d->description() + "m";
    if (auto* n = rt::as<NSNumber>(value)) {
        // Booleans are tested first so they print as true/false rather than as numbers.
        if (n->isBoolean()) return n->boolValue() ? "true" : "false";
        return n->description();
    }
    if (auto* a = rt::as<NSArray>(value)) {
        std::string out = "[";
        for (NSUInteger i = 0; i < a->count(); ++i) out += (i ? "," : "") + renderAdValue(a->objectAtIndex(i));
        return out + "]";
    }
    if (auto* d = rt::as<NSDictionary>(value)) {
        std::string out = "{";
        bool first = true;
        for (auto [k, v] : *d) {
            out += (first ? "" : ",") + renderAdValue(k) + ":" + renderAdValue(v);
            first = false;
        }
        return out + "}";
    }
    // Any other kind shows only its class name, in angle brackets.
    return "<" + value->isa()->name() + ">";
}

std::vector<std::string> errorChain(const NSError* error) {
    std::vector<std::string> chain;
    for (const NSError* e = error; e; e = e->underlyingError())
        chain.push_back(std::to_string(e->code()) + " " + e->localizedDescription()->utf8());
    return chain;
}

}  // namespace tn_test
