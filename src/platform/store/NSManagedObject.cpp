/*
 * Implements the store's object: one value slot per entity property, in the entity's property
 * order. An attribute slot holds an NSString or an NSNumber at the attribute's width. A to-one
 * slot holds the target's object ID. To-many relationships are not stored on this side at all:
 * they are answered by asking the context for the objects whose to-one inverse points here. A
 * write runs from setValueForProperty (key-value observing notices) through assignValue (checks
 * and conversion) to willChange (changed bit, stored snapshot, context notice). Deleted and gone
 * objects read nil and ignore writes.
 */
#include "platform/store/NSManagedObject.h"

#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSManagedObjectContext.h"
#include "platform/store/NSManagedObjectModel.h"
#include "platform/store/NSManagedObjectMutableSet.h"

#include <algorithm>
#include <cstdio>

// Binds the four key-value coding selectors to the _r methods, so calls made through the runtime
// by selector reach this class's property lookup before the generic accessors.
TN_DEFINE_CLASS(NSManagedObject) {
    b.method<&NSManagedObject::valueForKey_r>(NSKeyValueCoding::sel::valueForKey);
    b.method<&NSManagedObject::setValueForKey_r>(NSKeyValueCoding::sel::setValueForKey);
    b.method<&NSManagedObject::valueForUndefinedKey_r>(NSKeyValueCoding::sel::valueForUndefinedKey);
    b.method<&NSManagedObject::setValueForUndefinedKey_r>(NSKeyValueCoding::sel::setValueForUndefinedKey);
}

