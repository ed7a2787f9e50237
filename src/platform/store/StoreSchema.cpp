/*
 * Turns a finished model into table layouts with ready-made SQL, and brings a store file into line
 * with them. prepareStore first reads sqlite_master and runs a quick check to tell a database from
 * other files, then turns on write-ahead logging. Under one immediate transaction it then checks
 * or writes the metadata, creates missing tables, adds missing columns, creates indexes and
 * records the model's name and version. Any failure returns early, and the transaction's
 * destructor rolls back the schema changes made so far. largestKeys then reads each table's
 * highest row key by entity index.
 */
#include "platform/store/StoreSchema.h"

#include "platform/store/NSManagedObjectModel.h"
#include "platform/store/StoreNames.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace store {

namespace {

// This name is already quoted, so it goes into SQL text as it is. The lookup in prepareStore uses
// the unquoted name.
const char* const kMetadataTable = "\"_store_metadata\"";

std::string lower(std::string s) {
    // Passing through unsigned char keeps bytes above 127 from reaching tolower as negative
    // values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Upper-cases declared column types, so that "integer" from table_info compares equal to
// columnType's "INTEGER".
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool isDamage(int code) {
    // Extended codes carry the primary code in their low 8 bits, so every extended form of CORRUPT
    // also counts as damage.
    int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

OpenOutcome failure(Connection& c, int code, std::string what, std::string* detail, int* sqliteCode) {
    // The connection's extended code is preferred; the passed code is used when SQLite has none
    // recorded (0).
    if (sqliteCode) *sqliteCode = c.lastExtendedCode() ? c.lastExtendedCode() : code;
    if (detail) *detail = std::move(what) + ": " + c.lastMessage();
    // Only damage maps to NotADatabase. A locked, full or unwritable file becomes IOError and is
    // never reported as needing replacement.
    return isDamage(code) ? OpenOutcome::NotADatabase : OpenOutcome::IOError;
}

// No SQLite code is set, because the file was read without error; only its contents disagree with
// the model.
OpenOutcome incompatible(std::string what, std::string* detail, OpenOutcome kind = OpenOutcome::Incompatible) {
    if (detail) *detail = std::move(what);
    return kind;
}

struct ColumnInfo {
    std::string type;
    bool primaryKey = false;
};

}  // namespace

const char* columnType(const NSPropertyDescription* property) {
    // Relationship columns hold the destination's integer key. Every attribute type other than
    // string and double is stored as INTEGER.
    if (!property->isAttribute()) return "INTEGER";
    switch (static_cast<const NSAttributeDescription*>(property)->attributeType()) {
        case NSStringAttributeType: return "TEXT";
        case NSDoubleAttributeType: return "REAL";
        default: return "INTEGER";
    }
}

std::vector<TableLayout> layoutModel(NSManagedObjectModel* model) {
    // Slots are filled by entityIndex, so layouts[i] belongs to the entity with index i whatever
    // the order of entities().
    std::vector<TableLayout> layouts(model->entities().size());
    for (const auto& e : model->entities()) {
        TableLayout& t = layouts[e->entityIndex()];
        t.entity = e.get();
        // An abstract entity keeps only its entity pointer. Its empty table name is what
        // largestKeys checks.
        if (e->isAbstract()) continue;
        t.table = store::quoted(e->name());
        t.columnOfProperty.assign(e->properties().size(), -1);
        for (NSPropertyDescription* p : e->properties()) {
            if (!p->isAttribute() && static_cast<NSRelationshipDescription*>(p)->isToMany()) continue;
            // Column positions follow property order and skip to-many relationships. For
            // properties name, items (to-many) and owner, the columns are 0 and 1, and
            // columnOfProperty is {0, -1, 1}.
            t.columnOfProperty[p->index()] = static_cast<int>(t.columns.size());
            t.columns.push_back(p);
        }
        t.selectColumns = "\"id\"";
        std::string names = "\"id\"", marks = "?";
        for (NSPropertyDescription* p : t.columns) {
            t.selectColumns += ", " + store::quoted(p->name());
            names += ", " + store::quoted(p->name());
            marks += ", ?";
        }
        // The key binds at position 1, and column i binds at i + 2.
        t.insertSQL = "INSERT INTO " + t.table + " (" + names + ") VALUES (" + marks + ")";
        t.selectByIdSQL = "SELECT " + t.selectColumns + " FROM " + t.table + " WHERE \"id\" = ?";
        t.deleteSQL = "DELETE FROM " + t.table + " WHERE \"id\" = ?";
        for (NSPropertyDescription* p : e->properties()) {
            if (p->isAttribute()) continue;
            auto* r = static_cast<NSRelationshipDescription*>(p);
            if (!r->isToMany() || r->deleteRule() != NSNullifyDeleteRule) continue;
            // Every concrete entity at or below the destination keeps the inverse column.
            for (const auto& d : model->entities()) {
                // Each concrete entity has its own table, so the inverse column is cleared in
                // every kind of the destination.
                if (d->isAbstract() || !d->isKindOfEntity(r->destinationEntity())) continue;
                t.nullifySQL.push_back("UPDATE " + store::quoted(d->name()) + " SET " + store::quoted(r->inverseName()) +
                                       " = NULL WHERE " + store::quoted(r->inverseName()) + " = ?");
            }
        }
    }
    return layouts;
}

OpenOutcome prepareStore(Connection& c, const std::vector<TableLayout>& layouts, NSManagedObjectModel* model,
                         std::string* detail, int* sqliteCode) {
    // The first read tells a database from anything else.
    std::map<std::string, std::string> objects;  // lower-case name -> type
    {
        // This is the first read of the file's contents. A file that is not a database fails here
        // and maps to NotADatabase.
        Statement s = c.prepare("SELECT name, type FROM sqlite_master");
        if (!s) return failure(c, c.lastCode(), "reading the schema", detail, sqliteCode);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            auto text = [&](int i) {
                const unsigned char* t = sqlite3_column_text(s.get(), i);
                return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
            };
            objects[lower(text(0))] = text(1);
        }
        if (rc != SQLITE_DONE) return failure(c, rc, "reading the schema", detail, sqliteCode);
    }
    {
        // quick_check answers with a single row "ok" when it finds nothing wrong; otherwise its
        // first row describes a problem.
        Statement s = c.prepare("PRAGMA quick_check");
        if (!s) return failure(c, c.lastCode(), "checking the file", detail, sqliteCode);
        int rc = s.step();
        if (rc != SQLITE_ROW) return failure(c, rc, "checking the file", detail, sqliteCode);
        const unsigned char* verdict = sqlite3_column_text(s.get(), 0);
        if (!verdict || std::string(reinterpret_cast<const char*>(verdict)) != "ok") {
            // SQLite itself reported no error, so the code is set to CORRUPT by hand to mark the
            // file as damaged.
            if (sqliteCode) *sqliteCode = SQLITE_CORRUPT;
            if (detail) *detail = std::string("the file is damaged: ") + (verdict ? reinterpret_cast<const char*>(verdict) : "");
            return OpenOutcome::NotADatabase;
        }
    }
    {
        Statement s = c.prepare("PRAGMA journal_mode=WAL");
        if (!s) return failure(c, c.lastCode(), "turning on write-ahead logging", detail, sqliteCode);
        int rc = s.step();
        if (rc != SQLITE_ROW) return failure(c, rc, "turning on write-ahead logging", detail, sqliteCode);
    }
    if (int rc = c.exec("PRAGMA synchronous=NORMAL"); rc != SQLITE_OK)
        return failure(c, rc, "setting the sync mode", detail, sqliteCode);

    // Every schema check and change below happens in one write transaction. Any early return rolls
    // back what has been created so far.
    Transaction tx(c);
    if (int rc = tx.begin(); rc != SQLITE_OK) return failure(c, rc, "locking the store", detail, sqliteCode);

    bool hasTables = std::any_of(objects.begin(), objects.end(), [](const auto& o) {
        // SQLite's own tables start with "sqlite_" and don't count. A file holding only views or
        // indexes goes on to be set up.
        return o.second == "table" && o.first.rfind("sqlite_", 0) != 0;
    });
    bool hasMetadata = objects.count("_store_metadata") && objects["_store_metadata"] == "table";
    // A database with tables of its own but no metadata table is left untouched.
    if (hasTables && !hasMetadata) return incompatible("the file is a database of another kind", detail);
    if (hasMetadata) {
        std::optional<std::string> name;
        std::optional<int64_t> version;
        Statement s = c.prepare(std::string("SELECT \"key\", \"value\" FROM ") + kMetadataTable);
        if (!s) return failure(c, c.lastCode(), "reading the store's model", detail, sqliteCode);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            const unsigned char* key = sqlite3_column_text(s.get(), 0);
            // Rows with a NULL key are skipped, and so are keys other than "model" and "version".
            if (!key) continue;
            std::string k(reinterpret_cast<const char*>(key));
            if (k == "model") {
                const unsigned char* v = sqlite3_column_text(s.get(), 1);
                name = v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
            } else if (k == "version") {
                version = sqlite3_column_int64(s.get(), 1);
            }
        }
        if (rc != SQLITE_DONE) return failure(c, rc, "reading the store's model", detail, sqliteCode);
        // A missing model entry fails the same way as a different name.
        if (!name || *name != model->name())
            return incompatible("the store belongs to the model \"" + name.value_or("") + "\", not \"" + model->name() + "\"",
                                detail);
        // Older versions pass and are migrated below. For example, store version 2 with model
        // version 3 goes on, but version 4 with model version 3 is Incompatible, as is a missing
        // version.
        if (!version || *version > model->version())
            return incompatible("the store's version " + std::to_string(version.value_or(-1)) +
                                    " is newer than the model's " + std::to_string(model->version()),
                                detail);
    } else {
        // "value" has no declared type, so it can hold the name as text and the version as an
        // integer.
        std::string sql = std::string("CREATE TABLE ") + kMetadataTable + " (\"key\" TEXT PRIMARY KEY, \"value\")";
        if (int rc = c.exec(sql.c_str()); rc != SQLITE_OK) return failure(c, rc, "creating the store", detail, sqliteCode);
    }

