// Key-value coding: reading and setting any object's properties by name. Sent through the
// runtime ("valueForKey:", "setValue:forKey:"), so classes override them: dictionaries answer
// their entries, arrays map over their elements. The root class finds the accessor among the
// registered runtime methods (getters "getKey", "key", "isKey", "_key"; setters "setKey:",
// "_setKey:") and the registered properties' getter and setter names, and boxes scalar results
// into NSNumber and structures into NSValue. An unknown key raises NSUnknownKeyException; nil for a
// scalar raises NSInvalidArgumentException, as on the platform.
#pragma once

#include "platform/foundation/NSString.h"
#include "platform/runtime/Selector.h"

#include <string_view>

namespace NSKeyValueCoding {

inline constexpr const char* NSUnknownKeyException = "NSUnknownKeyException";

// The runtime selectors, for classes that override them.
namespace sel {
extern const rt::Sel<NSObject*(NSString*)> valueForKey;
extern const rt::Sel<void(NSObject*, NSString*)> setValueForKey;
extern const rt::Sel<NSObject*(NSString*)> valueForKeyPath;
extern const rt::Sel<void(NSObject*, NSString*)> setValueForKeyPath;
extern const rt::Sel<NSObject*(NSString*)> valueForUndefinedKey;
extern const rt::Sel<void(NSObject*, NSString*)> setValueForUndefinedKey;
extern const rt::Sel<void(NSString*)> setNilValueForKey;
}  // namespace sel

// Reading and setting by key and by dotted key path
rt::Ref<NSObject> valueForKey(const NSObject* object, const NSString* key);
rt::Ref<NSObject> valueForKey(const NSObject* object, std::string_view key);
void setValueForKey(NSObject* object, NSObject* value, const NSString* key);
void setValueForKey(NSObject* object, NSObject* value, std::string_view key);
rt::Ref<NSObject> valueForKeyPath(const NSObject* object, const NSString* keyPath);
rt::Ref<NSObject> valueForKeyPath(const NSObject* object, std::string_view keyPath);
void setValueForKeyPath(NSObject* object, NSObject* value, const NSString* keyPath);

// The root class's accessor search, for overrides that fall back to it.
rt::Ref<NSObject> accessorValueForKey(const NSObject* object, const NSString* key);
void accessorSetValueForKey(NSObject* object, NSObject* value, const NSString* key);

}  // namespace NSKeyValueCoding
