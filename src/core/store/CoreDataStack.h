// The store stack of the music core: the coordinator of the one store file (model "Master",
// "tunorin.master.sqlite" in Documents, migrated automatically) and one context per thread.
// Every thread that touches songs works in its own context, found again by the thread itself
// (the thread object, never a hash of it) and let go when that thread ends, so that a later
// thread never inherits another's unsaved changes. The main thread's context takes in the saves
// of every other thread on the main queue. A singleton, created on first use and never released.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/store/NSFetchRequest.h"
#include "platform/store/NSManagedObjectContext.h"
#include "platform/store/NSPersistentStoreCoordinator.h"

#include <mutex>
#include <string>
#include <unordered_map>

class NSArray;
class NSThread;

class CoreDataStack : public NSObject {
    TN_DECLARE_CLASS(CoreDataStack, NSObject)
public:
    // The store file's name in Documents.
    static constexpr const char* StoreFileName = "tunorin.master.sqlite";

    // The stack of the process, made on first use with the store in the sandbox's Documents.
    static CoreDataStack* sharedInstance();
    // Installs a stack of one's own as the shared one (the program's start-up or a test), while
    // no other thread uses the store; nil makes the next sharedInstance() a fresh default one.
    static void setSharedInstance(CoreDataStack* stack);

    // Making stacks: the default store place, or a given file.
    rt::Ref<CoreDataStack> init();
    rt::Ref<CoreDataStack> initWithStorePath(std::string path);

    // The coordinator. Opening the store: when the file cannot be used as it is (not a
    // database, damaged, or not migratable) it is removed with its companions and made anew,
    // and isNeedToRecreateDatabase becomes YES; any other failure (permissions, space) leaves
    // the file alone and the stack runs without a store (fetches answer nil, saves fail).
    rt::Ref<NSPersistentStoreCoordinator> createPersistentStoreCoordinator();
    NSPersistentStoreCoordinator* sharedCoordinator() const noexcept { return persistentStoreCoordinator_.get(); }
    NSPersistentStoreCoordinator* persistentStoreCoordinator() const noexcept { return persistentStoreCoordinator_.get(); }
    const std::string& storePath() const noexcept { return storePath_; }

    // Contexts per thread
    NSManagedObjectContext* contextForThread(NSThread* thread);
    NSManagedObjectContext* contextForCurrentThread();
    void releaseContextForThread(NSThread* thread);
    void releaseContextForCurrentThread();

    // Fetching: the objects, an empty array when none, nil when the store cannot be read.
    rt::Ref<NSArray> executeRequestInContext(NSFetchRequest* request, NSManagedObjectContext* context);
    rt::Ref<NSArray> executeRequest(NSFetchRequest* request);

    // Saving: nothing without a context or without changes; a failed save keeps its changes in
    // the context for the next save and reports nothing.
    void saveContext(NSManagedObjectContext* context);
    void saveContextForCurrentThread();

    // The store had to be made anew at this start; the application delegate reads and clears it.
    bool isNeedToRecreateDatabase() const noexcept { return isNeedToRecreateDatabase_; }
    void setIsNeedToRecreateDatabase(bool value) noexcept { isNeedToRecreateDatabase_ = value; }

    CoreDataStack() = default;
    ~CoreDataStack() override;

private:
    rt::Ref<NSManagedObjectContext> makeContext(bool isMain);

    std::string storePath_;
    rt::Ref<NSPersistentStoreCoordinator> persistentStoreCoordinator_;
    // The pool: the thread object (its address, valid while the entry is there) to its context.
    std::mutex poolLock_;
    std::unordered_map<const NSThread*, rt::Ref<NSManagedObjectContext>> contextPool_;
    bool isNeedToRecreateDatabase_ = false;
};

// The object model "Master": EntityWithUID (abstract, `uid`), Song, Lyrics, Account, Album.
// Each entity's objects are made of the class of the same name when it is registered
// (SocialAccount for Account), else of NSManagedObject.
rt::Ref<NSManagedObjectModel> makeMasterModel();
