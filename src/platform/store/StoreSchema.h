// Inside the store library: how a model lies in SQLite. Each entity that is not abstract has a
// table named after it, with the row key "id" (INTEGER PRIMARY KEY) and one column per attribute
// and per to-one relationship (holding the destination's key), named after the property. A
// to-many relationship has no column: it is the set of destination rows whose inverse column
// holds the key. The table "_store_metadata" records the model's name and version.
#pragma once

#include "platform/store/NSEntityDescription.h"
#include "platform/store/SQLiteConnection.h"

#include <cstdint>
#include <string>
#include <vector>

class NSManagedObjectModel;

namespace store {

struct TableLayout {
    NSEntityDescription* entity = nullptr;
    std::string table;  // quoted
    // The stored properties (attributes and to-one relationships) in column order; column 0 of
    // a select is "id", column i + 1 is columns[i].
    std::vector<NSPropertyDescription*> columns;
    // Position in `columns` for each property index, -1 for a to-many relationship.
    std::vector<int> columnOfProperty;
    std::string selectColumns;  // "id", "a", "b" ...
    std::string insertSQL;
    std::string selectByIdSQL;
    std::string deleteSQL;
    // For each to-many relationship that nullifies: the statement clearing the inverse column
    // of the destination rows that point at a deleted key.
    std::vector<std::string> nullifySQL;
};

// The layouts of a finished model, by entity index (abstract entities have an empty one).
std::vector<TableLayout> layoutModel(NSManagedObjectModel* model);

// The declared SQL type of an attribute or a to-one column.
const char* columnType(const NSPropertyDescription* property);

// The outcome of preparing a store file for a model.
enum class OpenOutcome {
    Ready,
    NotADatabase,  // not SQLite, or damaged
    Incompatible,  // another model's store, a newer version, or a database of another kind
    Unmigratable,  // a schema that cannot be brought up to date (a column of another type)
    IOError,       // anything else: permissions, space, locks, missing folders
};

// Checks an opened store file, creates or migrates its schema for the model in one transaction,
// and turns on write-ahead logging. `detail` tells what went wrong; `sqliteCode` is SQLite's
// extended code when it reported one.
OpenOutcome prepareStore(Connection& c, const std::vector<TableLayout>& layouts, NSManagedObjectModel* model,
                         std::string* detail, int* sqliteCode);

// The largest row key of each table (0 for an empty one), by entity index.
std::vector<int64_t> largestKeys(Connection& c, const std::vector<TableLayout>& layouts);

}  // namespace store
