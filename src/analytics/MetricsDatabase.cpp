/*
 * Keeps an analytics store in one SQLite file: queued event lines, upload headers, counters,
 * settings, customer identifiers and in-app rule tables, all behind a single connection. init()
 * runs in a fixed order: it moves an older folder, opens the file (setting aside a damaged one),
 * creates the schema on an empty file and then applies numbered upgrades. Every later read goes
 * through readValue and every write through write; both return an empty or false result when there
 * is no connection. Writes that must land together use named savepoints. An upload is built by
 * adding a header, staging the unstaged events under it, reading the combined text with
 * uploadBlobString and then deleting what was staged.
 */
#include "analytics/MetricsDatabase.h"

#include "platform/foundation/Configuration.h"
#include "platform/foundation/DamagedFile.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSUUID.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/store/SQLiteConnection.h"
#include "platform/uikit/UIPasteboard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

TN_DEFINE_CLASS(MetricsDatabase) {}

namespace {

namespace fs = std::filesystem;

// Passed to Connection::open with each open attempt.
constexpr int kBusyTimeoutMs = 30;
constexpr const char* kAttributionPasteboard = "fb_app_attribution";

// Savepoint names are the library's own words; anything else never reaches SQL text.
bool isSavepointName(const std::string& name) {
    // Only ASCII letters and underscores pass, so a name can be pasted into SAVEPOINT text without
    // quoting; an empty name is refused.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    });
}

// Extended result codes keep their primary code in the low eight bits, e.g. 267 & 0xff gives 11,
// SQLITE_CORRUPT, so isDamage also matches the extended forms.
int primary(int code) { return code & 0xff; }

// The codes by which SQLite says the file is not a database it can read.
bool isDamage(int code) { return primary(code) == SQLITE_NOTADB || primary(code) == SQLITE_CORRUPT; }

// Moves a damaged file aside (DamagedFile) and its journals after it under the same number,
// keeping them together so that they can be looked at or recovered later. A file gone
// meanwhile (another process set it aside first) leaves nothing to keep.
bool setAside(const std::string& path) {
    // Receives the new name DamagedFile chose, which the journals then follow with their own
    // suffixes.
    std::string kept;
    const int err = tn::DamagedFile::moveAside(path, kept);
    // ENOENT counts as success, so openConnection goes on to open a fresh file.
    if (err == ENOENT) return true;
    if (err != 0) return false;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::error_code ignored;
        // Journal moves are best effort: a failed rename is ignored and the main file stays set
        // aside either way.
        if (fs::exists(path + suffix, ignored)) fs::rename(path + suffix, kept + suffix, ignored);
    }
    return true;
}

// Whether the file is empty, absent or begins as an SQLite database does.
bool hasDatabaseHeader(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened is left for SQLite to create or report, not set aside here.
    if (!file) return true;
    char magic[16] = {};
    file.read(magic, sizeof magic);
    if (file.gcount() == 0) return true;
    // A file of 1 to 15 bytes is too short to hold the header and counts as damaged.
    return file.gcount() == sizeof magic && std::string_view(magic, sizeof magic) == std::string_view("SQLite format 3\0", 16);
}

// The quick check's verdict: SQLITE_OK for a readable database, a damage code, or another
// failure (busy, I/O) that says nothing about the file.
int quickCheck(store::Connection& connection) {
    store::Statement check = connection.prepare("PRAGMA quick_check");
    // A failed prepare is never reported as SQLITE_OK: if the connection still says OK,
    // SQLITE_ERROR stands in.
    if (!check) return connection.lastCode() == SQLITE_OK ? SQLITE_ERROR : connection.lastCode();
    int rc = check.step();
    // A check that yields no row at all is taken as damage rather than success.
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    const unsigned char* text = sqlite3_column_text(check.get(), 0);
    return text && std::string_view(reinterpret_cast<const char*>(text)) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
}

// Indexed by the dimension number 0 to 9 in customDimension and setCustomDimension.
const char* const kDimensionColumns[] = {"custom_d0", "custom_d1", "custom_d2", "custom_d3", "custom_d4",
                                         "custom_d5", "custom_d6", "custom_d7", "custom_d8", "custom_d9"};

// Column list for metrics_inapp_rule, used when upgrade step 7 recreates that table.
const std::string kRuleColumns =
    "rule_id INTEGER PRIMARY KEY AUTOINCREMENT, rule_name TEXT UNIQUE, expiration INTEGER, phone_location TEXT, "
    "phone_size_width INTEGER, phone_size_height INTEGER, tablet_location TEXT, tablet_size_width INTEGER, "
    "tablet_size_height INTEGER, display_seconds INTEGER, display_session INTEGER, version INTEGER, "
    "did_display INTEGER, times_to_display INTEGER, internet_required INTEGER, ab_test TEXT";

}  // namespace

