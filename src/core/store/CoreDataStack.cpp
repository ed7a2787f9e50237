/*
 * Keeps one store coordinator and one managed-object context per thread, made on first request and
 * kept in contextPool_ under poolLock_. Each thread other than the main one gets a watcher
 * attached to its object; when that object goes, the watcher calls threadEnded and the thread's
 * contexts go with it. Switching coordinators or replacing the pool does not release contexts at
 * once but moves them to retiredContexts_, kept until their thread ends or the stack goes. Making
 * a coordinator or context, and releasing contexts, happen outside the lock.
 */
#include "core/store/CoreDataStack.h"

#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/Associations.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <cstdint>

TN_DEFINE_CLASS(CoreDataStack) {}

// An associated value of the thread object, under the stack's address: when the thread ends and
// its object goes, so do the thread's contexts.
class CoreDataStack::ThreadContextRelease : public NSObject {
    TN_DECLARE_CLASS(ThreadContextRelease, NSObject)
public:
    ThreadContextRelease() = default;
    // A stack that is already gone has no contexts left to let go.
    ~ThreadContextRelease() override {
        if (rt::Ref<CoreDataStack> s = stack.lock()) s->threadEnded(thread);
    }
    // Weak, so a thread's watcher does not keep the stack alive.
    rt::Weak<CoreDataStack> stack;
    const NSThread* thread = nullptr;
};

TN_DEFINE_CLASS_NAMED(CoreDataStack::ThreadContextRelease, "ThreadContextRelease") {}

namespace {

std::mutex sharedStackLock;
CoreDataStack* sharedStack = nullptr;

std::string defaultStorePath() {
    rt::Ref<NSArray> places = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    auto* documents = places && places->count() ? rt::as<NSString>(places->objectAtIndex(0)) : nullptr;
    // With no Documents directory the store goes in the current directory.
    return (documents ? documents->utf8() : std::string(".")) + "/" + CoreDataStack::StoreFileName;
}

}  // namespace

CoreDataStack* CoreDataStack::sharedInstance() {
    std::lock_guard lock(sharedStackLock);
    if (!sharedStack) {
        // Made once under the lock; later calls answer the same stack until setSharedInstance
        // replaces it.
        sharedStack = CoreDataStack::alloc()->init().leak();
        sharedStack->makeImmortal();
    }
    return sharedStack;
}

void CoreDataStack::setSharedInstance(CoreDataStack* stack) {
    CoreDataStack* previous = nullptr;
    {
        std::lock_guard lock(sharedStackLock);
        previous = sharedStack;
        sharedStack = stack;
        // The new stack is retained before the lock is let go; nullptr clears the slot, and the
        // next sharedInstance call makes a fresh stack.
        if (stack) stack->retain();
    }
    // A stack made immortal by sharedInstance() stays, as singletons do.
    if (previous) previous->release();
}

rt::Ref<CoreDataStack> CoreDataStack::init() { return initWithStorePath(defaultStorePath()); }

rt::Ref<CoreDataStack> CoreDataStack::initWithStorePath(std::string path) {
    {
        std::lock_guard lock(poolLock_);
        storePath_ = std::move(path);
    }
    // The path is set and the lock let go first: createPersistentStoreCoordinator reads the path
    // through storePath, which takes the same lock.
    rt::Ref<NSPersistentStoreCoordinator> coordinator = createPersistentStoreCoordinator();
    std::lock_guard lock(poolLock_);
    persistentStoreCoordinator_ = std::move(coordinator);
    return this;
}

CoreDataStack::~CoreDataStack() {
    std::unordered_map<const NSThread*, rt::Ref<NSManagedObjectContext>> pool;
    std::unordered_map<const NSThread*, std::vector<rt::Ref<NSManagedObjectContext>>> retired;
    {
        std::lock_guard lock(poolLock_);
        // The maps are moved into locals, so the contexts are released at the end of the
        // destructor, after the lock is let go.
        pool.swap(contextPool_);
        retired.swap(retiredContexts_);
    }
}

