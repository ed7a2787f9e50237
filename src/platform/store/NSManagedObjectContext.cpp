/*
 * Caches managed objects for one SQLite-backed store on the thread that first uses it. Rows are
 * read into registered objects, and local inserts, updates and deletes are listed until save
 * writes them in one transaction. The registry maps each entity index and primary key to its
 * single live object, and the change list holds each changed object once, guarded by its listed
 * flag. Fetches run SQL built from compiled criteria, then add pending objects that match and
 * re-sort them in memory with comparisons that follow SQLite's column order. A save commits under
 * the coordinator's writer lock, settles object states and queues a merge on the main-queue
 * context; merges skip saves whose sequence number they have already seen.
 */
#include "platform/store/NSManagedObjectContext.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableSet.h"
#include "platform/foundation/NSNotification.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/store/NSPersistentStoreCoordinator.h"
#include "platform/store/SQLiteConnection.h"
#include "platform/store/StoreNames.h"
#include "platform/store/StoreSchema.h"

#include <algorithm>
#include <optional>

TN_DEFINE_CLASS(NSManagedObjectContext) {}

namespace {

// The did-save user information also says which store and which save it describes.
constinit rt::StringConstant kStoreIdentifierKey{"_storeIdentifier"};
// The coordinator's number for a save; it lets a context recognize a save it made itself or has
// already merged.
constinit rt::StringConstant kSaveSequenceKey{"_saveSequence"};
// How many recent save numbers each context remembers in mergedSaves_. A save older than the last
// 64 remembered numbers would not be recognized as already merged.
constexpr size_t kMergedSavesKept = 64;

// Text in code point order (SQLite's BINARY order of the UTF-8 form).
int compareText(std::u16string_view a, std::u16string_view b) {
    // UTF-16 unit order differs from code point order only where surrogates meet units at or above
    // U+E000. The mapping moves surrogates (D800–DFFF) up to F800–FFFF and E000–FFFF down to
    // D800–F7FF. So U+E000 ranks 0xD800 and a high surrogate 0xD800 ranks 0xF800, which places
    // supplementary characters after U+FFFF, as their UTF-8 bytes do.
    auto rank = [](char16_t c) -> uint32_t {
        if (c >= 0xD800 && c <= 0xDFFF) return c + 0x2000u;
        if (c >= 0xE000) return c - 0x800u;
        return c;
    };
    // The first differing unit decides the order. If one text is a prefix of the other, the
    // shorter comes first, so "ab" sorts before "abc".
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return rank(a[i]) < rank(b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// As SQLite orders one column's values: NULL first, then numbers by value or text.
int compareValues(const NSAttributeDescription* attribute, const NSObject* a, const NSObject* b) {
    // Two NULLs are equal, and NULL sorts before any value: (nullptr, 5) gives -1 and (5, nullptr)
    // gives 1.
    if (!a || !b) return a ? 1 : b ? -1 : 0;
    if (attribute->attributeType() == NSStringAttributeType)
        return compareText(static_cast<const NSString*>(a)->view(), static_cast<const NSString*>(b)->view());
    // Every non-text attribute type stores an NSNumber.
    auto* x = static_cast<const NSNumber*>(a);
    auto* y = static_cast<const NSNumber*>(b);
    if (attribute->attributeType() == NSDoubleAttributeType) {
        double p = x->doubleValue(), q = y->doubleValue();
        return p < q ? -1 : p > q ? 1 : 0;
    }
    // Integer and boolean attributes compare as long long, so false (0) sorts before true (1).
    long long p = x->longLongValue(), q = y->longLongValue();
    return p < q ? -1 : p > q ? 1 : 0;
}

// One criterion, checked against its entity.
struct Term {
    // The operator decides how many values are used: Equals and GreaterThan read only the first,
    // and In reads all of them.
    store::Criteria::Op op;
    // Resolved from the criterion's key path, so later steps read the type and property index
    // without another lookup.
    const NSAttributeDescription* attribute;
    std::vector<store::Value> values;
};

// Tells whether a criterion value can be compared with the attribute's column. NULL fits any
// attribute, text fits only a string attribute, a boolean only a boolean attribute, an integer any
// numeric attribute (doubles included), and a real only a double attribute.
bool fits(const NSAttributeDescription* a, const store::Value& v) {
    using K = store::Value::Kind;
    switch (v.kind()) {
        case K::Null: return true;
        case K::Text: return a->attributeType() == NSStringAttributeType;
        case K::Boolean: return a->isBoolean();
        case K::Integer: return a->isNumeric();
        case K::Real: return a->attributeType() == NSDoubleAttributeType;
    }
    return false;
}

// Resolves each criterion against the entity and raises NSInvalidArgumentException for an unknown
// key path or a value of the wrong kind. As a result, both the SQL and the in-memory check built
// from these terms see only comparable values.
std::vector<Term> compile(const store::Criteria& criteria, const NSEntityDescription* entity) {
    std::vector<Term> terms;
    for (const auto& t : criteria.terms()) {
        const NSAttributeDescription* a = entity->attributeNamed(t.attribute);
        if (!a)
            rt::raise(rt::NSInvalidArgumentException,
                      "keypath " + t.attribute + " not found in entity " + entity->name());
        auto refuse = [&](const store::Value& v) {
            rt::raise(rt::NSInvalidArgumentException, "the criterion on " + entity->name() + "." + a->name() +
                                                          " cannot compare it with " + v.description());
        };
        switch (t.op) {
            case store::Criteria::Op::Equals:
                if (!fits(a, t.values.front())) refuse(t.values.front());
                break;
            // Inside In, a NULL is refused along with ill-fitting values. Only Equals turns NULL
            // into an IS NULL test.
            case store::Criteria::Op::In:
                for (const auto& v : t.values)
                    if (v.isNull() || !fits(a, v)) refuse(v);
                break;
            // GreaterThan needs a numeric attribute and an integer or real value. A text, boolean
            // or NULL bound raises.
            case store::Criteria::Op::GreaterThan: {
                const store::Value& v = t.values.front();
                if (!a->isNumeric() || (v.kind() != store::Value::Kind::Integer && v.kind() != store::Value::Kind::Real))
                    refuse(v);
                break;
            }
        }
        terms.push_back({t.op, a, t.values});
    }
    return terms;
}

// Joins the terms with AND behind a single WHERE, and returns empty text when there are no terms.
// For example, [name = NULL, age > 3] becomes ` WHERE "name" IS NULL AND "age" > ?`.
std::string whereClause(const std::vector<Term>& terms) {
    std::string sql;
    for (const Term& t : terms) {
        sql += sql.empty() ? " WHERE " : " AND ";
        std::string column = store::quoted(t.attribute->name());
        switch (t.op) {
            case store::Criteria::Op::Equals:
                sql += column + (t.values.front().isNull() ? " IS NULL" : " = ?");
                break;
            case store::Criteria::Op::GreaterThan: sql += column + " > ?"; break;
            case store::Criteria::Op::In: {
                sql += column + " IN (";
                // Writes one placeholder per value, so three values give `IN (?, ?, ?)`.
                for (size_t i = 0; i < t.values.size(); ++i) sql += i ? ", ?" : "?";
                sql += ")";
                break;
            }
        }
    }
    return sql;
}

// Booleans are bound as the integers 0 and 1, which is the form readRow and bindStored use for
// boolean columns.
void bindValue(store::Statement& s, int index, const store::Value& v) {
    using K = store::Value::Kind;
    switch (v.kind()) {
        case K::Null: s.bindNull(index); break;
        case K::Boolean: s.bindInt64(index, v.boolean() ? 1 : 0); break;
        case K::Integer: s.bindInt64(index, v.integer()); break;
        case K::Real: s.bindDouble(index, v.real()); break;
        case K::Text: s.bindText(index, v.text()); break;
    }
}

// Placeholders are numbered from 1 in the order whereClause wrote them. An Equals with NULL wrote
// IS NULL and no placeholder, so it binds nothing here. For [name = NULL, age IN (3, 4)], 3 goes
// to index 1 and 4 to index 2.
void bindTerms(store::Statement& s, const std::vector<Term>& terms) {
    int index = 1;
    for (const Term& t : terms) {
        if (t.op == store::Criteria::Op::Equals && t.values.front().isNull()) continue;
        for (const auto& v : t.values) bindValue(s, index++, v);
    }
}

// The in-memory counterpart of `=`, applied to pending objects the SQL cannot see. A stored nil
// equals only a NULL value. An integer against a double attribute compares as a double, so a
// stored 2.0 equals 2.
bool equalsValue(const NSAttributeDescription* a, const NSObject* stored, const store::Value& v) {
    using K = store::Value::Kind;
    switch (v.kind()) {
        case K::Null: return !stored;
        case K::Text: return stored && static_cast<const NSString*>(stored)->equals(v.text());
        case K::Boolean: return stored && static_cast<const NSNumber*>(stored)->boolValue() == v.boolean();
        case K::Integer:
            if (!stored) return false;
            if (a->attributeType() == NSDoubleAttributeType)
                return static_cast<const NSNumber*>(stored)->doubleValue() == static_cast<double>(v.integer());
            return static_cast<const NSNumber*>(stored)->longLongValue() == v.integer();
        case K::Real: return stored && static_cast<const NSNumber*>(stored)->doubleValue() == v.real();
    }
    return false;
}

// A stored nil is never greater, just as NULL > x is not true in SQL. If either side is real, both
// compare as doubles: a stored integer 2 against 1.5 tests 2.0 > 1.5.
bool greaterThan(const NSAttributeDescription* a, const NSObject* stored, const store::Value& v) {
    if (!stored) return false;
    auto* n = static_cast<const NSNumber*>(stored);
    if (v.kind() == store::Value::Kind::Real || a->attributeType() == NSDoubleAttributeType)
        return n->doubleValue() > (v.kind() == store::Value::Kind::Real ? v.real() : static_cast<double>(v.integer()));
    return n->longLongValue() > v.integer();
}

// A stored value into a statement; text goes through `buffer` (kept until the statement has run).
void bindStored(store::Statement& s, int index, const NSPropertyDescription* p, const NSObject* value,
                std::string& buffer) {
    // A relationship value is an object ID, and it is bound as that ID's primary key.
    if (!value) return s.bindNull(index);
    if (!p->isAttribute()) return s.bindInt64(index, static_cast<const NSManagedObjectID*>(value)->primaryKey());
    auto* a = static_cast<const NSAttributeDescription*>(p);
    switch (a->attributeType()) {
        case NSStringAttributeType: {
            auto* text = static_cast<const NSString*>(value);
            // Most stored texts (identifiers, addresses) are ASCII, whose UTF-8 is the units
            // themselves: only what follows the first other unit goes through the converter.
            const char16_t* units = text->characters();
            const char16_t* end = units + text->length();
            const char16_t* other = std::find_if(units, end, [](char16_t u) { return u >= 0x80; });
            buffer.resize(static_cast<size_t>(other - units));
            std::transform(units, other, buffer.begin(), [](char16_t u) { return static_cast<char>(u); });
            if (other != end) rt::appendUTF16AsUTF8(buffer, other, static_cast<size_t>(end - other));
            return s.bindTextStatic(index, buffer);
        }
        case NSDoubleAttributeType: return s.bindDouble(index, static_cast<const NSNumber*>(value)->doubleValue());
        case NSBooleanAttributeType: return s.bindInt64(index, static_cast<const NSNumber*>(value)->boolValue() ? 1 : 0);
        // Integer16, Integer32 and Integer64 attributes bind as 64-bit integers.
        default: return s.bindInt64(index, static_cast<const NSNumber*>(value)->longLongValue());
    }
}

// Builds the error for a failed read. The connection's last extended SQLite code and errno go
// through errorCodeForSQLite with CoreDataError (save uses PersistentStoreSaveError instead), and
// the message joins `what` with SQLite's message.
rt::Ref<NSError> readError(store::Connection& c, const std::string& path, const std::string& what) {
    int code = c.lastExtendedCode();
    return store::makeStoreError(
        store::errorCodeForSQLite(code, c.systemErrno(), NSPersistentStoreCoordinator::CoreDataError),
        what + ": " + c.lastMessage(), path, code);
}

}  // namespace

NSManagedObjectContext::NSManagedObjectContext() = default;

// Detaching here undoes unsaved updates and deletes and clears the context pointer of every
// registered object, so objects that outlive the context do not point at it.
NSManagedObjectContext::~NSManagedObjectContext() { detachAll(); }

// A context keeps one coordinator for life. Setting the same coordinator again is accepted, while
// a different one (or nil, once one is set) raises.
void NSManagedObjectContext::setPersistentStoreCoordinator(NSPersistentStoreCoordinator* coordinator) {
    if (coordinator_ && coordinator_.get() != coordinator)
        rt::raise(rt::NSInternalInconsistencyException, "the context already has a coordinator");
    coordinator_ = coordinator;
    // registry_ gets one table per entity in the model, indexed by entityIndex().
    if (coordinator) registry_.resize(coordinator->managedObjectModel()->entities().size());
}

void NSManagedObjectContext::checkThread() const {
    std::thread::id me = std::this_thread::get_id();
    std::thread::id owner = owner_.load(std::memory_order_relaxed);
    if (owner == me) return;
    // An unowned context is claimed by the first thread that reaches it, using a compare-and-swap.
    // Any later call from another thread raises.
    if (owner == std::thread::id() && owner_.compare_exchange_strong(owner, me)) return;
    if (owner == me) return;
    rt::raise(rt::NSInternalInconsistencyException,
              "a store context was used on a thread other than its own; pass object identities between threads");
}

// The connection is opened on first use and cached. If opening fails, nullptr is returned with
// `error` passed on to the coordinator, and the next call tries again.
store::Connection* NSManagedObjectContext::connection(rt::Ref<NSError>* error) {
    if (!coordinator_) rt::raise(rt::NSInternalInconsistencyException, "the context has no persistent store coordinator");
    if (!connection_) connection_ = coordinator_->openConnection(error);
    return connection_.get();
}

// Looks only in the registry and never reads the store. It returns nullptr when no object is
// registered under that entity and key.
NSManagedObject* NSManagedObjectContext::registered(const NSEntityDescription* entity, int64_t key) const {
    const auto& table = registry_[entity->entityIndex()];
    auto it = table.find(key);
    return it == table.end() ? nullptr : it->second.get();
}

void NSManagedObjectContext::registerObject(NSManagedObject* object) {
    // The entity index picks the table and the primary key picks the slot. Any object already
    // under that key is replaced.
    registry_[object->entity_->entityIndex()][object->objectID_->primaryKey()] = object;
}

void NSManagedObjectContext::unregister(NSManagedObject* object) {
    registry_[object->entity_->entityIndex()].erase(object->objectID_->primaryKey());
}

// listed_ keeps each object in changes_ at most once. It is cleared again wherever changes_ is
// emptied (save and detachAll).
void NSManagedObjectContext::noteChanged(NSManagedObject* object) {
    if (object->listed_) return;
    object->listed_ = true;
    changes_.push_back(object);
}

void NSManagedObjectContext::forgetGoneObject(NSManagedObject* object) {
    // Unregistering can drop the registry's reference, which may be the last one, so a local
    // reference keeps the object alive until this method ends.
    rt::Ref<NSManagedObject> keep(object);
    if (object->context_ == this && object->objectID_) unregister(object);
    object->state_ = State::Gone;
    // The values are nulled but the slot count stays, so indexes by property still fit.
    object->values_.assign(object->values_.size(), nullptr);
    object->stored_.reset();
    object->changed_ = 0;
    object->context_ = nullptr;
}

// Column 0 of the row is the primary key, and layout column i is row column i+1. keep is a mask
// with one bit per property index (covering indexes 0 to 63); a set bit leaves that value
// untouched.
void NSManagedObjectContext::readRow(const store::TableLayout& layout, store::Statement& row,
                                     std::vector<rt::Ref<NSObject>>& values, uint64_t keep) {
    sqlite3_stmt* s = row.get();
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const NSPropertyDescription* p = layout.columns[i];
        size_t index = p->index();
        // reloadObject passes an updated object's changed_ mask here, so unsaved edits survive a
        // refresh from the store.
        if ((keep >> index) & 1) continue;
        int column = static_cast<int>(i) + 1;
        rt::Ref<NSObject>& slot = values[index];
        if (sqlite3_column_type(s, column) == SQLITE_NULL) {
            slot = nullptr;
            continue;
        }
        if (!p->isAttribute()) {
            int64_t key = sqlite3_column_int64(s, column);
            auto* id = static_cast<NSManagedObjectID*>(slot.get());
            // A new object ID is made only when the slot is empty or holds a different key.
            if (!id || id->primaryKey() != key)
                slot = NSManagedObjectID::make(static_cast<const NSRelationshipDescription*>(p)->destinationEntity(), key,
                                               coordinator_->storeIdentifier());
            continue;
        }
        auto* a = static_cast<const NSAttributeDescription*>(p);
        switch (a->attributeType()) {
            case NSStringAttributeType: {
                auto* units = static_cast<const char16_t*>(sqlite3_column_text16(s, column));
                size_t length = static_cast<size_t>(sqlite3_column_bytes16(s, column)) / sizeof(char16_t);
                // A null text pointer is read as empty text.
                std::u16string_view text(units ? units : u"", units ? length : 0);
                auto* current = static_cast<NSString*>(slot.get());
                // The current string object is kept when its text matches; a new one is made only
                // on a difference. The same holds for the double and integer cases below.
                if (!current || current->view() != text) slot = NSString::stringWithCharacters(text.data(), text.size());
                break;
            }
            case NSBooleanAttributeType: slot = NSNumber::numberWithBool(sqlite3_column_int64(s, column) != 0); break;
            case NSDoubleAttributeType: {
                double v = sqlite3_column_double(s, column);
                auto* current = static_cast<NSNumber*>(slot.get());
                if (!current || current->doubleValue() != v) slot = NSNumber::numberWithDouble(v);
                break;
            }
            default: {
                int64_t v = sqlite3_column_int64(s, column);
                auto* current = static_cast<NSNumber*>(slot.get());
                if (current && current->longLongValue() == v) break;
                // The NSNumber's width follows the attribute type, so an Integer16 value is
                // narrowed to short.
                if (a->attributeType() == NSInteger16AttributeType) slot = NSNumber::numberWithShort(static_cast<short>(v));
                else if (a->attributeType() == NSInteger32AttributeType) slot = NSNumber::numberWithInt(static_cast<int>(v));
                else slot = NSNumber::numberWithLongLong(v);
                break;
            }
        }
    }
}

// Maps a fetched row to its registered object. A clean registered object is refreshed from the
// row. An object with unsaved local state is returned as nullptr with *changedHere set, so the
// caller knows its result needs the in-memory merge. Otherwise a new clean object is created,
// filled and registered.
NSManagedObject* NSManagedObjectContext::objectForRow(const store::TableLayout& layout, store::Statement& row,
                                                      bool* changedHere) {
    int64_t key = sqlite3_column_int64(row.get(), 0);
    if (NSManagedObject* existing = registered(layout.entity, key)) {
        if (existing->state_ != State::Clean) {
            *changedHere = true;
            return nullptr;
        }
        readRow(layout, row, existing->values_, 0);
        return existing;
    }
    rt::Ref<NSManagedObject> object = NSManagedObject::objectForEntity(layout.entity);
    object->setUp(layout.entity, NSManagedObjectID::make(layout.entity, key, coordinator_->storeIdentifier()), this,
                  State::Clean);
    readRow(layout, row, object->values_, 0);
    registerObject(object.get());
    return object.get();
}

// Runs one SELECT over the store, then adds pending inserted or updated objects of the entity for
// which `matches` holds. Store rows whose registered object was changed here are skipped. Such an
// object comes back only if its current values still match, and deleted ones never do. On a read
// failure it returns false with `out` emptied.
bool NSManagedObjectContext::fetchObjects(const store::TableLayout& layout, const std::string& where,
                                          const std::function<void(store::Statement&)>& bind,
                                          const std::function<bool(const NSManagedObject*)>& matches,
                                          const NSAttributeDescription* sortAttribute,
                                          std::vector<NSManagedObject*>& out, rt::Ref<NSError>* error) {
    store::Connection* c = connection(error);
    if (!c) return false;
    // With sort attribute "name", the SQL ends in `ORDER BY "name" ASC, "id" ASC`. The id tiebreak
    // is the same one the in-memory sort below uses.
    std::string sql = "SELECT " + layout.selectColumns + " FROM " + layout.table + where + " ORDER BY ";
    if (sortAttribute) sql += store::quoted(sortAttribute->name()) + " ASC, ";
    sql += "\"id\" ASC";
    bool mixed = false;
    {
        store::Statement s = c->prepare(sql);
        if (!s) {
            if (error) *error = readError(*c, coordinator_->storePath(), "the fetch cannot be prepared");
            return false;
        }
        bind(s);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            bool changedHere = false;
            if (NSManagedObject* o = objectForRow(layout, s, &changedHere)) out.push_back(o);
            mixed |= changedHere;
        }
        if (rc != SQLITE_DONE) {
            out.clear();
            if (error) *error = readError(*c, coordinator_->storePath(), "the fetch failed");
            return false;
        }
    }
    for (const auto& o : changes_) {
        if (o->entity_ != layout.entity) continue;
        if (o->state_ != State::Inserted && o->state_ != State::Updated) continue;
        if (!matches(o.get())) continue;
        out.push_back(o.get());
        mixed = true;
    }
    // The SQL order holds only while every result came straight from the store. Once a row was
    // skipped or a pending object was appended, the whole list is sorted again with compareValues,
    // which matches SQLite's order, so the result is the same as a pure store fetch would give.
    if (mixed) {
        size_t index = sortAttribute ? sortAttribute->index() : 0;
        std::sort(out.begin(), out.end(), [&](const NSManagedObject* a, const NSManagedObject* b) {
            if (sortAttribute) {
                int c = compareValues(sortAttribute, a->values_[index].get(), b->values_[index].get());
                if (c) return c < 0;
            }
            return a->objectID_->primaryKey() < b->objectID_->primaryKey();
        });
    }
    return true;
}

