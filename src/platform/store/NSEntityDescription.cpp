/*
 * Describes an entity's attributes and relationships. Properties are added with addAttribute and
 * addRelationship while the model is unfinished. finish then lays out the full property list,
 * inherited properties first, and builds the by-name table that propertyNamed and its typed forms
 * search. The class methods find an entity through a context's coordinator and model, and insert a
 * new object for it.
 */
#include "platform/store/NSEntityDescription.h"

#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSManagedObject.h"
#include "platform/store/NSManagedObjectContext.h"
#include "platform/store/NSManagedObjectModel.h"
#include "platform/store/NSPersistentStoreCoordinator.h"
#include "platform/store/StoreNames.h"

TN_DEFINE_CLASS(NSPropertyDescription) {}
TN_DEFINE_CLASS(NSAttributeDescription) {}
TN_DEFINE_CLASS(NSRelationshipDescription) {}
TN_DEFINE_CLASS(NSEntityDescription) {}

// Runs before each property is added. It refuses changes once the model is finished, names that
// are not valid store names or match id, and names already used in this entity or any superentity.
void NSEntityDescription::checkBuilding(const std::string& name) const {
    if (model_ && model_->isFinished())
        rt::raise(rt::NSInternalInconsistencyException,
                  "the model of entity " + name_ + " is in use and can no longer change");
    if (!store::isStoreName(name) || store::sameStoreName(name, "id"))
        rt::raise(rt::NSInvalidArgumentException, "\"" + name + "\" is not a valid property name");
    // Walks own_ up the chain rather than properties_, so the check works before any entity has
    // been finished.
    for (const NSEntityDescription* e = this; e; e = e->superentity_)
        for (const auto& p : e->own_)
            if (store::sameStoreName(p->name(), name))
                rt::raise(rt::NSInvalidArgumentException,
                          "entity " + name_ + " already has a property named " + p->name());
}

NSAttributeDescription* NSEntityDescription::addAttribute(std::string name, NSAttributeType type, bool isIndexed) {
    checkBuilding(name);
    // Only these six types are accepted; any other raises before anything is added.
    switch (type) {
        case NSInteger16AttributeType:
        case NSInteger32AttributeType:
        case NSInteger64AttributeType:
        case NSDoubleAttributeType:
        case NSStringAttributeType:
        case NSBooleanAttributeType: break;
        default: rt::raise(rt::NSInvalidArgumentException, "unknown attribute type for " + name);
    }
    auto a = NSAttributeDescription::alloc();
    a->name_ = std::move(name);
    a->entity_ = this;
    a->isAttribute_ = true;
    a->type_ = type;
    a->indexed_ = isIndexed;
    own_.push_back(a);
    return a.get();
}

NSRelationshipDescription* NSEntityDescription::addRelationship(std::string name, std::string destinationEntityName,
                                                                std::string inverseName, bool isToMany,
                                                                NSDeleteRule deleteRule) {
    checkBuilding(name);
    // The destination and inverse are kept only as names; nothing here checks that they exist.
    auto r = NSRelationshipDescription::alloc();
    r->name_ = std::move(name);
    r->entity_ = this;
    r->destinationName_ = std::move(destinationEntityName);
    r->inverseName_ = std::move(inverseName);
    r->toMany_ = isToMany;
    r->deleteRule_ = deleteRule;
    own_.push_back(r);
    return r.get();
}

// Reads superentity_->properties_, so a superentity must be finished before its subentities, or
// their inherited properties are missing. Indices continue after the inherited ones: with 3
// inherited and 2 own properties, the own ones get 3 and 4.
void NSEntityDescription::finish() {
    properties_.clear();
    byName_.clear();
    if (superentity_) properties_ = superentity_->properties_;
    for (const auto& p : own_) {
        p->index_ = properties_.size();
        properties_.push_back(p.get());
    }
    // One bit per property marks what an object has changed.
    if (properties_.size() > 64)
        rt::raise(rt::NSInvalidArgumentException, "entity " + name_ + " has more than 64 properties");
    for (NSPropertyDescription* p : properties_) byName_.emplace(p->name(), p);
}

// An entity is a kind of itself and of each of its ancestors.
bool NSEntityDescription::isKindOfEntity(const NSEntityDescription* other) const noexcept {
    for (const NSEntityDescription* e = this; e; e = e->superentity_)
        if (e == other) return true;
    return false;
}

// byName_ is filled only by finish, so before that every lookup by name answers null.
NSPropertyDescription* NSEntityDescription::propertyNamed(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

NSAttributeDescription* NSEntityDescription::attributeNamed(std::string_view name) const {
    NSPropertyDescription* p = propertyNamed(name);
    return p && p->isAttribute() ? static_cast<NSAttributeDescription*>(p) : nullptr;
}

NSRelationshipDescription* NSEntityDescription::relationshipNamed(std::string_view name) const {
    NSPropertyDescription* p = propertyNamed(name);
    return p && !p->isAttribute() ? static_cast<NSRelationshipDescription*>(p) : nullptr;
}

// Raises without a context or a coordinator. The model's lookup may still answer null, which the
// insert method checks.
NSEntityDescription* NSEntityDescription::entityForNameInManagedObjectContext(std::string_view name,
                                                                             NSManagedObjectContext* context) {
    if (!context || !context->persistentStoreCoordinator())
        rt::raise(rt::NSInternalInconsistencyException,
                  "+entityForName: a context with a coordinator is needed to find entity " + std::string(name));
    return context->persistentStoreCoordinator()->managedObjectModel()->entityNamed(name);
}

rt::Ref<NSManagedObject> NSEntityDescription::insertNewObjectForEntityForNameInManagedObjectContext(
    std::string_view name, NSManagedObjectContext* context) {
    NSEntityDescription* entity = entityForNameInManagedObjectContext(name, context);
    if (!entity)
        rt::raise(rt::NSInternalInconsistencyException,
                  "+entityForName: could not locate an entity named '" + std::string(name) + "' in this model");
    // The object is created for the entity, then initialized into the context.
    return NSManagedObject::objectForEntity(entity)->initWithEntityInsertIntoManagedObjectContext(entity, context);
}

std::string NSEntityDescription::description() const { return "(<NSEntityDescription> name " + name_ + ")"; }