// Places

std::string MetricsDatabase::metricsDirectoryPath() {
    // The folder lives under the sandbox's Library/Caches; moveDbToCaches moves an older one from
    // Documents into this place.
    return (fs::path(tn::Configuration::sandboxRoot()) / "Library" / "Caches" / ".metrics").string();
}

std::string MetricsDatabase::metricsDatabasePath() {
    char name[64];
    // Builds the file name "metrics.sqlite" inside the metrics folder.
    std::snprintf(name, sizeof name, "%s.sqlite", "metrics");
    return (fs::path(metricsDirectoryPath()) / name).string();
}

// Opening

MetricsDatabase::MetricsDatabase() = default;
MetricsDatabase::~MetricsDatabase() = default;

rt::Ref<MetricsDatabase> MetricsDatabase::init() {
    // Runs first so that a folder moved from Documents is already in place before the directory is
    // created and opened.
    moveDbToCaches();
    std::error_code ec;
    fs::create_directories(metricsDirectoryPath(), ec);
    openConnection();
    // The schema is created only when foreign keys could be switched on; the cascading deletes of
    // the rule tables depend on them.
    if (databaseConnection_ && databaseConnection_->exec("PRAGMA foreign_keys = ON;") == SQLITE_OK) {
        // schemaVersion() gives 0 both for an empty file and when metrics_info cannot be read.
        if (schemaVersion() == 0) {
            createSchema();
            // firstRun_ is set only when the creation really committed; createSchema writes
            // version 3, so the upgrade loop then starts at step 4.
            firstRun_ = schemaVersion() > 0;
        }
    }
    if (databaseConnection_) upgradeSchema();
    // Attribution is read from the pasteboard only on the launch that created the schema.
    if (firstRun_) collectFacebookAttributionIfAvailable();
    return rt::Ref<MetricsDatabase>(this);
}

void MetricsDatabase::moveDbToCaches() {
    fs::path old = fs::path(tn::Configuration::sandboxRoot()) / "Documents" / ".metrics";
    std::error_code ec;
    if (!fs::is_directory(old, ec)) return;
    fs::path target = metricsDirectoryPath();
    fs::create_directories(target.parent_path(), ec);
    // A move that fails (a folder already in the way, another file system) keeps the older
    // folder and its data where they were.
    if (!fs::exists(target, ec)) fs::rename(old, target, ec);
}

void MetricsDatabase::openConnection() {
    // path_ is set even when opening then fails, so databaseSize and createdTimestamp still look
    // at the expected file.
    path_ = metricsDatabasePath();
    // A file that does not even begin as a database goes aside before SQLite reads it, which
    // would dispose of its journal as stale.
    if (!hasDatabaseHeader(path_)) setAside(path_);
    // At most two opens: if the first finds damage, the file is set aside and the second starts on
    // a fresh one. A second damaged result sets that file aside too and leaves databaseConnection_
    // empty.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int code = SQLITE_OK;
        databaseConnection_ = store::Connection::open(path_, true, kBusyTimeoutMs, &code, nullptr, nullptr);
        if (databaseConnection_) code = quickCheck(*databaseConnection_);
        if (code == SQLITE_OK) return;
        // A connection that failed the check is dropped before the file under it is moved.
        databaseConnection_.reset();
        // Only a file SQLite cannot read as a database is replaced; a file that cannot be
        // opened for other reasons (permissions, a full disk) stays as it is.
        if (!isDamage(code) || !setAside(path_)) return;
    }
}

// Runs the statements in one transaction. A failing entry marked optional is skipped; any other
// failure rolls everything back and returns false.
bool MetricsDatabase::runStep(const std::vector<Statement>& statements) {
    store::Connection* c = databaseConnection_.get();
    if (!c || c->exec("BEGIN") != SQLITE_OK) return false;
    for (const Statement& s : statements) {
        // Optional entries let ADD COLUMN go on when the column already exists, which would
        // otherwise undo the step.
        if (c->exec(s.sql.c_str()) != SQLITE_OK && !s.optional) {
            c->exec("ROLLBACK");
            return false;
        }
    }
    if (c->exec("COMMIT") == SQLITE_OK) return true;
    // A failed COMMIT is followed by ROLLBACK so the connection is not left inside an open
    // transaction.
    c->exec("ROLLBACK");
    return false;
}

