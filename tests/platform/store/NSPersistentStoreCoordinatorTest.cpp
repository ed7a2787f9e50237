/*
 * Tests opening a store file with a model: an older model's store is brought up to the newer
 * schema, and mismatched, altered, non-database and damaged files are refused with distinct error
 * codes. isStoreUnusableError separates those refusals from other open failures, and in those
 * other failures the file is left in place. tryOpen builds a new coordinator for each attempt and
 * keeps the error in the shared field, so code() and the unusable checks that follow read the
 * latest attempt. The other helpers read, write or run SQL on the store file directly, without a
 * coordinator, to set up each bad state.
 */
#include "StoreTestModel.h"

#include "platform/foundation/NSArray.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSFetchRequest.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace store_test;
namespace fs = std::filesystem;

namespace {

class NSPersistentStoreCoordinatorTest : public StoreFixture {
protected:
    // Opening with the model; false with the error kept.
    bool tryOpen(rt::Ref<NSManagedObjectModel> model) {
        auto coordinator = NSPersistentStoreCoordinator::alloc()->initWithManagedObjectModel(model.get());
        // Cleared first so a failure kept from an earlier attempt cannot be read after this one.
        error = nullptr;
        return coordinator->addPersistentStoreAtPath(storePath(), &error);
    }
    void writeFile(const std::string& contents) {
        fs::create_directories(fs::path(storePath()).parent_path());
        std::ofstream(storePath(), std::ios::binary) << contents;
    }
    std::string readFile() {
        std::ifstream in(storePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void runSQL(const char* sql) {
        sqlite3* db = nullptr;
        // Inside a void helper an ASSERT failure only returns from runSQL; the calling test keeps
        // going.
        ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // 0 means the last attempt left no error.
    NSInteger code() const { return error ? error->code() : 0; }

    rt::Ref<NSError> error;
};

TEST_F(NSPersistentStoreCoordinatorTest, AnOlderSchemaIsBroughtUpToDate) {
    {
        // The inner scope drops this coordinator and context before the store is opened again with
        // version 2.
        auto coordinator = open(makeModel(1));
        auto context = contextFor(coordinator.get());
        NSEntityDescription* track = NSEntityDescription::entityForNameInManagedObjectContext("Track", context.get());
        auto old = NSManagedObject::objectForEntity(track)->initWithEntityInsertIntoManagedObjectContext(track, context.get());
        old->setValueForKey(str("old").get(), "uid");
        ASSERT_TRUE(context->save(nullptr));
    }
    // Opening the version 1 file with the version 2 model must succeed and leave the store
    // attached.
    auto coordinator = open(makeModel(2));
    ASSERT_TRUE(coordinator->hasStore());
    auto context = contextFor(coordinator.get());
    NSEntityDescription* track = NSEntityDescription::entityForNameInManagedObjectContext("Track", context.get());
    auto all = context->executeFetchRequest(NSFetchRequest::fetchRequestWithEntity(track).get(), nullptr);
    ASSERT_EQ(all->count(), 1u);
    auto* old = static_cast<NSManagedObject*>(all->objectAtIndex(0));
    EXPECT_EQ(text(old->valueForKey("uid")), "old");
    EXPECT_FALSE(old->valueForKey("score"));  // added columns are not set for older rows
    EXPECT_FALSE(old->valueForKey("note"));
    // New rows get keys after the old ones, and the new entity works.
    auto fresh = NSManagedObject::objectForEntity(track)->initWithEntityInsertIntoManagedObjectContext(track, context.get());
    // Keys keep counting after the row carried over from version 1, so a new key is larger than
    // the old one.
    EXPECT_GT(fresh->objectID()->primaryKey(), old->objectID()->primaryKey());
    NSEntityDescription* note = NSEntityDescription::entityForNameInManagedObjectContext("Note", context.get());
    auto n = NSManagedObject::objectForEntity(note)->initWithEntityInsertIntoManagedObjectContext(note, context.get());
    fresh->setValueForKey(n.get(), "note");
    EXPECT_TRUE(context->save(nullptr));
    // The store now records version 2: the older model no longer opens it.
    EXPECT_FALSE(tryOpen(makeModel(1)));
    EXPECT_EQ(code(), NSPersistentStoreCoordinator::PersistentStoreIncompatibleVersionHashError);
}

TEST_F(NSPersistentStoreCoordinatorTest, StoresThatCannotBeUsedAreTold) {
    open(makeModel(2));
    // The version number matches but the model name differs, and this alone is refused as an
    // incompatible version.
    EXPECT_FALSE(tryOpen(makeModel(2, "Other")));
    EXPECT_EQ(code(), NSPersistentStoreCoordinator::PersistentStoreIncompatibleVersionHashError);
    EXPECT_TRUE(NSPersistentStoreCoordinator::isStoreUnusableError(error.get()));

    // A column named "score" still exists but is now TEXT, so the same version 2 model is refused
    // as a migration error rather than a version mismatch.
    runSQL("ALTER TABLE \"Track\" RENAME COLUMN \"score\" TO \"was\"; ALTER TABLE \"Track\" ADD COLUMN \"score\" TEXT");
    EXPECT_FALSE(tryOpen(makeModel(2)));
    EXPECT_EQ(code(), NSPersistentStoreCoordinator::MigrationError);
    EXPECT_TRUE(NSPersistentStoreCoordinator::isStoreUnusableError(error.get()));

    ASSERT_TRUE(NSPersistentStoreCoordinator::destroyPersistentStoreAtPath(storePath(), nullptr));
    // After the destroy, this creates a new database that holds only a table the model does not
    // know; it is refused, not taken over.
    runSQL("CREATE TABLE \"Foreign\" (\"x\")");
    EXPECT_FALSE(tryOpen(makeModel(2)));
    EXPECT_EQ(code(), NSPersistentStoreCoordinator::PersistentStoreIncompatibleVersionHashError);
}

TEST_F(NSPersistentStoreCoordinatorTest, AFileThatIsNoDatabaseIsToldAndCanBeReplaced) {
    // 8192 bytes of 'x' cannot be a database header, and the stale -wal and -shm files sit beside
    // it.
    const std::string garbage(8192, 'x');
    writeFile(garbage);
    std::ofstream(storePath() + "-wal") << "stale";
    std::ofstream(storePath() + "-shm") << "stale";
    EXPECT_FALSE(tryOpen(makeModel()));
    EXPECT_EQ(code(), NSPersistentStoreCoordinator::FileReadCorruptFileError);
    EXPECT_TRUE(NSPersistentStoreCoordinator::isStoreUnusableError(error.get()));
    // Refusing the file must not change it.
    EXPECT_EQ(readFile(), garbage);

    ASSERT_TRUE(NSPersistentStoreCoordinator::destroyPersistentStoreAtPath(storePath(), nullptr));
    // The empty suffix checks the main file; the destroy must also remove both side files.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(storePath() + suffix)) << suffix;
    EXPECT_TRUE(tryOpen(makeModel()));
}

TEST_F(NSPersistentStoreCoordinatorTest, ADamagedDatabaseIsToldAsDamaged) {
    {
        auto coordinator = open();
        auto context = contextFor(coordinator.get());
        NSEntityDescription* track = NSEntityDescription::entityForNameInManagedObjectContext("Track", context.get());
        // 300 rows with 200-character titles push the file past 16384 bytes, so there is data
        // after the first 4096 bytes that are kept.
        for (int i = 0; i < 300; ++i) {
            auto o = NSManagedObject::objectForEntity(track)->initWithEntityInsertIntoManagedObjectContext(track, context.get());
            o->setValueForKey(NSString::with(std::string(200, 'a' + i % 26)).get(), "title");
        }
        ASSERT_TRUE(context->save(nullptr));
    }
    std::string bytes = readFile();
    ASSERT_GT(bytes.size(), 16384u);
    // The header stays, the pages after the first are overwritten.
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
    writeFile(bytes);
    EXPECT_FALSE(tryOpen(makeModel()));
    EXPECT_EQ(code(), NSPersistentStoreCoordinator::FileReadCorruptFileError) << error->description();
}

TEST_F(NSPersistentStoreCoordinatorTest, OtherOpenErrorsLeaveTheFileAlone) {
    // The path exists but cannot be opened as a file; the open fails, yet the error must not ask
    // the caller to destroy it.
    fs::create_directories(storePath());  // a folder where the file should be
    EXPECT_FALSE(tryOpen(makeModel()));
    EXPECT_FALSE(NSPersistentStoreCoordinator::isStoreUnusableError(error.get())) << error->description();
    EXPECT_TRUE(fs::is_directory(storePath()));
    fs::remove(storePath());

    auto coordinator = NSPersistentStoreCoordinator::alloc()->initWithManagedObjectModel(makeModel().get());
    // The parent folders do not exist, which is also an open failure that is not classed as
    // unusable.
    EXPECT_FALSE(coordinator->addPersistentStoreAtPath(sandbox_->sandboxRoot() + "/missing/folder/x.sqlite", &error));
    EXPECT_FALSE(NSPersistentStoreCoordinator::isStoreUnusableError(error.get()));

    if (::geteuid() != 0) {  // permissions do not bind the superuser
        // A valid store is made first, so the only fault left is the missing permission.
        open();
        std::string before = readFile();
        ::chmod(storePath().c_str(), 0);
        EXPECT_FALSE(tryOpen(makeModel()));
        EXPECT_EQ(code(), NSPersistentStoreCoordinator::FileReadNoPermissionError) << error->description();
        EXPECT_FALSE(NSPersistentStoreCoordinator::isStoreUnusableError(error.get()));
        ::chmod(storePath().c_str(), 0600);
        EXPECT_EQ(readFile(), before);
    }
}

// No store was ever added to this coordinator, so a fetch through its context fails and reports
// the error through e.
TEST_F(NSPersistentStoreCoordinatorTest, ContextsOfAStorelessCoordinatorReportErrors) {
    auto coordinator = NSPersistentStoreCoordinator::alloc()->initWithManagedObjectModel(makeModel().get());
    auto context = contextFor(coordinator.get());
    NSEntityDescription* track = NSEntityDescription::entityForNameInManagedObjectContext("Track", context.get());
    rt::Ref<NSError> e;
    EXPECT_FALSE(context->executeFetchRequest(NSFetchRequest::fetchRequestWithEntity(track).get(), &e));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), NSPersistentStoreCoordinator::PersistentStoreOperationError);
}

TEST_F(NSPersistentStoreCoordinatorTest, ModelsThatDoNotHoldTogetherRaise) {
    auto model = NSManagedObjectModel::alloc()->initWithNameVersion("Bad", 1);
    NSEntityDescription* a = model->addEntity("A", nullptr);
    EXPECT_THROW(a->addAttribute("id", NSStringAttributeType), rt::Exception);
    // A name holding a quote and a semicolon is rejected when it is added.
    EXPECT_THROW(a->addAttribute("x\"; DROP", NSStringAttributeType), rt::Exception);
    a->addAttribute("name", NSStringAttributeType);
    // Names that differ only in case clash, both for attributes here and for entities on the next
    // line.
    EXPECT_THROW(a->addAttribute("NAME", NSStringAttributeType), rt::Exception);
    EXPECT_THROW(model->addEntity("a", nullptr), rt::Exception);
    // "B" is never added to the model, so building a coordinator on it raises.
    a->addRelationship("bs", "B", "a", true, NSNullifyDeleteRule);
    EXPECT_THROW(NSPersistentStoreCoordinator::alloc()->initWithManagedObjectModel(model.get()), rt::Exception);
}

}  // namespace