    for (const TableLayout& t : layouts) {
        if (!t.entity || t.entity->isAbstract()) continue;
        const std::string name = t.entity->name();
        // The lookup uses the objects read before the transaction began.
        auto found = objects.find(lower(name));
        if (found == objects.end()) {
            // INTEGER PRIMARY KEY makes "id" SQLite's rowid.
            std::string sql = "CREATE TABLE " + t.table + " (\"id\" INTEGER PRIMARY KEY";
            for (NSPropertyDescription* p : t.columns) sql += ", " + store::quoted(p->name()) + " " + columnType(p);
            sql += ")";
            if (int rc = c.exec(sql.c_str()); rc != SQLITE_OK)
                return failure(c, rc, "creating the table " + name, detail, sqliteCode);
        } else {
            // An index or view with the entity's name blocks the table, so only replacing the file
            // helps.
            if (found->second != "table")
                return incompatible(name + " is not a table in the store", detail, OpenOutcome::Unmigratable);
            std::map<std::string, ColumnInfo> columns;
            Statement s = c.prepare("PRAGMA table_info(" + t.table + ")");
            if (!s) return failure(c, c.lastCode(), "reading the table " + name, detail, sqliteCode);
            int rc;
            while ((rc = s.step()) == SQLITE_ROW) {
                const unsigned char* n = sqlite3_column_text(s.get(), 1);
                const unsigned char* ty = sqlite3_column_text(s.get(), 2);
                // In table_info rows, column 1 is the name, column 2 the declared type, and column
                // 5 is nonzero for a key column.
                columns[lower(n ? reinterpret_cast<const char*>(n) : "")] =
                    ColumnInfo{upper(ty ? reinterpret_cast<const char*>(ty) : ""), sqlite3_column_int(s.get(), 5) != 0};
            }
            if (rc != SQLITE_DONE) return failure(c, rc, "reading the table " + name, detail, sqliteCode);
            auto id = columns.find("id");
            // Only "id" declared exactly INTEGER and marked as key is accepted. A declared type
            // such as "INT" is refused, because only INTEGER PRIMARY KEY aliases the rowid.
            if (id == columns.end() || id->second.type != "INTEGER" || !id->second.primaryKey)
                return incompatible("the table " + name + " has no integer row key", detail, OpenOutcome::Unmigratable);
            for (NSPropertyDescription* p : t.columns) {
                auto col = columns.find(lower(p->name()));
                if (col == columns.end()) {
                    std::string sql = "ALTER TABLE " + t.table + " ADD COLUMN " + store::quoted(p->name()) + " " + columnType(p);
                    // Existing rows read NULL in the added column.
                    if (int rc2 = c.exec(sql.c_str()); rc2 != SQLITE_OK)
                        return failure(c, rc2, "adding " + name + "." + p->name(), detail, sqliteCode);
                } else if (col->second.type != columnType(p)) {
                    // A column of another declared type cannot be changed in place. Extra columns
                    // that the model lacks are left as they are.
                    return incompatible("the column " + name + "." + p->name() + " holds " + col->second.type +
                                            ", the model wants " + columnType(p),
                                        detail, OpenOutcome::Unmigratable);
                }
            }
        }
        for (NSPropertyDescription* p : t.columns) {
            // Every to-one column is indexed, while an attribute is indexed only when marked.
            bool wanted = !p->isAttribute() || static_cast<NSAttributeDescription*>(p)->isIndexed();
            if (!wanted) continue;
            // The index is named "_Entity_property", for example "_Item_owner". IF NOT EXISTS
            // makes reopening harmless; indexes the model no longer wants are not dropped here.
            std::string sql = "CREATE INDEX IF NOT EXISTS " + store::quoted("_" + name + "_" + p->name()) + " ON " + t.table +
                              " (" + store::quoted(p->name()) + ")";
            if (int rc = c.exec(sql.c_str()); rc != SQLITE_OK)
                return failure(c, rc, "indexing " + name + "." + p->name(), detail, sqliteCode);
        }
    }