void MetricsDatabase::createSchema() {
    // A fresh file starts at schema version 3 with app_key and custom_d0 to custom_d3 already
    // present, which is why the upgrade steps for 2 and 3 are skipped for it.
    runStep({
        {"CREATE TABLE upload_headers (sequence_number INTEGER PRIMARY KEY, blob_string TEXT)"},
        {"CREATE TABLE events (event_id INTEGER PRIMARY KEY AUTOINCREMENT, upload_header INTEGER, "
         "blob_string TEXT NOT NULL)"},
        {"CREATE TABLE metrics_info (schema_version INTEGER PRIMARY KEY, last_upload_number INTEGER, "
         "last_session_number INTEGER, opt_out BOOLEAN, last_close_event INTEGER, last_flow_event INTEGER, "
         "last_session_start REAL, app_key CHAR(64), custom_d0 CHAR(64), custom_d1 CHAR(64), custom_d2 CHAR(64), "
         "custom_d3 CHAR(64))"},
        {"INSERT INTO metrics_info (schema_version, last_upload_number, last_session_number, opt_out) "
         "VALUES (3, 0, 0, 0)"},
    });
}

// Upgrades to version 2 in one transaction: the new columns, then a random install_id and the
// version written in a single UPDATE.
bool MetricsDatabase::upgradeToSchemaV2() {
    store::Connection* c = databaseConnection_.get();
    if (!c || c->exec("BEGIN") != SQLITE_OK) return false;
    for (const char* sql :
         {"ALTER TABLE metrics_info ADD COLUMN install_id CHAR(40)", "ALTER TABLE metrics_info ADD COLUMN custom_d0 CHAR(64)",
          "ALTER TABLE metrics_info ADD COLUMN custom_d1 CHAR(64)", "ALTER TABLE metrics_info ADD COLUMN custom_d2 CHAR(64)",
          "ALTER TABLE metrics_info ADD COLUMN custom_d3 CHAR(64)"}) {
        // The first ALTER that fails ends the ALTERs; whether the step commits then depends only
        // on the UPDATE below.
        if (c->exec(sql) != SQLITE_OK) break;
    }
    bool set = write("UPDATE metrics_info SET install_id = ?, schema_version = 2", {Value::of(randomUUID())});
    // The step commits only when the UPDATE finished; otherwise everything since BEGIN is rolled
    // back.
    if (set && c->exec("COMMIT") == SQLITE_OK) return true;
    c->exec("ROLLBACK");
    return false;
}

void MetricsDatabase::upgradeSchema() {
    // Each step ends by writing its own number, inside the same transaction as its changes, so the
    // version moves only when the step committed.
    auto version = [](int n) { return Statement{"UPDATE metrics_info SET schema_version = " + std::to_string(n)}; };
    auto addColumn = [](const char* table, const char* column, bool optional) {
        return Statement{std::string("ALTER TABLE ") + table + " ADD COLUMN " + column, optional};
    };
    // Steps run in order from 2 up; schemaVersion() is read again each time, so a file at version
    // 9 runs only steps 10 and later.
    for (int32_t n = 2; n <= kSchemaVersion; ++n) {
        if (schemaVersion() >= n) continue;
        // A failed step is rolled back; the later ones still run and it is tried again at the
        // next launch, since the version did not advance.
        switch (n) {
        case 2: upgradeToSchemaV2(); break;
        case 3: runStep({addColumn("metrics_info", "app_key CHAR(64)", true), version(3)}); break;
        case 4: runStep({addColumn("metrics_info", "customer_id CHAR(64)", true), version(4)}); break;
        case 5: runStep({version(5)}); break;
        case 6: runStep({addColumn("metrics_info", "queued_close_event_blob TEXT", true), version(6)}); break;
        // Drops any existing rule table, so rules stored before this step are discarded; the event
        // table's rows point at rules through a cascading foreign key.
        case 7:
            runStep({{"DROP TABLE IF EXISTS metrics_inapp_rule"},
                     {"CREATE TABLE IF NOT EXISTS metrics_inapp_rule (" + kRuleColumns + ")"},
                     {"CREATE TABLE IF NOT EXISTS metrics_inapp_ruleevent (rule_id INTEGER REFERENCES "
                      "metrics_inapp_rule(rule_id) ON DELETE CASCADE, event_name TEXT)"},
                     version(7)});
            break;
        case 8:
            runStep({addColumn("metrics_inapp_rule", "campaign_id INTEGER", true),
                     addColumn("metrics_inapp_rule", "ttl_expiration INTEGER", true),
                     addColumn("metrics_inapp_rule", "update_on_ttl_expiration INTEGER", true), version(8)});
            break;
        case 9: runStep({addColumn("metrics_inapp_rule", "location TEXT", true), version(9)}); break;
        case 10:
            runStep({addColumn("metrics_inapp_rule", "conversion_expiration INTEGER", true),
                     {"CREATE TABLE IF NOT EXISTS metrics_identifiers (key TEXT PRIMARY KEY, value TEXT)"}, version(10)});
            break;
        case 11:
            runStep({addColumn("metrics_info", "fb_attribution TEXT", true),
                     addColumn("metrics_inapp_rule", "devices TEXT", true),
                     {"CREATE TABLE IF NOT EXISTS metrics_inapp_conditions (condition_id INTEGER PRIMARY KEY "
                      "AUTOINCREMENT, rule_id INTEGER REFERENCES metrics_inapp_rule(rule_id) ON DELETE CASCADE, "
                      "attribute_name TEXT, operator TEXT)"},
                     {"CREATE TABLE IF NOT EXISTS metrics_inapp_conditions_values (condition_id INTEGER REFERENCES "
                      "metrics_inapp_conditions(condition_id) ON DELETE CASCADE, value TEXT)"},
                     version(11)});
            break;
        // These additions are required: if one fails, the whole step rolls back and version 12 is
        // not written.
        case 12:
            runStep({addColumn("metrics_info", "custom_d4 CHAR(64)", false),
                     addColumn("metrics_info", "custom_d5 CHAR(64)", false),
                     addColumn("metrics_info", "custom_d6 CHAR(64)", false),
                     addColumn("metrics_info", "custom_d7 CHAR(64)", false),
                     addColumn("metrics_info", "custom_d8 CHAR(64)", false),
                     addColumn("metrics_info", "custom_d9 CHAR(64)", false), version(12)});
            break;
        case 13: runStep({addColumn("metrics_info", "app_version CHAR(64)", false), version(13)}); break;
        default: break;
        }
    }
}

