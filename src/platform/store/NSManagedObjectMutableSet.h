// The mutable set that stands for one object's to-many relationship (what mutableSetValueForKey
// answers): reading it reads the relationship as it is at that moment, and editing it changes the
// relationship, that is the objects on the other side (those added point at the owner, those
// removed no longer do), with the change notices of setting the relationship. It retains its
// owner and belongs to the owner's thread, as the owner does. An owner that is deleted or gone
// reads as an empty set and ignores edits.
#pragma once

#include "platform/foundation/NSSet.h"

#include <functional>

class NSArray;
class NSManagedObject;
class NSMutableSet;
class NSRelationshipDescription;

class NSManagedObjectMutableSet : public NSObject {
    TN_DECLARE_CLASS(NSManagedObjectMutableSet, NSObject)
public:
    // Making (through NSManagedObject::mutableSetValueForKey)
    rt::Ref<NSManagedObjectMutableSet> initWithObjectRelationship(NSManagedObject* owner,
                                                                  const NSRelationshipDescription* relationship);

    // Reading: the relationship now
    NSUInteger count() const;
    bool containsObject(const NSObject* object) const;
    rt::Ref<NSArray> allObjects() const;
    // An immutable set of the objects now.
    rt::Ref<NSObject> copy() const override;

    // Editing (nil raises NSInvalidArgumentException; so does an object of another entity or
    // context, leaving the relationship as it was)
    void addObject(NSObject* object);
    void removeObject(const NSObject* object);
    void unionSet(const NSSet* other);
    void minusSet(const NSSet* other);
    void removeAllObjects();

    std::string description() const override;

    NSManagedObjectMutableSet() = default;

private:
    rt::Ref<NSSet> current() const;
    // Applies the change to a copy of the objects now, and sets the relationship to the copy when
    // the change added or took away any.
    void edit(const std::function<void(NSMutableSet*)>& change);

    rt::Ref<NSManagedObject> owner_;
    const NSRelationshipDescription* relationship_ = nullptr;
};