// Raises for a missing entity, an unknown sort key or ill-fitting criteria before anything is
// read. It returns nil only when the store read fails, with `error` set.
rt::Ref<NSArray> NSManagedObjectContext::executeFetchRequest(const NSFetchRequest* request, rt::Ref<NSError>* error) {
    checkThread();
    if (!request || !request->entity()) rt::raise(rt::NSInvalidArgumentException, "a fetch request needs an entity");
    if (!coordinator_) rt::raise(rt::NSInternalInconsistencyException, "the context has no persistent store coordinator");
    NSEntityDescription* entity = request->entity();
    const store::TableLayout& layout = coordinator_->layout(entity);
    std::vector<Term> terms = compile(request->criteria(), entity);
    const NSAttributeDescription* sort = nullptr;
    if (!request->sortKey().empty()) {
        sort = entity->attributeNamed(request->sortKey());
        if (!sort)
            rt::raise(rt::NSInvalidArgumentException,
                      "keypath " + request->sortKey() + " not found in entity " + entity->name());
    }
    std::vector<NSManagedObject*> found;
    bool ok = fetchObjects(
        layout, whereClause(terms), [&](store::Statement& s) { bindTerms(s, terms); },
        [&](const NSManagedObject* o) {
            for (const Term& t : terms) {
                const NSObject* v = o->values_[t.attribute->index()].get();
                switch (t.op) {
                    case store::Criteria::Op::Equals:
                        if (!equalsValue(t.attribute, v, t.values.front())) return false;
                        break;
                    case store::Criteria::Op::GreaterThan:
                        if (!greaterThan(t.attribute, v, t.values.front())) return false;
                        break;
                    case store::Criteria::Op::In:
                        if (std::none_of(t.values.begin(), t.values.end(),
                                         [&](const store::Value& x) { return equalsValue(t.attribute, v, x); }))
                            return false;
                        break;
                }
            }
            return true;
        },
        sort, found, error);
    if (!ok) return nullptr;
    std::vector<rt::Ref<NSObject>> objects(found.begin(), found.end());
    return NSArray::arrayWithVector(std::move(objects));
}

