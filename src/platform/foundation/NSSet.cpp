/*
 * Implements NSSet and NSMutableSet on an insertion-ordered hash table whose entries hold each
 * object's retained reference and its hash, computed once when the object goes in. put and take
 * are the paths that add and remove single objects. put raises on nil and ignores an object equal
 * to one already held, so the first of equal objects stays; take answers whether anything was
 * removed. The mutable subclass bumps mutations_ in its changing methods. Walks skip entries whose
 * key is null, and block enumeration works on a snapshot of the members.
 */
#include "platform/foundation/NSSet.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableSet.h"
#include "platform/foundation/detail/DescriptionText.h"
#include "platform/runtime/Runtime.h"

#include <atomic>
#include <cstdio>

namespace {
const rt::Sel<NSUInteger()> setCountSel("count");

}  // namespace

// Registers count under the selector name "count" for dynamic sends.
TN_DEFINE_CLASS(NSSet) { b.method<&NSSet::count>(setCountSel); }

rt::Ref<NSSet> NSSet::set() { return alloc(); }

rt::Ref<NSSet> NSSet::setWithObject(NSObject* object) {
    auto s = alloc();
    s->put(object, "setWithObject:");
    return s;
}

// A nil array gives an empty set. A nil element raises under the name initWithArray:, and equal
// elements collapse to the first, so [a, b, a] gives a set of a and b.
rt::Ref<NSSet> NSSet::setWithArray(const NSArray* array) {
    auto s = alloc();
    if (array) {
        s->table_.reserve(array->count());
        for (NSObject* o : *array) s->put(o, "initWithArray:");
    }
    return s;
}

// Copies the table with its stored hashes, so nothing is rehashed or compared again; nil gives an
// empty set.
rt::Ref<NSSet> NSSet::setWithSet(const NSSet* other) {
    auto s = alloc();
    if (other) s->table_ = other->table_;
    return s;
}

rt::Ref<NSSet> NSSet::with(std::initializer_list<rt::Obj> objects) {
    auto s = alloc();
    s->table_.reserve(objects.size());
    for (const rt::Obj& o : objects) s->put(o.get(), "initWithObjects:count:");
    return s;
}

// The hash is taken once here and stored in the entry, and the table's find uses it to look for an
// equal member before anything is appended.
bool NSSet::put(NSObject* object, const char* selector) {
    if (!object)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " " + selector + "]: object cannot be nil");
    NSUInteger h = object->hash();
    if (table_.find(object, h) != table_.npos) return false;
    table_.append(Entry{rt::Ref<NSObject>(object), h});
    return true;
}

// Nil answers NO, as does an object with no equal member.
bool NSSet::take(const NSObject* object) {
    if (!object) return false;
    size_t at = table_.find(object, object->hash());
    if (at == table_.npos) return false;
    // The entry moves into gone before erase, so the object is released when the method returns,
    // after the table has already dropped it.
    Entry gone = std::move(table_.entries()[at]);
    table_.erase(at);
    return true;
}

bool NSSet::containsObject(const NSObject* object) const { return member(object) != nullptr; }

// Hands back the stored object, which may be a different but equal instance from the one asked
// for.
NSObject* NSSet::member(const NSObject* object) const {
    if (!object) return nullptr;
    size_t at = table_.find(object, object->hash());
    return at == table_.npos ? nullptr : table_.entries()[at].key.get();
}

// The first member in insertion order, or nil when the set is empty.
NSObject* NSSet::anyObject() const noexcept {
    for (const Entry& e : table_.entries()) {
        if (e.key) return e.key.get();
    }
    return nullptr;
}

// Members come out in insertion order.
rt::Ref<NSArray> NSSet::allObjects() const {
    std::vector<rt::Ref<NSObject>> out;
    out.reserve(count());
    for (const Entry& e : table_.entries()) {
        if (e.key) out.push_back(e.key);
    }
    return NSArray::arrayWithVector(std::move(out));
}

// Nil counts as the empty set, so only an empty receiver is its subset.
bool NSSet::isSubsetOfSet(const NSSet* other) const {
    if (!other) return count() == 0;
    for (NSObject* o : *this) {
        if (!other->containsObject(o)) return false;
    }
    return true;
}

bool NSSet::intersectsSet(const NSSet* other) const {
    if (!other) return false;
    for (NSObject* o : *this) {
        if (other->containsObject(o)) return true;
    }
    return false;
}

// Equal counts plus every member of the receiver found in other means both hold the same members,
// since neither holds duplicates.
bool NSSet::isEqualToSet(const NSSet* other) const {
    if (!other) return false;
    if (other == this) return true;
    return other->count() == count() && isSubsetOfSet(other);
}

rt::Ref<NSSet> NSSet::setByAddingObject(NSObject* object) const {
    auto s = setWithSet(this);
    s->put(object, "setByAddingObject:");
    return s;
}

rt::Ref<NSSet> NSSet::setByAddingObjectsFromArray(const NSArray* array) const {
    auto s = setWithSet(this);
    if (array) {
        for (NSObject* o : *array) s->put(o, "setByAddingObjectsFromArray:");
    }
    return s;
}

// Raises NSGenericException naming the collection's class and address.
void NSSet::raiseMutated() const {
    rt::raise(rt::NSGenericException, "*** Collection <" + isa()->name() + ": " + rt::detail::hexAddress(this) +
                                          "> was mutated while being enumerated.");
}

void NSSet::enumerateObjectsUsingBlock(const std::function<void(NSObject*, bool*)>& block) const {
    enumerateObjectsWithOptions(0, block);
}

