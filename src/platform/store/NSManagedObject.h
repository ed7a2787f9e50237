// One object of the store: the values of one row of its entity, read and changed by property
// name, inside the context that fetched or inserted it. A context holds at most one object per
// row, so objects compare by identity. Objects belong to their context's thread and never cross
// threads (pass the objectID instead).
//
// An object deleted in its context, or whose row another context's save deleted (once merged),
// reads nil for every property and ignores changes: touching it never raises. After the
// context's reset, or once the context has gone, the object keeps the values it had and is no
// longer tracked. Entity classes derive from it and add typed accessors over valueForKey.
//
// Setting a value by key tells the key's observers (key-value observing) before and after; the
// primitive form changes the value (kept for the save all the same) without telling anyone.
// Through the runtime ("valueForKey:"), a key that is no property of the entity goes to the
// class's own accessors, as key-value coding finds them.
#pragma once

#include "platform/store/NSEntityDescription.h"
#include "platform/store/NSManagedObjectID.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class NSManagedObjectContext;
class NSManagedObjectMutableSet;
class NSNumber;
class NSSet;
class NSString;

class NSManagedObject : public NSObject {
    TN_DECLARE_CLASS(NSManagedObject, NSObject)
public:
    // Making objects
    // A new, uninitialised object of the entity's class; the designated initialiser follows.
    static rt::Ref<NSManagedObject> objectForEntity(NSEntityDescription* entity);
    // Inserts the object into the context when one is given (the context then keeps it until
    // it is saved or the context is reset). New objects start with booleans NO, numbers 0 and
    // everything else nil.
    rt::Ref<NSManagedObject> initWithEntityInsertIntoManagedObjectContext(NSEntityDescription* entity,
                                                                         NSManagedObjectContext* context);

    // Identity and state
    NSEntityDescription* entity() const noexcept { return entity_.get(); }
    // Nil only for an object never inserted into a context.
    NSManagedObjectID* objectID() const noexcept { return objectID_.get(); }
    // Nil once the object is no longer tracked (deleted for good, reset, or the context gone).
    NSManagedObjectContext* managedObjectContext() const noexcept { return context_; }
    bool isInserted() const noexcept { return state_ == State::Inserted; }
    bool isUpdated() const noexcept { return state_ == State::Updated; }
    // Deleted in its context and not yet saved.
    bool isDeleted() const noexcept { return state_ == State::Deleted; }
    // Its row is gone (deleted by a save, its own context's or a merged one).
    bool isGone() const noexcept { return state_ == State::Gone; }
    bool hasChanges() const noexcept {
        return state_ == State::Inserted || state_ == State::Updated || state_ == State::Deleted;
    }

    // Values by property name: an attribute answers an NSString or NSNumber (nil when not set),
    // a to-one relationship the object, a to-many relationship an NSSet of objects. An unknown
    // name raises NSUnknownKeyException; a value of the wrong class raises
    // NSInvalidArgumentException. Numbers are kept at the attribute's width.
    rt::Ref<NSObject> valueForKey(std::string_view key) const;
    void setValueForKey(NSObject* value, std::string_view key);
    // The same by property, for entity classes' accessors.
    rt::Ref<NSObject> valueForProperty(const NSPropertyDescription* property) const;
    void setValueForProperty(NSObject* value, const NSPropertyDescription* property);
    // Without change notices. Reading is valueForKey's (there are no faults to fire here).
    rt::Ref<NSObject> primitiveValueForKey(std::string_view key) const;
    void setPrimitiveValueForKey(NSObject* value, std::string_view key);
    // A mutable set standing for a to-many relationship: editing it changes the relationship
    // (with the change notices of setValueForKey). Other keys raise as valueForKey does.
    rt::Ref<NSManagedObjectMutableSet> mutableSetValueForKey(std::string_view key);

    std::string description() const override;

    NSManagedObject() noexcept = default;
    ~NSManagedObject() override;

    // Runtime methods: key-value coding by the platform's selectors.
    rt::Ref<NSObject> valueForKey_r(NSString* key);
    void setValueForKey_r(NSObject* value, NSString* key);
    NSObject* valueForUndefinedKey_r(NSString* key);
    void setValueForUndefinedKey_r(NSObject* value, NSString* key);

private:
    friend class NSManagedObjectContext;
    enum class State : uint8_t { Detached, Clean, Inserted, Updated, Deleted, Gone };

    // The property of the key; raises NSUnknownKeyException (naming `operation`) when there is none.
    NSPropertyDescription* propertyForKey(std::string_view key, const char* operation) const;
    // Sets the value; the objects on the other side of a to-many relationship are told of their
    // change when `notifyMembers`.
    void assignValue(NSObject* value, const NSPropertyDescription* property, bool notifyMembers);

    // Setting up (the context)
    void setUp(NSEntityDescription* entity, rt::Ref<NSManagedObjectID> objectID, NSManagedObjectContext* context,
               State state);
    // The stored value of an attribute, at its width; raises for a value of the wrong class.
    rt::Ref<NSObject> acceptableValue(const NSAttributeDescription* attribute, NSObject* value) const;
    // Notes the first change of a stored object (keeping its stored values for a reset).
    void willChange(size_t index);
    bool readsNil() const noexcept { return state_ == State::Deleted || state_ == State::Gone; }

    rt::Ref<NSEntityDescription> entity_;
    rt::Ref<NSManagedObjectID> objectID_;
    // Borrowed: the context holds the object while it tracks it and clears this when it lets go.
    NSManagedObjectContext* context_ = nullptr;
    std::vector<rt::Ref<NSObject>> values_;
    // The values as stored, from the first change until the save (for a reset).
    std::unique_ptr<std::vector<rt::Ref<NSObject>>> stored_;
    // One bit per property changed since the last save.
    uint64_t changed_ = 0;
    State state_ = State::Detached;
    // On the context's list of objects with changes.
    bool listed_ = false;
};