// Finds the objects of the to-many relationship's destination whose inverse column holds this
// object's key. Pending objects are found through their in-memory inverse value. An object that
// was never inserted has no key and gets an empty list.
std::vector<rt::Ref<NSManagedObject>> NSManagedObjectContext::objectsPointingAt(const NSManagedObject* object,
                                                                                const NSRelationshipDescription* toMany) {
    std::vector<rt::Ref<NSManagedObject>> result;
    if (!object->objectID_) return result;
    const NSRelationshipDescription* inverse = toMany->inverseRelationship();
    const store::TableLayout& layout = coordinator_->layout(toMany->destinationEntity());
    int64_t key = object->objectID_->primaryKey();
    size_t index = inverse->index();
    std::vector<NSManagedObject*> found;
    // Errors are not reported here; a failed read leaves the list empty.
    fetchObjects(
        layout, " WHERE " + store::quoted(inverse->name()) + " = ?", [&](store::Statement& s) { s.bindInt64(1, key); },
        [&](const NSManagedObject* o) {
            auto* id = static_cast<const NSManagedObjectID*>(o->values_[index].get());
            return id && id->primaryKey() == key;
        },
        nullptr, found, nullptr);
    result.assign(found.begin(), found.end());
    return result;
}

// Inserting an object into its own context again does nothing. An object that belongs to another
// context, or was ever given an ID, raises.
void NSManagedObjectContext::insertObject(NSManagedObject* object) {
    checkThread();
    if (!object) rt::raise(rt::NSInvalidArgumentException, "cannot insert nil into a context");
    if (object->context_ == this) return;
    if (object->context_ || object->objectID_)
        rt::raise(rt::NSInvalidArgumentException, "an object can be inserted into one context only, once");
    if (!coordinator_) rt::raise(rt::NSInternalInconsistencyException, "the context has no persistent store coordinator");
    NSEntityDescription* entity = object->entity_.get();
    // The primary key comes from the coordinator before any row exists, so the object can be
    // registered and referenced before save.
    object->objectID_ = NSManagedObjectID::make(entity, coordinator_->nextPrimaryKey(entity), coordinator_->storeIdentifier());
    object->context_ = this;
    object->state_ = State::Inserted;
    registerObject(object);
    noteChanged(object);
}

