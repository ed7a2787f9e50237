#include "core/model/EntityWithUID.h"

#include "core/net/XMLElement.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/store/NSManagedObjectContext.h"

#include <limits>

TN_DEFINE_CLASS(EntityWithUID) {}

NSEntityDescription* EntityWithUID::entityInManagedObjectContext(NSManagedObjectContext* context) {
    return NSEntityDescription::entityForNameInManagedObjectContext(entityName(), context);
}

void EntityWithUID::updateWithXMLElement(XMLElement*) {}

rt::Ref<NSString> EntityWithUID::textValue(std::string_view key) const {
    return rt::static_ref_cast<NSString>(valueForKey(key));
}

void EntityWithUID::setTextValue(std::string_view key, const NSString* value) {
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
    return n ? n->longLongValue() : 0;
}

namespace model {

rt::Ref<NSString> childText(XMLElement* element, std::string_view name) {
    return element ? textValue(element->stringValueOfElementForName(name)) : nullptr;
}

rt::Ref<NSString> textValue(const std::optional<std::string>& text) { return text ? NSString::with(*text) : nullptr; }

namespace {

template <class Char>
int32_t leadingIntegerOf(std::basic_string_view<Char> s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == Char(' ') || s[i] == Char('\t') || s[i] == Char('\n') || s[i] == Char('\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == Char('-') || s[i] == Char('+'))) negative = s[i++] == Char('-');
    long long value = 0;
    for (; i < s.size() && s[i] >= Char('0') && s[i] <= Char('9'); ++i) {
        value = value * 10 + (s[i] - Char('0'));
        if (value > std::numeric_limits<int32_t>::max()) {
            value = std::numeric_limits<int32_t>::max() + (negative ? 1LL : 0LL);
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

int32_t leadingInteger(const NSString* text) { return text ? leadingIntegerOf(text->view()) : 0; }

int32_t leadingInteger(const std::optional<std::string>& utf8) {
    return utf8 ? leadingIntegerOf(std::string_view(*utf8)) : 0;
}

}  // namespace model