NSPersistentStoreCoordinator* CoreDataStack::persistentStoreCoordinator() const {
    std::lock_guard lock(poolLock_);
    return persistentStoreCoordinator_.get();
}

std::string CoreDataStack::storePath() const {
    std::lock_guard lock(poolLock_);
    return storePath_;
}

void CoreDataStack::setPersistentStoreCoordinator(NSPersistentStoreCoordinator* coordinator) {
    if (!coordinator) rt::raise(rt::NSInvalidArgumentException, "the store stack needs a coordinator");
    std::lock_guard lock(poolLock_);
    // Setting the same coordinator again keeps every context.
    if (coordinator == persistentStoreCoordinator_.get()) return;
    // Contexts keep the coordinator they were made with: none may be left on the old store.
    std::vector<const NSThread*> threads;
    for (const auto& [thread, context] : contextPool_) threads.push_back(thread);
    // The threads are collected first because retiring erases entries from the map being walked.
    for (const NSThread* thread : threads) retireContextLocked(thread);
    // The old coordinator is kept, since the retired contexts were made with it.
    if (persistentStoreCoordinator_) formerCoordinators_.push_back(persistentStoreCoordinator_);
    persistentStoreCoordinator_ = coordinator;
    storePath_ = coordinator->storePath();
}

rt::Ref<NSPersistentStoreCoordinator> CoreDataStack::createPersistentStoreCoordinator() {
    // One model serves every coordinator of the process; it is made on first use and never
    // released.
    static NSManagedObjectModel* const model = makeMasterModel().leak();
    auto coordinator = NSPersistentStoreCoordinator::alloc()->initWithManagedObjectModel(model);
    const std::string path = storePath();
    rt::Ref<NSError> error;
    if (coordinator->addPersistentStoreAtPath(path, &error)) return coordinator;
    // Only a file that cannot be used as it is gets replaced; a store that is merely out of
    // reach (permissions, a full disk) keeps its data for a later start.
    if (!NSPersistentStoreCoordinator::isStoreUnusableError(error.get())) {
        tn::Log::error("Store", "the store cannot be opened: " + error->description());
        return coordinator;
    }
    // An unusable file is destroyed and opened again; the flag below is set even when that second
    // open fails.
    tn::Log::warning("Store", "the store is made anew: " + error->description());
    NSPersistentStoreCoordinator::destroyPersistentStoreAtPath(path, nullptr);
    rt::Ref<NSError> again;
    if (!coordinator->addPersistentStoreAtPath(path, &again))
        tn::Log::error("Store", "the new store cannot be opened: " + again->description());
    isNeedToRecreateDatabase_ = true;
    return coordinator;
}

rt::Ref<NSManagedObjectContext> CoreDataStack::makeContext(NSPersistentStoreCoordinator* coordinator) {
    auto context = NSManagedObjectContext::alloc()->init();
    if (!context) rt::raise(rt::NSInternalInconsistencyException, "Invalid parameter not satisfying: context != nil");
    context->setPersistentStoreCoordinator(coordinator);
    return context;
}

void CoreDataStack::watchThread(NSThread* thread) {
    // The main thread is never watched, so its context stays until it is released or the pool is
    // replaced.
    if (thread == NSThread::mainThread()) return;
    // Keyed by this stack, so that each stack lets go of its own contexts. A watcher already
    // there stays: replacing it would end it, and with it the context just made.
    rt::Ref<NSObject> present = rt::getAssociatedObject(thread, this);
    if (auto* watcher = rt::as<ThreadContextRelease>(present.get()); watcher && watcher->stack.lock().get() == this) return;
    auto release = ThreadContextRelease::alloc();
    release->stack = this;
    release->thread = thread;
    // The thread retains the watcher, so the watcher lives as long as the thread's object.
    rt::setAssociatedObject(thread, this, release.get(), rt::AssociationPolicy::Retain);
}

