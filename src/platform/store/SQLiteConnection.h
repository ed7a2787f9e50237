// Inside the store library: one SQLite connection with its cache of prepared statements. A
// connection belongs to one context (or to the coordinator for opening and migrating) and is used
// on one thread at a time. Every statement is reset as soon as its rows are read, so that the
// connection holds no read snapshot between calls and always sees the latest committed state.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace store {

class Connection;

// A prepared statement borrowed from the cache for one use: reset and unbound when it goes.
class Statement {
public:
    Statement(sqlite3_stmt* stmt, Connection* owner, unsigned* uses = nullptr) noexcept
        : stmt_(stmt), owner_(owner), uses_(uses) {}
    Statement(Statement&& other) noexcept : stmt_(other.stmt_), owner_(other.owner_), uses_(other.uses_) {
        other.stmt_ = nullptr;
        other.uses_ = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    sqlite3_stmt* get() const noexcept { return stmt_; }
    explicit operator bool() const noexcept { return stmt_ != nullptr; }

    // Binding (1-based, as SQLite counts)
    void bindNull(int index);
    void bindInt64(int index, int64_t value);
    void bindDouble(int index, double value);
    // The text is copied by SQLite.
    void bindText(int index, std::string_view utf8);
    // UTF-16 in the machine's order; `units` must outlive the step.
    void bindText16(int index, const char16_t* units, size_t length);
    // Not copied: the text must stay as it is until the statement has run.
    void bindTextStatic(int index, std::string_view utf8);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Ready to run again (the bindings stay until bound anew).
    void reset();

private:
    sqlite3_stmt* stmt_;
    Connection* owner_;
    // The cache entry's count of holders, so that it is never finalized while held.
    unsigned* uses_;
};

class Connection {
public:
    // Opens the file (creating it when `create`); null with SQLite's code and the system's errno
    // when that fails. The connection waits up to `busyTimeoutMs` for another writer's lock.
    static std::unique_ptr<Connection> open(const std::string& path, bool create, int busyTimeoutMs, int* code,
                                            int* systemErrno, std::string* message);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const noexcept { return db_; }

    // Runs statements without results; SQLite's code.
    int exec(const char* sql);
    // A cached statement for the text (prepared on first use); empty on failure, with
    // lastCode() and lastMessage() telling why.
    Statement prepare(const std::string& sql);
    int lastCode() const noexcept { return lastCode_; }
    int lastExtendedCode() const noexcept;
    int systemErrno() const noexcept;
    std::string lastMessage() const;
    // Remembers the result of a step for the error report.
    void noteResult(int code) noexcept { lastCode_ = code; }

private:
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    void evictIfFull();

    // Statements whose text varies (lists of different lengths) are many; the cache keeps the
    // most recently used.
    static constexpr size_t kCacheLimit = 128;
    struct Cached {
        sqlite3_stmt* stmt;
        std::list<std::string>::iterator age;
        unsigned uses = 0;
    };

    sqlite3* db_;
    int lastCode_ = SQLITE_OK;
    std::unordered_map<std::string, Cached> cache_;
    // Most recently used first.
    std::list<std::string> ages_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& c) : c_(c) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    int begin();
    int commit();

private:
    Connection& c_;
    bool open_ = false;
};

}  // namespace store
