// The coordinator of one SQLite store file for one object model: it opens the file (creating it,
// checking it and bringing an older schema up to the model by adding the tables and columns it
// lacks), gives every new object its row key, and serialises the saves of all contexts (one
// writer at a time; each save is one transaction). Every context attached to it (on whatever
// thread) reads through a connection of its own; the coordinator is shared by all threads.
//
// The store is written in write-ahead-log mode, so the file has "-wal" and "-shm" companions
// while it is open; one coordinator per file in a process.
#pragma once

#include "platform/foundation/NSError.h"
#include "platform/runtime/Ref.h"
#include "platform/store/NSManagedObjectModel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NSManagedObjectContext;

namespace store {
class Connection;
struct TableLayout;
}  // namespace store

// The domain of SQLite's own result codes, found as the underlying error of the store's errors.
inline constinit rt::StringConstant NSSQLiteErrorDomain{"NSSQLiteErrorDomain"};

class NSPersistentStoreCoordinator : public NSObject {
    TN_DECLARE_CLASS(NSPersistentStoreCoordinator, NSObject)
public:
    // Error codes, in NSCocoaErrorDomain, as the platform numbers them. The user information
    // holds a description, the store's path (NSFilePathErrorKey) and, where SQLite reported
    // one, an underlying error of NSSQLiteErrorDomain with SQLite's extended result code.
    static constexpr NSInteger FileNoSuchFileError = 4;
    static constexpr NSInteger FileReadUnknownError = 256;
    static constexpr NSInteger FileReadNoPermissionError = 257;
    static constexpr NSInteger FileReadCorruptFileError = 259;  // not a database, or damaged
    static constexpr NSInteger FileWriteNoPermissionError = 513;
    static constexpr NSInteger FileWriteOutOfSpaceError = 640;
    static constexpr NSInteger PersistentStoreSaveError = 134030;
    static constexpr NSInteger CoreDataError = 134060;
    static constexpr NSInteger PersistentStoreOperationError = 134070;  // no store is open
    static constexpr NSInteger PersistentStoreIncompatibleVersionHashError = 134100;  // another model or a newer version
    static constexpr NSInteger MigrationError = 134110;  // a schema that cannot be brought up to date

    // Making coordinators: finishes the model.
    rt::Ref<NSPersistentStoreCoordinator> initWithManagedObjectModel(NSManagedObjectModel* model);
    NSManagedObjectModel* managedObjectModel() const noexcept { return model_.get(); }

    // The store. Opening: at most one store per coordinator; false with an error when the file
    // cannot be opened, in which case nothing about the file has been changed.
    bool addPersistentStoreAtPath(const std::string& path, rt::Ref<NSError>* error);
    bool hasStore() const noexcept { return hasStore_.load(std::memory_order_acquire); }
    const std::string& storePath() const noexcept { return path_; }
    // Whether an error of addPersistentStoreAtPath means that the file cannot be used as it is
    // and only replacing it helps: it is not a database, it is damaged, it belongs to another
    // model or a newer version, or its schema cannot be brought up to date. False for every
    // other failure (permissions, a full disk, a missing folder, a lock held elsewhere), where
    // the file must be left alone.
    static bool isStoreUnusableError(const NSError* error);
    // Removes the store file with its "-wal", "-shm" and "-journal" companions; a file that is
    // not there is no error. Only for a file no coordinator has open.
    static bool destroyPersistentStoreAtPath(const std::string& path, rt::Ref<NSError>* error);

    // The main thread's context, into which the saves of every other context are merged on the
    // main queue (the merge is queued before that save returns). Held weakly.
    void setMainQueueContext(NSManagedObjectContext* context);
    rt::Ref<NSManagedObjectContext> mainQueueContext() const;

    // Tells the coordinators of one process apart (object identities carry it).
    uint64_t storeIdentifier() const noexcept { return identifier_; }

    NSPersistentStoreCoordinator();
    ~NSPersistentStoreCoordinator() override;

private:
    friend class NSManagedObjectContext;

    // Inside the store, for its contexts
    const store::TableLayout& layout(const NSEntityDescription* entity) const;
    int64_t nextPrimaryKey(const NSEntityDescription* entity);
    std::mutex& writerLock() noexcept { return writer_; }
    // Under the writer lock: the number of the save being made.
    uint64_t nextSaveSequence() noexcept { return ++saveSequence_; }
    // A new connection to the open store for a context; null with an error when there is none.
    std::unique_ptr<store::Connection> openConnection(rt::Ref<NSError>* error) const;

    rt::Ref<NSManagedObjectModel> model_;
    std::vector<store::TableLayout> layouts_;
    std::string path_;
    std::atomic<bool> hasStore_{false};
    std::mutex openLock_;
    // Kept open for the coordinator's life, so the log's shared memory stays mapped.
    std::unique_ptr<store::Connection> anchor_;
    std::unique_ptr<std::atomic<int64_t>[]> nextKeys_;
    std::mutex writer_;
    uint64_t saveSequence_ = 0;
    mutable std::mutex mainLock_;
    rt::Weak<NSManagedObjectContext> mainContext_;
    uint64_t identifier_ = 0;
};

namespace store {
// Inside the store: an error of NSCocoaErrorDomain with a description, the store's path and the
// SQLite code beneath (none when 0).
rt::Ref<NSError> makeStoreError(NSInteger code, const std::string& description, const std::string& path,
                                int sqliteCode);
// The Cocoa code for a failed SQLite call: space, permissions, damage, else the fallback.
NSInteger errorCodeForSQLite(int sqliteCode, int systemErrno, NSInteger fallback);
}  // namespace store
