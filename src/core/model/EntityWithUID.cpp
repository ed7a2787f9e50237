/*
 * Holds the helpers shared by the stored entities. Typed getters and setters reach the managed
 * object's values by key name, and scalar reads turn an unset number into 0. It also merges key
 * paths so observers of scalar keys hear their attribute, and provides two readers for VK XML
 * text.
 */
#include "core/model/EntityWithUID.h"

#include "core/net/XMLElement.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Send.h"
#include "platform/store/NSManagedObjectContext.h"

#include <limits>

TN_DEFINE_CLASS(EntityWithUID) {}

NSEntityDescription* EntityWithUID::entityInManagedObjectContext(NSManagedObjectContext* context) {
    return NSEntityDescription::entityForNameInManagedObjectContext(entityName(), context);
}

rt::Ref<EntityWithUID> EntityWithUID::insertInManagedObjectContext(NSManagedObjectContext* context) {
    return rt::static_ref_cast<EntityWithUID>(
        NSEntityDescription::insertNewObjectForEntityForNameInManagedObjectContext(entityName(), context));
}

// The default ignores the element, so an entity without an element form keeps its values.
void EntityWithUID::updateWithXMLElement(XMLElement*) {}

rt::Ref<NSString> EntityWithUID::textValue(std::string_view key) const {
    return rt::static_ref_cast<NSString>(valueForKey(key));
}

void EntityWithUID::setTextValue(std::string_view key, const NSString* value) {
    // The const is dropped only because the store's setter takes a non-const object.
    setValueForKey(const_cast<NSString*>(value), key);
}

rt::Ref<NSNumber> EntityWithUID::numberValue(std::string_view key) const {
    return rt::static_ref_cast<NSNumber>(valueForKey(key));
}

void EntityWithUID::setNumberValue(std::string_view key, const NSNumber* value) {
    setValueForKey(const_cast<NSNumber*>(value), key);
}

long long EntityWithUID::scalarValue(std::string_view key) const {
    rt::Ref<NSNumber> n = numberValue(key);
    // An unset attribute reads as 0, the same as a stored 0.
    return n ? n->longLongValue() : 0;
}

// Reads through primitiveValueForKey, so no change notice is raised; an unset value still reads as
// 0.
long long EntityWithUID::primitiveScalarValue(std::string_view key) const {
    rt::Ref<NSNumber> n = rt::static_ref_cast<NSNumber>(primitiveValueForKey(key));
    return n ? n->longLongValue() : 0;
}

void EntityWithUID::setPrimitiveNumberValue(std::string_view key, const NSNumber* value) {
    setPrimitiveValueForKey(const_cast<NSNumber*>(value), key);
}

rt::Ref<NSSet> EntityWithUID::keyPathsAffectingScalarKeys(rt::Class* self, rt::Class* cls, NSString* key,
                                                          std::initializer_list<const char*> attributes) {
    const auto& sel = NSKeyValueObserving::keyPathsForValuesAffectingValueForKeySel;
    // Asks the class above first, so key paths registered higher up are kept. A nil answer becomes
    // an empty set.
    rt::Ref<NSSet> inherited(rt::sendSuper(cls, self->metaclass(), sel, key));
    if (!inherited) inherited = NSSet::set();
    // A nil key gets only the inherited set.
    if (!key) return inherited;
    std::string name = key->utf8();
    // Matches only the exact attribute name plus "Value", and the first match returns. For
    // {"duration"}, the key "durationValue" adds "duration", while "duration" or "durationValues"
    // adds nothing.
    for (const char* attribute : attributes)
        if (name == std::string(attribute) + "Value") return inherited->setByAddingObject(NSString::with(attribute).get());
    return inherited;
}

namespace model {

rt::Ref<NSString> childText(XMLElement* element, std::string_view name) {
    // A null element or a missing child gives nil, not empty text.
    std::optional<std::string> text = element ? element->stringValueOfElementForName(name) : std::nullopt;
    return text ? NSString::with(*text) : nullptr;
}

int32_t leadingInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Clamps instead of overflowing: digits stop once the value passes 2147483647. A negative
        // number becomes 2147483648 so that negation lands on the 32-bit minimum. "-9999999999"
        // gives -2147483648 and "99999999999" gives 2147483647.
        if (value > std::numeric_limits<int32_t>::max()) {
            value = std::numeric_limits<int32_t>::max() + (negative ? 1LL : 0LL);
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace model
