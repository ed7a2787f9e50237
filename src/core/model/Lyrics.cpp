/*
 * Implements the Lyrics entity's class-level plumbing. Entity lookup and insertion go by the name
 * "Lyrics". The to-many `songs` relationship is read and written through key-value coding. New
 * rows are made through a DAO.
 */
#include "core/model/Lyrics.h"

#include "core/store/EntityDAO.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/store/NSManagedObjectMutableSet.h"

TN_DEFINE_CLASS(Lyrics) {}

NSEntityDescription* Lyrics::entityInManagedObjectContext(NSManagedObjectContext* context) {
    return NSEntityDescription::entityForNameInManagedObjectContext(entityName(), context);
}

rt::Ref<Lyrics> Lyrics::insertInManagedObjectContext(NSManagedObjectContext* context) {
    return rt::static_ref_cast<Lyrics>(
        NSEntityDescription::insertNewObjectForEntityForNameInManagedObjectContext(entityName(), context));
}

rt::Ref<NSSet> Lyrics::songs() const { return rt::static_ref_cast<NSSet>(valueForKey("songs")); }

void Lyrics::setSongs(NSSet* songs) { setValueForKey(songs, "songs"); }

// The result is live, not a snapshot: adding or removing a Song here changes that song's `lyrics`
// link.
rt::Ref<NSManagedObjectMutableSet> Lyrics::songsSet() { return mutableSetValueForKey("songs"); }

// A fresh EntityDAO is built on each call, so createOne pays for one DAO per new row.
rt::Ref<EntityDAO> Lyrics::dao() { return EntityDAO::alloc()->initWithEntityName(entityName()); }

rt::Ref<Lyrics> Lyrics::createOne() { return rt::static_ref_cast<Lyrics>(dao()->createOne()); }
