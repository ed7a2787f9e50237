/*
 * Implements a dictionary the JSON decoder builds in place: the pairs live in the inherited
 * storage `table_`, and a separate array of `capacity_` slots (`entry_`), filled by linear
 * probing, finds keys and sets the order of every enumeration here. `dictionaryByTakingPairs`
 * fills the storage and usually defers the slots until `sync` first lays them out. Later, `sync`
 * rebuilds them whenever `mutations_` has moved past `synced_`. `setObjectForKey` and
 * `removeObjectForKey` edit slots and storage together and then mark the two as matching. Slot
 * keys and objects are borrowed from the storage, so each removal keeps the pair alive until the
 * slots are consistent again.
 */
#include "support/json/FJDictionary.h"

#include "platform/foundation/NSArray.h"
#include "platform/runtime/Runtime.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace {
// Runtime selectors that the class definition below binds to its member functions.
const rt::Sel<NSObject*(NSObject*)> objectForKeySel("objectForKey:");
const rt::Sel<void(NSObject*, NSObject*)> setObjectForKeySel("setObject:forKey:");
const rt::Sel<void(NSObject*)> removeObjectForKeySel("removeObjectForKey:");

// Ascending slot counts; the leading 0 gives an empty dictionary no slot array at all.
constexpr uint32_t kCapacities[] = {
    0,        3,        7,         13,        23,        41,        71,        127,       191,       251,
    383,      631,      1087,      1723,      2803,      4523,      7351,      11959,     19447,     31231,
    50683,    81919,    132607,    214519,    346607,    561109,    907759,    1468927,   2376191,   3845119,
    6221311,  10066421, 16287743,  26354171,  42641881,  68996069,  111638519, 180634607, 292272623, 472907251,
};

// Sentinel returned by `find` when no slot holds the key.
constexpr size_t kNoSlot = static_cast<size_t>(-1);
}  // namespace

// Registers the class method and the three dictionary primitives with the runtime.
TN_DEFINE_CLASS(FJDictionary) {
    b.classMethod<&FJDictionary::allocWithZone_>(rt::sel::allocWithZone);
    b.method<&FJDictionary::objectForKey_>(objectForKeySel);
    b.method<&FJDictionary::setObjectForKey_>(setObjectForKeySel);
    b.method<&FJDictionary::removeObjectForKey_>(removeObjectForKeySel);
}

TN_DEFINE_CLASS(FJDictionaryEnumerator) {}

uint32_t fjDictionaryCapacityForCount(NSUInteger count) noexcept {
    // Aims for about 1.33 slots per pair, computed in 128 bits so a huge count cannot overflow.
    // For example, 10 pairs want 13 (the entry is 13), and 0 pairs want 0 slots.
    unsigned __int128 wanted = static_cast<unsigned __int128>(count) * 133 / 100;
    for (uint32_t c : kCapacities) {
        if (c >= wanted) return c;
    }
    // Counts beyond the table get the largest size, and `insert` raises once that fills.
    return kCapacities[std::size(kCapacities) - 1];
}

// Always raises, so the runtime's allocation path cannot create instances; they come only from
// `dictionaryByTakingPairs` through the private `Key` tag.
NSObject* FJDictionary::allocWithZone_(rt::Class* cls, void*) {
    rt::raise(rt::NSInvalidArgumentException, "*** - [" + cls->name() + " allocWithZone:]: The " + cls->name() +
                                                  " class is private to FleetJSON and should not be used in this fashion.");
}

