/*
 * Opens one SQLite store for a finished model and serves the contexts that use it.
 * initWithManagedObjectModel must come first: it finishes the model, lays out one table per entity
 * and makes one key counter per layout. addPersistentStoreAtPath then opens the file, brings its
 * schema up to the model, seeds the counters from the stored keys and keeps that connection as an
 * anchor. Contexts then take fresh connections from openConnection, new keys from nextPrimaryKey
 * and table shapes from layout; the two store helpers turn SQLite results into Cocoa error codes.
 */
#include "platform/store/NSPersistentStoreCoordinator.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSManagedObjectContext.h"
#include "platform/store/SQLiteConnection.h"
#include "platform/store/StoreSchema.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

TN_DEFINE_CLASS(NSPersistentStoreCoordinator) {}

namespace {

// How long a connection waits for another writer (another process, or a checkpoint).
constexpr int kBusyTimeoutMs = 5000;

// Behind each coordinator's identifier; with pre-increment the first coordinator gets 1, so 0
// never identifies one.
std::atomic<uint64_t> lastIdentifier{0};

}  // namespace

namespace store {

// A nonzero SQLite code is kept as an underlying error in the SQLite domain, with SQLite's own
// text for it, while the outer Cocoa error carries the caller's code; an empty path is left out.
rt::Ref<NSError> makeStoreError(NSInteger code, const std::string& description, const std::string& path,
                                int sqliteCode) {
    auto info = NSMutableDictionary::dictionary();
    info->setObjectForKey(NSString::with(description).get(), NSLocalizedDescriptionKey);
    if (!path.empty()) info->setObjectForKey(NSString::with(path).get(), NSFilePathErrorKey);
    if (sqliteCode) {
        auto underlying = NSError::errorWithDomain(NSSQLiteErrorDomain.get(), sqliteCode,
                                                   NSDictionary::with({{NSLocalizedDescriptionKey.get(),
                                                                        sqlite3_errstr(sqliteCode)}})
                                                       .get());
        info->setObjectForKey(underlying.get(), NSUnderlyingErrorKey);
    }
    return NSError::errorWithDomain(NSCocoaErrorDomain.get(), code, info.get());
}

NSInteger errorCodeForSQLite(int sqliteCode, int systemErrno, NSInteger fallback) {
    // Only the low byte, the primary result code, counts: SQLITE_IOERR_READ (266) masks to 10,
    // SQLITE_IOERR. For open and I/O failures the system errno decides, and an unknown errno means
    // an unknown read error.
    switch (sqliteCode & 0xff) {
        case SQLITE_FULL: return NSPersistentStoreCoordinator::FileWriteOutOfSpaceError;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return NSPersistentStoreCoordinator::FileReadCorruptFileError;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH: return NSPersistentStoreCoordinator::FileWriteNoPermissionError;
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
            if (systemErrno == ENOSPC) return NSPersistentStoreCoordinator::FileWriteOutOfSpaceError;
            if (systemErrno == EACCES || systemErrno == EPERM) return NSPersistentStoreCoordinator::FileReadNoPermissionError;
            if (systemErrno == ENOENT) return NSPersistentStoreCoordinator::FileNoSuchFileError;
            return NSPersistentStoreCoordinator::FileReadUnknownError;
        // Every other code, 0 included, gives the caller's fallback.
        default: return fallback;
    }
}

}  // namespace store

NSPersistentStoreCoordinator::NSPersistentStoreCoordinator() : identifier_(++lastIdentifier) {}

NSPersistentStoreCoordinator::~NSPersistentStoreCoordinator() = default;

rt::Ref<NSPersistentStoreCoordinator> NSPersistentStoreCoordinator::initWithManagedObjectModel(
    NSManagedObjectModel* model) {
    if (!model) rt::raise(rt::NSInvalidArgumentException, "a coordinator needs a model");
    model->finish();
    model_ = model;
    layouts_ = store::layoutModel(model);
    // One atomic counter per layout, indexed by entity index as layouts_ is; they stay at zero
    // until a store is added.
    nextKeys_ = std::make_unique<std::atomic<int64_t>[]>(layouts_.size());
    return this;
}

