// A scratch pad of objects over the store: it fetches objects (one object per row), keeps the
// changes made to them (inserted, updated, deleted) and writes them in one transaction on save.
// Fetches see the context's own unsaved changes. A save is serialised with every other
// context's save; the last writer wins, property by property. After a save the context posts
// NSManagedObjectContextDidSaveNotification (object: the context; user information: the
// identities of the inserted, updated and deleted objects) on the saving thread, and queues the
// merge of the save into the coordinator's main-queue context on the main queue.
//
// A context belongs to the first thread that uses it; using it (or its objects) on another
// thread raises NSInternalInconsistencyException. It keeps its own SQLite connection, with its
// prepared statements, for its life. Its objects are held by it until it is reset or goes.
#pragma once

#include "platform/foundation/NSError.h"
#include "platform/store/NSFetchRequest.h"
#include "platform/store/NSManagedObject.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

class NSArray;
class NSDictionary;
class NSNotification;
class NSPersistentStoreCoordinator;
class NSSet;

namespace store {
class Connection;
class Statement;
struct TableLayout;
}  // namespace store

// The did-save notification and the keys of its user information (each an NSSet of
// NSManagedObjectID).
inline constinit rt::StringConstant NSManagedObjectContextDidSaveNotification{"NSManagedObjectContextDidSaveNotification"};
inline constinit rt::StringConstant NSInsertedObjectIDsKey{"inserted_objectIDs"};
inline constinit rt::StringConstant NSUpdatedObjectIDsKey{"updated_objectIDs"};
inline constinit rt::StringConstant NSDeletedObjectIDsKey{"deleted_objectIDs"};

class NSManagedObjectContext : public NSObject {
    TN_DECLARE_CLASS(NSManagedObjectContext, NSObject)
public:
    rt::Ref<NSManagedObjectContext> init() { return this; }

    // The store (set once, before the context is used)
    void setPersistentStoreCoordinator(NSPersistentStoreCoordinator* coordinator);
    NSPersistentStoreCoordinator* persistentStoreCoordinator() const noexcept { return coordinator_.get(); }

    // Objects
    // Inserts a new object made without a context; it gets its identity here.
    void insertObject(NSManagedObject* object);
    // Marks the object deleted (a new object is simply dropped); its to-many relationships that
    // nullify let go of it. Another context's object raises NSInvalidArgumentException.
    void deleteObject(NSManagedObject* object);
    // The context's object for the identity, when it has one already.
    NSManagedObject* objectRegisteredForID(const NSManagedObjectID* objectID) const;
    // The context's object for the identity, read from the store when needed; nil when the row
    // does not exist (with an error when the store could not be read).
    rt::Ref<NSManagedObject> existingObjectWithID(const NSManagedObjectID* objectID, rt::Ref<NSError>* error);

    // Fetching: the matching objects (an empty array when none); nil with an error when the
    // store cannot be read. Criteria naming an unknown attribute, or a value the attribute
    // cannot hold, raise NSInvalidArgumentException.
    rt::Ref<NSArray> executeFetchRequest(const NSFetchRequest* request, rt::Ref<NSError>* error);

    // Changes
    bool hasChanges() const;
    rt::Ref<NSSet> insertedObjects() const;
    rt::Ref<NSSet> updatedObjects() const;
    rt::Ref<NSSet> deletedObjects() const;
    // Writes every change in one transaction. Without changes it writes nothing and succeeds.
    // On failure the changes stay in the context and the error tells why.
    bool save(rt::Ref<NSError>* error);
    // Drops every unsaved change and lets go of every object (they stay readable).
    void reset();
    // Takes in another context's save: objects deleted there read nil here, objects updated
    // there are read again (keeping this context's own unsaved changes). A save already merged,
    // or one of another store, changes nothing.
    void mergeChangesFromContextDidSaveNotification(NSNotification* notification);

    NSManagedObjectContext();
    ~NSManagedObjectContext() override;

private:
    friend class NSManagedObject;
    using State = NSManagedObject::State;

    // Threads
    void checkThread() const;
    // The store's connection, opened on first use; null with an error when there is none.
    store::Connection* connection(rt::Ref<NSError>* error);

    // The registry of objects, by entity and row key.
    NSManagedObject* registered(const NSEntityDescription* entity, int64_t key) const;
    void registerObject(NSManagedObject* object);
    void unregister(NSManagedObject* object);
    void noteChanged(NSManagedObject* object);
    // An object read from a row of the statement (column 0 the key): the registered one,
    // refreshed when it has no changes of its own, or a new one. Null for an object this
    // context has changed (the caller looks at those itself).
    NSManagedObject* objectForRow(const store::TableLayout& layout, store::Statement& row, bool* changedHere);
    // The values of a row into an object's values (only the properties not in `keep`).
    void readRow(const store::TableLayout& layout, store::Statement& row, std::vector<rt::Ref<NSObject>>& values,
                 uint64_t keep);
    // The objects of a table whose rows meet `where` (bound by `bind`), together with this
    // context's changed objects of the entity that `matches` accepts, sorted by the attribute
    // (when given) and then by row key. False with an error when the store cannot be read.
    bool fetchObjects(const store::TableLayout& layout, const std::string& where,
                      const std::function<void(store::Statement&)>& bind,
                      const std::function<bool(const NSManagedObject*)>& matches,
                      const NSAttributeDescription* sortAttribute, std::vector<NSManagedObject*>& out,
                      rt::Ref<NSError>* error);
    // Takes in a save described by the did-save user information.
    void mergeSave(const NSDictionary* userInfo);
    // Lets go of every object; changed objects get their stored values back.
    void detachAll();
    // Reads the object's row again; false when it is gone.
    bool reloadObject(NSManagedObject* object, rt::Ref<NSError>* error);
    // The objects whose to-one `inverse` points at the object (for a to-many relationship).
    std::vector<rt::Ref<NSManagedObject>> objectsPointingAt(const NSManagedObject* object,
                                                            const NSRelationshipDescription* toMany);
    void forgetGoneObject(NSManagedObject* object);

    rt::Ref<NSPersistentStoreCoordinator> coordinator_;
    std::unique_ptr<store::Connection> connection_;
    mutable std::atomic<std::thread::id> owner_{};
    // By entity index, then row key.
    std::vector<std::unordered_map<int64_t, rt::Ref<NSManagedObject>>> registry_;
    // Objects with changes, in the order of their first change.
    std::vector<rt::Ref<NSManagedObject>> changes_;
    // The saves merged lately (by sequence), so that a save merged twice costs nothing.
    std::deque<uint64_t> mergedSaves_;
};
