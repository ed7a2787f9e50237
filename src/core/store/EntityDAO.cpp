/*
 * Implements the per-entity data-access object over CoreDataStack's shared instance. Every
 * operation works in the calling thread's context, taken from contextForCurrentThread. All finders
 * go through fetch, which turns an empty or unreadable result into nil. The delete methods reuse
 * the finders and never save.
 */
#include "core/store/EntityDAO.h"

#include "core/store/CoreDataStack.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSFetchRequest.h"

TN_DEFINE_CLASS(EntityDAO) {}

rt::Ref<EntityDAO> EntityDAO::initWithEntityClass(rt::Class* cls) {
    if (!cls) rt::raise(rt::NSInvalidArgumentException, "a DAO needs an entity class");
    NSManagedObjectContext* context = CoreDataStack::sharedInstance()->contextForCurrentThread();
    // The class is looked up in the model of the context's coordinator. When no entity maps this
    // class, its own name is tried instead, and initWithEntityName raises if that fails too.
    NSEntityDescription* entity =
        context->persistentStoreCoordinator()->managedObjectModel()->entityForClass(cls);
    // The model maps a class to an entity whose name may differ (SocialAccount keeps "Account").
    return initWithEntityName(entity ? entity->name() : cls->name());
}

rt::Ref<EntityDAO> EntityDAO::initWithEntityName(std::string name) {
    entityName_ = std::move(name);
    // The description is cached once here, and createOne and fetch use it without looking the
    // entity up again.
    entityDescription_ = NSEntityDescription::entityForNameInManagedObjectContext(
        entityName_, CoreDataStack::sharedInstance()->contextForCurrentThread());
    if (!entityDescription_)
        rt::raise(rt::NSInternalInconsistencyException,
                  "+entityForName: could not locate an entity named '" + entityName_ + "' in this model.");
    return this;
}

rt::Ref<NSManagedObject> EntityDAO::createOne() {
    NSManagedObjectContext* context = CoreDataStack::sharedInstance()->contextForCurrentThread();
    // objectForEntity chooses the instance's class from the entity description. The new object
    // exists only in this context until that context is saved.
    return NSManagedObject::objectForEntity(entityDescription_.get())
        ->initWithEntityInsertIntoManagedObjectContext(entityDescription_.get(), context);
}

rt::Ref<NSArray> EntityDAO::fetch(const store::Criteria& criteria, std::string_view sortKey) {
    auto request = NSFetchRequest::fetchRequestWithEntity(entityDescription_.get());
    request->setCriteria(criteria);
    // The sort key is set only when the entity has that attribute. "order" sorts Song, but for
    // Album or Lyrics it is skipped and rows keep their creation order.
    if (!sortKey.empty() && entityDescription_->attributeNamed(sortKey)) request->setSortKey(std::string(sortKey));
    rt::Ref<NSArray> found = CoreDataStack::sharedInstance()->executeRequest(request.get());
    // Nil and an empty array both become nil, so callers have one test for "nothing found".
    return found && found->count() ? found : nullptr;
}

rt::Ref<NSManagedObject> EntityDAO::findOneWithUID(const NSString* uid) {
    rt::Ref<NSArray> found = fetch(store::Criteria().equals("uid", store::Value::of(uid)), {});
    // Several objects may share a uid, but only the first is returned, so deleteOneWithUID removes
    // just that one.
    return found ? rt::Ref<NSManagedObject>(static_cast<NSManagedObject*>(found->objectAtIndex(0))) : nullptr;
}

rt::Ref<NSArray> EntityDAO::findAllWithUIDArray(const NSArray* uids) {
    std::vector<store::Value> values;
    if (uids)
        for (NSObject* uid : *uids) values.push_back(store::Value::of(uid));
    return fetch(store::Criteria().in("uid", std::move(values)), {});
}

rt::Ref<NSArray> EntityDAO::findAllWithCriteria(const store::Criteria& criteria) {
    return findAllWithCriteriaSortKey(criteria, DefaultSortKey);
}

rt::Ref<NSArray> EntityDAO::findAllWithPredicate(const store::Criteria& criteria) {
    // This calls fetch directly with the same default key, so it answers exactly as
    // findAllWithCriteria does.
    return fetch(criteria, DefaultSortKey);
}

rt::Ref<NSArray> EntityDAO::findAllWithCriteriaSortKey(const store::Criteria& criteria, std::string_view sortKey) {
    return fetch(criteria, sortKey);
}

rt::Ref<NSArray> EntityDAO::findAll() { return findAllWithCriteria(store::Criteria()); }

void EntityDAO::deleteOneWithUID(const NSString* uid) {
    rt::Ref<NSManagedObject> found = findOneWithUID(uid);
    if (found) CoreDataStack::sharedInstance()->contextForCurrentThread()->deleteObject(found.get());
}

void EntityDAO::deleteAll() {
    rt::Ref<NSArray> all = findAll();
    if (!all) return;
    NSManagedObjectContext* context = CoreDataStack::sharedInstance()->contextForCurrentThread();
    // The deletions stay pending in the context until a save, for example
    // saveContextForCurrentThread.
    for (NSObject* o : *all) context->deleteObject(static_cast<NSManagedObject*>(o));
}
