/*
 * Builds both texts by appending one piece per entry, in iteration order; a nil dictionary counts
 * as empty.
 */
#include "core/net/NSDictionaryExtensions.h"

#include <string>

namespace Extensions {

rt::Ref<NSString> toHttpRequestString(const NSDictionary* dictionary) {
    std::string out;
    if (dictionary)
        for (auto [key, value] : *dictionary) out += "&" + key->description() + "=" + value->description();
    return NSString::with(out);
}

rt::Ref<NSString> toCoreDataRequestString(const NSDictionary* dictionary) {
    // The always-true first clause lets every pair start with " AND ", so an empty dictionary
    // still yields a valid predicate.
    std::string out = "(YES == YES)";
    if (dictionary)
        for (auto [key, value] : *dictionary) out += " AND (" + key->description() + " == " + value->description() + ")";
    return NSString::with(out);
}

}  // namespace Extensions
