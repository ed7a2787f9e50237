#include "core/store/CoreStoreFixture.h"

#include "core/model/Song.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "support/RunLoopTesting.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class CoreDataStackTest : public tn_test::CoreStoreFixture {
protected:
    static rt::Ref<Song> makeSong(const char* uid, const char* title) {
        rt::Ref<Song> s = Song::createOne();
        s->setUid(str(uid).get());
        s->setTitle(str(title).get());
        return s;
    }
};

TEST_F(CoreDataStackTest, OneContextPerThreadLetGoWhenTheThreadEnds) {
    CoreDataStack* stack = CoreDataStack::sharedInstance();
    NSManagedObjectContext* main = stack->contextForCurrentThread();
    EXPECT_EQ(stack->contextForCurrentThread(), main);
    EXPECT_EQ(stack->contextForThread(NSThread::mainThread()), main);

    rt::Weak<NSManagedObjectContext> firstWorker;
    NSManagedObjectContext* secondLookup = nullptr;
    std::thread([&] {
        NSManagedObjectContext* mine = stack->contextForCurrentThread();
        secondLookup = stack->contextForCurrentThread();
        firstWorker = mine;
        EXPECT_NE(mine, main);
        EXPECT_EQ(mine, secondLookup);
        makeSong("1", "never saved");
        EXPECT_TRUE(mine->hasChanges());
    }).join();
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

    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return two->isGone(); }));
    EXPECT_EQ(one->title()->utf8(), "New");
    EXPECT_FALSE(two->uid());
    EXPECT_EQ(Song::findOneWithUID(str("1").get()).get(), one.get());
}

TEST_F(CoreDataStackTest, AFileThatIsNoDatabaseIsMadeAnewWithTheFlag) {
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
    EXPECT_EQ(header, "SQLite format 3");
    makeSong("1", "fresh");
    stack->saveContextForCurrentThread();
    EXPECT_FALSE(stack->contextForCurrentThread()->hasChanges());
    stack->setIsNeedToRecreateDatabase(false);

    EXPECT_FALSE(installStack()->isNeedToRecreateDatabase());
    EXPECT_TRUE(Song::findOneWithUID(str("1").get()));
}

TEST_F(CoreDataStackTest, AnOlderStoreIsMigratedAndKept) {
    CoreDataStack::setSharedInstance(nullptr);
    NSPersistentStoreCoordinator::destroyPersistentStoreAtPath(storePath(), nullptr);
    {
        // A store of an earlier "Master": songs without favOnly and lyrics, no albums.
        auto older = NSManagedObjectModel::alloc()->initWithNameVersion("Master", 0);
        NSEntityDescription* base = older->addEntity("EntityWithUID", nullptr, nullptr, true);
        base->addAttribute("uid", NSStringAttributeType);
        NSEntityDescription* song = older->addEntity("Song", nullptr, base);
        song->addAttribute("title", NSStringAttributeType);
        song->addAttribute("isCached", NSBooleanAttributeType);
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
    EXPECT_FALSE(stack->isNeedToRecreateDatabase());
    rt::Ref<Song> kept = Song::findOneWithUID(str("7").get());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title()->utf8(), "Kept");
    EXPECT_FALSE(kept->favOnly());  // not set, which the start-up repair tells from NO
    EXPECT_FALSE(Song::findAllInCommonList());
    kept->setFavOnlyValue(false);
    kept->setIsTempValue(false);
    stack->saveContextForCurrentThread();
    EXPECT_TRUE(Song::findAllInCommonList());
}

TEST_F(CoreDataStackTest, AStoreOutOfReachIsLeftAlone) {
    CoreDataStack::setSharedInstance(nullptr);
    NSPersistentStoreCoordinator::destroyPersistentStoreAtPath(storePath(), nullptr);
    fs::create_directories(storePath());  // a folder where the file should be
    CoreDataStack* stack = installStack();
    EXPECT_FALSE(stack->isNeedToRecreateDatabase());
    EXPECT_FALSE(stack->persistentStoreCoordinator()->hasStore());
    EXPECT_TRUE(fs::is_directory(storePath()));
    EXPECT_FALSE(Song::findAll());
    makeSong("1", "unsaved");
    stack->saveContextForCurrentThread();
    EXPECT_TRUE(stack->contextForCurrentThread()->hasChanges());  // kept for a later save
}

TEST_F(CoreDataStackTest, SavingWithoutChangesWritesNothing) {
    int saves = 0;
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        NSManagedObjectContextDidSaveNotification, nullptr, nullptr, [&](NSNotification*) { ++saves; });
    CoreDataStack* stack = CoreDataStack::sharedInstance();
    stack->saveContextForCurrentThread();
    stack->saveContext(nullptr);
    EXPECT_EQ(saves, 0);
    makeSong("1", "x");
    stack->saveContextForCurrentThread();
    EXPECT_EQ(saves, 1);
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}

}  // namespace
