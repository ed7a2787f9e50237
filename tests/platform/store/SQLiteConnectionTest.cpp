#include "platform/store/SQLiteConnection.h"

#include "StoreTestModel.h"

#include <set>

using namespace store_test;

namespace {

std::set<sqlite3_stmt*> preparedStatements(sqlite3* db) {
    std::set<sqlite3_stmt*> all;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) all.insert(s);
    return all;
}

class ConnectionTest : public StoreFixture {};

}  // namespace

// A save keeps one insert statement per entity while it prepares an update for every other set of
// changed columns; more such sets than the cache holds must not finalize the insert under it.
TEST_F(ConnectionTest, AHeldStatementOutlivesTheCacheLimit) {
    int code = 0, systemErrno = 0;
    std::string message;
    auto connection = store::Connection::open(storePath(), true, 1000, &code, &systemErrno, &message);
    ASSERT_TRUE(connection) << message;
    ASSERT_EQ(connection->exec("CREATE TABLE t (\"id\" INTEGER PRIMARY KEY, a, b)"), SQLITE_OK);

    store::Statement insert = connection->prepare("INSERT INTO t (\"id\", a) VALUES (?, ?)");
    ASSERT_TRUE(insert);
    for (int i = 0; i < 300; ++i) {
        store::Statement update = connection->prepare("UPDATE t SET a = " + std::to_string(i) + " WHERE \"id\" = ?");
        ASSERT_TRUE(update);
    }
    EXPECT_TRUE(preparedStatements(connection->handle()).count(insert.get()));

    insert.bindInt64(1, 1);
    insert.bindInt64(2, 7);
    EXPECT_EQ(insert.step(), SQLITE_DONE);
    insert.reset();
    store::Statement count = connection->prepare("SELECT a FROM t");
    ASSERT_EQ(count.step(), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count.get(), 0), 7);
}