bool NSPersistentStoreCoordinator::addPersistentStoreAtPath(const std::string& path, rt::Ref<NSError>* error) {
    // Serialises adding stores, so two threads cannot both pass the hasStore check and open the
    // file twice.
    std::lock_guard lock(openLock_);
    auto fail = [&](NSInteger code, const std::string& what, int sqliteCode) {
        if (error) *error = store::makeStoreError(code, what, path, sqliteCode);
        return false;
    };
    if (!model_) rt::raise(rt::NSInternalInconsistencyException, "the coordinator has no model");
    // A second store is reported as an error, not raised.
    if (hasStore()) return fail(PersistentStoreOperationError, "the coordinator already has a store", 0);

    int code = SQLITE_OK, systemErrno = 0;
    std::string message;
    auto connection = store::Connection::open(path, true, kBusyTimeoutMs, &code, &systemErrno, &message);
    if (!connection)
        return fail(store::errorCodeForSQLite(code, systemErrno, FileReadUnknownError),
                    "the store file cannot be opened: " + message, code);

    std::string detail;
    int sqliteCode = 0;
    switch (store::prepareStore(*connection, layouts_, model_.get(), &detail, &sqliteCode)) {
        case store::OpenOutcome::Ready: break;
        case store::OpenOutcome::NotADatabase:
            return fail(FileReadCorruptFileError, "the store file is not a usable database: " + detail, sqliteCode);
        case store::OpenOutcome::Incompatible:
            return fail(PersistentStoreIncompatibleVersionHashError, "the store does not fit the model: " + detail, 0);
        case store::OpenOutcome::Unmigratable:
            return fail(MigrationError, "the store cannot be migrated: " + detail, 0);
        case store::OpenOutcome::IOError:
            return fail(store::errorCodeForSQLite(sqliteCode, connection->systemErrno(), CoreDataError),
                        "the store cannot be opened: " + detail, sqliteCode);
    }
    // Counters are seeded only once the schema is ready. nextPrimaryKey adds 1 before answering,
    // so a table seeded with 41 hands out 42 next.
    std::vector<int64_t> keys = store::largestKeys(*connection, layouts_);
    for (size_t i = 0; i < keys.size(); ++i) nextKeys_[i].store(keys[i]);
    anchor_ = std::move(connection);
    path_ = path;
    // Set after path_ and the counters, so openConnection, which checks hasStore first, never
    // opens an empty path.
    hasStore_.store(true, std::memory_order_release);
    return true;
}

// True only for Cocoa-domain codes meaning the file is corrupt, does not fit the model or cannot
// be migrated; permission and I/O errors answer false.
bool NSPersistentStoreCoordinator::isStoreUnusableError(const NSError* error) {
    if (!error || !error->domain() || !error->domain()->isEqualToString(NSCocoaErrorDomain.get())) return false;
    switch (error->code()) {
        case FileReadCorruptFileError:
        case PersistentStoreIncompatibleVersionHashError:
        case MigrationError: return true;
        default: return false;
    }
}

// Removes the store file and its -wal, -shm and -journal companions; a file already missing is no
// failure. Every file is tried even after a failure, but the error describes only the first.
bool NSPersistentStoreCoordinator::destroyPersistentStoreAtPath(const std::string& path, rt::Ref<NSError>* error) {
    bool ok = true;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::string file = path + suffix;
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            int e = errno;
            if (ok && error)
                *error = store::makeStoreError(e == EACCES || e == EPERM ? FileWriteNoPermissionError : FileReadUnknownError,
                                               "the store file cannot be removed: " + file, path, 0);
            ok = false;
        }
    }
    return ok;
}

void NSPersistentStoreCoordinator::setMainQueueContext(NSManagedObjectContext* context) {
    // Setting and reading the main-queue context share mainLock_, so a context set on one thread
    // can be read from any other.
    std::lock_guard lock(mainLock_);
    mainContext_ = context;
}

rt::Ref<NSManagedObjectContext> NSPersistentStoreCoordinator::mainQueueContext() const {
    std::lock_guard lock(mainLock_);
    return mainContext_.lock();
}

const store::TableLayout& NSPersistentStoreCoordinator::layout(const NSEntityDescription* entity) const {
    // Raises for a null entity, one of another model or an abstract one, which has no table
    // layout.
    if (!entity || entity->managedObjectModel() != model_.get())
        rt::raise(rt::NSInvalidArgumentException, "the entity does not belong to the coordinator's model");
    if (entity->isAbstract())
        rt::raise(rt::NSInvalidArgumentException, "entity " + entity->name() + " is abstract and has no objects of its own");
    return layouts_[entity->entityIndex()];
}

int64_t NSPersistentStoreCoordinator::nextPrimaryKey(const NSEntityDescription* entity) {
    // Called only for its checks, so a bad entity raises before a key is taken. fetch_add answers
    // the old value, so with the counter at 41 two concurrent callers get 42 and 43, never the
    // same key.
    layout(entity);
    return nextKeys_[entity->entityIndex()].fetch_add(1) + 1;
}

std::unique_ptr<store::Connection> NSPersistentStoreCoordinator::openConnection(rt::Ref<NSError>* error) const {
    if (!hasStore()) {
        if (error) *error = store::makeStoreError(PersistentStoreOperationError, "no store is open", path_, 0);
        return nullptr;
    }
    int code = SQLITE_OK, systemErrno = 0;
    std::string message;
    auto connection = store::Connection::open(path_, false, kBusyTimeoutMs, &code, &systemErrno, &message);
    if (!connection) {
        if (error)
            *error = store::makeStoreError(store::errorCodeForSQLite(code, systemErrno, FileReadUnknownError),
                                           "the store file cannot be opened: " + message, path_, code);
        return nullptr;
    }
    connection->exec("PRAGMA synchronous=NORMAL");
    return connection;
}
