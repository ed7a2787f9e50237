/*
 * Exercises the shared CoreDataStack that the fixture installs for each test. Every thread gets
 * its own managed object context, held in a pool keyed by poolKeyForThread and let go when the
 * thread ends. A worker's save reaches the main context only through the main run loop, which is
 * why the tests wait with runMainLoopUntil. Other tests cover opening damaged, older or
 * unreachable store files, save notifications, and replacing the pool or the coordinator. Tests
 * that touch the store file first clear the shared instance, so no stack holds the file while it
 * is rewritten, and then call installStack as a new start would.
 */
#include "core/store/CoreStoreFixture.h"

#include "core/model/Song.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/runtime/Exception.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "support/RunLoopTesting.h"

#include <atomic>
#include <future>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class CoreDataStackTest : public tn_test::CoreStoreFixture {
protected:
    // Song::createOne inserts into the calling thread's context, so the song stays unsaved there
    // until that context is saved. The worker tests rely on this through hasChanges.
    static rt::Ref<Song> makeSong(const char* uid, const char* title) {
        rt::Ref<Song> s = Song::createOne();
        s->setUid(str(uid).get());
        s->setTitle(str(title).get());
        return s;
    }
};

// Repeated calls on one thread return the same context, and asking for the main thread's context
// from the main thread gives that same object.
TEST_F(CoreDataStackTest, OneContextPerThreadLetGoWhenTheThreadEnds) {
    CoreDataStack* stack = CoreDataStack::sharedInstance();
    NSManagedObjectContext* main = stack->contextForCurrentThread();
    EXPECT_EQ(stack->contextForCurrentThread(), main);
    EXPECT_EQ(stack->contextForThread(NSThread::mainThread()), main);

    // A weak reference shows whether the worker's context outlives its thread without keeping it
    // alive.
    rt::Weak<NSManagedObjectContext> firstWorker;
    NSManagedObjectContext* secondLookup = nullptr;
    std::thread([&] {
        NSManagedObjectContext* mine = stack->contextForCurrentThread();
        secondLookup = stack->contextForCurrentThread();
        firstWorker = mine;
        EXPECT_NE(mine, main);
        EXPECT_EQ(mine, secondLookup);
        // This change is never saved. The next thread must not see it, which shows the context is
        // dropped rather than saved when its thread ends.
        makeSong("1", "never saved");
        EXPECT_TRUE(mine->hasChanges());
    }).join();
    // By the time join returns, the context is already freed, even though it still held unsaved
    // changes.
    EXPECT_TRUE(firstWorker.expired());

    // A later thread starts clean, whatever identifier the system gives it.
    std::thread([&] {
        NSManagedObjectContext* mine = stack->contextForCurrentThread();
        EXPECT_NE(mine, main);
        EXPECT_FALSE(mine->hasChanges());
        EXPECT_FALSE(Song::findAll());
    }).join();

    // Two threads at once have two contexts.
    std::atomic<NSManagedObjectContext*> a{nullptr}, b{nullptr};
    // The counter acts as a barrier: each thread waits until both have taken a context, so both
    // are alive at once and neither one's release can come before the other's lookup.
    std::atomic<int> ready{0};
    auto body = [&](std::atomic<NSManagedObjectContext*>& out) {
        out = stack->contextForCurrentThread();
        ++ready;
        while (ready < 2) std::this_thread::yield();
    };
    std::thread ta(body, std::ref(a)), tb(body, std::ref(b));
    ta.join();
    tb.join();
    EXPECT_NE(a.load(), b.load());
}