// A gone object passed from elsewhere is ignored, and deleting an already deleted object does
// nothing.
void NSManagedObjectContext::deleteObject(NSManagedObject* object) {
    checkThread();
    if (!object) rt::raise(rt::NSInvalidArgumentException, "cannot delete nil from a context");
    if (object->context_ != this) {
        if (object->state_ == State::Gone) return;
        rt::raise(rt::NSInvalidArgumentException, "an object can only be deleted from its own context");
    }
    if (object->state_ == State::Deleted) return;
    // The steps below can unregister the object and release the registry's reference, so a local
    // reference keeps it alive.
    rt::Ref<NSManagedObject> keep(object);
    // For every to-many relationship with the nullify rule, each object pointing here has its
    // inverse set to nil, including pending objects found in memory.
    for (NSPropertyDescription* p : object->entity_->properties()) {
        if (p->isAttribute()) continue;
        auto* r = static_cast<NSRelationshipDescription*>(p);
        if (!r->isToMany() || r->deleteRule() != NSNullifyDeleteRule) continue;
        for (auto& other : objectsPointingAt(object, r)) other->setValueForProperty(nullptr, r->inverseRelationship());
    }
    // An inserted object never reached the store, so it is simply forgotten. Save later skips it
    // as gone.
    if (object->state_ == State::Inserted) {
        forgetGoneObject(object);
        return;
    }
    // A clean object keeps a snapshot of its values in stored_, so reset can restore it and merges
    // can refresh it.
    if (object->state_ == State::Clean) object->stored_ = std::make_unique<std::vector<rt::Ref<NSObject>>>(object->values_);
    object->state_ = State::Deleted;
    noteChanged(object);
}