NSManagedObjectContext* CoreDataStack::contextForThread(NSThread* thread) {
    if (!thread) rt::raise(rt::NSInvalidArgumentException, "a context is kept per thread; no thread was given");
    bool isMain = thread == NSThread::mainThread();
    for (;;) {
        rt::Ref<NSPersistentStoreCoordinator> coordinator;
        {
            std::lock_guard lock(poolLock_);
            auto it = contextPool_.find(thread);
            // An existing context is answered at once; the pool still owns it.
            if (it != contextPool_.end()) return it->second.get();
            coordinator = persistentStoreCoordinator_;
        }
        // Made outside the lock; the coordinator was taken as a strong reference, so it outlives a
        // concurrent switch.
        rt::Ref<NSManagedObjectContext> context = makeContext(coordinator.get());
        {
            std::lock_guard lock(poolLock_);
            // The stack moved to another store meanwhile: a context of the old one is no use.
            if (coordinator != persistentStoreCoordinator_) continue;
            auto [it, added] = contextPool_.emplace(thread, context);
            // Another caller asking for the same thread filled the slot meanwhile: its context
            // wins and this one is dropped.
            if (!added) return it->second.get();
            // The coordinator learns which context is the main thread's.
            if (isMain) coordinator->setMainQueueContext(context.get());
        }
        watchThread(thread);
        return context.get();
    }
}

NSManagedObjectContext* CoreDataStack::contextForCurrentThread() { return contextForThread(NSThread::currentThread()); }

void CoreDataStack::releaseContextForThread(NSThread* thread) {
    // Declared before the lock, so the context is released after the lock is let go.
    rt::Ref<NSManagedObjectContext> gone;
    std::lock_guard lock(poolLock_);
    auto it = contextPool_.find(thread);
    if (it == contextPool_.end()) return;
    gone = std::move(it->second);
    contextPool_.erase(it);
}

void CoreDataStack::retireContextLocked(const NSThread* thread) {
    auto it = contextPool_.find(thread);
    if (it == contextPool_.end()) return;
    // Kept rather than released, so a pointer already handed out by contextForThread stays valid
    // until the thread ends or the stack goes.
    retiredContexts_[thread].push_back(std::move(it->second));
    contextPool_.erase(it);
    // The coordinator no longer names a main-thread context.
    if (thread == NSThread::mainThread() && persistentStoreCoordinator_) persistentStoreCoordinator_->setMainQueueContext(nullptr);
}

void CoreDataStack::threadEnded(const NSThread* thread) {
    rt::Ref<NSManagedObjectContext> context;
    // Declared before the lock, so the thread's contexts are released after the lock is let go.
    std::vector<rt::Ref<NSManagedObjectContext>> retired;
    std::lock_guard lock(poolLock_);
    if (auto it = contextPool_.find(thread); it != contextPool_.end()) {
        context = std::move(it->second);
        contextPool_.erase(it);
    }
    if (auto it = retiredContexts_.find(thread); it != retiredContexts_.end()) {
        retired = std::move(it->second);
        retiredContexts_.erase(it);
    }
}

rt::Ref<NSNumber> CoreDataStack::poolKeyForThread(const NSThread* thread) {
    // The thread's address as a number: the key form used by contextPool and setContextPool.
    return NSNumber::numberWithUnsignedLongLong(reinterpret_cast<uintptr_t>(thread));
}

rt::Ref<NSDictionary> CoreDataStack::contextPool() {
    // A snapshot: later changes to the stack's pool do not show in it.
    auto pool = NSMutableDictionary::dictionary();
    std::lock_guard lock(poolLock_);
    for (const auto& [thread, context] : contextPool_) pool->setObjectForKey(context.get(), poolKeyForThread(thread).get());
    return pool;
}