TEST_F(CoreDataStackTest, AWorkerSaveReachesTheMainContext) {
    // Both songs are saved from the main thread first, so the worker can fetch them from the store
    // and the main context holds live objects to watch.
    makeSong("1", "Old");
    makeSong("2", "Gone soon");
    CoreDataStack::sharedInstance()->saveContextForCurrentThread();
    rt::Ref<Song> one = Song::findOneWithUID(str("1").get());
    rt::Ref<Song> two = Song::findOneWithUID(str("2").get());
    ASSERT_TRUE(one && two);

    std::thread([] {
        rt::Ref<Song> mine = Song::findOneWithUID(str("1").get());
        mine->setTitle(str("New").get());
        Song::deleteOneWithUID(str("2").get());  // saves
    }).join();

    // The worker's save is merged into the main context by work queued on the main loop, so the
    // loop must run before the objects change. Waiting on `two` covers the deletion.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return two->isGone(); }));
    EXPECT_EQ(one->title()->utf8(), "New");
    EXPECT_FALSE(two->uid());
    // After the merge, a lookup still returns the same object as before; the main context updated
    // it in place rather than loading a new copy.
    EXPECT_EQ(Song::findOneWithUID(str("1").get()).get(), one.get());
}

TEST_F(CoreDataStackTest, AFileThatIsNoDatabaseIsMadeAnewWithTheFlag) {
    // The old stack is dropped first so nothing holds the store while it is overwritten with 5000
    // '#' bytes and stale side files.
    CoreDataStack::setSharedInstance(nullptr);
    fs::create_directories(documents());
    std::ofstream(storePath()) << std::string(5000, '#');
    std::ofstream(storePath() + "-wal") << "stale log";
    std::ofstream(storePath() + "-shm") << "stale index";
    CoreDataStack* stack = installStack();
    EXPECT_TRUE(stack->isNeedToRecreateDatabase());
    EXPECT_TRUE(stack->persistentStoreCoordinator()->hasStore());
    std::string header(15, '\0');
    std::ifstream(storePath()).read(header.data(), 15);
    // The first 15 bytes of a SQLite database file read "SQLite format 3". Seeing them shows the
    // stack replaced the junk with a real database.
    EXPECT_EQ(header, "SQLite format 3");
    makeSong("1", "fresh");
    stack->saveContextForCurrentThread();
    EXPECT_FALSE(stack->contextForCurrentThread()->hasChanges());
    // The flag is cleared by hand here. Reinstalling on the now valid file does not raise it
    // again, and the song saved after the rebuild is still there.
    stack->setIsNeedToRecreateDatabase(false);

    EXPECT_FALSE(installStack()->isNeedToRecreateDatabase());
    EXPECT_TRUE(Song::findOneWithUID(str("1").get()));
}

TEST_F(CoreDataStackTest, AnOlderStoreIsMigratedAndKept) {
    CoreDataStack::setSharedInstance(nullptr);
    // Starts from no store at all, so the older model below creates the file from scratch.
    NSPersistentStoreCoordinator::destroyPersistentStoreAtPath(storePath(), nullptr);
    {
        // A store of an earlier "Master": songs without favOnly and lyrics, no albums.
        auto older = NSManagedObjectModel::alloc()->initWithNameVersion("Master", 0);
        NSEntityDescription* base = older->addEntity("EntityWithUID", nullptr, nullptr, true);
        base->addAttribute("uid", NSStringAttributeType);
        NSEntityDescription* song = older->addEntity("Song", nullptr, base);
        song->addAttribute("title", NSStringAttributeType);
        song->addAttribute("isCached", NSBooleanAttributeType);
        // The coordinator and context live only inside this block, so they are gone before
        // installStack opens the same file.
        auto coordinator = NSPersistentStoreCoordinator::alloc()->initWithManagedObjectModel(older.get());
        ASSERT_TRUE(coordinator->addPersistentStoreAtPath(storePath(), nullptr));
        auto context = NSManagedObjectContext::alloc()->init();
        context->setPersistentStoreCoordinator(coordinator.get());
        auto old = NSEntityDescription::insertNewObjectForEntityForNameInManagedObjectContext("Song", context.get());
        old->setValueForKey(str("7").get(), "uid");
        old->setValueForKey(str("Kept").get(), "title");
        ASSERT_TRUE(context->save(nullptr));
    }
    CoreDataStack* stack = installStack();
    // A store from an earlier model version is migrated rather than flagged for rebuilding, and
    // its rows survive.
    EXPECT_FALSE(stack->isNeedToRecreateDatabase());
    rt::Ref<Song> kept = Song::findOneWithUID(str("7").get());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title()->utf8(), "Kept");
    EXPECT_FALSE(kept->favOnly());  // not set, which the start-up repair tells from NO
    // The common list stays empty until favOnly and isTemp are both set to NO and saved. A
    // migrated row with those attributes unset is not listed.
    EXPECT_FALSE(Song::findAllInCommonList());
    kept->setFavOnlyValue(false);
    kept->setIsTempValue(false);
    stack->saveContextForCurrentThread();
    EXPECT_TRUE(Song::findAllInCommonList());
}

