/*
 * Gives a live set view of one to-many relationship. Every read takes the relationship's current
 * value from the owner, and every edit copies that value, applies the change to the copy and
 * writes the whole copy back through setValueForProperty. Nothing is cached between calls, so the
 * view follows changes made to the owner by other means.
 */
#include "platform/store/NSManagedObjectMutableSet.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableSet.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSManagedObject.h"

TN_DEFINE_CLASS(NSManagedObjectMutableSet) {}

rt::Ref<NSManagedObjectMutableSet> NSManagedObjectMutableSet::initWithObjectRelationship(
    NSManagedObject* owner, const NSRelationshipDescription* relationship) {
    owner_ = owner;
    relationship_ = relationship;
    return this;
}

rt::Ref<NSSet> NSManagedObjectMutableSet::current() const {
    // A relationship with no value reads as an empty set, so count and lookups never see nil.
    rt::Ref<NSSet> objects = rt::static_ref_cast<NSSet>(owner_->valueForProperty(relationship_));
    return objects ? objects : NSSet::set();
}

void NSManagedObjectMutableSet::edit(const std::function<void(NSMutableSet*)>& change) {
    rt::Ref<NSMutableSet> objects = NSMutableSet::setWithSet(current().get());
    NSUInteger before = objects->count();
    change(objects.get());
    // An edit that adds or takes away nothing leaves the relationship (and its observers) alone.
    if (objects->count() != before) owner_->setValueForProperty(objects.get(), relationship_);
}

NSUInteger NSManagedObjectMutableSet::count() const { return current()->count(); }

bool NSManagedObjectMutableSet::containsObject(const NSObject* object) const {
    return object && current()->containsObject(object);
}

rt::Ref<NSArray> NSManagedObjectMutableSet::allObjects() const { return current()->allObjects(); }

// Answers the owner's current set itself; later edits write a new set rather than changing this
// one in place.
rt::Ref<NSObject> NSManagedObjectMutableSet::copy() const { return current(); }

void NSManagedObjectMutableSet::addObject(NSObject* object) {
    if (!object) rt::raise(rt::NSInvalidArgumentException, "-[NSManagedObjectMutableSet addObject:]: object cannot be nil");
    // Adding goes through unionSet, so nothing is written when the object is already in the
    // relationship.
    unionSet(NSSet::setWithObject(object).get());
}

void NSManagedObjectMutableSet::removeObject(const NSObject* object) {
    if (!object) rt::raise(rt::NSInvalidArgumentException, "-[NSManagedObjectMutableSet removeObject:]: object cannot be nil");
    edit([object](NSMutableSet* objects) { objects->removeObject(object); });
}

void NSManagedObjectMutableSet::unionSet(const NSSet* other) {
    // A null or empty set returns before any copy is made.
    if (other && other->count()) edit([other](NSMutableSet* objects) { objects->unionSet(other); });
}

void NSManagedObjectMutableSet::minusSet(const NSSet* other) {
    if (other && other->count()) edit([other](NSMutableSet* objects) { objects->minusSet(other); });
}

void NSManagedObjectMutableSet::removeAllObjects() {
    // On an empty relationship the count stays 0, so nothing is written.
    edit([](NSMutableSet* objects) { objects->removeAllObjects(); });
}

std::string NSManagedObjectMutableSet::description() const { return current()->description(); }