rt::Ref<FJDictionary> FJDictionary::dictionaryByTakingPairs(NSObject* const* keys, NSObject* const* values,
                                                            const NSUInteger* hashes, NSUInteger count,
                                                            bool mutableCollection) {
    auto d = rt::adopt(new FJDictionary(Key{}));
    // Mutations 0 marks the dictionary immutable; starting `synced_` equal means the first `sync`
    // only lays out the slots instead of rebuilding for a count change.
    d->mutations_ = mutableCollection ? 1 : 0;
    d->synced_ = d->mutations_;
    d->capacity_ = fjDictionaryCapacityForCount(count);
    d->table_.reserve(count);
    // The slots are laid out on first use by inserting the pairs in order, which is the layout
    // building them now would give; only a repeated key, whose earlier pair is taken out of its
    // cluster, needs the table at once.
    d->built_ = false;
    NSUInteger i = 0;
    for (; i < count; ++i) {
        // Each key and value arrives with +1 ownership, which the entry adopts.
        Entry e{rt::Ref<NSObject>::adopt(keys[i]), rt::Ref<NSObject>::adopt(values[i]), hashes[i]};
        if (!d->table_.appendIfAbsent(e)) {
            // Handed back: the slow path below takes the pair over again.
            (void)e.key.leak();
            (void)e.value.leak();
            break;
        }
    }
    // All keys distinct: the slots stay unbuilt and `sync` lays them out on first read.
    if (i == count) return d;
    // A repeated key was found: the pairs stored so far are taken out and replayed through
    // `insert` against a real slot array, so the repeat's own `insert` evicts the earlier pair
    // through `removeSlot`.
    auto earlier = std::move(d->table_.entries());
    d->table_.clear();
    d->built_ = true;
    // The trailing `()` zero-initialises the slots, and a null key is what marks a slot empty.
    if (d->capacity_) d->entry_.reset(new FJHashTableEntry[d->capacity_]());
    for (Entry& e : earlier) d->insert(std::move(e.key), std::move(e.value), e.hash);
    for (; i < count; ++i) d->insert(rt::Ref<NSObject>::adopt(keys[i]), rt::Ref<NSObject>::adopt(values[i]), hashes[i]);
    return d;
}

void FJDictionary::willMutate(const char* selector) {
    // A mutation count of zero is what makes the dictionary immutable.
    if (mutations_ == 0) fj::raiseImmutable(this, selector);
}

void FJDictionary::sync() const {
    // Any dictionary nobody edits may be read from several threads at once, a mutable one too.
    std::call_once(layoutOnce_, [this] {
        if (!built_) rebuild();
    });
    // After the first layout, a rebuild happens only when an edit outside this class bumped
    // `mutations_`.
    if (synced_ == mutations_) return;
    rebuild();
}

void FJDictionary::rebuild() const {
    // The slot count never shrinks here: it is the larger of the current size and the size the
    // pair count asks for.
    uint32_t wanted = std::max(capacity_, fjDictionaryCapacityForCount(table_.count()));
    // If allocating the new array throws, `capacity_` stays 0, so no read indexes the old array
    // with a size that may not match.
    capacity_ = 0;
    entry_.reset(wanted ? new FJHashTableEntry[wanted]() : nullptr);
    capacity_ = wanted;
    for (const Entry& e : table_.entries()) {
        // Storage entries without a key are skipped, and slots keep only the low 32 bits of each
        // hash.
        if (e.key) place(FJHashTableEntry{static_cast<uint32_t>(e.hash), e.key.get(), e.value.get()});
    }
    synced_ = mutations_;
    built_ = true;
}

void FJDictionary::place(const FJHashTableEntry& e) const {
    // Linear probing from the home slot `hash % capacity_`, wrapping at the end; precondition
    // `capacity_ > 0`.
    size_t home = e.keyHash % capacity_;
    for (size_t i = 0; i < capacity_; ++i) {
        size_t s = (home + i) % capacity_;
        if (!entry_[s].key) {
            entry_[s] = e;
            return;
        }
    }
    rt::raise(rt::NSInternalInconsistencyException, "*** -[" + isa()->name() + "]: hash table is full");
}

// Rehashes the occupied slots into a fresh array of the new size; the storage is not touched.
void FJDictionary::resize(uint32_t capacity) const {
    std::unique_ptr<FJHashTableEntry[]> old = std::move(entry_);
    uint32_t oldCapacity = capacity_;
    entry_.reset(new FJHashTableEntry[capacity]());
    capacity_ = capacity;
    for (uint32_t s = 0; s < oldCapacity; ++s) {
        if (old[s].key) place(old[s]);
    }
}