TEST_F(CoreDataStackTest, AStoreOutOfReachIsLeftAlone) {
    CoreDataStack::setSharedInstance(nullptr);
    NSPersistentStoreCoordinator::destroyPersistentStoreAtPath(storePath(), nullptr);
    // A directory takes the store file's place, so the file cannot be created.
    fs::create_directories(storePath());  // a folder where the file should be
    CoreDataStack* stack = installStack();
    EXPECT_FALSE(stack->isNeedToRecreateDatabase());
    // The stack starts without a store and does not raise the rebuild flag. It leaves the
    // directory untouched, and fetches answer nil.
    EXPECT_FALSE(stack->persistentStoreCoordinator()->hasStore());
    EXPECT_TRUE(fs::is_directory(storePath()));
    EXPECT_FALSE(Song::findAll());
    makeSong("1", "unsaved");
    stack->saveContextForCurrentThread();
    EXPECT_TRUE(stack->contextForCurrentThread()->hasChanges());  // kept for a later save
}

TEST_F(CoreDataStackTest, SavingWithoutChangesWritesNothing) {
    int saves = 0;
    // Counts every did-save notification posted while the observer is registered. The block
    // captures a local variable, so the observer is removed before the test returns.
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        NSManagedObjectContextDidSaveNotification, nullptr, nullptr, [&](NSNotification*) { ++saves; });
    CoreDataStack* stack = CoreDataStack::sharedInstance();
    stack->saveContextForCurrentThread();
    // Neither the current thread's save nor saveContext with nil posts anything when there are no
    // changes. One change gives exactly one save.
    stack->saveContext(nullptr);
    EXPECT_EQ(saves, 0);
    makeSong("1", "x");
    stack->saveContextForCurrentThread();
    EXPECT_EQ(saves, 1);
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}

// The pool for reading: the main thread's and a running worker's contexts under their threads'
// keys; the worker's entry goes when it ends.
TEST_F(CoreDataStackTest, ThePoolReadsAsThreadKeysToContexts) {
    CoreDataStack* stack = CoreDataStack::sharedInstance();
    NSManagedObjectContext* main = stack->contextForCurrentThread();
    rt::Ref<NSNumber> mainKey = CoreDataStack::poolKeyForThread(NSThread::mainThread());
    // `started` carries the worker's key and context out to the test, and `finish` keeps the
    // worker alive while the pool is read.
    std::promise<std::pair<rt::Ref<NSNumber>, NSManagedObjectContext*>> started;
    std::promise<void> finish;
    std::thread worker([&] {
        NSManagedObjectContext* mine = stack->contextForCurrentThread();
        started.set_value({CoreDataStack::poolKeyForThread(NSThread::currentThread()), mine});
        finish.get_future().wait();
    });
    auto [workerKey, workerContext] = started.get_future().get();
    rt::Ref<NSDictionary> pool = stack->contextPool();
    // The pool holds exactly two entries only while the worker is blocked. Once it has been
    // joined, only the main thread's entry is left.
    EXPECT_EQ(pool->count(), 2u);
    EXPECT_EQ(pool->objectForKey(mainKey.get()), main);
    EXPECT_EQ(pool->objectForKey(workerKey.get()), workerContext);
    finish.set_value();
    worker.join();
    pool = stack->contextPool();
    EXPECT_EQ(pool->count(), 1u);
    EXPECT_EQ(pool->objectForKey(mainKey.get()), main);
}