// Returns nil for an ID from another store, and never reads the store.
NSManagedObject* NSManagedObjectContext::objectRegisteredForID(const NSManagedObjectID* objectID) const {
    checkThread();
    if (!objectID || !coordinator_ || objectID->storeIdentifier() != coordinator_->storeIdentifier()) return nullptr;
    return registered(objectID->entity(), objectID->primaryKey());
}

// Tries the registry first, then reads the row by primary key. A missing row returns nil without
// setting `error`, while a failing read sets it.
rt::Ref<NSManagedObject> NSManagedObjectContext::existingObjectWithID(const NSManagedObjectID* objectID,
                                                                      rt::Ref<NSError>* error) {
    checkThread();
    if (!objectID || !coordinator_ || objectID->storeIdentifier() != coordinator_->storeIdentifier()) return nullptr;
    if (NSManagedObject* o = registered(objectID->entity(), objectID->primaryKey())) return o;
    const store::TableLayout& layout = coordinator_->layout(objectID->entity());
    store::Connection* c = connection(error);
    if (!c) return nullptr;
    store::Statement s = c->prepare(layout.selectByIdSQL);
    if (!s) {
        if (error) *error = readError(*c, coordinator_->storePath(), "the object cannot be read");
        return nullptr;
    }
    s.bindInt64(1, objectID->primaryKey());
    int rc = s.step();
    if (rc == SQLITE_ROW) {
        bool changedHere = false;
        return objectForRow(layout, s, &changedHere);
    }
    if (rc != SQLITE_DONE && error) *error = readError(*c, coordinator_->storePath(), "the object cannot be read");
    return nullptr;
}

