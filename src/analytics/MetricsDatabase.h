// The analytics store: one SQLite file, ".metrics/metrics.sqlite" in the sandbox's Caches, that
// keeps what the analytics library must survive a restart: the record lines waiting for upload,
// the headers of staged uploads, the library's counters and settings (one row of
// `metrics_info`), customer identifiers and, for the in-app messages, their rules. It creates
// the schema, upgrades older files step by step to version 13, wraps multi-statement changes in
// named savepoints, bounds its size and hands out the upload body. Every value reaches SQLite as
// a bound parameter.
//
// A file that is not a database, or fails SQLite's quick check, is moved aside (with its
// journal) as "metrics.sqlite.damaged-N" and a fresh one made; a file that cannot be opened for
// other reasons (permissions, a full disk) is left alone, and the store then answers every query
// with its empty default (0, nil, NO) and every write with NO: "the store is not open".
//
// Made once by the analytics session; used only from the session's serial queue (the first open
// on the thread that first asks for the session). The connection is closed when the store goes.
#pragma once

#include "platform/runtime/NSObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class NSDictionary;
class NSArray;
class NSObject;

namespace store {
class Connection;
class Statement;
}

class MetricsDatabase : public NSObject {
    TN_DECLARE_CLASS(MetricsDatabase, NSObject)
public:
    // The store's size limits: above the first every finished upload vacuums the file, above
    // the second no session opens.
    static constexpr uint64_t kVacuumSize = 400000;
    static constexpr uint64_t kMaximumSize = 500000;
    static constexpr int32_t kSchemaVersion = 13;

    // Places: ".metrics" in the sandbox's Caches, and the file in it.
    static std::string metricsDirectoryPath();
    static std::string metricsDatabasePath();

    // Opens or creates the file (moving an older Documents/.metrics first) and brings the
    // schema up to date. Never fails: a store that could not open answers its defaults.
    virtual rt::Ref<MetricsDatabase> init();

    // Whether the connection is open.
    bool isOpen() const noexcept { return databaseConnection_ != nullptr; }
    // The schema was created by this process.
    bool firstRun() const noexcept { return firstRun_; }

    // Savepoints ("SAVEPOINT name"; rolling back also ends the savepoint). Names are the
    // library's own: letters and underscores.
    bool beginTransaction(const std::string& name);
    bool releaseTransaction(const std::string& name);
    bool rollbackTransaction(const std::string& name);

    // Schema
    int32_t schemaVersion();
    std::optional<std::string> installId();
    std::optional<std::string> appKey();
    bool updateAppKey(const std::string& key);

    // The file: its size in bytes, its creation date (seconds since 1970), rows of `events`.
    uint64_t databaseSize() const;
    double createdTimestamp() const;
    int32_t eventCount();

    // Settings and counters of `metrics_info`
    double lastSessionStartTimestamp();
    bool setLastSessionStartTimestamp(double seconds);
    bool isOptedOut();
    bool setOptedOut(bool optedOut);
    std::optional<std::string> appVersion();
    bool updateAppVersion(const std::string& version);
    // Index 0 to 9 (compared unsigned): others answer nil / NO without touching the file. A nil
    // value clears the dimension.
    std::optional<std::string> customDimension(int32_t index);
    bool setCustomDimension(int32_t index, const std::optional<std::string>& value);
    // Every dimension that is set, (index, value) in index order, read at once (each record line
    // carries them).
    std::vector<std::pair<int, std::string>> customDimensions();
    // Adds 1 and reads the new number back; NO when no row was read.
    bool incrementLastUploadNumber(int32_t* number);
    bool incrementLastSessionNumber(int32_t* number);

    // Record lines
    bool addEventWithBlobString(const std::string& line);
    // The line is added and remembered as the latest close (flow) line.
    bool addCloseEventWithBlobString(const std::string& line);
    bool addFlowEventWithBlobString(const std::string& line);
    // The close line of the last closed session, held until the next new session opens.
    bool queueCloseEventWithBlobString(const std::optional<std::string>& line);
    // Reads the queued close line and empties its slot.
    std::optional<std::string> dequeueCloseEventBlobString();
    // Deletes the latest flow line, when it is still stored (a resumed session writes a newer
    // one that carries its entries); `removed` tells whether there was one to delete.
    bool removeLastFlowEvent(bool* removed = nullptr);
    int32_t unstagedEventCount();

