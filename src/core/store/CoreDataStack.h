// The store stack of the music core: the coordinator of the one store file (model "Master",
// "tunorin.master.sqlite" in Documents, migrated automatically) and one context per thread.
// Every thread that touches songs works in its own context, found again by the thread itself
// (the thread object, never a hash of it) and let go when that thread ends, so that a later
// thread never inherits another's unsaved changes. The main thread's context takes in the saves
// of every other thread on the main queue. A singleton, created on first use and never released.
//
// Threads borrow their context (contextForThread answers it without ownership) for as long as
// they work with it, so a context that the pool's setters take out of the pool is not dropped at
// once: it stays alive until its thread ends (for the main thread, as long as the stack).
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/store/NSFetchRequest.h"
#include "platform/store/NSManagedObjectContext.h"
#include "platform/store/NSPersistentStoreCoordinator.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class NSArray;
class NSDictionary;
class NSNumber;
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
    NSPersistentStoreCoordinator* sharedCoordinator() const { return persistentStoreCoordinator(); }
    // Borrowed: a coordinator the stack has had stays alive as long as the stack.
    NSPersistentStoreCoordinator* persistentStoreCoordinator() const;
    // Puts the stack on another store: every context leaves the pool (as setContextPool with
    // nil), so each thread's next store access works on the new coordinator. Nil raises
    // NSInvalidArgumentException.
    void setPersistentStoreCoordinator(NSPersistentStoreCoordinator* coordinator);
    std::string storePath() const;

    // Contexts per thread
    NSManagedObjectContext* contextForThread(NSThread* thread);
    NSManagedObjectContext* contextForCurrentThread();
    void releaseContextForThread(NSThread* thread);
    void releaseContextForCurrentThread();

    // The pool as a dictionary, for reading: each thread's key (poolKeyForThread) to its context.
    rt::Ref<NSDictionary> contextPool();
    // Replaces the pool with the dictionary's contexts, keyed as contextPool gives them (nil
    // empties it). A key names a thread that has a context in the pool, the calling thread or
    // the main thread; each context works on this stack's coordinator and stands under one key
    // (a context belongs to the first thread that uses it: giving one to another thread makes
    // that thread's store access raise). Anything else raises NSInvalidArgumentException and
    // leaves the pool as it was. A thread whose context leaves the pool makes a new one at its
    // next store access.
    void setContextPool(NSDictionary* pool);
    // The key of a thread in contextPool: its identity as a number, unique among live threads.
    static rt::Ref<NSNumber> poolKeyForThread(const NSThread* thread);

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

    // Runtime internal: rides on each thread object that has a context of this stack and lets go
    // of the thread's contexts when the thread ends.
    class ThreadContextRelease;

private:
    rt::Ref<NSManagedObjectContext> makeContext(NSPersistentStoreCoordinator* coordinator);
    // Under poolLock_: takes the thread's context out of the pool, keeping it until the thread ends.
    void retireContextLocked(const NSThread* thread);
    // The thread has ended: its context and those taken out of the pool go.
    void threadEnded(const NSThread* thread);
    // Makes sure the thread lets go of its contexts when it ends.
    void watchThread(NSThread* thread);

    // Set while the stack is made, before other threads see it; cleared on the main thread.
    bool isNeedToRecreateDatabase_ = false;
    // Guards everything below.
    mutable std::mutex poolLock_;
    std::string storePath_;
    rt::Ref<NSPersistentStoreCoordinator> persistentStoreCoordinator_;
    std::vector<rt::Ref<NSPersistentStoreCoordinator>> formerCoordinators_;
    // The pool: the thread object (its address, valid while the entry is there) to its context.
    std::unordered_map<const NSThread*, rt::Ref<NSManagedObjectContext>> contextPool_;
    // Contexts taken out of the pool while their thread may still be using them.
    std::unordered_map<const NSThread*, std::vector<rt::Ref<NSManagedObjectContext>>> retiredContexts_;
};

// The object model "Master": EntityWithUID (abstract, `uid`), Song, Lyrics, Account, Album.
// Each entity's objects are made of the class of the same name when it is registered
// (SocialAccount for Account), else of NSManagedObject.
rt::Ref<NSManagedObjectModel> makeMasterModel();