// Refreshes a registered object from its row. For an updated object, the changed_ bits keep local
// edits, and the stored_ snapshot is refreshed in full. It returns false only when the row no
// longer exists; a connection, prepare or step failure returns true and leaves the object as it
// was.
bool NSManagedObjectContext::reloadObject(NSManagedObject* object, rt::Ref<NSError>* error) {
    const store::TableLayout& layout = coordinator_->layout(object->entity_.get());
    store::Connection* c = connection(error);
    if (!c) return true;
    store::Statement s = c->prepare(layout.selectByIdSQL);
    if (!s) return true;
    s.bindInt64(1, object->objectID_->primaryKey());
    int rc = s.step();
    if (rc == SQLITE_ROW) {
        uint64_t keep = object->state_ == State::Updated ? object->changed_ : 0;
        readRow(layout, s, object->values_, keep);
        if (object->stored_) readRow(layout, s, *object->stored_, 0);
        return true;
    }
    return rc != SQLITE_DONE;
}

// changes_ can list objects whose changes no longer count, so each object is asked itself.
bool NSManagedObjectContext::hasChanges() const {
    checkThread();
    return std::any_of(changes_.begin(), changes_.end(), [](const auto& o) { return o->hasChanges(); });
}

namespace {
// Builds a set from the listed objects for which the member test holds.
rt::Ref<NSSet> objectsIn(const std::vector<rt::Ref<NSManagedObject>>& list, bool (NSManagedObject::*test)() const) {
    auto set = NSMutableSet::set();
    for (const auto& o : list)
        if (((*o).*test)()) set->addObject(o.get());
    return set;
}
}  // namespace

