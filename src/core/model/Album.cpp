/*
 * Gives the Album entity its store access. The entity lookup and insertion work on the given
 * context directly. The finders build an EntityDAO for the entity name and cast what it returns to
 * Album.
 */
#include "core/model/Album.h"

#include "core/store/EntityDAO.h"
#include "platform/foundation/NSArray.h"
#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(Album) {}

NSEntityDescription* Album::entityInManagedObjectContext(NSManagedObjectContext* context) {
    return NSEntityDescription::entityForNameInManagedObjectContext(entityName(), context);
}

rt::Ref<Album> Album::insertInManagedObjectContext(NSManagedObjectContext* context) {
    return rt::static_ref_cast<Album>(
        NSEntityDescription::insertNewObjectForEntityForNameInManagedObjectContext(entityName(), context));
}

// A new DAO is built on every call, so nothing is shared between finders.
rt::Ref<EntityDAO> Album::dao() { return EntityDAO::alloc()->initWithEntityName(entityName()); }

rt::Ref<Album> Album::createOne() { return rt::static_ref_cast<Album>(dao()->createOne()); }

rt::Ref<Album> Album::findOneWithUID(const NSString* uid) { return rt::static_ref_cast<Album>(dao()->findOneWithUID(uid)); }

rt::Ref<NSArray> Album::findAll() { return dao()->findAll(); }

rt::Ref<NSArray> Album::findAllWithUserId(const NSString* userId) {
    // Returns nil before any query is built for a nil or empty identifier.
    if (!userId || !userId->length()) return nullptr;
    return dao()->findAllWithCriteria(store::Criteria().equals("ownerID", store::Value::of(userId)));
}
