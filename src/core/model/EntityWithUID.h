// The common parent of the stored entities of the music core: every row carries `uid`, the VK
// identifier (decimal text) of what it stands for. Objects live in the context of the thread
// that fetched or created them (CoreDataStack). The typed accessors of the entity classes read
// and write the store's values by name through the helpers here.
//
// Each numeric attribute has four scalar accessors (durationValue, setDurationValue,
// primitiveDurationValue, setPrimitiveDurationValue); the primitive pair tells no observer. An
// observer of a scalar key ("durationValue") hears the changes of its attribute ("duration"):
// the classes with numeric attributes answer "keyPathsForValuesAffectingValueForKey:" so.
#pragma once

#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/store/NSManagedObject.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

class NSManagedObjectContext;
class NSSet;
class XMLElement;

class EntityWithUID : public NSManagedObject {
    TN_DECLARE_CLASS(EntityWithUID, NSManagedObject)
public:
    // The entity
    static const char* entityName() { return "EntityWithUID"; }
    static NSEntityDescription* entityInManagedObjectContext(NSManagedObjectContext* context);
    // The entity is abstract: the store refuses an object of its own (NSInvalidArgumentException)
    // and the context is left as it was. Objects are made of the entities derived from it.
    static rt::Ref<EntityWithUID> insertInManagedObjectContext(NSManagedObjectContext* context);

    // Attributes
    rt::Ref<NSString> uid() const { return textValue("uid"); }
    void setUid(const NSString* uid) { setTextValue("uid", uid); }

    // Reading from a VK API element: nothing here; entities with an element form override it.
    virtual void updateWithXMLElement(XMLElement* element);

    EntityWithUID() noexcept = default;

protected:
    // Typed reading and writing by attribute name (nil: not set).
    rt::Ref<NSString> textValue(std::string_view key) const;
    void setTextValue(std::string_view key, const NSString* value);
    rt::Ref<NSNumber> numberValue(std::string_view key) const;
    void setNumberValue(std::string_view key, const NSNumber* value);
    // The scalar of a number attribute, 0 (NO) when not set.
    long long scalarValue(std::string_view key) const;
    // The same without change notices.
    long long primitiveScalarValue(std::string_view key) const;
    void setPrimitiveNumberValue(std::string_view key, const NSNumber* value);

    // A class's answer to "keyPathsForValuesAffectingValueForKey:" for its numeric attributes:
    // what the class above `self` answers, plus the attribute when the key is its scalar key
    // ("durationValue" for "duration").
    static rt::Ref<NSSet> keyPathsAffectingScalarKeys(rt::Class* self, rt::Class* cls, NSString* key,
                                                      std::initializer_list<const char*> attributes);
};

namespace model {
// The text of the element's first child element of that name; nil when there is none.
rt::Ref<NSString> childText(XMLElement* element, std::string_view name);
// The leading whole number of a UTF-8 text (after white space, with an optional sign), held
// within 32 bits; 0 for a text that does not start with a number.
int32_t leadingInteger(std::string_view utf8);
}  // namespace model