// A thread that let go of its context and asks again gets a new one that stays its own (the
// watcher of the first one used to end with it and take the new context along).
TEST_F(CoreDataStackTest, AContextAskedForAgainAfterItsReleaseLasts) {
    CoreDataStack* stack = CoreDataStack::sharedInstance();
    std::thread([&] {
        rt::Weak<NSManagedObjectContext> first = stack->contextForCurrentThread();
        // Releasing by hand frees the context at once and removes the thread's pool entry.
        stack->releaseContextForCurrentThread();
        EXPECT_TRUE(first.expired());
        rt::Ref<NSDictionary> pool = stack->contextPool();
        EXPECT_FALSE(pool->objectForKey(CoreDataStack::poolKeyForThread(NSThread::currentThread()).get()));
        NSManagedObjectContext* second = stack->contextForCurrentThread();
        makeSong("1", "kept");
        EXPECT_TRUE(second->hasChanges());
        EXPECT_EQ(stack->contextForCurrentThread(), second);
        EXPECT_EQ(stack->contextPool()->objectForKey(CoreDataStack::poolKeyForThread(NSThread::currentThread()).get()), second);
        stack->saveContextForCurrentThread();
    }).join();
    // The second context, saved before the thread ended, put the song into the store, so the main
    // thread can find it.
    EXPECT_TRUE(Song::findOneWithUID(str("1").get()));
}

// Replacing the pool: contexts taken out stay alive for their threads, which may be using them;
// a context can be given back; keys of unknown threads, foreign contexts and one context under
// two threads are refused with the pool left as it was.
TEST_F(CoreDataStackTest, SettingThePoolReplacesItAndKeepsWhatItTakesOutForItsThread) {
    CoreDataStack* stack = CoreDataStack::sharedInstance();
    // A strong reference keeps the main context alive even while it is taken out of the pool, so
    // it can be given back later.
    rt::Ref<NSManagedObjectContext> main(stack->contextForCurrentThread());
    rt::Ref<NSNumber> mainKey = CoreDataStack::poolKeyForThread(NSThread::mainThread());
    makeSong("m", "unsaved on the main thread");

    std::promise<std::pair<rt::Ref<NSNumber>, NSManagedObjectContext*>> started;
    std::promise<void> poolReplaced;
    std::promise<NSManagedObjectContext*> askedAgain;
    rt::Weak<NSManagedObjectContext> workerFirst;
    std::thread worker([&] {
        NSManagedObjectContext* mine = stack->contextForCurrentThread();
        workerFirst = mine;
        makeSong("w", "a worker's song");
        started.set_value({CoreDataStack::poolKeyForThread(NSThread::currentThread()), mine});
        // The worker holds its context and an unsaved song until the test has replaced the pool.
        poolReplaced.get_future().wait();
        // Still the worker's to finish with, though no longer in the pool.
        EXPECT_TRUE(mine->hasChanges());
        EXPECT_TRUE(mine->save(nullptr));
        askedAgain.set_value(stack->contextForCurrentThread());
    });
    auto [workerKey, workerContext] = started.get_future().get();

    // A refused pool must throw rt::Exception and leave the pool as it was: two entries, and the
    // main thread still on its own context.
    auto refused = [&](NSDictionary* pool) {
        EXPECT_THROW(stack->setContextPool(pool), rt::Exception);
        EXPECT_EQ(stack->contextPool()->count(), 2u);
        EXPECT_EQ(stack->contextForCurrentThread(), main.get());
    };
    // Three refusals in turn: a key that matches no known thread, a context the stack did not
    // make, and one context listed under two threads.
    refused(NSDictionary::with({{NSNumber::numberWithInt(12345), main.get()}}).get());
    auto foreign = NSManagedObjectContext::alloc()->init();
    refused(NSDictionary::with({{mainKey.get(), foreign.get()}}).get());
    refused(NSDictionary::with({{mainKey.get(), main.get()}, {workerKey.get(), main.get()}}).get());

    stack->setContextPool(NSDictionary::with({{mainKey.get(), main.get()}}).get());
    rt::Ref<NSDictionary> pool = stack->contextPool();
    EXPECT_EQ(pool->count(), 1u);
    EXPECT_EQ(pool->objectForKey(mainKey.get()), main.get());
    poolReplaced.set_value();
    NSManagedObjectContext* workerSecond = askedAgain.get_future().get();
    // Once the worker is out of the pool, asking again gives it a new context rather than the one
    // it still holds.
    EXPECT_NE(workerSecond, workerContext);
    worker.join();
    // The worker's first context is freed only after the main loop runs, so the test waits for it
    // there rather than checking right after join.
    EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return workerFirst.expired(); }));

    // Emptied: the main thread works in a new context, and its old one can be given back, taking
    // in the other threads' saves again.
    stack->setContextPool(nullptr);
    EXPECT_EQ(stack->contextPool()->count(), 0u);
    NSManagedObjectContext* fresh = stack->contextForCurrentThread();
    EXPECT_NE(fresh, main.get());
    EXPECT_FALSE(fresh->hasChanges());
    // The coordinator's main-queue context follows whichever context the main thread currently
    // uses: first the fresh one, then the restored one.
    EXPECT_EQ(stack->persistentStoreCoordinator()->mainQueueContext().get(), fresh);
    stack->setContextPool(NSDictionary::with({{mainKey.get(), main.get()}}).get());
    EXPECT_EQ(stack->contextForCurrentThread(), main.get());
    EXPECT_EQ(stack->persistentStoreCoordinator()->mainQueueContext().get(), main.get());
    // The restored context still carries the song "m" left unsaved at the start of the test.
    EXPECT_TRUE(main->hasChanges());
}