void CoreDataStack::setContextPool(NSDictionary* pool) {
    NSThread* caller = NSThread::currentThread();
    NSThread* main = NSThread::mainThread();
    std::vector<std::pair<NSThread*, rt::Ref<NSManagedObjectContext>>> wanted;
    {
        std::lock_guard lock(poolLock_);
        // A nil pool gives no entries, so every current context is retired below.
        if (pool) {
            for (const auto& [keyObject, value] : *pool) {
                auto* key = rt::as<NSNumber>(keyObject);
                auto* context = rt::as<NSManagedObjectContext>(value);
                // Only the threads the stack can vouch for are alive: those in the pool, the
                // calling thread and the main thread.
                NSThread* thread = nullptr;
                // A key naming the caller or the main thread is matched first; only other keys are
                // looked up among the pool's threads.
                for (NSThread* known : {caller, main})
                    if (key && key->isEqual(poolKeyForThread(known).get())) thread = known;
                for (const auto& entry : contextPool_)
                    if (!thread && key && key->isEqual(poolKeyForThread(entry.first).get()))
                        thread = const_cast<NSThread*>(entry.first);
                if (!thread)
                    rt::raise(rt::NSInvalidArgumentException,
                              "-[CoreDataStack setContextPool:]: the key " + (keyObject ? keyObject->description() : "nil") +
                                  " names no thread with a store context");
                // Each entry must hold a context on this stack's current coordinator; every entry
                // is checked before anything in the pool changes.
                if (!context || context->persistentStoreCoordinator() != persistentStoreCoordinator_.get())
                    rt::raise(rt::NSInvalidArgumentException,
                              "-[CoreDataStack setContextPool:]: the context for " + key->description() +
                                  " does not work on this stack's store");
                for (const auto& other : wanted)
                    if (other.second.get() == context)
                        rt::raise(rt::NSInvalidArgumentException,
                                  "-[CoreDataStack setContextPool:]: one context stands under two threads");
                wanted.emplace_back(thread, context);
            }
        }
        std::vector<const NSThread*> threads;
        for (const auto& entry : contextPool_) {
            auto kept = std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == entry.first; });
            // A thread keeps its context only when the new pool gives it the very same one; any
            // other current context is retired. Example: a pool {main: A} while main holds B
            // retires B and installs A.
            if (kept == wanted.end() || kept->second != entry.second) threads.push_back(entry.first);
        }
        for (const NSThread* thread : threads) retireContextLocked(thread);
        for (const auto& [thread, context] : wanted) {
            contextPool_[thread] = context;
            // The main thread's new context is handed to the coordinator as its main-queue
            // context.
            if (thread == main) persistentStoreCoordinator_->setMainQueueContext(context.get());
        }
    }
    // Watchers are attached outside the lock; a thread already watched by this stack keeps its
    // watcher.
    for (const auto& [thread, context] : wanted) watchThread(thread);
}

void CoreDataStack::releaseContextForCurrentThread() { releaseContextForThread(NSThread::currentThread()); }

rt::Ref<NSArray> CoreDataStack::executeRequestInContext(NSFetchRequest* request, NSManagedObjectContext* context) {
    // Without a context nothing is fetched and nil is answered; fetch errors are not passed on.
    if (!context) return nullptr;
    return context->executeFetchRequest(request, nullptr);
}

rt::Ref<NSArray> CoreDataStack::executeRequest(NSFetchRequest* request) {
    return executeRequestInContext(request, contextForCurrentThread());
}

void CoreDataStack::saveContext(NSManagedObjectContext* context) {
    // With nothing to write there is no save at all.
    if (!context || !context->hasChanges()) return;
    rt::Ref<NSError> error;
    // A failed save is only logged; nothing is raised to the caller.
    if (!context->save(&error)) tn::Log::error("Store", "the save failed and is kept for the next: " + error->description());
}

void CoreDataStack::saveContextForCurrentThread() { saveContext(contextForCurrentThread()); }
