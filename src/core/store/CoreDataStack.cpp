#include "core/store/CoreDataStack.h"

#include "platform/dispatch/NSThread.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/runtime/Associations.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"

TN_DEFINE_CLASS(CoreDataStack) {}

namespace {

// Rides on a thread object as an associated value; when the thread ends and its object goes, it
// takes the thread's context out of the pool.
class ThreadContextRelease : public NSObject {
    TN_DECLARE_CLASS(ThreadContextRelease, NSObject)
public:
    ThreadContextRelease() = default;
    ~ThreadContextRelease() override {
        if (rt::Ref<CoreDataStack> s = stack.lock()) s->releaseContextForThread(const_cast<NSThread*>(thread));
    }
    rt::Weak<CoreDataStack> stack;
    const NSThread* thread = nullptr;
};

std::mutex sharedStackLock;
CoreDataStack* sharedStack = nullptr;

std::string defaultStorePath() {
    rt::Ref<NSArray> places = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    auto* documents = places && places->count() ? rt::as<NSString>(places->objectAtIndex(0)) : nullptr;
    return (documents ? documents->utf8() : std::string(".")) + "/" + CoreDataStack::StoreFileName;
}

}  // namespace

TN_DEFINE_CLASS(ThreadContextRelease) {}

CoreDataStack* CoreDataStack::sharedInstance() {
    std::lock_guard lock(sharedStackLock);
    if (!sharedStack) {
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
        if (stack) stack->retain();
    }
    // A stack made immortal by sharedInstance() stays, as singletons do.
    if (previous) previous->release();
}

rt::Ref<CoreDataStack> CoreDataStack::init() { return initWithStorePath(defaultStorePath()); }

rt::Ref<CoreDataStack> CoreDataStack::initWithStorePath(std::string path) {
    storePath_ = std::move(path);
    persistentStoreCoordinator_ = createPersistentStoreCoordinator();
    return this;
}

CoreDataStack::~CoreDataStack() {
    std::unordered_map<const NSThread*, rt::Ref<NSManagedObjectContext>> pool;
    {
        std::lock_guard lock(poolLock_);
        pool.swap(contextPool_);
    }
}

rt::Ref<NSPersistentStoreCoordinator> CoreDataStack::createPersistentStoreCoordinator() {
    static NSManagedObjectModel* const model = makeMasterModel().leak();
    auto coordinator = NSPersistentStoreCoordinator::alloc()->initWithManagedObjectModel(model);
    rt::Ref<NSError> error;
    if (coordinator->addPersistentStoreAtPath(storePath_, &error)) return coordinator;
    // Only a file that cannot be used as it is gets replaced; a store that is merely out of
    // reach (permissions, a full disk) keeps its data for a later start.
    if (!NSPersistentStoreCoordinator::isStoreUnusableError(error.get())) {
        tn::Log::error("Store", "the store cannot be opened: " + error->description());
        return coordinator;
    }
    tn::Log::warning("Store", "the store is made anew: " + error->description());
    NSPersistentStoreCoordinator::destroyPersistentStoreAtPath(storePath_, nullptr);
    rt::Ref<NSError> again;
    if (!coordinator->addPersistentStoreAtPath(storePath_, &again))
        tn::Log::error("Store", "the new store cannot be opened: " + again->description());
    isNeedToRecreateDatabase_ = true;
    return coordinator;
}

rt::Ref<NSManagedObjectContext> CoreDataStack::makeContext(bool isMain) {
    auto context = NSManagedObjectContext::alloc()->init();
    if (!context) rt::raise(rt::NSInternalInconsistencyException, "Invalid parameter not satisfying: context != nil");
    context->setPersistentStoreCoordinator(persistentStoreCoordinator_.get());
    if (isMain) persistentStoreCoordinator_->setMainQueueContext(context.get());
    return context;
}

NSManagedObjectContext* CoreDataStack::contextForThread(NSThread* thread) {
    if (!thread) rt::raise(rt::NSInvalidArgumentException, "a context is kept per thread; no thread was given");
    {
        std::lock_guard lock(poolLock_);
        auto it = contextPool_.find(thread);
        if (it != contextPool_.end()) return it->second.get();
    }
    bool isMain = thread == NSThread::mainThread();
    rt::Ref<NSManagedObjectContext> context = makeContext(isMain);
    {
        std::lock_guard lock(poolLock_);
        auto [it, added] = contextPool_.emplace(thread, context);
        if (!added) return it->second.get();
    }
    if (!isMain) {
        auto release = ThreadContextRelease::alloc();
        release->stack = this;
        release->thread = thread;
        // Keyed by this stack, so that each stack lets go of its own context.
        rt::setAssociatedObject(thread, this, release.get(), rt::AssociationPolicy::Retain);
    }
    return context.get();
}

NSManagedObjectContext* CoreDataStack::contextForCurrentThread() { return contextForThread(NSThread::currentThread()); }

void CoreDataStack::releaseContextForThread(NSThread* thread) {
    rt::Ref<NSManagedObjectContext> gone;
    std::lock_guard lock(poolLock_);
    auto it = contextPool_.find(thread);
    if (it == contextPool_.end()) return;
    gone = std::move(it->second);
    contextPool_.erase(it);
}

void CoreDataStack::releaseContextForCurrentThread() { releaseContextForThread(NSThread::currentThread()); }

rt::Ref<NSArray> CoreDataStack::executeRequestInContext(NSFetchRequest* request, NSManagedObjectContext* context) {
    if (!context) return nullptr;
    return context->executeFetchRequest(request, nullptr);
}

rt::Ref<NSArray> CoreDataStack::executeRequest(NSFetchRequest* request) {
    return executeRequestInContext(request, contextForCurrentThread());
}

void CoreDataStack::saveContext(NSManagedObjectContext* context) {
    if (!context || !context->hasChanges()) return;
    rt::Ref<NSError> error;
    if (!context->save(&error)) tn::Log::error("Store", "the save failed and is kept for the next: " + error->description());
}

void CoreDataStack::saveContextForCurrentThread() { saveContext(contextForCurrentThread()); }