size_t FJDictionary::find(const NSObject* key, uint32_t hash) const {
    // An empty dictionary has no slots: nothing to find, and nothing to divide by.
    if (capacity_ == 0) return kNoSlot;
    size_t home = hash % capacity_;
    for (size_t i = 0; i < capacity_; ++i) {
        size_t s = (home + i) % capacity_;
        const FJHashTableEntry& e = entry_[s];
        // An empty slot ends the cluster, so the key is absent. This is why `removeSlot` must
        // close every gap it leaves.
        if (!e.key) return kNoSlot;
        // The cheap hash comparison comes first, then identity, and only then `isEqual`.
        if (e.keyHash == hash && (e.key == key || e.key->isEqual(key))) return s;
    }
    return kNoSlot;
}

void FJDictionary::insert(rt::Ref<NSObject> key, rt::Ref<NSObject> object, NSUInteger hash) {
    uint32_t h = static_cast<uint32_t>(hash);
    if (capacity_ > 0) {
        size_t home = h % capacity_;
        for (size_t i = 0; i < capacity_;) {
            size_t s = (home + i) % capacity_;
            FJHashTableEntry& e = entry_[s];
            if (!e.key) {
                e = FJHashTableEntry{h, key.get(), object.get()};
                // The storage keeps the full-width hash, while the slot keeps only its truncated
                // copy.
                table_.append(Entry{std::move(key), std::move(object), hash});
                return;
            }
            if (e.keyHash == h && (e.key == key.get() || e.key->isEqual(key.get()))) {
                // The slot may be taken again by a pair moved back into its cluster: look again.
                removeSlot(s);
                continue;
            }
            ++i;
        }
    }
    // A full table refuses the pair loudly rather than dropping it.
    rt::raise(rt::NSInternalInconsistencyException,
              "*** -[" + isa()->name() + " setObject:forKey:]: hash table is full (" + std::to_string(capacity_) + " slots)");
}

void FJDictionary::removeSlot(size_t slot) {
    FJHashTableEntry gone = entry_[slot];
    entry_[slot] = FJHashTableEntry{};
    // Key and object are released once the table is consistent again.
    Entry held;
    size_t at = table_.find(gone.key, gone.key->hash());
    if (at != table_.npos) {
        held = std::move(table_.entries()[at]);
        table_.erase(at);
    }
    // Each following occupied slot is lifted out and re-placed, so it moves into the gap if that
    // gap is on its probe path. For example, with 7 slots and A, B and C all homed at 2 in slots
    // 2–4, removing A moves B to 2 and C to 3.
    for (size_t j = 1; j < capacity_; ++j) {
        size_t t = (slot + j) % capacity_;
        if (!entry_[t].key) break;
        FJHashTableEntry moved = entry_[t];
        entry_[t] = FJHashTableEntry{};
        place(moved);
    }
}

NSUInteger FJDictionary::capacity() const {
    sync();
    return capacity_;
}

const FJHashTableEntry* FJDictionary::slots() const {
    sync();
    return entry_.get();
}

NSObject* FJDictionary::objectForKey(const NSObject* key) const {
    if (!key) return nullptr;
    sync();
    size_t s = find(key, static_cast<uint32_t>(key->hash()));
    // The object is borrowed from the dictionary, not retained.
    return s == kNoSlot ? nullptr : entry_[s].object;
}

NSUInteger FJDictionary::slotOfKey(const NSObject* key) const {
    if (!key) return static_cast<NSUInteger>(NSNotFound);
    sync();
    size_t s = find(key, static_cast<uint32_t>(key->hash()));
    return s == kNoSlot ? static_cast<NSUInteger>(NSNotFound) : s;
}

// Both buffers must hold at least one entry per pair; they are filled in slot order.
void FJDictionary::getObjectsAndKeys(NSObject** objects, NSObject** keys) const {
    sync();
    size_t n = 0;
    for (uint32_t s = 0; s < capacity_; ++s) {
        const FJHashTableEntry& e = entry_[s];
        if (!e.key) continue;
        if (objects) objects[n] = e.object;
        if (keys) keys[n] = e.key;
        ++n;
    }
}