// Statements

void MetricsDatabase::bind(store::Statement& statement, const std::vector<Value>& parameters) {
    // SQLite parameter numbers start at 1 and follow the order of the vector.
    int index = 1;
    for (const Value& p : parameters) {
        switch (p.kind) {
        case Value::Kind::Null: statement.bindNull(index); break;
        case Value::Kind::Integer: statement.bindInt64(index, p.integer); break;
        case Value::Kind::Real: statement.bindDouble(index, p.real); break;
        case Value::Kind::Text: statement.bindText(index, p.text); break;
        }
        ++index;
    }
}

// Reads only the first column of the first row; no row, no connection or a failed prepare gives
// std::nullopt.
std::optional<MetricsDatabase::Value> MetricsDatabase::readValue(const std::string& sql,
                                                                 const std::vector<Value>& parameters) {
    if (!databaseConnection_) return std::nullopt;
    store::Statement s = databaseConnection_->prepare(sql);
    if (!s) return std::nullopt;
    bind(s, parameters);
    if (s.step() != SQLITE_ROW) return std::nullopt;
    Value v;
    switch (sqlite3_column_type(s.get(), 0)) {
    case SQLITE_INTEGER: v = Value::of(static_cast<int64_t>(sqlite3_column_int64(s.get(), 0))); break;
    case SQLITE_FLOAT: v = Value::of(sqlite3_column_double(s.get(), 0)); break;
    // A NULL column leaves the Value as default-constructed, so a row holding NULL still returns a
    // value, unlike no row at all.
    case SQLITE_NULL: break;
    default: {
        const unsigned char* text = sqlite3_column_text(s.get(), 0);
        int length = sqlite3_column_bytes(s.get(), 0);
        // Text and blob columns are copied using their byte length, so embedded zero bytes are
        // kept.
        v = Value::of(std::string(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(length)));
    }
    }
    return v;
}

bool MetricsDatabase::write(const std::string& sql, const std::vector<Value>& parameters) {
    if (!databaseConnection_) return false;
    store::Statement s = databaseConnection_->prepare(sql);
    if (!s) return false;
    bind(s, parameters);
    // Succeeds only when the statement finishes; one that returns rows (SQLITE_ROW) counts as a
    // failure.
    return s.step() == SQLITE_DONE;
}

int64_t MetricsDatabase::lastInsertRowId() const {
    // Reads the row id of the last insert made on this connection, or 0 without a connection.
    return databaseConnection_ ? sqlite3_last_insert_rowid(databaseConnection_->handle()) : 0;
}

bool MetricsDatabase::executeStatements(const std::string& sql) {
    return databaseConnection_ && databaseConnection_->exec(sql.c_str()) == SQLITE_OK;
}

// Savepoints