// Another coordinator: every thread's next context works on the new store; the old coordinator
// stays readable for whoever still holds it.
TEST_F(CoreDataStackTest, SettingTheCoordinatorMovesTheThreadsToTheNewStore) {
    CoreDataStack* stack = CoreDataStack::sharedInstance();
    makeSong("1", "on the first store");
    stack->saveContextForCurrentThread();
    NSManagedObjectContext* before = stack->contextForCurrentThread();
    NSPersistentStoreCoordinator* first = stack->persistentStoreCoordinator();

    const std::string otherPath = documents() + "/other.sqlite";
    // The new coordinator shares the first one's model but keeps its store in a separate file.
    auto other = NSPersistentStoreCoordinator::alloc()->initWithManagedObjectModel(first->managedObjectModel());
    ASSERT_TRUE(other->addPersistentStoreAtPath(otherPath, nullptr));
    stack->setPersistentStoreCoordinator(other.get());
    EXPECT_EQ(stack->persistentStoreCoordinator(), other.get());
    EXPECT_EQ(stack->sharedCoordinator(), other.get());
    EXPECT_EQ(stack->storePath(), otherPath);
    // The old coordinator keeps its store for whoever still holds it. The next context the thread
    // asks for is a new one on the new coordinator, where the saved song 1 does not exist.
    EXPECT_TRUE(first->hasStore());
    NSManagedObjectContext* after = stack->contextForCurrentThread();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->persistentStoreCoordinator(), other.get());
    EXPECT_FALSE(Song::findAll());
    makeSong("2", "on the second store");
    stack->saveContextForCurrentThread();
    // A new worker thread finds song 2, so threads created after the switch also work on the new
    // store.
    std::thread([] { EXPECT_TRUE(Song::findOneWithUID(str("2").get())); }).join();
    // Setting nil is refused with an exception, and the current coordinator stays in place.
    EXPECT_THROW(stack->setPersistentStoreCoordinator(nullptr), rt::Exception);
    EXPECT_EQ(stack->persistentStoreCoordinator(), other.get());
}

}  // namespace