rt::Ref<NSSet> NSManagedObjectContext::insertedObjects() const {
    checkThread();
    return objectsIn(changes_, &NSManagedObject::isInserted);
}

rt::Ref<NSSet> NSManagedObjectContext::updatedObjects() const {
    checkThread();
    return objectsIn(changes_, &NSManagedObject::isUpdated);
}

rt::Ref<NSSet> NSManagedObjectContext::deletedObjects() const {
    checkThread();
    return objectsIn(changes_, &NSManagedObject::isDeleted);
}

bool NSManagedObjectContext::save(rt::Ref<NSError>* error) {
    checkThread();
    // With nothing to write, the list and the listed flags are cleared, and no transaction or
    // notification happens.
    if (!hasChanges()) {
        for (auto& o : changes_) o->listed_ = false;
        changes_.clear();
        return true;
    }
    store::Connection* c = connection(error);
    if (!c) return false;
    const std::string& path = coordinator_->storePath();
    auto failed = [&](const std::string& what) {
        int code = c->lastExtendedCode();
        if (error)
            *error = store::makeStoreError(
                store::errorCodeForSQLite(code, c->systemErrno(), NSPersistentStoreCoordinator::PersistentStoreSaveError),
                what + ": " + c->lastMessage(), path, code);
        return false;
    };

    auto inserted = NSMutableSet::set();
    auto updated = NSMutableSet::set();
    auto deleted = NSMutableSet::set();
    rt::Ref<NSDictionary> info;
    {
        // The writer lock belongs to the coordinator, so saves from all its contexts run one at a
        // time; it is held until the merge has been queued.
        std::lock_guard writer(coordinator_->writerLock());
        store::Transaction tx(*c);
        if (tx.begin() != SQLITE_OK) return failed("the store cannot be locked for the save");
        // One insert statement per entity for the whole save (reset before the transaction ends),
        // and the UTF-8 form of each bound text.
        std::vector<std::string> texts(65);
        // Indexed by entity index. Each slot is prepared when its entity's first insert occurs.
        std::vector<std::optional<store::Statement>> inserts(registry_.size());
        for (const auto& o : changes_) {
            const store::TableLayout& layout = coordinator_->layout(o->entity_.get());
            int64_t key = o->objectID_->primaryKey();
            if (o->state_ == State::Inserted) {
                std::optional<store::Statement>& s = inserts[o->entity_->entityIndex()];
                if (!s) s.emplace(c->prepare(layout.insertSQL));
                if (!*s) return failed("the insert cannot be prepared");
                // Parameter 1 is the primary key, and layout column i binds at i+2.
                s->bindInt64(1, key);
                for (size_t i = 0; i < layout.columns.size(); ++i)
                    bindStored(*s, static_cast<int>(i) + 2, layout.columns[i], o->values_[layout.columns[i]->index()].get(),
                               texts[i]);
                if (s->step() != SQLITE_DONE) return failed("the insert failed");
                s->reset();
            } else if (o->state_ == State::Updated) {
                // Only the columns whose changed_ bit is set are written. With "name" and "age"
                // changed, the SQL is `UPDATE t SET "name" = ?, "age" = ? WHERE "id" = ?`, with
                // the key bound at 3.
                std::string sql;
                std::vector<const NSPropertyDescription*> set;
                for (const NSPropertyDescription* p : layout.columns) {
                    if (!((o->changed_ >> p->index()) & 1)) continue;
                    sql += (sql.empty() ? "UPDATE " + layout.table + " SET " : ", ") + store::quoted(p->name()) + " = ?";
                    set.push_back(p);
                }
                // An update that changed no stored column writes nothing.
                if (set.empty()) continue;
                sql += " WHERE \"id\" = ?";
                store::Statement s = c->prepare(sql);
                if (!s) return failed("the update cannot be prepared");
                int index = 1;
                for (const NSPropertyDescription* p : set) {
                    bindStored(s, index, p, o->values_[p->index()].get(), texts[index]);
                    ++index;
                }
                s.bindInt64(index, key);
                if (s.step() != SQLITE_DONE) return failed("the update failed");
            } else if (o->state_ == State::Deleted) {
                store::Statement s = c->prepare(layout.deleteSQL);
                if (!s) return failed("the delete cannot be prepared");
                s.bindInt64(1, key);
                if (s.step() != SQLITE_DONE) return failed("the delete failed");
                // Each statement in nullifySQL takes the deleted key as its only parameter.
                for (const std::string& nullify : layout.nullifySQL) {
                    store::Statement n = c->prepare(nullify);
                    if (!n) return failed("the delete cannot be prepared");
                    n.bindInt64(1, key);
                    if (n.step() != SQLITE_DONE) return failed("the delete failed");
                }
            }
        }
        // Object states change only after the commit succeeds. Any earlier failure returns with
        // every listed object still pending, so the save can be retried.
        if (tx.commit() != SQLITE_OK) return failed("the save cannot be committed");

        uint64_t sequence = coordinator_->nextSaveSequence();
        std::vector<rt::Ref<NSManagedObject>> done;
        // changes_ is emptied by swapping, so the list being settled cannot be affected by
        // forgetGoneObject or by later changes.
        done.swap(changes_);
        for (const auto& o : done) {
            o->listed_ = false;
            switch (o->state_) {
                case State::Inserted:
                    inserted->addObject(o->objectID_.get());
                    o->state_ = State::Clean;
                    o->changed_ = 0;
                    break;
                case State::Updated:
                    updated->addObject(o->objectID_.get());
                    o->state_ = State::Clean;
                    o->changed_ = 0;
                    o->stored_.reset();
                    break;
                case State::Deleted:
                    deleted->addObject(o->objectID_.get());
                    // A deleted object leaves the registry and becomes gone, but its ID still goes
                    // into the notification.
                    forgetGoneObject(o.get());
                    break;
                // Objects made gone before the save, such as deleted inserts, only have their
                // listed flag cleared.
                default: break;
            }
        }
        // Recording the save's own number means the did-save notification, if merged back into
        // this context, is ignored.
        mergedSaves_.push_back(sequence);
        if (mergedSaves_.size() > kMergedSavesKept) mergedSaves_.pop_front();
        info = NSDictionary::with({{NSInsertedObjectIDsKey.get(), inserted},
                                   {NSUpdatedObjectIDsKey.get(), updated},
                                   {NSDeletedObjectIDsKey.get(), deleted},
                                   {kStoreIdentifierKey.get(), NSNumber::numberWithUnsignedLongLong(coordinator_->storeIdentifier())},
                                   {kSaveSequenceKey.get(), NSNumber::numberWithUnsignedLongLong(sequence)}});
        // Queued under the writer lock, so that the main context takes in saves in the order
        // they were made.
        rt::Ref<NSManagedObjectContext> main = coordinator_->mainQueueContext();
        if (main && main.get() != this) {
            // A weak reference is used so that a main context destroyed before the block runs is
            // simply skipped.
            rt::Weak<NSManagedObjectContext> target(main);
            dispatch_async(dispatch_get_main_queue(), [target, info] {
                if (auto m = target.lock()) m->mergeSave(info.get());
            });
        }
    }
    // The notification is posted after the writer lock is released.
    NSNotificationCenter::defaultCenter()->postNotificationNameObjectUserInfo(NSManagedObjectContextDidSaveNotification,
                                                                             this, info.get());
    return true;
}

