/*
 * An immutable hash dictionary over table_, whose entries hold a copy of the key, the value and
 * the key's hash. put and take are the only places that change the table, and the factories build
 * dictionaries through put. Every walk of the entries skips those with a null key. Enumeration
 * works on a snapshot of the pairs. Dictionaries whose keys are all strings print sorted by key,
 * and the rest print in table order.
 */
#include "platform/foundation/NSDictionary.h"

#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/detail/DescriptionText.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Built once at namespace scope and shared by the registration below.
const rt::Sel<NSUInteger()> dictionaryCountSel("count");
const rt::Sel<NSObject*(NSObject*)> objectForKeySel("objectForKey:");

}  // namespace

NSDictionary::~NSDictionary() {
    // Visits each entry's key and then its value, in table order.
    auto& entries = table_.entries();
    rt::releaseInOrder(entries.data(), entries.size(), [](Entry& e, auto visit) {
        visit(e.key);
        visit(e.value);
    });
}

// Registers count and objectForKey: so that dynamic sends reach the wrappers.
TN_DEFINE_CLASS(NSDictionary) {
    b.method<&NSDictionary::count_>(dictionaryCountSel);
    b.method<&NSDictionary::objectForKey_>(objectForKeySel);
}

// --- Making dictionaries

rt::Ref<NSDictionary> NSDictionary::dictionary() { return alloc(); }

rt::Ref<NSDictionary> NSDictionary::dictionaryWithObjectForKey(NSObject* object, NSObject* key) {
    auto d = alloc();
    // put raises on a nil key or object, naming this selector.
    d->put(object, key, "initWithObjects:forKeys:count:");
    return d;
}

rt::Ref<NSDictionary> NSDictionary::dictionaryWithObjectsForKeys(const NSArray* objects, const NSArray* keys) {
    auto d = alloc();
    // A nil array counts as empty; a count mismatch raises before anything is inserted.
    NSUInteger n = objects ? objects->count() : 0;
    if (n != (keys ? keys->count() : 0))
        rt::raise(rt::NSInvalidArgumentException, "*** -[NSDictionary initWithObjects:forKeys:]: count of objects (" +
                                                      std::to_string(n) + ") differs from count of keys (" +
                                                      std::to_string(keys ? keys->count() : 0) + ")");
    d->table_.reserve(n);
    // Duplicate keys keep the later object: keys [a, a] with objects [1, 2] give {a = 2}.
    for (NSUInteger i = 0; i < n; ++i) d->put(objects->objectAtIndex(i), keys->objectAtIndex(i), "initWithObjects:forKeys:");
    return d;
}

rt::Ref<NSDictionary> NSDictionary::dictionaryWithDictionary(const NSDictionary* other) {
    auto d = alloc();
    // The table is copied whole, keeping the stored keys and hashes.
    if (other) d->table_ = other->table_;
    return d;
}

rt::Ref<NSDictionary> NSDictionary::with(std::initializer_list<std::pair<rt::Obj, rt::Obj>> pairs) {
    auto d = alloc();
    d->table_.reserve(pairs.size());
    // put takes the value first and the key second, the reverse of the pair.
    for (const auto& [key, value] : pairs) d->put(value.get(), key.get(), "initWithObjects:forKeys:count:");
    return d;
}

void NSDictionary::put(NSObject* object, const NSObject* key, const char* selector) {
    if (!key)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " " + selector + "]: key cannot be nil");
    if (!object)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " " + selector +
                                                      "]: object cannot be nil (key: " + key->description() + ")");
    // The hash is computed once and used both for the lookup and for the stored entry.
    NSUInteger h = key->hash();
    size_t at = table_.find(key, h);
    if (at != table_.npos) {
        // A replaced key keeps its first stored copy; old holds the previous value until return,
        // so it is released after the entry is updated.
        rt::Ref<NSObject> old = std::exchange(table_.entries()[at].value, rt::Ref<NSObject>(object));
        return;
    }
    // Stores key->copy() rather than the caller's key.
    rt::Ref<NSObject> stored = key->copy();
    table_.append(Entry{std::move(stored), rt::Ref<NSObject>(object), h});
}

bool NSDictionary::take(const NSObject* key) {
    if (!key) return false;
    size_t at = table_.find(key, key->hash());
    if (at == table_.npos) return false;
    // Released after the table is consistent again.
    Entry gone = std::move(table_.entries()[at]);
    table_.erase(at);
    return true;
}

// --- Reading

NSObject* NSDictionary::objectForKey(const NSObject* key) const {
    if (!key) return nullptr;
    // A nil key answers nil instead of raising.
    size_t at = table_.find(key, key->hash());
    return at == table_.npos ? nullptr : table_.entries()[at].value.get();
}

rt::Ref<NSArray> NSDictionary::allKeys() const {
    std::vector<rt::Ref<NSObject>> out;
    out.reserve(count());
    for (const Entry& e : table_.entries()) {
        // Entries with a null key are skipped here and in every later walk of the table.
        if (e.key) out.push_back(e.key);
    }
    return NSArray::arrayWithVector(std::move(out));
}

rt::Ref<NSArray> NSDictionary::allValues() const {
    std::vector<rt::Ref<NSObject>> out;
    out.reserve(count());
    for (const Entry& e : table_.entries()) {
        if (e.key) out.push_back(e.value);
    }
    return NSArray::arrayWithVector(std::move(out));
}

rt::Ref<NSArray> NSDictionary::allKeysForObject(const NSObject* object) const {
    std::vector<rt::Ref<NSObject>> out;
    if (object) {
        for (const Entry& e : table_.entries()) {
            // Matches by identity or by isEqual, called on the argument.
            if (e.key && (e.value.get() == object || object->isEqual(e.value.get()))) out.push_back(e.key);
        }
    }
    return NSArray::arrayWithVector(std::move(out));
}