bool MetricsDatabase::beginTransaction(const std::string& name) {
    // Outside a transaction a SAVEPOINT opens one, and releasing that outermost savepoint commits
    // it.
    return isSavepointName(name) && executeStatements("SAVEPOINT " + name);
}

bool MetricsDatabase::releaseTransaction(const std::string& name) {
    return isSavepointName(name) && executeStatements("RELEASE SAVEPOINT " + name);
}

bool MetricsDatabase::rollbackTransaction(const std::string& name) {
    // ROLLBACK TO undoes the work but leaves the savepoint open, so it is released afterwards to
    // close it.
    return isSavepointName(name) && executeStatements("ROLLBACK TO SAVEPOINT " + name) &&
           executeStatements("RELEASE SAVEPOINT " + name);
}

// Schema and file

int32_t MetricsDatabase::schemaVersion() {
    std::optional<Value> v = readValue("SELECT MAX(schema_version) FROM metrics_info");
    // MAX over all rows; a missing table, an empty table or a non-integer result gives 0, which
    // init takes as a file needing its schema.
    return v && v->kind == Value::Kind::Integer ? static_cast<int32_t>(v->integer) : 0;
}

std::optional<std::string> MetricsDatabase::readText(const std::string& sql, const std::vector<Value>& parameters) {
    std::optional<Value> v = readValue(sql, parameters);
    if (!v) return std::nullopt;
    switch (v->kind) {
    case Value::Kind::Text: return v->text;
    case Value::Kind::Integer: return std::to_string(v->integer);
    case Value::Kind::Real: {
        char text[64];
        // %.17g keeps enough digits to read the same double back, e.g. 0.1 becomes
        // "0.10000000000000001".
        std::snprintf(text, sizeof text, "%.17g", v->real);
        return std::string(text);
    }
    case Value::Kind::Null: break;
    }
    return std::nullopt;
}

std::optional<int64_t> MetricsDatabase::readInteger(const std::string& sql, const std::vector<Value>& parameters) {
    std::optional<Value> v = readValue(sql, parameters);
    if (!v) return std::nullopt;
    if (v->kind == Value::Kind::Integer) return v->integer;
    // Real values are truncated toward zero, e.g. 2.9 becomes 2.
    if (v->kind == Value::Kind::Real) return static_cast<int64_t>(v->real);
    return std::nullopt;
}

std::optional<double> MetricsDatabase::readReal(const std::string& sql, const std::vector<Value>& parameters) {
    std::optional<Value> v = readValue(sql, parameters);
    if (!v) return std::nullopt;
    if (v->kind == Value::Kind::Real) return v->real;
    if (v->kind == Value::Kind::Integer) return static_cast<double>(v->integer);
    return std::nullopt;
}

std::optional<std::string> MetricsDatabase::installId() { return readText("SELECT install_id FROM metrics_info"); }

std::optional<std::string> MetricsDatabase::appKey() { return readText("SELECT app_key FROM metrics_info"); }

bool MetricsDatabase::updateAppKey(const std::string& key) {
    return write("UPDATE metrics_info SET app_key = ?", {Value::of(key)});
}