// Restores the stored_ snapshot of updated and deleted objects and makes them clean. Every
// registered object then loses its context, and those not gone or deleted become detached.
// Inserted objects are detached with their unsaved values.
void NSManagedObjectContext::detachAll() {
    for (const auto& o : changes_) {
        if ((o->state_ == State::Updated || o->state_ == State::Deleted) && o->stored_) {
            o->values_ = *o->stored_;
            o->state_ = State::Clean;
        }
        o->stored_.reset();
        o->changed_ = 0;
        o->listed_ = false;
    }
    for (auto& table : registry_) {
        for (auto& [key, o] : table) {
            o->context_ = nullptr;
            if (o->state_ != State::Gone && o->state_ != State::Deleted) o->state_ = State::Detached;
        }
        table.clear();
    }
    changes_.clear();
}

// Discards every unsaved change and every registered object; later fetches load fresh objects.
void NSManagedObjectContext::reset() {
    checkThread();
    detachAll();
}

void NSManagedObjectContext::mergeChangesFromContextDidSaveNotification(NSNotification* notification) {
    checkThread();
    if (notification) mergeSave(notification->userInfo());
}

// Ignores user information from another store or without a sequence number. It also ignores a save
// already merged or made here, which keeps a save delivered both by the main-queue block and by
// the notification from being applied twice. Inserted IDs are not read.
void NSManagedObjectContext::mergeSave(const NSDictionary* info) {
    checkThread();
    if (!info || !coordinator_) return;
    auto* store = rt::as<NSNumber>(info->objectForKey(kStoreIdentifierKey.get()));
    auto* sequence = rt::as<NSNumber>(info->objectForKey(kSaveSequenceKey.get()));
    if (!store || !sequence || store->unsignedLongLongValue() != coordinator_->storeIdentifier()) return;
    uint64_t number = sequence->unsignedLongLongValue();
    if (std::find(mergedSaves_.begin(), mergedSaves_.end(), number) != mergedSaves_.end()) return;
    mergedSaves_.push_back(number);
    if (mergedSaves_.size() > kMergedSavesKept) mergedSaves_.pop_front();

    if (auto* deleted = rt::as<NSSet>(info->objectForKey(NSDeletedObjectIDsKey.get()))) {
        for (NSObject* item : *deleted) {
            auto* id = rt::as<NSManagedObjectID>(item);
            // Registered objects deleted elsewhere are forgotten even if they have unsaved local
            // changes.
            if (NSManagedObject* o = id ? registered(id->entity(), id->primaryKey()) : nullptr) forgetGoneObject(o);
        }
    }
    if (auto* updated = rt::as<NSSet>(info->objectForKey(NSUpdatedObjectIDsKey.get()))) {
        for (NSObject* item : *updated) {
            auto* id = rt::as<NSManagedObjectID>(item);
            NSManagedObject* o = id ? registered(id->entity(), id->primaryKey()) : nullptr;
            // Only clean and updated objects are refreshed. An object whose row has vanished since
            // is forgotten.
            if (!o || (o->state_ != State::Clean && o->state_ != State::Updated)) continue;
            if (!reloadObject(o, nullptr)) forgetGoneObject(o);
        }
    }
}
