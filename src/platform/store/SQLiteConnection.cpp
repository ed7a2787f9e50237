/*
 * Wraps the SQLite C calls in three types. Connection::open sets up a handle, and prepare hands
 * out Statements from a cache keyed by SQL text and ordered by recent use. Each Statement counts
 * as a holder of its cache entry until it is destroyed, and then it resets and unbinds the
 * statement so the next borrower finds it clean. Failed steps and execs leave their code in the
 * connection for error reports. A Transaction rolls back in its destructor unless commit
 * succeeded.
 */
#include "platform/store/SQLiteConnection.h"

#include <cerrno>

namespace store {

Statement::~Statement() {
    // The hold is dropped before the null check. A failed prepare carries no count, so uses_ is
    // null there.
    if (uses_) --*uses_;
    if (!stmt_) return;
    // Resetting ends any read still in progress, so the connection keeps no snapshot between uses.
    // Clearing the bindings drops any pointer to a static text whose owner may be gone.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::bindNull(int index) { sqlite3_bind_null(stmt_, index); }
void Statement::bindInt64(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void Statement::bindDouble(int index, double value) { sqlite3_bind_double(stmt_, index, value); }

void Statement::bindText(int index, std::string_view utf8) {
    sqlite3_bind_text64(stmt_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bindTextStatic(int index, std::string_view utf8) {
    // An empty view may carry a null data pointer, which SQLite would bind as NULL rather than as
    // empty text.
    sqlite3_bind_text64(stmt_, index, utf8.empty() ? "" : utf8.data(), utf8.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void Statement::bindText16(int index, const char16_t* units, size_t length) {
    // An empty text is still text, not NULL: SQLite needs a non-null pointer for that.
    static const char16_t none = 0;
    // SQLite takes a byte count here, not a unit count: 3 units bind as 6 bytes.
    sqlite3_bind_text16(stmt_, index, length ? units : &none, static_cast<int>(length * sizeof(char16_t)),
                        SQLITE_STATIC);
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::step() {
    int rc = sqlite3_step(stmt_);
    // Only real errors are recorded, so ROW and DONE leave lastCode_ as it was.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) owner_->noteResult(rc);
    return rc;
}

std::unique_ptr<Connection> Connection::open(const std::string& path, bool create, int busyTimeoutMs, int* code,
                                             int* systemErrno, std::string* message) {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (code) *code = rc;
        // Without a handle, the C library's errno is the only cause left.
        if (systemErrno) *systemErrno = db ? sqlite3_system_errno(db) : errno;
        if (message) *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // A failed open usually still yields a handle, which must be closed. Closing null does
        // nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (code) *code = SQLITE_OK;
    return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
    for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
    sqlite3_close_v2(db_);
}

int Connection::exec(const char* sql) {
    lastCode_ = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return lastCode_;
}

Statement Connection::prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        // splice moves the text to the front without invalidating the iterator stored in the
        // entry.
        ages_.splice(ages_.begin(), ages_, it->second.age);
        ++it->second.uses;
        return Statement(it->second.stmt, this, &it->second.uses);
    }
    sqlite3_stmt* stmt = nullptr;
    // Passing size + 1 includes the terminating NUL, which spares SQLite a copy of the text.
    lastCode_ = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size() + 1), SQLITE_PREPARE_PERSISTENT,
                                   &stmt, nullptr);
    if (lastCode_ != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Statement(nullptr, this);
    }
    // Evicting before inserting keeps the cache at kCacheLimit entries, unless every older entry
    // is held.
    evictIfFull();
    ages_.push_front(sql);
    Cached& cached = cache_.emplace(sql, Cached{stmt, ages_.begin(), 1}).first->second;
    return Statement(stmt, this, &cached.uses);
}

void Connection::evictIfFull() {
    auto age = ages_.end();
    // The walk goes from the oldest entry toward the newest and stops when there is room. If all
    // 128 entries are held, nothing goes and the cache grows to 129.
    while (cache_.size() >= kCacheLimit && age != ages_.begin()) {
        --age;
        auto it = cache_.find(*age);
        // A save holds its insert statements while it prepares an update for every other set of
        // changed columns: a held statement stays, and the next older one goes in its place.
        if (it->second.uses) continue;
        sqlite3_finalize(it->second.stmt);
        cache_.erase(it);
        // erase returns the position just past the removed entry, so the next --age reaches the
        // next older one.
        age = ages_.erase(age);
    }
}

int Connection::lastExtendedCode() const noexcept { return sqlite3_extended_errcode(db_); }
int Connection::systemErrno() const noexcept { return sqlite3_system_errno(db_); }
std::string Connection::lastMessage() const { return sqlite3_errmsg(db_); }

Transaction::~Transaction() {
    // A begun transaction that was never committed is rolled back on any early return. This
    // includes one whose COMMIT failed.
    if (open_) c_.exec("ROLLBACK");
}

int Transaction::begin() {
    // IMMEDIATE takes the write lock at once. A second writer therefore waits up to the busy
    // timeout here rather than failing midway.
    int rc = c_.exec("BEGIN IMMEDIATE");
    open_ = rc == SQLITE_OK;
    return rc;
}

int Transaction::commit() {
    int rc = c_.exec("COMMIT");
    // After a failed COMMIT the transaction stays open, so the destructor rolls it back.
    if (rc == SQLITE_OK) open_ = false;
    return rc;
}

}  // namespace store