rt::Ref<NSArray> NSDictionary::objectsForKeys(const NSArray* keys, NSObject* notFoundMarker) const {
    std::vector<rt::Ref<NSObject>> out;
    if (keys) {
        for (NSObject* k : *keys) {
            NSObject* v = objectForKey(k);
            // Missing keys take the marker, so each key in the input adds one element to the
            // result.
            out.emplace_back(v ? v : notFoundMarker);
        }
    }
    return NSArray::arrayWithVector(std::move(out));
}

rt::Ref<NSArray> NSDictionary::keysSortedByValueUsingComparator(const NSComparator& comparator) const {
    std::vector<const Entry*> live;
    for (const Entry& e : table_.entries()) {
        if (e.key) live.push_back(&e);
    }
    // stable_sort keeps table order among values that are not ordered ascending, because only
    // NSOrderedAscending counts as less.
    std::stable_sort(live.begin(), live.end(), [&](const Entry* a, const Entry* b) {
        return comparator(a->value.get(), b->value.get()) == NSOrderedAscending;
    });
    std::vector<rt::Ref<NSObject>> out;
    for (const Entry* e : live) out.push_back(e->key);
    return NSArray::arrayWithVector(std::move(out));
}

bool NSDictionary::isEqualToDictionary(const NSDictionary* other) const {
    if (!other) return false;
    if (other == this) return true;
    // Equal counts plus every key of this dictionary found with an equal value suffice; no reverse
    // pass is needed.
    if (other->count() != count()) return false;
    for (const Entry& e : table_.entries()) {
        if (!e.key) continue;
        NSObject* v = other->objectForKey(e.key.get());
        if (!v || (v != e.value.get() && !e.value->isEqual(v))) return false;
    }
    return true;
}

rt::Ref<NSObject> NSDictionary::valueForKey(const NSString* key) const {
    // A key such as "@count" goes to the accessor lookup with the '@' removed; "@" alone is an
    // ordinary key.
    if (key && key->length() > 1 && key->characterAtIndex(0) == u'@')
        return NSKeyValueCoding::accessorValueForKey(this, key->substringFromIndex(1).get());
    return rt::Ref<NSObject>(objectForKey(key));
}

// --- Enumeration

void NSDictionary::raiseMutated() const {
    rt::raise(rt::NSGenericException, "*** Collection <" + isa()->name() + ": " + rt::detail::hexAddress(this) +
                                          "> was mutated while being enumerated.");
}

void NSDictionary::enumerateKeysAndObjectsUsingBlock(const std::function<void(NSObject*, NSObject*, bool*)>& block) const {
    enumerateKeysAndObjectsWithOptions(0, block);
}

void NSDictionary::enumerateKeysAndObjectsWithOptions(NSEnumerationOptions options,
                                                      const std::function<void(NSObject*, NSObject*, bool*)>& block) const {
    // Takes its own references to the live pairs first, so the block runs over a fixed list that
    // stays alive throughout.
    std::vector<std::pair<rt::Ref<NSObject>, rt::Ref<NSObject>>> pairs;
    pairs.reserve(count());
    for (const Entry& e : table_.entries()) {
        if (e.key) pairs.emplace_back(e.key, e.value);
    }
    if (options & NSEnumerationConcurrent) {
        std::atomic<bool> stopAll{false};
        // Only calls that start after one block sets stop are skipped; calls already running
        // finish.
        rt::concurrentApply(pairs.size(), [&](size_t i) {
            if (stopAll.load()) return;
            bool stop = false;
            block(pairs[i].first.get(), pairs[i].second.get(), &stop);
            if (stop) stopAll.store(true);
        });
        return;
    }
    bool stop = false;
    // The serial walk ends right after the block that sets stop.
    for (size_t i = 0; i < pairs.size() && !stop; ++i) block(pairs[i].first.get(), pairs[i].second.get(), &stop);
}

// --- Values

std::string NSDictionary::descriptionWithIndent(unsigned level) const {
    std::vector<const Entry*> live;
    bool allStrings = true;
    for (const Entry& e : table_.entries()) {
        if (!e.key) continue;
        live.push_back(&e);
        allStrings = allStrings && rt::as<NSString>(e.key.get());
    }
    // String keys are ordered by compare; mixed keys keep table order.
    if (allStrings) {
        std::stable_sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) {
            return static_cast<const NSString*>(a->key.get())->compare(static_cast<const NSString*>(b->key.get())) ==
                   NSOrderedAscending;
        });
    }
    // Four spaces per level; keys and values are described one level deeper.
    std::string pad(4 * level, ' ');
    std::string out = "{\n";
    for (const Entry* e : live) {
        out += pad + "    " + rt::nestedDescription(e->key.get(), level + 1) + " = " +
               rt::nestedDescription(e->value.get(), level + 1) + ";\n";
    }
    return out + pad + "}";
}

std::string NSDictionary::description() const { return descriptionWithIndent(0); }

bool NSDictionary::isEqual(const NSObject* other) const { return isEqualToDictionary(rt::as<NSDictionary>(other)); }

// Immutable, so a copy shares this object.
rt::Ref<NSObject> NSDictionary::copy() const { return rt::Ref<NSObject>(const_cast<NSDictionary*>(this)); }

rt::Ref<NSObject> NSDictionary::mutableCopy() const { return mutableDictionaryCopy(); }

rt::Ref<NSMutableDictionary> NSDictionary::mutableDictionaryCopy() const {
    // Builds a new mutable dictionary from this one's contents.
    return NSMutableDictionary::dictionaryWithDictionary(this);
}