uint64_t MetricsDatabase::databaseSize() const {
    struct stat st {};
    if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

double MetricsDatabase::createdTimestamp() const {
    if (path_.empty()) return 0.0;
    rt::Ref<NSDictionary> attributes =
        NSFileManager::defaultManager()->attributesOfItemAtPathError(NSString::with(path_).get(), nullptr);
    auto* created = attributes ? rt::as<NSDate>(attributes->objectForKey(NSFileCreationDate)) : nullptr;
    return created ? created->timeIntervalSince1970() : 0.0;
}

int32_t MetricsDatabase::eventCount() {
    return static_cast<int32_t>(readInteger("SELECT COUNT(*) FROM events").value_or(0));
}

// Settings and counters

double MetricsDatabase::lastSessionStartTimestamp() {
    return readReal("SELECT last_session_start FROM metrics_info").value_or(0.0);
}

bool MetricsDatabase::setLastSessionStartTimestamp(double seconds) {
    return write("UPDATE metrics_info SET last_session_start = ?", {Value::of(seconds)});
}

// Any stored value other than 1, including NULL or no row, reads as not opted out.
bool MetricsDatabase::isOptedOut() { return readInteger("SELECT opt_out FROM metrics_info").value_or(0) == 1; }

bool MetricsDatabase::setOptedOut(bool optedOut) {
    return write("UPDATE metrics_info SET opt_out = ?", {Value::of(int64_t{optedOut ? 1 : 0})});
}

std::optional<std::string> MetricsDatabase::appVersion() { return readText("SELECT app_version FROM metrics_info"); }

bool MetricsDatabase::updateAppVersion(const std::string& version) {
    return write("UPDATE metrics_info SET app_version = ?", {Value::of(version)});
}

std::optional<std::string> MetricsDatabase::customDimension(int32_t index) {
    // The unsigned cast also turns negative indexes away, e.g. -1 becomes 4294967295, which is
    // above 9.
    if (static_cast<uint32_t>(index) > 9) return std::nullopt;
    return readText(std::string("SELECT ") + kDimensionColumns[index] + " FROM metrics_info");
}

bool MetricsDatabase::setCustomDimension(int32_t index, const std::optional<std::string>& value) {
    if (static_cast<uint32_t>(index) > 9) return false;
    return write(std::string("UPDATE metrics_info SET ") + kDimensionColumns[index] + " = ?", {Value::of(value)});
}

std::vector<std::pair<int, std::string>> MetricsDatabase::customDimensions() {
    std::vector<std::pair<int, std::string>> dimensions;
    if (!databaseConnection_) return dimensions;
    store::Statement s = databaseConnection_->prepare(
        "SELECT custom_d0, custom_d1, custom_d2, custom_d3, custom_d4, custom_d5, custom_d6, custom_d7, custom_d8, "
        "custom_d9 FROM metrics_info");
    // No connection, a failed prepare or no metrics_info row all give an empty list.
    if (!s || s.step() != SQLITE_ROW) return dimensions;
    for (int i = 0; i < 10; ++i) {
        // NULL columns are left out, so the list holds only dimensions that are set, each with its
        // index, in order 0 to 9.
        if (sqlite3_column_type(s.get(), i) == SQLITE_NULL) continue;
        const unsigned char* text = sqlite3_column_text(s.get(), i);
        dimensions.emplace_back(i, std::string(text ? reinterpret_cast<const char*>(text) : "",
                                               static_cast<size_t>(sqlite3_column_bytes(s.get(), i))));
    }
    return dimensions;
}

// The column and savepoint strings are pasted into SQL text; both come from the two callers below.
bool MetricsDatabase::incrementCounter(const char* column, const char* savepoint, int32_t* number) {
    if (!beginTransaction(savepoint)) return false;
    std::string name = column;
    // The number is taken only when the increment itself was written, so that two uploads or
    // sessions never share one.
    std::optional<int64_t> value;
    if (write("UPDATE metrics_info SET " + name + " = " + name + " + 1")) {
        // Reads back the incremented value, e.g. a stored 4 becomes 5, and 5 is what the caller
        // receives.
        value = readInteger("SELECT " + name + " FROM metrics_info");
    }
    if (!value) {
        rollbackTransaction(savepoint);
        return false;
    }
    // A failed release is rolled back too, so the increment never stays written without the caller
    // getting its number.
    if (!releaseTransaction(savepoint)) {
        rollbackTransaction(savepoint);
        return false;
    }
    if (number) *number = static_cast<int32_t>(*value);
    return true;
}

bool MetricsDatabase::incrementLastUploadNumber(int32_t* number) {
    return incrementCounter("last_upload_number", "increment_upload_number", number);
}

bool MetricsDatabase::incrementLastSessionNumber(int32_t* number) {
    return incrementCounter("last_session_number", "increment_session_number", number);
}

// Record lines

bool MetricsDatabase::addEventWithBlobString(const std::string& line) {
    return write("INSERT INTO events (upload_header, blob_string) VALUES (NULL, ?)", {Value::of(line)});
}

bool MetricsDatabase::addRememberedEvent(const std::string& line, const char* column, const char* savepoint) {
    if (!beginTransaction(savepoint)) return false;
    // The event and the pointer to it are written under one savepoint; lastInsertRowId is read
    // right after the insert, so it is the new event's id.
    bool done = addEventWithBlobString(line) &&
                write(std::string("UPDATE metrics_info SET ") + column + " = ?", {Value::of(lastInsertRowId())}) &&
                releaseTransaction(savepoint);
    // On any failure both the event and the pointer are undone together.
    if (!done) rollbackTransaction(savepoint);
    return done;
}

bool MetricsDatabase::addCloseEventWithBlobString(const std::string& line) {
    return addRememberedEvent(line, "last_close_event", "add_close_event");
}

bool MetricsDatabase::addFlowEventWithBlobString(const std::string& line) {
    return addRememberedEvent(line, "last_flow_event", "add_flow_event");
}

bool MetricsDatabase::queueCloseEventWithBlobString(const std::optional<std::string>& line) {
    if (!beginTransaction("queue_close_event")) return false;
    bool done = write("UPDATE metrics_info SET queued_close_event_blob = ?", {Value::of(line)}) &&
                releaseTransaction("queue_close_event");
    if (!done) rollbackTransaction("queue_close_event");
    return done;
}

std::optional<std::string> MetricsDatabase::dequeueCloseEventBlobString() {
    std::optional<std::string> line = readText("SELECT queued_close_event_blob FROM metrics_info");
    // readText gives std::nullopt for a NULL slot, so an empty queue returns without writing.
    if (!line) return std::nullopt;
    // A line whose slot cannot be emptied stays queued: taking it would send it twice.
    if (!queueCloseEventWithBlobString(std::nullopt)) return std::nullopt;
    return line;
}

bool MetricsDatabase::removeLastFlowEvent(bool* removed) {
    // Succeeds even when nothing matches, e.g. when last_flow_event is NULL.
    bool done = write("DELETE FROM events WHERE event_id = (SELECT last_flow_event FROM metrics_info)");
    // removed is true only when a row was really deleted, counted by sqlite3_changes on this
    // connection.
    if (removed) *removed = done && sqlite3_changes(databaseConnection_->handle()) > 0;
    return done;
}

int32_t MetricsDatabase::unstagedEventCount() {
    return static_cast<int32_t>(readInteger("SELECT COUNT(*) FROM events WHERE upload_header IS NULL").value_or(0));
}

// Uploads

bool MetricsDatabase::addHeaderWithSequenceNumber(int32_t sequenceNumber, const std::string& line, int64_t* rowId) {
    if (!write("INSERT INTO upload_headers (sequence_number, blob_string) VALUES (?, ?)",
               {Value::of(int64_t{sequenceNumber}), Value::of(line)}))
        return false;
    // sequence_number is the table's INTEGER PRIMARY KEY, so the row id handed back equals
    // sequenceNumber.
    if (rowId) *rowId = lastInsertRowId();
    return true;
}

bool MetricsDatabase::stageEventsForUpload(int64_t headerRowId) {
    // Ties every event not yet staged to the given header; events added later stay unstaged for
    // the next upload.
    return write("UPDATE events SET upload_header = ? WHERE upload_header IS NULL", {Value::of(headerRowId)});
}

std::string MetricsDatabase::uploadBlobString() {
    std::string body;
    if (!databaseConnection_) return body;
    // Events keep the order they were recorded in within their upload: SQLite promises no
    // order for rows that tie on the sequence and kind.
    store::Statement s = databaseConnection_->prepare(
        "SELECT blob_string FROM ("
        "SELECT blob_string, sequence_number AS sequence, 0 AS kind, 0 AS id FROM upload_headers "
        "UNION ALL "
        "SELECT blob_string, upload_header AS sequence, 1 AS kind, event_id AS id FROM events) "
        "ORDER BY sequence, kind, id");
    if (!s) return body;
    while (s.step() == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s.get(), 0);
        if (!text) continue;
        // Lines are joined exactly as stored, with no separator added; rows whose text is NULL are
        // skipped.
        body.append(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s.get(), 0)));
    }
    return body;
}

