/*
 * Tests MetricsDatabase, which stores analytics events, upload headers, counters and settings in
 * SQLite. Each test checks the store through its own calls and through Peek, a second connection
 * that reads the file's tables and columns directly. Every test opens the store with openStore
 * inside the fixture's ScopedConfiguration, whose sandbox root holds the store's folder. Dropping
 * a Ref and calling openStore again stands for the next process start. The cases cover schema
 * creation, migration from version 1, savepoints, staged uploads, the close and flow slots, reset,
 * dimensions and identifiers, pasteboard attribution, damaged or unopenable files, the older
 * folder location, vacuuming and typed JSON reads.
 */
#include "analytics/MetricsDatabase.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/uikit/UIPasteboard.h"
#include "support/DamagedFileTesting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A second connection to the store's file, for looking at it from outside.
class Peek {
public:
    // Opens read-write without SQLITE_OPEN_CREATE, so Peek only looks at a file the store has
    // already made.
    explicit Peek(const std::string& path) { sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr); }
    ~Peek() { sqlite3_close_v2(db_); }
    // Returns the first column of every row as text, in the order SQLite steps them. A statement
    // that fails to prepare gives an empty vector.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            // A NULL value becomes the literal "NULL", so a test can compare it in a plain string
            // vector, as the last_flow_event check does.
            out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        sqlite3_finalize(s);
        return out;
    }
    std::set<std::string> columns(const std::string& table) {
        std::vector<std::string> names = column("SELECT name FROM pragma_table_info('" + table + "')");
        return {names.begin(), names.end()};
    }
    bool exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* db_{nullptr};
};

// Each call builds a new store on the same file, so a second call after the first Ref is dropped
// behaves like a fresh launch.
rt::Ref<MetricsDatabase> openStore() { return MetricsDatabase::alloc()->init(); }

class MetricsDatabaseTest : public ::testing::Test {
protected:
    // The store's paths lie under config.sandboxRoot(), as the first test checks, and the
    // configuration stays in place for the whole test.
    tn::ScopedConfiguration config;
};

TEST_F(MetricsDatabaseTest, NewFileIsAtTheLatestSchemaWithoutAnInstallationColumn) {
    rt::Ref<MetricsDatabase> store = openStore();
    ASSERT_TRUE(store->isOpen());
    EXPECT_EQ(MetricsDatabase::metricsDatabasePath(),
              (fs::path(config.sandboxRoot()) / "Library/Caches/.metrics/metrics.sqlite").string());
    EXPECT_TRUE(store->firstRun());
    EXPECT_EQ(store->schemaVersion(), 13);
    // A newly made file gets no installation id; only the migration test expects one to be
    // created.
    EXPECT_EQ(store->installId(), std::nullopt);
    EXPECT_EQ(store->lastSessionStartTimestamp(), 0.0);
    EXPECT_FALSE(store->isOptedOut());
    EXPECT_EQ(store->uploadBlobString(), "");

    Peek peek(MetricsDatabase::metricsDatabasePath());
    EXPECT_EQ(peek.column("SELECT last_upload_number || ',' || last_session_number FROM metrics_info"),
              std::vector<std::string>{"0,0"});
    std::set<std::string> info = peek.columns("metrics_info");
    // The new schema has no install_id column in metrics_info, even though the installId accessor
    // exists.
    EXPECT_EQ(info.count("install_id"), 0u);
    for (const char* column : {"app_key", "customer_id", "queued_close_event_blob", "fb_attribution", "custom_d0",
                               "custom_d9", "app_version"}) {
        EXPECT_EQ(info.count(column), 1u) << column;
    }
    // The 22 columns of metrics_inapp_rule are counted rather than listed.
    EXPECT_EQ(peek.columns("metrics_inapp_rule").size(), 22u);
    for (const char* table : {"metrics_inapp_ruleevent", "metrics_identifiers", "metrics_inapp_conditions",
                              "metrics_inapp_conditions_values"}) {
        EXPECT_FALSE(peek.columns(table).empty()) << table;
    }

    // The next process finds the schema made.
    store = nullptr;
    // firstRun is true only for the launch that created the schema.
    EXPECT_FALSE(openStore()->firstRun());
}

