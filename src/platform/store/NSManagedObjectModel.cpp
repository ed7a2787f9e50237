/*
 * Builds a model's entities one at a time and then, in finish, lays out each entity and resolves
 * every relationship's destination and inverse by name. The checks keep only pairs between
 * concrete entities where exactly one side is to-many. addEntity refuses once the finished flag is
 * set, so every entity must be added before a coordinator first uses the model. Lookups by name or
 * class are linear scans over entities_.
 */
#include "platform/store/NSManagedObjectModel.h"

#include "platform/runtime/Class.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSManagedObject.h"
#include "platform/store/StoreNames.h"

#include <mutex>

TN_DEFINE_CLASS(NSManagedObjectModel) {}

namespace {
// Models are finished once, whichever coordinator gets there first.
std::mutex finishLock;
}  // namespace

rt::Ref<NSManagedObjectModel> NSManagedObjectModel::initWithNameVersion(std::string name, int64_t version) {
    name_ = std::move(name);
    version_ = version;
    return this;
}

NSEntityDescription* NSManagedObjectModel::addEntity(std::string name, rt::Class* objectClass,
                                                     NSEntityDescription* superentity, bool isAbstract) {
    if (isFinished())
        rt::raise(rt::NSInternalInconsistencyException, "the model " + name_ + " is in use and can no longer change");
    // Names must pass the store's name rule and may not start with "sqlite_"; rfind at position 0
    // is a prefix test.
    if (!store::isStoreName(name) || name.rfind("sqlite_", 0) == 0)
        rt::raise(rt::NSInvalidArgumentException, "\"" + name + "\" is not a valid entity name");
    // Duplicates are judged with sameStoreName rather than ==, so two names the store compares as
    // one are refused even when they differ as strings.
    for (const auto& e : entities_)
        if (store::sameStoreName(e->name(), name))
            rt::raise(rt::NSInvalidArgumentException, "the model already has an entity named " + e->name());
    if (superentity && superentity->managedObjectModel() != this)
        rt::raise(rt::NSInvalidArgumentException, "the parent of entity " + name + " belongs to another model");
    // A null class falls back to NSManagedObject itself; any other class must descend from it.
    if (!objectClass) objectClass = NSManagedObject::staticClass();
    if (!objectClass->isSubclassOf(NSManagedObject::staticClass()))
        rt::raise(rt::NSInvalidArgumentException, "the class of entity " + name + " is not an NSManagedObject");
    auto e = NSEntityDescription::alloc();
    e->name_ = std::move(name);
    e->model_ = this;
    e->superentity_ = superentity;
    e->objectClass_ = objectClass;
    e->abstract_ = isAbstract;
    // The index is the entity's position in entities_, which the coordinator uses to pick its
    // layout and key counter. Entities are only appended, so a parent always has a smaller index
    // than its children.
    e->index_ = entities_.size();
    entities_.push_back(e);
    return e.get();
}

void NSManagedObjectModel::finish() {
    // One lock for every model in the process, so two coordinators finishing the same model at
    // once cannot both resolve it; the second returns at the isFinished check.
    std::lock_guard lock(finishLock);
    if (isFinished()) return;
    // Parents come before their children in entities_, so inherited properties are laid out first.
    for (const auto& e : entities_) e->finish();
    for (const auto& e : entities_) {
        for (const auto& p : e->own_) {
            if (p->isAttribute()) continue;
            auto* r = static_cast<NSRelationshipDescription*>(p.get());
            // Destinations are looked up only now, so a relationship may name an entity added
            // after its own.
            r->destination_ = entityNamed(r->destinationName_);
            if (!r->destination_)
                rt::raise(rt::NSInvalidArgumentException,
                          "relationship " + e->name() + "." + r->name() + " leads to no entity " + r->destinationName_);
            r->inverse_ = r->destination_->relationshipNamed(r->inverseName_);
            // The inverse must point back: for A.b with inverse a, B.a must lead to A and name b
            // as its inverse.
            if (!r->inverse_ || r->inverse_->destinationName_ != e->name() || r->inverse_->inverseName_ != r->name())
                rt::raise(rt::NSInvalidArgumentException,
                          "relationship " + e->name() + "." + r->name() + " has no matching inverse " + r->inverseName_);
            if (r->destination_->isAbstract() || e->isAbstract())
                rt::raise(rt::NSInvalidArgumentException,
                          "relationship " + e->name() + "." + r->name() + " touches an abstract entity, which the store does not keep");
            // Together with the next check, this leaves only pairs where exactly one side is
            // to-many.
            if (r->toMany_ && r->inverse_->toMany_)
                rt::raise(rt::NSInvalidArgumentException,
                          "relationship " + e->name() + "." + r->name() + " is many-to-many, which the store does not keep");
            if (!r->toMany_ && !r->inverse_->toMany_)
                rt::raise(rt::NSInvalidArgumentException,
                          "relationship " + e->name() + "." + r->name() + " is one-to-one, which the store does not keep");
        }
    }
    // Set last, with release pairing with the acquire in isFinished, so a thread that sees the
    // flag also sees the resolved relationships; a raise above leaves it false.
    finished_.store(true, std::memory_order_release);
}

// An exact string match, unlike the duplicate check in addEntity; null when no entity has the
// name.
NSEntityDescription* NSManagedObjectModel::entityNamed(std::string_view name) const {
    for (const auto& e : entities_)
        if (e->name() == name) return e.get();
    return nullptr;
}

// Several entities may share a class (each one added with a null class gets NSManagedObject); the
// first one added wins.
NSEntityDescription* NSManagedObjectModel::entityForClass(const rt::Class* cls) const {
    for (const auto& e : entities_)
        if (e->managedObjectClass() == cls) return e.get();
    return nullptr;
}