bool MetricsDatabase::deleteUploadedData() {
    if (!beginTransaction("delete_upload_data")) return false;
    // Only staged events go; events recorded after staging stay for the next upload.
    bool done = write("DELETE FROM events WHERE upload_header IS NOT NULL") && write("DELETE FROM upload_headers") &&
                releaseTransaction("delete_upload_data");
    if (!done) rollbackTransaction("delete_upload_data");
    return done;
}

// Empties the event, upload, rule and identifier tables and resets counters and pointers in one
// savepoint, so the reset either happens in full or not at all.
bool MetricsDatabase::resetAnalyticsData() {
    if (!beginTransaction("reset_analytics_data")) return false;
    bool done = true;
    for (const char* table : {"events", "upload_headers", "metrics_inapp_rule", "metrics_inapp_ruleevent",
                              "metrics_inapp_conditions", "metrics_inapp_conditions_values", "metrics_identifiers"}) {
        done = done && write(std::string("DELETE FROM ") + table);
    }
    done = done &&
           write("UPDATE metrics_info SET last_session_number = 0, last_upload_number = 0, last_close_event = NULL, "
                 "last_flow_event = NULL, last_session_start = NULL, custom_d0 = NULL, custom_d1 = NULL, "
                 "custom_d2 = NULL, custom_d3 = NULL, queued_close_event_blob = NULL, fb_attribution = NULL") &&
           releaseTransaction("reset_analytics_data");
    if (!done) rollbackTransaction("reset_analytics_data");
    return done;
}

bool MetricsDatabase::vacuumIfRequired() {
    // A size at or below kVacuumSize, or a file whose size cannot be read (0), returns true
    // without vacuuming.
    if (databaseSize() <= kVacuumSize) return true;
    return executeStatements("VACUUM");
}

