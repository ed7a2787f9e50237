// Helpers of the in-app tests: rules written as JSON text, and dictionaries of text attributes.
#pragma once

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace tn_test {

// The decoded JSON text (nil when it does not parse).
inline rt::Ref<NSObject> decoded(const std::string& text) {
    return NSJSONSerialization::JSONObjectWithData(NSData::dataWithBytes(text).get(), NSJSONReadingAllowFragments);
}

inline rt::Ref<NSDictionary> decodedObject(const std::string& text) {
    return rt::static_ref_cast<NSDictionary>(decoded(text));
}

inline rt::Ref<NSDictionary> textAttributes(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    rt::Ref<NSMutableDictionary> d = NSMutableDictionary::dictionary();
    for (const auto& [k, v] : pairs) d->setObjectForKey(NSString::with(v).get(), NSString::with(k).get());
    return d;
}

// The integer under the key, or -1 when absent.
inline long long integerAt(const NSDictionary* d, const char* key) {
    auto* n = d ? rt::as<NSNumber>(d->objectForKey(NSString::with(key).get())) : nullptr;
    return n ? n->longLongValue() : -1;
}

inline std::string textAt(const NSDictionary* d, const char* key) {
    NSObject* v = d ? d->objectForKey(NSString::with(key).get()) : nullptr;
    return v ? v->description() : "<none>";
}

}  // namespace tn_test