// The members are first copied into a vector of retained references, so changes to the set during
// the walk do not alter which objects are visited or keep them alive any less.
void NSSet::enumerateObjectsWithOptions(NSEnumerationOptions options, const std::function<void(NSObject*, bool*)>& block) const {
    std::vector<rt::Ref<NSObject>> items;
    items.reserve(count());
    for (const Entry& e : table_.entries()) {
        if (e.key) items.push_back(e.key);
    }
    // Concurrently, each call runs under rt::concurrentApply. A stop set by one call keeps calls
    // that have not yet started from running the block, while calls already running finish.
    if (options & NSEnumerationConcurrent) {
        std::atomic<bool> stopAll{false};
        rt::concurrentApply(items.size(), [&](size_t i) {
            if (stopAll.load()) return;
            bool stop = false;
            block(items[i].get(), &stop);
            if (stop) stopAll.store(true);
        });
        return;
    }
    bool stop = false;
    for (size_t i = 0; i < items.size() && !stop; ++i) block(items[i].get(), &stop);
}

// One member per line, indented four spaces deeper than the braces, each line but the last ending
// in a comma. Two members at level 0 whose nested descriptions are a and b give "{(\n    a,\n
// b\n)}".
std::string NSSet::descriptionWithIndent(unsigned level) const {
    std::string pad(4 * level, ' ');
    std::string out = "{(\n";
    size_t n = 0, total = count();
    for (NSObject* o : *this) {
        out += pad + "    " + rt::nestedDescription(o, level + 1);
        out += ++n < total ? ",\n" : "\n";
    }
    return out + pad + ")}";
}

std::string NSSet::description() const { return descriptionWithIndent(0); }

// Any object that is not an NSSet, for which rt::as gives null, compares unequal.
bool NSSet::isEqual(const NSObject* other) const { return isEqualToSet(rt::as<NSSet>(other)); }

// An immutable set serves as its own copy; only its reference count changes.
rt::Ref<NSObject> NSSet::copy() const { return rt::Ref<NSObject>(const_cast<NSSet*>(this)); }

rt::Ref<NSObject> NSSet::mutableCopy() const { return NSMutableSet::setWithSet(this); }

// --- NSMutableSet

TN_DEFINE_CLASS(NSMutableSet) {}

rt::Ref<NSMutableSet> NSMutableSet::set() { return alloc(); }

// Capacity only reserves room in the table; the set starts empty.
rt::Ref<NSMutableSet> NSMutableSet::setWithCapacity(NSUInteger capacity) {
    auto s = alloc();
    s->table_.reserve(capacity);
    return s;
}

rt::Ref<NSMutableSet> NSMutableSet::setWithArray(const NSArray* array) {
    auto s = alloc();
    s->addObjectsFromArray(array);
    return s;
}

rt::Ref<NSMutableSet> NSMutableSet::setWithSet(const NSSet* other) {
    auto s = alloc();
    s->unionSet(other);
    return s;
}

rt::Ref<NSMutableSet> NSMutableSet::with(std::initializer_list<rt::Obj> objects) {
    auto s = alloc();
    for (const rt::Obj& o : objects) s->put(o.get(), "initWithObjects:count:");
    return s;
}

// mutations_ moves only when the object was new; a nil object raises.
void NSMutableSet::addObject(NSObject* object) {
    if (put(object, "addObject:")) ++mutations_;
}

// Unlike take, a nil object raises here; removing an object with no equal member changes nothing.
void NSMutableSet::removeObject(const NSObject* object) {
    if (!object) rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " removeObject:]: object cannot be nil");
    if (take(object)) ++mutations_;
}

// The array is held by keep for the whole walk, and mutations_ is bumped once even when nothing
// new went in.
void NSMutableSet::addObjectsFromArray(const NSArray* array) {
    if (!array) return;
    rt::Ref<NSArray> keep(const_cast<NSArray*>(array));
    for (NSObject* o : *array) put(o, "addObjectsFromArray:");
    ++mutations_;
}

// A union with itself changes nothing and returns early.
void NSMutableSet::unionSet(const NSSet* other) {
    if (!other || other == this) return;
    rt::Ref<NSSet> keep(const_cast<NSSet*>(other));
    for (NSObject* o : *other) put(o, "unionSet:");
    ++mutations_;
}

// Subtracting itself empties the set through removeAllObjects.
void NSMutableSet::minusSet(const NSSet* other) {
    if (!other) return;
    if (other == this) {
        removeAllObjects();
        return;
    }
    rt::Ref<NSSet> keep(const_cast<NSSet*>(other));
    for (NSObject* o : *other) take(o);
    ++mutations_;
}

// Members missing from other are gathered first and removed afterwards, so the table is not
// changed while its entries are walked; a nil other removes every member.
void NSMutableSet::intersectSet(const NSSet* other) {
    if (other == this) return;
    std::vector<rt::Ref<NSObject>> gone;
    for (const Entry& e : table_.entries()) {
        if (e.key && !(other && other->containsObject(e.key.get()))) gone.push_back(e.key);
    }
    for (const auto& o : gone) take(o.get());
    ++mutations_;
}

// The old table moves into gone, so its members are released when the method returns, with table_
// already empty; clear() puts the moved-from table into a known empty state.
void NSMutableSet::removeAllObjects() {
    auto gone = std::move(table_);
    table_.clear();
    ++mutations_;
}

// Setting to itself is a no-op, and a nil other leaves the set empty. other is held by keep while
// its table is copied in with its stored hashes; the old members are released on return.
void NSMutableSet::setSet(const NSSet* other) {
    if (other == this) return;
    rt::Ref<NSSet> keep(const_cast<NSSet*>(other));
    auto gone = std::move(table_);
    table_.clear();
    if (other) table_ = other->table();
    ++mutations_;
}

// A mutable set's copy is a new immutable NSSet holding the current members.
rt::Ref<NSObject> NSMutableSet::copy() const { return NSSet::setWithSet(this); }