TEST_F(MetricsDatabaseTest, AVersionOneFileGainsEveryLaterColumnAndAnInstallationId) {
    fs::create_directories(MetricsDatabase::metricsDirectoryPath());
    {
        sqlite3* raw = nullptr;
        sqlite3_open(MetricsDatabase::metricsDatabasePath().c_str(), &raw);
        // Builds the version-1 layout by hand. The one event row has no upload header, so it is
        // unstaged and shows up in uploadBlobString after the upgrade.
        sqlite3_exec(raw,
                     "CREATE TABLE upload_headers (sequence_number INTEGER PRIMARY KEY, blob_string TEXT);"
                     "CREATE TABLE events (event_id INTEGER PRIMARY KEY AUTOINCREMENT, upload_header INTEGER, "
                     "blob_string TEXT NOT NULL);"
                     "CREATE TABLE metrics_info (schema_version INTEGER PRIMARY KEY, last_upload_number INTEGER, "
                     "last_session_number INTEGER, opt_out BOOLEAN, last_close_event INTEGER, last_flow_event INTEGER, "
                     "last_session_start REAL);"
                     "INSERT INTO metrics_info VALUES (1, 4, 7, 0, NULL, NULL, 1200000000.0);"
                     "INSERT INTO events (upload_header, blob_string) VALUES (NULL, '{\"dt\":\"e\"}\n');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    rt::Ref<MetricsDatabase> store = openStore();
    EXPECT_FALSE(store->firstRun());
    EXPECT_EQ(store->schemaVersion(), 13);
    std::optional<std::string> install = store->installId();
    ASSERT_TRUE(install);
    // Only the length of the generated installation id is checked, not its content.
    EXPECT_EQ(install->size(), 36u);
    EXPECT_EQ(store->lastSessionStartTimestamp(), 1200000000.0);
    EXPECT_EQ(store->uploadBlobString(), "{\"dt\":\"e\"}\n");
    int32_t session = 0;
    ASSERT_TRUE(store->incrementLastSessionNumber(&session));
    // last_session_number was 7 in the hand-written row, so the first increment yields 8; this
    // proves the old counters survived the migration.
    EXPECT_EQ(session, 8);
    // Custom dimensions, app version and the queued close line use columns added after version 1,
    // so these writes succeed only if the migration added them.
    EXPECT_TRUE(store->setCustomDimension(9, "nine"));
    EXPECT_TRUE(store->updateAppVersion("2.0"));
    EXPECT_TRUE(store->queueCloseEventWithBlobString("c"));
    Peek peek(MetricsDatabase::metricsDatabasePath());
    // After the upgrade metrics_info has 23 columns.
    EXPECT_EQ(peek.columns("metrics_info").size(), 23u);
}

TEST_F(MetricsDatabaseTest, ASavepointWithAFailedStatementLeavesNothingBehind) {
    rt::Ref<MetricsDatabase> store = openStore();
    // Savepoints are named; the same name is passed to rollbackTransaction to undo everything
    // since the begin.
    ASSERT_TRUE(store->beginTransaction("outer_step"));
    EXPECT_TRUE(store->addEventWithBlobString("{\"n\":1}\n"));
    EXPECT_TRUE(store->addFlowEventWithBlobString("{\"dt\":\"f\"}\n"));
    // A failing statement inside the savepoint does not by itself undo the two earlier inserts;
    // the rollback below does.
    EXPECT_FALSE(store->executeStatements("INSERT INTO no_such_table VALUES (1)"));
    ASSERT_TRUE(store->rollbackTransaction("outer_step"));
    // Both the plain event and the flow event are gone after rolling back to outer_step.
    EXPECT_EQ(store->eventCount(), 0);
    // No transaction is left open: a plain BEGIN is accepted.
    EXPECT_TRUE(store->executeStatements("BEGIN"));
    EXPECT_TRUE(store->executeStatements("COMMIT"));
    // Names that are not the library's words never reach SQL.
    EXPECT_FALSE(store->beginTransaction("x; DROP TABLE events"));
    EXPECT_EQ(store->eventCount(), 0);

    // A page limit stands for a full disk: the flow line cannot be added, and its savepoint
    // leaves neither the row nor the remembered id.
    ASSERT_TRUE(store->addEventWithBlobString("{\"n\":2}\n"));
    Peek peek(MetricsDatabase::metricsDatabasePath());
    // The page count is read through Peek's connection, but the limit is set on the store's own
    // connection, because max_page_count applies per connection.
    std::string pages = peek.column("PRAGMA page_count")[0];
    ASSERT_TRUE(store->executeStatements("PRAGMA max_page_count = " + pages));
    // A 64 KiB line needs new pages beyond the limit, so the insert fails.
    EXPECT_FALSE(store->addFlowEventWithBlobString(std::string(64 * 1024, 'f')));
    EXPECT_EQ(store->eventCount(), 1);
    // The remembered flow id was updated inside the same savepoint, so it rolls back to NULL along
    // with the row.
    EXPECT_EQ(peek.column("SELECT last_flow_event FROM metrics_info"), std::vector<std::string>{"NULL"});
    // An accepted BEGIN proves the failed add left no transaction open.
    EXPECT_TRUE(store->executeStatements("BEGIN"));
    EXPECT_TRUE(store->executeStatements("COMMIT"));
}

TEST_F(MetricsDatabaseTest, StagedUploadsGoOutTogetherInOrder) {
    rt::Ref<MetricsDatabase> store = openStore();
    // Stages all unstaged events under a new header. With the store starting from zero, the upload
    // counter gives 1 and then 2, and each header's row id is expected to equal its sequence
    // number.
    auto stage = [&](int32_t expectedSequence) {
        int32_t sequence = 0;
        ASSERT_TRUE(store->incrementLastUploadNumber(&sequence));
        EXPECT_EQ(sequence, expectedSequence);
        int64_t row = 0;
        ASSERT_TRUE(store->addHeaderWithSequenceNumber(sequence, "h" + std::to_string(sequence) + "\n", &row));
        EXPECT_EQ(row, sequence);
        ASSERT_TRUE(store->stageEventsForUpload(row));
    };
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(store->addEventWithBlobString("a" + std::to_string(i) + "\n"));
    stage(1);
    for (int i = 1; i <= 2; ++i) ASSERT_TRUE(store->addEventWithBlobString("b" + std::to_string(i) + "\n"));
    stage(2);
    ASSERT_TRUE(store->addEventWithBlobString("unstaged\n"));
    EXPECT_EQ(store->unstagedEventCount(), 1);
    // Unstaged lines come first, then each header followed by its own events in insertion order.
    // Here that is h1 with a1 to a3, then h2 with b1 and b2.
    EXPECT_EQ(store->uploadBlobString(), "unstaged\nh1\na1\na2\na3\nh2\nb1\nb2\n");

    ASSERT_TRUE(store->deleteUploadedData());
    // Only headers and staged events are deleted; the unstaged line stays.
    EXPECT_EQ(store->uploadBlobString(), "unstaged\n");
}

TEST_F(MetricsDatabaseTest, CloseLinesWaitInTheirSlotAndFlowLinesCanBeWithdrawn) {
    rt::Ref<MetricsDatabase> store = openStore();
    EXPECT_EQ(store->dequeueCloseEventBlobString(), std::nullopt);
    ASSERT_TRUE(store->queueCloseEventWithBlobString("c1\n"));
    // The close slot holds one line: queuing c2 replaces c1, and dequeuing empties the slot.
    ASSERT_TRUE(store->queueCloseEventWithBlobString("c2\n"));
    EXPECT_EQ(store->dequeueCloseEventBlobString(), "c2\n");
    EXPECT_EQ(store->dequeueCloseEventBlobString(), std::nullopt);

    // addCloseEventWithBlobString writes the line as an ordinary event, unlike the queued slot.
    ASSERT_TRUE(store->addCloseEventWithBlobString("c2\n"));
    ASSERT_TRUE(store->addFlowEventWithBlobString("f1\n"));
    bool removed = false;
    ASSERT_TRUE(store->removeLastFlowEvent(&removed));
    EXPECT_TRUE(removed);
    // Only the flow line was withdrawn; the close line added before it remains.
    EXPECT_EQ(store->uploadBlobString(), "c2\n");

    // A flow line that went out and was deleted leaves nothing to withdraw.
    ASSERT_TRUE(store->addFlowEventWithBlobString("f2\n"));
    // A null row out-parameter is accepted when the caller already knows the sequence number.
    ASSERT_TRUE(store->addHeaderWithSequenceNumber(1, "h1\n", nullptr));
    ASSERT_TRUE(store->stageEventsForUpload(1));
    ASSERT_TRUE(store->deleteUploadedData());
    ASSERT_TRUE(store->addEventWithBlobString("later\n"));
    ASSERT_TRUE(store->removeLastFlowEvent(&removed));
    // The remembered flow line was staged and then deleted, so nothing is withdrawn and the later
    // event is kept.
    EXPECT_FALSE(removed);
    EXPECT_EQ(store->uploadBlobString(), "later\n");
}

TEST_F(MetricsDatabaseTest, AKeyChangeStartsTheCountersAgainAndKeepsTheListedColumns) {
    rt::Ref<MetricsDatabase> store = openStore();
    int32_t n = 0;
    // Three rounds push both counters to 3, so the later reading of 1 shows that a reset occurred.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(store->incrementLastUploadNumber(&n));
        ASSERT_TRUE(store->incrementLastSessionNumber(&n));
    }
    ASSERT_TRUE(store->updateAppKey("aa-11"));
    ASSERT_TRUE(store->setOptedOut(true));
    ASSERT_TRUE(store->setCustomDimension(0, "zero"));
    ASSERT_TRUE(store->setCustomDimension(4, "four"));
    ASSERT_TRUE(store->setCustomDimension(9, "nine"));
    ASSERT_TRUE(store->updateAppVersion("3.1"));
    ASSERT_TRUE(store->setLastSessionStartTimestamp(1300000000.0));
    ASSERT_TRUE(store->queueCloseEventWithBlobString("c\n"));
    ASSERT_TRUE(store->setFacebookAttribution("fb"));
    ASSERT_TRUE(store->setValueForIdentifier("email", "a@b.c"));
    ASSERT_TRUE(store->addEventWithBlobString("e\n"));
    // customer_id is set in SQL directly and read back through Peek after the reset.
    ASSERT_TRUE(store->executeStatements("UPDATE metrics_info SET customer_id = 'kept'"));

    // Clears events, identifiers, custom dimension 0, the session start, the close slot and the
    // attribution. It keeps dimensions 4 and 9, the app version, app key, opt-out and customer_id,
    // and restarts both counters.
    ASSERT_TRUE(store->resetAnalyticsData());
    EXPECT_EQ(store->uploadBlobString(), "");
    EXPECT_EQ(store->identifiers(), std::nullopt);
    EXPECT_EQ(store->customDimension(0), std::nullopt);
    EXPECT_EQ(store->customDimension(4), "four");
    EXPECT_EQ(store->customDimension(9), "nine");
    EXPECT_EQ(store->appVersion(), "3.1");
    EXPECT_EQ(store->appKey(), "aa-11");
    EXPECT_TRUE(store->isOptedOut());
    EXPECT_EQ(store->lastSessionStartTimestamp(), 0.0);
    EXPECT_EQ(store->dequeueCloseEventBlobString(), std::nullopt);
    EXPECT_EQ(store->facebookAttributionFromDb(), std::nullopt);
    Peek peek(MetricsDatabase::metricsDatabasePath());
    EXPECT_EQ(peek.column("SELECT customer_id FROM metrics_info"), std::vector<std::string>{"kept"});
    ASSERT_TRUE(store->incrementLastUploadNumber(&n));
    // The upload counter restarted, so the next number is 1, not 4.
    EXPECT_EQ(n, 1);
    ASSERT_TRUE(store->incrementLastSessionNumber(&n));
    EXPECT_EQ(n, 1);
}

TEST_F(MetricsDatabaseTest, DimensionsAndIdentifiersAreStoredAsGiven) {
    rt::Ref<MetricsDatabase> store = openStore();
    struct Case {
        int32_t index;
        std::optional<std::string> value;
        bool accepted;
    };
    // Indexes 0 to 9 are accepted and 10 or -1 are rejected. Quotes and SQL-like text must come
    // back exactly as given, which shows that values are never spliced into SQL.
    for (const Case& c : {Case{0, "say \"hi\"", true}, Case{1, "custom_d2", true}, Case{2, "'); DROP TABLE events;--", true},
                          Case{9, "last", true}, Case{10, "out", false}, Case{-1, "neg", false}}) {
        EXPECT_EQ(store->setCustomDimension(c.index, c.value), c.accepted) << c.index;
        EXPECT_EQ(store->customDimension(c.index), c.accepted ? c.value : std::nullopt) << c.index;
    }
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    using Dimensions = std::vector<std::pair<int, std::string>>;
    // customDimensions lists only the dimensions that are set, in index order.
    EXPECT_EQ(store->customDimensions(),
              (Dimensions{{0, "say \"hi\""}, {1, "custom_d2"}, {2, "'); DROP TABLE events;--"}, {9, "last"}}));
    // Passing nullopt clears a dimension, so index 1 becomes the first listed.
    EXPECT_TRUE(store->setCustomDimension(0, std::nullopt));
    EXPECT_EQ(store->customDimension(0), std::nullopt);
    EXPECT_EQ(store->customDimension(2), "'); DROP TABLE events;--");
    EXPECT_EQ(store->customDimensions().front(), (std::pair<int, std::string>{1, "custom_d2"}));

    // An empty value stores no identifier; identifiers() stays nullopt rather than an empty list.
    EXPECT_TRUE(store->setValueForIdentifier("customer_id", ""));
    EXPECT_EQ(store->identifiers(), std::nullopt);
    EXPECT_TRUE(store->setValueForIdentifier("email", "a@b.c"));
    EXPECT_TRUE(store->setValueForIdentifier("customer_name", "Ann"));
    EXPECT_TRUE(store->setValueForIdentifier("email", "x@y.z"));
    // Overwriting email keeps its place ahead of customer_name, so entries stay in first-set
    // order.
    EXPECT_EQ(store->identifiers(), (Pairs{{"email", "x@y.z"}, {"customer_name", "Ann"}}));
    // The method is called by its name as spelled in the store's interface.
    EXPECT_TRUE(store->deleteIdentifer("email"));
    EXPECT_EQ(store->valueForIdentifier("email"), std::nullopt);
    EXPECT_EQ(store->identifiers(), (Pairs{{"customer_name", "Ann"}}));
}

TEST_F(MetricsDatabaseTest, AttributionIsReadFromThePasteboardOnlyWhenTheFileIsMade) {
    // Creates the named pasteboard the store reads attribution from when it makes its file.
    UIPasteboard* board = UIPasteboard::pasteboardWithNameCreate("fb_app_attribution", true);
    board->setString(NSString::with("campaign=spring|\"quoted\"").get());
    rt::Ref<MetricsDatabase> store = openStore();
    EXPECT_EQ(store->facebookAttributionFromDb(), "campaign=spring|\"quoted\"");
    store = nullptr;

    board->setString(NSString::with("changed later").get());
    store = openStore();
    // Reopening an existing file keeps the first stored value and ignores the changed pasteboard.
    EXPECT_EQ(store->facebookAttributionFromDb(), "campaign=spring|\"quoted\"");
    UIPasteboard::removePasteboardWithName("fb_app_attribution");
    // With the pasteboard removed, a direct read finds nothing.
    EXPECT_EQ(MetricsDatabase::facebookAttributionFromPasteboard(), std::nullopt);
}

TEST_F(MetricsDatabaseTest, ADamagedFileIsSetAsideWithItsJournal) {
    fs::path file = MetricsDatabase::metricsDatabasePath();
    fs::create_directories(file.parent_path());
    // The counter runs across every file-system variant, so the N-th damaged file is expected to
    // be set aside as ".damaged-N", the first unused suffix.
    int number = 0;
    for (const tn_test::FileSystem& fileSystem : tn_test::fileSystems()) {
        SCOPED_TRACE(fileSystem.what);
        // Replaces the file-system calls for this variant only, for the duration of its two
        // rounds.
        tn_test::ScopedFileSystemCalls on(fileSystem.calls);
        for (int round = 1; round <= 2; ++round) {
            ++number;
            // Text that is not a database makes SQLite reject the file, so the store moves it
            // aside and starts a new schema.
            std::ofstream(file) << "this is not a database, just text that fills the first page of a file";
            std::ofstream(file.string() + "-journal") << "journal " << number;
            rt::Ref<MetricsDatabase> store = openStore();
            ASSERT_TRUE(store->isOpen());
            EXPECT_TRUE(store->firstRun());
            EXPECT_EQ(store->schemaVersion(), 13);
            fs::path aside = file.string() + ".damaged-" + std::to_string(number);
            ASSERT_TRUE(fs::exists(aside)) << aside;
            // The journal is moved alongside the damaged file with its content intact; the round
            // number inside it ties it to the right file.
            std::ifstream journal(aside.string() + "-journal");
            std::string text;
            std::getline(journal, text);
            EXPECT_EQ(text, "journal " + std::to_string(number));
            // The store is released before the file is removed, so its connection no longer has
            // the file open.
            store = nullptr;
            fs::remove(file);
        }
    }
}

TEST_F(MetricsDatabaseTest, ADamagedFileAnotherProcessSetsAsideFirstLeavesANewDatabase) {
    fs::path file = MetricsDatabase::metricsDatabasePath();
    fs::create_directories(file.parent_path());
    // Begins as a database does, so that only SQLite finds it damaged.
    std::ofstream(file, std::ios::binary) << std::string("SQLite format 3\0", 16) << std::string(4096, '\xab');
    // Simulates another process moving the damaged file first; the store must still end up with a
    // new database.
    tn_test::ScopedFileSystemCalls another(tn_test::anotherProcessSetsItAsideFirst());
    rt::Ref<MetricsDatabase> store = openStore();
    ASSERT_TRUE(store->isOpen());
    EXPECT_TRUE(store->firstRun());
    EXPECT_EQ(store->schemaVersion(), 13);
    EXPECT_TRUE(fs::exists(file.string() + ".damaged-1"));
}

TEST_F(MetricsDatabaseTest, AFileThatCannotBeOpenedIsLeftAlone) {
    // A folder where the file should be: SQLite cannot open it, and it is not a damaged file.
    fs::path file = MetricsDatabase::metricsDatabasePath();
    // The nested folder makes the path a non-empty directory, so its survival shows that the store
    // did not move it aside.
    fs::create_directories(file / "keep");
    rt::Ref<MetricsDatabase> store = openStore();
    EXPECT_FALSE(store->isOpen());
    EXPECT_FALSE(store->firstRun());
    EXPECT_TRUE(fs::exists(file / "keep"));
    EXPECT_FALSE(fs::exists(file.string() + ".damaged-1"));
    // Not open: every answer is the empty default.
    EXPECT_EQ(store->schemaVersion(), 0);
    EXPECT_EQ(store->appKey(), std::nullopt);
    EXPECT_FALSE(store->addEventWithBlobString("e\n"));
    EXPECT_FALSE(store->beginTransaction("open_session"));
    EXPECT_EQ(store->uploadBlobString(), "");
    int32_t n = 5;
    EXPECT_FALSE(store->incrementLastUploadNumber(&n));
    // A failed increment leaves the out-parameter untouched.
    EXPECT_EQ(n, 5);
}

TEST_F(MetricsDatabaseTest, TheOlderFolderInDocumentsMovesUnlessSomethingIsInTheWay) {
    // The older location lies under Documents, while the store now uses Library/Caches.
    fs::path documents = fs::path(config.sandboxRoot()) / "Documents" / ".metrics";
    {
        rt::Ref<MetricsDatabase> made = openStore();
        ASSERT_TRUE(made->addEventWithBlobString("old\n"));
    }
    // Moves the Caches folder, with its event, back to the older place to stand for an earlier
    // install.
    fs::rename(MetricsDatabase::metricsDirectoryPath(), documents);

    rt::Ref<MetricsDatabase> store = openStore();
    // Opening moves the folder into Caches, so the old event is still there.
    EXPECT_FALSE(fs::exists(documents));
    EXPECT_EQ(store->uploadBlobString(), "old\n");
    store = nullptr;

    // With a folder already in Caches, the older one stays where it is, data and all.
    fs::create_directories(documents);
    // The file under Documents does not need to be a database, because the store must not touch
    // it.
    std::ofstream(documents / "metrics.sqlite") << "older data";
    store = openStore();
    EXPECT_TRUE(fs::exists(documents / "metrics.sqlite"));
    EXPECT_EQ(store->uploadBlobString(), "old\n");
}

TEST_F(MetricsDatabaseTest, VacuumOnlyAboveItsSize) {
    rt::Ref<MetricsDatabase> store = openStore();
    // A 600000-byte line followed by its deletion leaves free pages, which keep the file above
    // kVacuumSize.
    ASSERT_TRUE(store->addEventWithBlobString(std::string(600000, 'x')));
    ASSERT_TRUE(store->executeStatements("DELETE FROM events"));
    EXPECT_GT(store->databaseSize(), MetricsDatabase::kVacuumSize);
    EXPECT_TRUE(store->vacuumIfRequired());
    EXPECT_LT(store->databaseSize(), MetricsDatabase::kVacuumSize);
    // Below the limit, vacuumIfRequired still reports success.
    EXPECT_TRUE(store->vacuumIfRequired());
    EXPECT_GT(store->createdTimestamp(), 0.0);
}

TEST_F(MetricsDatabaseTest, TypedReadsOfDecodedJson) {
    rt::Ref<NSDictionary> d = NSDictionary::with({{NSString::with("n"), NSNumber::numberWithInt(42)},
                                                  {NSString::with("s"), NSString::with("17 apples")},
                                                  {NSString::with("d"), NSDictionary::dictionary()},
                                                  {NSString::with("a"), NSArray::array()}});
    // safeIntegerValueFromDictionary reads numbers directly, takes the leading digits of a string
    // (17 from "17 apples") and gives 0 for other types.
    EXPECT_EQ(MetricsDatabase::safeIntegerValueFromDictionary(d.get(), "n"), 42);
    EXPECT_EQ(MetricsDatabase::safeIntegerValueFromDictionary(d.get(), "s"), 17);
    EXPECT_EQ(MetricsDatabase::safeIntegerValueFromDictionary(d.get(), "d"), 0);
    EXPECT_EQ(MetricsDatabase::safeStringValueFromDictionary(d.get(), "n"), "42");
    EXPECT_EQ(MetricsDatabase::safeStringValueFromDictionary(d.get(), "s"), "17 apples");
    // Strings come from strings or numbers; an array yields nullopt.
    EXPECT_EQ(MetricsDatabase::safeStringValueFromDictionary(d.get(), "a"), std::nullopt);
    EXPECT_NE(MetricsDatabase::safeDictionaryFromDictionary(d.get(), "d"), nullptr);
    EXPECT_EQ(MetricsDatabase::safeDictionaryFromDictionary(d.get(), "a"), nullptr);
    EXPECT_NE(MetricsDatabase::safeListFromDictionary(d.get(), "a"), nullptr);
    // A null dictionary gives nullptr rather than failing.
    EXPECT_EQ(MetricsDatabase::safeListFromDictionary(nullptr, "a"), nullptr);
}

}  // namespace