NSUInteger FJDictionary::countByEnumeratingWithState(FJFastEnumerationState* state, NSObject** buffer,
                                                     NSUInteger length) const {
    sync();
    // A zero `state` marks the first call: the cursor `extra[0]` starts at slot 0, and
    // `mutationsPtr` lets the caller detect edits made between calls.
    if (state->state == 0) {
        state->state = 1;
        state->itemsPtr = buffer;
        state->mutationsPtr = &mutations_;
        state->extra[0] = 0;
    }
    NSUInteger n = 0;
    // Resumes at the slot where the previous call stopped; it returns 0 once every slot has been
    // visited.
    while (n < length && state->extra[0] < capacity_) {
        const FJHashTableEntry& e = entry_[state->extra[0]++];
        if (e.key) buffer[n++] = e.key;
    }
    return n;
}

rt::Ref<FJDictionaryEnumerator> FJDictionary::keyEnumerator() const {
    return FJDictionaryEnumerator::alloc()->initWithFJDictionary(this);
}

void FJDictionary::setObjectForKey(NSObject* object, const NSObject* key) {
    willMutate("setObject:forKey:");
    if (!key) rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " setObject:forKey:]: attempt to insert nil key");
    if (!object)
        rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() +
                                                      " setObject:forKey:]: attempt to insert nil value (key: " +
                                                      key->description() + ")");
    sync();
    // The table grows before inserting, so the new pair always has room. For example, adding a
    // 10th pair wants 13 slots and resizes only if there are fewer.
    uint32_t wanted = fjDictionaryCapacityForCount(table_.count() + 1);
    if (wanted > capacity_) resize(wanted);
    // The key is copied, and the hash is taken from the copy, so a caller that later edits its own
    // key cannot move the stored pair.
    rt::Ref<NSObject> stored = key->copy();
    NSUInteger hash = stored->hash();
    insert(std::move(stored), rt::Ref<NSObject>(object), hash);
    ++mutations_;
    // The slots were edited directly, so they already match the storage and the next `sync` skips
    // the rebuild.
    synced_ = mutations_;
}

void FJDictionary::removeObjectForKey(const NSObject* key) {
    willMutate("removeObjectForKey:");
    if (!key) rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " removeObjectForKey:]: attempt to remove nil key");
    sync();
    size_t s = find(key, static_cast<uint32_t>(key->hash()));
    // An absent key is a no-op and leaves the mutation count unchanged.
    if (s == kNoSlot) return;
    removeSlot(s);
    ++mutations_;
    synced_ = mutations_;
}

rt::Ref<NSObject> FJDictionary::copy() const {
    // An immutable dictionary is returned with one more reference rather than duplicated.
    if (mutations_ == 0) return rt::Ref<NSObject>(const_cast<FJDictionary*>(this));
    return NSDictionary::dictionaryWithDictionary(this);
}

rt::Ref<NSObject> FJDictionary::mutableCopy() const { return NSMutableDictionary::dictionaryWithDictionary(this); }

// --- FJDictionaryEnumerator

rt::Ref<FJDictionaryEnumerator> FJDictionaryEnumerator::initWithFJDictionary(const FJDictionary* dictionary) {
    if (!dictionary) return nullptr;
    // The enumerator keeps the dictionary alive for as long as it walks it.
    collection_ = rt::Ref<FJDictionary>(const_cast<FJDictionary*>(dictionary));
    nextObject_ = 0;
    return rt::Ref<FJDictionaryEnumerator>(this);
}

NSObject* FJDictionaryEnumerator::nextObject() {
    if (!collection_) return nullptr;
    // The slot pointer and count are fetched again on every call because `sync` may have rebuilt
    // the array since the last one.
    const FJHashTableEntry* slots = collection_->slots();
    NSUInteger capacity = collection_->capacity();
    while (nextObject_ < capacity) {
        const FJHashTableEntry& e = slots[nextObject_++];
        if (e.key) return e.key;
    }
    return nullptr;
}

// Drains the remaining keys, retaining each one in the returned array.
rt::Ref<NSArray> FJDictionaryEnumerator::allObjects() {
    std::vector<rt::Ref<NSObject>> rest;
    while (NSObject* key = nextObject()) rest.emplace_back(key);
    return NSArray::arrayWithVector(std::move(rest));
}