namespace {

// The value a new object starts with: NO for a boolean, 0 for a number, nil otherwise.
NSObject* initialValue(const NSPropertyDescription* property) {
    // Relationships start nil: a to-one holds no object ID yet, and a to-many keeps nothing in its
    // slot.
    if (!property->isAttribute()) return nullptr;
    // One zero per numeric width, made on the first call and then shared by every new object
    // through this static array.
    static NSNumber* const zeros[] = {
        NSNumber::numberWithShort(0).leak(), NSNumber::numberWithInt(0).leak(),
        NSNumber::numberWithLongLong(0).leak(), NSNumber::numberWithDouble(0).leak()};
    // The zero's width matches what acceptableValue stores for the type, so a later write of an
    // equal number compares equal and is no change; strings and unknown types start nil.
    switch (static_cast<const NSAttributeDescription*>(property)->attributeType()) {
        case NSBooleanAttributeType: return NSNumber::numberWithBool(false).get();
        case NSInteger16AttributeType: return zeros[0];
        case NSInteger32AttributeType: return zeros[1];
        case NSInteger64AttributeType: return zeros[2];
        case NSDoubleAttributeType: return zeros[3];
        default: return nullptr;
    }
}

// Identity comes first and also covers two nils; otherwise both must be non-nil and isEqual. For
// example, nil against nil is the same, but nil against a zero number is not.
bool sameValue(const NSObject* a, const NSObject* b) { return a == b || (a && b && a->isEqual(b)); }

// Used only in the refusal message, where every non-string type, booleans included, is reported as
// NSNumber.
const char* typeName(NSAttributeType type) {
    return type == NSStringAttributeType ? "NSString" : "NSNumber";
}

// Formats the pointer with %p for exception messages and descriptions; 32 bytes holds the text of
// any pointer.
std::string address(const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

}  // namespace

// The instance comes back uninitialised: the caller must still run
// initWithEntityInsertIntoManagedObjectContext on it.
rt::Ref<NSManagedObject> NSManagedObject::objectForEntity(NSEntityDescription* entity) {
    if (!entity) rt::raise(rt::NSInvalidArgumentException, "an object needs an entity");
    rt::Ref<NSObject> made = entity->managedObjectClass()->createInstance();
    if (!made) rt::raise(rt::NSInternalInconsistencyException, "the class of entity " + entity->name() + " cannot be made");
    // The cast relies on the entity's class being NSManagedObject or a subclass.
    return rt::static_ref_cast<NSManagedObject>(made);
}

// The model must be finished, because only then do the entity's properties include the inherited
// ones, each at its final index.
rt::Ref<NSManagedObject> NSManagedObject::initWithEntityInsertIntoManagedObjectContext(NSEntityDescription* entity,
                                                                                      NSManagedObjectContext* context) {
    if (!entity) rt::raise(rt::NSInvalidArgumentException, "an object needs an entity");
    if (entity->isAbstract())
        rt::raise(rt::NSInvalidArgumentException, "entity " + entity->name() + " is abstract and has no objects of its own");
    if (!entity->managedObjectModel() || !entity->managedObjectModel()->isFinished())
        rt::raise(rt::NSInternalInconsistencyException, "entity " + entity->name() + " belongs to no model in use");
    entity_ = entity;
    // One slot per property, inherited ones included, addressed by the property's index.
    values_.resize(entity->properties().size());
    for (NSPropertyDescription* p : entity->properties()) values_[p->index()] = initialValue(p);
    // Insertion comes after the values are filled, so the context receives a complete object;
    // without a context the object stays unattached and has no object ID.
    if (context) context->insertObject(this);
    return this;
}

NSManagedObject::~NSManagedObject() = default;

// Used by the context. Unlike a new object, every slot starts nil rather than at the NO/0
// defaults, and the caller chooses the state.
void NSManagedObject::setUp(NSEntityDescription* entity, rt::Ref<NSManagedObjectID> objectID,
                            NSManagedObjectContext* context, State state) {
    entity_ = entity;
    objectID_ = std::move(objectID);
    context_ = context;
    state_ = state;
    values_.assign(entity->properties().size(), nullptr);
}

// Builds the platform's message. For example, key "nmae" on an object of class and entity Person
// gives "[<Person 0x…> valueForUndefinedKey:]: the entity Person is not key value coding-compliant
// for the key "nmae".".
NSPropertyDescription* NSManagedObject::propertyForKey(std::string_view key, const char* operation) const {
    NSPropertyDescription* p = entity_ ? entity_->propertyNamed(key) : nullptr;
    if (!p)
        rt::raise(NSKeyValueCoding::NSUnknownKeyException,
                  "[<" + getClass()->name() + " " + address(this) + "> " + operation + "]: the entity " +
                      (entity_ ? entity_->name() : std::string("(none)")) +
                      " is not key value coding-compliant for the key \"" + std::string(key) + "\".");
    return p;
}

rt::Ref<NSObject> NSManagedObject::valueForKey(std::string_view key) const {
    // The operation named is the undefined-key selector, which is what the platform's message
    // shows.
    return valueForProperty(propertyForKey(key, "valueForUndefinedKey:"));
}

void NSManagedObject::setValueForKey(NSObject* value, std::string_view key) {
    setValueForProperty(value, propertyForKey(key, "setValue:forUndefinedKey:"));
}

// With no faults, a primitive read equals valueForKey, including its unknown-key error and its nil
// for deleted objects.
rt::Ref<NSObject> NSManagedObject::primitiveValueForKey(std::string_view key) const { return valueForKey(key); }

void NSManagedObject::setPrimitiveValueForKey(NSObject* value, std::string_view key) {
    // Passes false, so no observer is told and to-many members are changed silently; willChange
    // still runs, so the save sees the change.
    assignValue(value, propertyForKey(key, "setPrimitiveValue:forKey:"), false);
}

// Each call wraps this object and the relationship in a new set. An unknown key raises first; an
// attribute or a to-one relationship raises next.
rt::Ref<NSManagedObjectMutableSet> NSManagedObject::mutableSetValueForKey(std::string_view key) {
    NSPropertyDescription* p = propertyForKey(key, "mutableSetValueForKey:");
    if (p->isAttribute() || !static_cast<NSRelationshipDescription*>(p)->isToMany())
        rt::raise(rt::NSInvalidArgumentException,
                  "\"" + std::string(key) + "\" of entity " + entity_->name() + " is not a to-many relationship");
    return NSManagedObjectMutableSet::alloc()->initWithObjectRelationship(
        this, static_cast<NSRelationshipDescription*>(p));
}

rt::Ref<NSObject> NSManagedObject::valueForProperty(const NSPropertyDescription* property) const {
    // This check comes before the thread check, so a deleted or gone object answers nil without
    // raising.
    if (readsNil()) return nullptr;
    if (context_) context_->checkThread();
    if (property->isAttribute()) return values_[property->index()];
    auto* relationship = static_cast<const NSRelationshipDescription*>(property);
    if (!relationship->isToMany()) {
        // The slot holds an object ID, which is resolved through the context; an object with no
        // context has nothing to resolve it against and answers nil.
        auto* id = static_cast<NSManagedObjectID*>(values_[property->index()].get());
        if (!id || !context_) return nullptr;
        return context_->existingObjectWithID(id, nullptr);
    }
    // Members are found through the context, so an object without one answers an empty set;
    // otherwise the objects pointing here are copied into an array and made into a set.
    if (!context_) return NSSet::set();
    std::vector<rt::Ref<NSObject>> objects;
    for (auto& o : context_->objectsPointingAt(this, relationship)) objects.push_back(o);
    return NSSet::setWithArray(NSArray::arrayWithVector(std::move(objects)).get());
}

// Nil passes for every type. A string is copied; a number already at the attribute's width is
// kept; any other number is rebuilt at that width. For example, 2.0 set on a 32-bit attribute
// becomes numberWithInt(2). The default case covers double attributes.
rt::Ref<NSObject> NSManagedObject::acceptableValue(const NSAttributeDescription* attribute, NSObject* value) const {
    if (!value) return nullptr;
    NSAttributeType type = attribute->attributeType();
    // Always raises; the declared return type only lets the call sit in a return statement.
    auto refuse = [&]() -> rt::Ref<NSObject> {
        rt::raise(rt::NSInvalidArgumentException,
                  "Unacceptable type of value for attribute: property = \"" + attribute->name() + "\"; desired type = " +
                      typeName(type) + "; given type = " + value->getClass()->name() + "; value = " +
                      value->description() + ".");
    };
    if (type == NSStringAttributeType) {
        if (!rt::as<NSString>(value)) return refuse();
        // A mutable string edited later must not change the stored value.
        return value->copy();
    }
    auto* n = rt::as<NSNumber>(value);
    if (!n) return refuse();
    switch (type) {
        case NSBooleanAttributeType: return n->isBoolean() ? rt::Ref<NSObject>(n) : NSNumber::numberWithBool(n->boolValue());
        case NSInteger16AttributeType:
            return n->typeCode() == 's' ? rt::Ref<NSObject>(n) : NSNumber::numberWithShort(n->shortValue());
        case NSInteger32AttributeType:
            return n->typeCode() == 'i' ? rt::Ref<NSObject>(n) : NSNumber::numberWithInt(n->intValue());
        case NSInteger64AttributeType:
            return n->typeCode() == 'q' ? rt::Ref<NSObject>(n) : NSNumber::numberWithLongLong(n->longLongValue());
        default: return n->typeCode() == 'd' ? rt::Ref<NSObject>(n) : NSNumber::numberWithDouble(n->doubleValue());
    }
}

// Every change sets the property's bit; for index 3 that is 1 << 3 = 8. Only the first change of a
// Clean object snapshots the values, marks it Updated and tells the context. Inserted, Updated,
// Deleted and unattached objects get only the bit.
void NSManagedObject::willChange(size_t index) {
    changed_ |= uint64_t{1} << index;
    if (state_ != State::Clean) return;
    // The snapshot runs before the caller writes, so stored_ keeps the values from before the
    // change.
    stored_ = std::make_unique<std::vector<rt::Ref<NSObject>>>(values_);
    state_ = State::Updated;
    if (context_) context_->noteChanged(this);
}

void NSManagedObject::setValueForProperty(NSObject* value, const NSPropertyDescription* property) {
    if (readsNil()) return;
    // An unobserved object skips building the key string and the notices.
    if (!NSKeyValueObserving::isObserved(this)) return assignValue(value, property, true);
    rt::Ref<NSString> key = NSString::with(property->name());
    NSKeyValueObserving::willChangeValueForKey(this, key.get());
    try {
        assignValue(value, property, true);
    } catch (...) {
        // A refused value changed nothing; the announcement is closed all the same.
        NSKeyValueObserving::didChangeValueForKey(this, key.get());
        throw;
    }
    NSKeyValueObserving::didChangeValueForKey(this, key.get());
}

// The readsNil and thread checks are repeated here because setPrimitiveValueForKey calls this
// directly.
void NSManagedObject::assignValue(NSObject* value, const NSPropertyDescription* property, bool notifyMembers) {
    if (readsNil()) return;
    if (context_) context_->checkThread();
    size_t index = property->index();
    if (property->isAttribute()) {
        rt::Ref<NSObject> v = acceptableValue(static_cast<const NSAttributeDescription*>(property), value);
        // An equal value, such as "Ann" written over "Ann", returns before willChange, so the
        // object is not marked Updated.
        if (sameValue(values_[index].get(), v.get())) return;
        willChange(index);
        values_[index] = std::move(v);
        return;
    }
    auto* relationship = static_cast<const NSRelationshipDescription*>(property);
    // To-one stores the target's object ID. The target must be of the destination entity or one of
    // its sub-entities, in the same context, and have an ID.
    if (!relationship->isToMany()) {
        NSManagedObject* target = nullptr;
        if (value) {
            target = rt::as<NSManagedObject>(value);
            if (!target || !target->entity() || !target->entity()->isKindOfEntity(relationship->destinationEntity()))
                rt::raise(rt::NSInvalidArgumentException, "Unacceptable value for relationship \"" + relationship->name() +
                                                              "\": it takes an object of entity " +
                                                              relationship->destinationEntityName());
            if (target->context_ != context_ || !target->objectID())
                rt::raise(rt::NSInvalidArgumentException, "relationship \"" + relationship->name() +
                                                              "\" may only point at an object of the same context");
            // A deleted or gone target is stored as nil.
            if (target->readsNil()) target = nullptr;
        }
        NSObject* id = target ? target->objectID() : nullptr;
        if (sameValue(values_[index].get(), id)) return;
        willChange(index);
        values_[index] = id;
        return;
    }
    // To-many: the objects on the other side hold the relationship.
    if (!context_)
        rt::raise(rt::NSInternalInconsistencyException,
                  "relationship \"" + relationship->name() + "\" can only change on an object of a context");
    // Every member is checked before any of them changes, so a bad member raises with the
    // relationship untouched.
    std::vector<NSManagedObject*> wanted;
    auto take = [&](NSObject* o) {
        auto* m = rt::as<NSManagedObject>(o);
        if (!m) rt::raise(rt::NSInvalidArgumentException, "relationship \"" + relationship->name() + "\" takes objects");
        // The inverse is set by its place among the member's values: an object of another entity
        // has no such place.
        if (!m->entity() || !m->entity()->isKindOfEntity(relationship->destinationEntity()))
            rt::raise(rt::NSInvalidArgumentException, "Unacceptable value for relationship \"" + relationship->name() +
                                                          "\": it takes objects of entity " +
                                                          relationship->destinationEntityName());
        // Refused here, before any member changes: raised from the member's own setter half-way
        // through, it left the relationship partly edited.
        if (m->context_ != context_ || !m->objectID())
            rt::raise(rt::NSInvalidArgumentException, "relationship \"" + relationship->name() +
                                                          "\" may only hold objects of the same context");
        wanted.push_back(m);
    };
    // A set or an array is accepted, and nil clears the relationship. An object listed twice is
    // assigned twice, and the second assignment finds the same ID and changes nothing.
    if (auto* set = rt::as<NSSet>(value)) {
        for (NSObject* o : *set) take(o);
    } else if (auto* array = rt::as<NSArray>(value)) {
        for (NSObject* o : *array) take(o);
    } else if (value) {
        rt::raise(rt::NSInvalidArgumentException, "relationship \"" + relationship->name() + "\" takes a set of objects");
    }
    const NSRelationshipDescription* inverse = relationship->inverseRelationship();
    // Membership lives in each member's to-one inverse. The notifying path sends through
    // setValueForProperty so the member's observers hear of it.
    auto setInverse = [&](NSManagedObject* member, NSManagedObject* owner) {
        if (notifyMembers) member->setValueForProperty(owner, inverse);
        else member->assignValue(owner, inverse, false);
    };
    // Leavers are cleared first, then joiners pointed here; objects in both lists are untouched.
    // For example, current {A, B} and wanted {B, C} sets A's inverse to nil and C's to this
    // object. This object's own slots and bits do not change.
    std::vector<rt::Ref<NSManagedObject>> current = context_->objectsPointingAt(this, relationship);
    for (auto& m : current)
        if (std::find(wanted.begin(), wanted.end(), m.get()) == wanted.end()) setInverse(m.get(), nullptr);
    // Only the objects that join are changed (and tell their observers).
    for (NSManagedObject* m : wanted)
        if (std::none_of(current.begin(), current.end(), [m](const rt::Ref<NSManagedObject>& c) { return c.get() == m; }))
            setInverse(m, this);
}

// Only attributes are listed; relationships are skipped, and a deleted or gone object shows
// <deleted> in place of its data.
std::string NSManagedObject::description() const {
    std::string out = "<" + getClass()->name() + ": " + address(this) + "> (entity: " +
                      (entity_ ? entity_->name() : std::string("(none)")) +
                      "; id: " + (objectID_ ? objectID_->URIRepresentation() : std::string("(none)")) + "; data: ";
    if (readsNil()) return out + "<deleted>)";
    out += "{";
    if (entity_) {
        for (NSPropertyDescription* p : entity_->properties()) {
            if (!p->isAttribute()) continue;
            const NSObject* v = values_[p->index()].get();
            out += "\n    " + p->name() + " = " + (v ? v->description() : std::string("nil")) + ";";
        }
    }
    return out + "\n})";
}

// A key that is no property of the entity goes to the class's accessors (the entities' scalar
// accessors, say), and from there to the undefined-key methods below.
rt::Ref<NSObject> NSManagedObject::valueForKey_r(NSString* key) {
    // A nil key is looked up as an empty name.
    std::string name = key ? key->utf8() : std::string();
    // Property keys take this object's own path, with its checks and notices; any other key goes
    // to the accessors key-value coding finds on the class.
    if (entity_ && entity_->propertyNamed(name)) return valueForKey(name);
    return NSKeyValueCoding::accessorValueForKey(this, key);
}

void NSManagedObject::setValueForKey_r(NSObject* value, NSString* key) {
    std::string name = key ? key->utf8() : std::string();
    if (entity_ && entity_->propertyNamed(name)) return setValueForKey(value, name);
    NSKeyValueCoding::accessorSetValueForKey(this, value, key);
}

NSObject* NSManagedObject::valueForUndefinedKey_r(NSString* key) {
    // Raises NSUnknownKeyException when the key is no property; a key that is a property answers
    // nil.
    propertyForKey(key ? key->utf8() : std::string(), "valueForUndefinedKey:");
    return nullptr;
}

void NSManagedObject::setValueForUndefinedKey_r(NSObject*, NSString* key) {
    // Raises the same way, naming the setter's selector; a key that is a property changes nothing.
    propertyForKey(key ? key->utf8() : std::string(), "setValue:forUndefinedKey:");
}