// Customer identifiers

bool MetricsDatabase::setValueForIdentifier(const std::string& key, const std::string& value) {
    // Chooses UPDATE when a value is found for the key and INSERT otherwise.
    if (valueForIdentifier(key)) {
        return write("UPDATE metrics_identifiers SET value = ? WHERE key = ?", {Value::of(value), Value::of(key)});
    }
    return write("INSERT INTO metrics_identifiers (value, key) VALUES (?, ?)", {Value::of(value), Value::of(key)});
}

std::optional<std::string> MetricsDatabase::valueForIdentifier(const std::string& key) {
    return readText("SELECT value FROM metrics_identifiers WHERE key = ?", {Value::of(key)});
}

bool MetricsDatabase::deleteIdentifer(const std::string& key) {
    return write("DELETE FROM metrics_identifiers WHERE key = ?", {Value::of(key)});
}

std::optional<std::vector<std::pair<std::string, std::string>>> MetricsDatabase::identifiers() {
    if (!databaseConnection_) return std::nullopt;
    store::Statement s = databaseConnection_->prepare(
        "SELECT key, value FROM metrics_identifiers WHERE key <> '' AND value <> '' ORDER BY rowid");
    if (!s) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> rows;
    while (s.step() == SQLITE_ROW) {
        auto column = [&](int i) {
            const unsigned char* text = sqlite3_column_text(s.get(), i);
            return std::string(text ? reinterpret_cast<const char*>(text) : "",
                               static_cast<size_t>(sqlite3_column_bytes(s.get(), i)));
        };
        rows.emplace_back(column(0), column(1));
    }
    // An empty result is reported as std::nullopt rather than as an empty list.
    if (rows.empty()) return std::nullopt;
    return rows;
}

// Attribution

bool MetricsDatabase::setFacebookAttribution(const std::string& text) {
    return write("UPDATE metrics_info SET fb_attribution = ?", {Value::of(text)});
}

void MetricsDatabase::collectFacebookAttributionIfAvailable() {
    if (std::optional<std::string> text = facebookAttributionFromPasteboard()) setFacebookAttribution(*text);
}

std::optional<std::string> MetricsDatabase::facebookAttributionFromPasteboard() {
    // Passing false only looks up an existing named pasteboard; when there is none, board is null
    // and nothing is returned.
    UIPasteboard* board = UIPasteboard::pasteboardWithNameCreate(kAttributionPasteboard, false);
    rt::Ref<NSString> text = board ? board->string() : nullptr;
    if (!text) return std::nullopt;
    return text->utf8();
}

std::optional<std::string> MetricsDatabase::facebookAttributionFromDb() {
    return readText("SELECT fb_attribution FROM metrics_info");
}

// Typed reads

int64_t MetricsDatabase::safeIntegerValueFromDictionary(const NSDictionary* dictionary, const std::string& key) {
    NSObject* value = dictionary ? dictionary->objectForKey(NSString::with(key).get()) : nullptr;
    // Numbers are returned as they are and strings are parsed; any other type, a missing key or a
    // null dictionary gives 0.
    if (auto* number = rt::as<NSNumber>(value)) return number->longLongValue();
    if (auto* text = rt::as<NSString>(value)) return text->longLongValue();
    return 0;
}

std::optional<std::string> MetricsDatabase::safeStringValueFromDictionary(const NSDictionary* dictionary,
                                                                          const std::string& key) {
    NSObject* value = dictionary ? dictionary->objectForKey(NSString::with(key).get()) : nullptr;
    // Strings are returned as UTF-8 and numbers in their string form; anything else gives
    // std::nullopt.
    if (auto* text = rt::as<NSString>(value)) return text->utf8();
    if (auto* number = rt::as<NSNumber>(value)) return number->stringValue()->utf8();
    return std::nullopt;
}

NSDictionary* MetricsDatabase::safeDictionaryFromDictionary(const NSDictionary* dictionary, const std::string& key) {
    // Gives null when the key is missing or holds something that is not a dictionary.
    return rt::as<NSDictionary>(dictionary ? dictionary->objectForKey(NSString::with(key).get()) : nullptr);
}

NSArray* MetricsDatabase::safeListFromDictionary(const NSDictionary* dictionary, const std::string& key) {
    return rt::as<NSArray>(dictionary ? dictionary->objectForKey(NSString::with(key).get()) : nullptr);
}

// Used as the install_id written during the upgrade to version 2.
std::string MetricsDatabase::randomUUID() { return NSUUID::UUID()->UUIDString()->utf8(); }