    // Uploads
    // Inserts a header line under its sequence number; its row id on success when asked.
    bool addHeaderWithSequenceNumber(int32_t sequenceNumber, const std::string& line, int64_t* rowId);
    // Marks every event without a header as staged by that header.
    bool stageEventsForUpload(int64_t headerRowId);
    // The upload body: unstaged events first, then each header followed by its events, in
    // sequence order; empty when there is nothing to send.
    std::string uploadBlobString();
    // Deletes every staged event and every header.
    bool deleteUploadedData();
    // When the application key changes: the recorded data, rules and identifiers go, the
    // counters start again; the opt-out, key, installation id, customer id, dimensions 4 to 9
    // and application version stay.
    bool resetAnalyticsData();
    // "VACUUM" above kVacuumSize; YES when not needed or done.
    bool vacuumIfRequired();

    // Customer identifiers
    bool setValueForIdentifier(const std::string& key, const std::string& value);
    std::optional<std::string> valueForIdentifier(const std::string& key);
    bool deleteIdentifer(const std::string& key);
    // Every (key, value) with both non-empty, in the store's order; nil when there is none.
    std::optional<std::vector<std::pair<std::string, std::string>>> identifiers();

    // Attribution text: read from the named pasteboard "fb_app_attribution" once, when the
    // schema was just created, and kept in `fb_attribution`.
    bool setFacebookAttribution(const std::string& text);
    void collectFacebookAttributionIfAvailable();
    static std::optional<std::string> facebookAttributionFromPasteboard();
    std::optional<std::string> facebookAttributionFromDb();

    // Typed reads of decoded JSON, for the in-app rule store.
    static int64_t safeIntegerValueFromDictionary(const NSDictionary* dictionary, const std::string& key);
    static std::optional<std::string> safeStringValueFromDictionary(const NSDictionary* dictionary,
                                                                    const std::string& key);
    static NSDictionary* safeDictionaryFromDictionary(const NSDictionary* dictionary, const std::string& key);
    static NSArray* safeListFromDictionary(const NSDictionary* dictionary, const std::string& key);

    // A new UUID in its standard text form.
    static std::string randomUUID();

    // Statements without results on the store's connection, for diagnostics and tests (a
    // page limit standing for a full disk); NO when the store is not open or SQLite refuses.
    bool executeStatements(const std::string& sql);

    ~MetricsDatabase() override;

protected:
    MetricsDatabase();

    // Opening: moving the older folder, making the folder, opening (setting a damaged file
    // aside), then the schema.
    void moveDbToCaches();
    void openConnection();
    void createSchema();
    void upgradeSchema();

    // For the in-app rule store: the connection (null when not open).
    store::Connection* connection() const noexcept { return databaseConnection_.get(); }

    // One-statement helpers: a read of the first column of the first row, and a write that
    // answers YES when it completed. Parameters are bound in order.
    struct Value {
        enum class Kind { Null, Integer, Real, Text } kind{Kind::Null};
        int64_t integer{0};
        double real{0.0};
        std::string text;
        static Value null() { return {}; }
        static Value of(int64_t v) { return {Kind::Integer, v, 0.0, {}}; }
        static Value of(double v) { return {Kind::Real, 0, v, {}}; }
        static Value of(std::string v) { return {Kind::Text, 0, 0.0, std::move(v)}; }
        static Value of(const std::optional<std::string>& v) { return v ? of(*v) : null(); }
    };
    static void bind(store::Statement& statement, const std::vector<Value>& parameters);
    std::optional<Value> readValue(const std::string& sql, const std::vector<Value>& parameters = {});
    // The first column as text (an integer or real as its decimal text), integer or real; nil
    // for NULL, no row or a failure.
    std::optional<std::string> readText(const std::string& sql, const std::vector<Value>& parameters = {});
    std::optional<int64_t> readInteger(const std::string& sql, const std::vector<Value>& parameters = {});
    std::optional<double> readReal(const std::string& sql, const std::vector<Value>& parameters = {});
    bool write(const std::string& sql, const std::vector<Value>& parameters = {});
    int64_t lastInsertRowId() const;

private:
    // A step of the upgrades: statements that must succeed, optional ones, in order.
    struct Statement {
        std::string sql;
        bool optional{false};
    };
    bool runStep(const std::vector<Statement>& statements);
    bool upgradeToSchemaV2();
    bool incrementCounter(const char* column, const char* savepoint, int32_t* number);
    bool addRememberedEvent(const std::string& line, const char* column, const char* savepoint);

    std::unique_ptr<store::Connection> databaseConnection_;
    bool firstRun_{false};
    std::string path_;
};