    {
        // "key" is the primary key, so REPLACE overwrites the row and a migrated store is stamped
        // with the model's current version.
        Statement s = c.prepare(std::string("INSERT OR REPLACE INTO ") + kMetadataTable + " (\"key\", \"value\") VALUES (?, ?)");
        if (!s) return failure(c, c.lastCode(), "recording the model", detail, sqliteCode);
        s.bindText(1, "model");
        s.bindText(2, model->name());
        if (int rc = s.step(); rc != SQLITE_DONE) return failure(c, rc, "recording the model", detail, sqliteCode);
    }
    {
        Statement s = c.prepare(std::string("INSERT OR REPLACE INTO ") + kMetadataTable + " (\"key\", \"value\") VALUES (?, ?)");
        s.bindText(1, "version");
        s.bindInt64(2, model->version());
        if (int rc = s.step(); rc != SQLITE_DONE) return failure(c, rc, "recording the model", detail, sqliteCode);
    }
    // Only a successful commit makes the store Ready. If the commit fails, the destructor rolls
    // back.
    if (int rc = tx.commit(); rc != SQLITE_OK) return failure(c, rc, "committing the schema", detail, sqliteCode);
    return OpenOutcome::Ready;
}

std::vector<int64_t> largestKeys(Connection& c, const std::vector<TableLayout>& layouts) {
    // Keys are indexed by entity like layouts, so abstract entities stay 0.
    std::vector<int64_t> keys(layouts.size(), 0);
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (layouts[i].table.empty()) continue;
        Statement s = c.prepare("SELECT MAX(\"id\") FROM " + layouts[i].table);
        // MAX over an empty table is NULL, which sqlite3_column_int64 reads as 0.
        if (s && s.step() == SQLITE_ROW) keys[i] = sqlite3_column_int64(s.get(), 0);
    }
    return keys;
}

}  // namespace store
