// The dictionary the JSON decoder returns: a member of the platform's mutable dictionary family,
// built in place by the decoder, immutable (every edit raises) or mutable. Its own open-addressing
// table (linear probing over a prime number of slots) finds keys and gives the slot order of the
// enumerations below; the pairs themselves are held by the platform dictionary's storage, which
// the ordinary dictionary operations read in insertion order. The table is laid out when first
// needed (safely, for an immutable dictionary read from several threads); an edit made through
// the platform operations is picked up by it at its next use. One thread edits at a time.
#pragma once

#include "platform/foundation/NSMutableDictionary.h"
#include "support/json/FJArray.h"

#include <cstdint>
#include <memory>
#include <mutex>

class FJDictionaryEnumerator;

// One slot of the table; empty when its key is null. Key and object are held by the dictionary.
struct FJHashTableEntry {
    uint32_t keyHash = 0;
    NSObject* key = nullptr;
    NSObject* object = nullptr;
};

// The slot count for a number of pairs: the first entry of the prime table not below
// floor(count x 1.33); the largest entry when none is.
uint32_t fjDictionaryCapacityForCount(NSUInteger count) noexcept;

class FJDictionary : public NSMutableDictionary {
    TN_DECLARE_CLASS(FJDictionary, NSMutableDictionary)
    struct Key {};

public:
    // Made by the decoder only: takes over `count` owned keys and values (+1 each) and inserts
    // them in order, so a repeated key replaces the earlier pair. `hashes` are the keys' hashes.
    static rt::Ref<FJDictionary> dictionaryByTakingPairs(NSObject* const* keys, NSObject* const* values,
                                                         const NSUInteger* hashes, NSUInteger count,
                                                         bool mutableCollection);

    // Reading
    NSUInteger capacity() const;
    // 0 for an immutable dictionary; from 1 on for a mutable one, never returning to 0.
    uint32_t mutations() const noexcept { return fj::mutationsView(mutations_); }
    bool isMutable() const noexcept { return mutations_ != 0; }
    // Nil for a nil or absent key.
    NSObject* objectForKey(const NSObject* key) const;
    // Walks the slots in order; either destination may be null.
    void getObjectsAndKeys(NSObject** objects, NSObject** keys) const;
    NSUInteger countByEnumeratingWithState(FJFastEnumerationState* state, NSObject** buffer, NSUInteger length) const;
    rt::Ref<FJDictionaryEnumerator> keyEnumerator() const;
    // The slot holding the key, or NSNotFound (for tests of the probing).
    NSUInteger slotOfKey(const NSObject* key) const;
    const FJHashTableEntry* slots() const;

    // Editing (the mutating exception on an immutable dictionary)
    // Stores a copy of the key with the object; a pair with an equal key is replaced.
    void setObjectForKey(NSObject* object, const NSObject* key);
    void removeObjectForKey(const NSObject* key);

    // Values: an immutable dictionary is its own copy; copies of a mutable one are platform
    // dictionaries.
    rt::Ref<NSObject> copy() const override;
    rt::Ref<NSObject> mutableCopy() const override;

    explicit FJDictionary(Key) noexcept {}

    // Runtime methods
    static NSObject* allocWithZone_(rt::Class* cls, void* zone);
    NSObject* objectForKey_(NSObject* key) { return objectForKey(key); }
    void setObjectForKey_(NSObject* object, NSObject* key) { setObjectForKey(object, key); }
    void removeObjectForKey_(NSObject* key) { removeObjectForKey(key); }

protected:
    void willMutate(const char* selector) override;

private:
    // Rebuilds the table when the platform operations have edited the pairs since it was last
    // in step with them.
    void sync() const;
    void rebuild() const;
    void resize(uint32_t capacity) const;
    size_t find(const NSObject* key, uint32_t hash) const;
    // Takes one pair into the table and the storage; an equal key's pair goes first.
    void insert(rt::Ref<NSObject> key, rt::Ref<NSObject> object, NSUInteger hash);
    // Empties a slot and puts the rest of its probe cluster back where lookups find it.
    void removeSlot(size_t slot);
    void place(const FJHashTableEntry& e) const;

    mutable uint32_t capacity_ = 0;
    mutable std::unique_ptr<FJHashTableEntry[]> entry_;
    // The mutation count at which the table last matched the storage.
    mutable uint64_t synced_ = 0;
    // False until the table is first needed.
    mutable bool built_ = true;
    mutable std::once_flag layoutOnce_;
};

// Walks a dictionary's keys in slot order; holds the dictionary.
class FJDictionaryEnumerator : public NSObject {
    TN_DECLARE_CLASS(FJDictionaryEnumerator, NSObject)
public:
    rt::Ref<FJDictionaryEnumerator> initWithFJDictionary(const FJDictionary* dictionary);
    // The next key, or nil at the end (borrowed from the dictionary).
    NSObject* nextObject();
    // The keys not yet handed out.
    rt::Ref<NSArray> allObjects();

    FJDictionaryEnumerator() noexcept = default;

private:
    rt::Ref<FJDictionary> collection_;
    uint32_t nextObject_ = 0;
};
