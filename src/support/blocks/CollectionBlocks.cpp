/*
 * Applies closures to arrays, sets, dictionaries and index sets: visiting every element in order
 * or concurrently, finding, filtering, mapping, folding and testing them, and filtering or mapping
 * mutable collections in place. Most functions treat a null collection as a no-op that answers
 * null or false, and then assert that the closure is set. Rejection reuses selection through an
 * inverting wrapper. Mapping stores NSNull where the closure answers nil, because collections
 * refuse nil. Dictionary selection tests entries concurrently through testEntries and applies the
 * answers afterwards in order.
 */
#include "support/blocks/CollectionBlocks.h"

#include "platform/foundation/NSNull.h"
#include "support/blocks/ParameterCheck.h"

#include <utility>
#include <vector>

namespace BlockLib {

namespace {

// Collections cannot hold nil, so a null answer becomes the NSNull singleton.
rt::Ref<NSObject> orNull(rt::Ref<NSObject> value) { return value ? std::move(value) : rt::Ref<NSObject>(NSNull::null()); }

template <class F>
auto inverted(const F& block) {
    // Captures block by reference, so the wrapper must not outlive it; each use here consumes the
    // wrapper inside the same call.
    return [&block](auto... args) { return !block(args...); };
}

// The entries of a dictionary with the answers of a test run concurrently over them, in the
// dictionary's order.
std::vector<std::pair<NSObject*, bool>> testEntries(const NSDictionary* dictionary, const KeyValueTest& block,
                                                   std::vector<std::pair<rt::Ref<NSObject>, rt::Ref<NSObject>>>& pairs) {
    // Copies each key and value into strong references first, so the concurrent pass reads a
    // stable vector; pairs belongs to the caller so the raw pointers returned stay valid.
    for (auto [key, value] : *dictionary) pairs.emplace_back(key, value);
    // char rather than bool because std::vector<bool> packs bits, and concurrent writes to
    // neighbouring indexes would share a byte.
    std::vector<char> passed(pairs.size(), 0);
    // The test runs concurrently, so it must be callable from several threads at once.
    rt::concurrentApply(pairs.size(), [&](size_t i) { passed[i] = block(pairs[i].first.get(), pairs[i].second.get()); });
    std::vector<std::pair<NSObject*, bool>> out;
    out.reserve(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) out.emplace_back(pairs[i].first.get(), passed[i] != 0);
    return out;
}

}  // namespace

// --- Arrays

void each(const NSArray* array, const ObjectBlock& block) {
    // A null array returns before the block check, so a null block with a null array passes
    // silently.
    if (!array) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    array->enumerateObjectsUsingBlock([&](NSObject* obj, NSUInteger, bool*) { block(obj); });
}

void apply(const NSArray* array, const ObjectBlock& block) {
    if (!array) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    // Concurrent enumeration: the block may run on several threads and in no set order.
    array->enumerateObjectsWithOptions(NSEnumerationConcurrent, [&](NSObject* obj, NSUInteger, bool*) { block(obj); });
}

NSObject* match(const NSArray* array, const ObjectTest& block) {
    if (!array) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    NSUInteger index = array->indexOfObjectPassingTest([&](NSObject* obj, NSUInteger, bool*) { return block(obj); });
    // NSNotFound means no element passed; otherwise the first passing object is answered.
    return index == NSUInteger(NSNotFound) ? nullptr : array->objectAtIndex(index);
}

rt::Ref<NSArray> select(const NSArray* array, const ObjectTest& block) {
    if (!array) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    // Selected objects keep their relative order in the new array.
    auto indexes = array->indexesOfObjectsPassingTest([&](NSObject* obj, NSUInteger, bool*) { return block(obj); });
    return array->objectsAtIndexes(indexes.get());
}

rt::Ref<NSArray> reject(const NSArray* array, const ObjectTest& block) {
    if (!array) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    return select(array, inverted(block));
}

rt::Ref<NSMutableArray> map(const NSArray* array, const ObjectMap& block) {
    if (!array) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    auto result = NSMutableArray::arrayWithCapacity(array->count());
    // The result keeps the array's order and count, with NSNull in place of nil answers.
    array->enumerateObjectsUsingBlock([&](NSObject* obj, NSUInteger, bool*) { result->addObject(orNull(block(obj)).get()); });
    return result;
}

rt::Ref<NSObject> reduce(const NSArray* array, NSObject* initial, const Reduction& block) {
    if (!array) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    rt::Ref<NSObject> sum(initial);
    // Example: initial 0 and a block adding numbers over [1, 2, 3] gives 1, then 3, then 6; an
    // empty array answers initial.
    array->enumerateObjectsUsingBlock([&](NSObject* obj, NSUInteger, bool*) { sum = block(sum.get(), obj); });
    return sum;
}

// A null array makes match answer null, so any answers false without checking the block.
bool any(const NSArray* array, const ObjectTest& block) { return match(array, block) != nullptr; }

// A null array answers false here, not true.
bool none(const NSArray* array, const ObjectTest& block) {
    if (!array) return false;
    return match(array, block) == nullptr;
}

bool all(const NSArray* array, const ObjectTest& block) {
    if (!array) return false;
    BL_CHECK_PARAMETER(block, "block != nil");
    bool result = true;
    // Stops at the first failing element; an empty array answers true.
    array->enumerateObjectsUsingBlock([&](NSObject* obj, NSUInteger, bool* stop) {
        if (!block(obj)) {
            result = false;
            *stop = true;
        }
    });
    return result;
}

bool corresponds(const NSArray* array, const NSArray* other, const CorrespondenceTest& block) {
    if (!array) return false;
    BL_CHECK_PARAMETER(block, "block != nil");
    bool result = false;
    // A null other counts as empty, so the index test fails before objectAtIndex is reached.
    const NSUInteger otherCount = other ? other->count() : 0;
    // Stops at the first index past other's end or at the first failing pair; extra elements of
    // other are never looked at. Example: arrays of 3 and 2 elements stop at index 2 with false,
    // and an empty array answers false because result starts false.
    array->enumerateObjectsUsingBlock([&](NSObject* obj, NSUInteger index, bool* stop) {
        result = index < otherCount && block(obj, other->objectAtIndex(index));
        if (!result) *stop = true;
    });
    return result;
}

// --- Sets

void each(const NSSet* set, const ObjectBlock& block) {
    if (!set) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    set->enumerateObjectsUsingBlock([&](NSObject* obj, bool*) { block(obj); });
}

void apply(const NSSet* set, const ObjectBlock& block) {
    if (!set) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    set->enumerateObjectsWithOptions(NSEnumerationConcurrent, [&](NSObject* obj, bool*) { block(obj); });
}

NSObject* match(const NSSet* set, const ObjectTest& block) {
    if (!set) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    // A set has no defined order, so when several objects pass, which one is answered is not
    // fixed.
    for (NSObject* obj : *set) {
        if (block(obj)) return obj;
    }
    return nullptr;
}

rt::Ref<NSSet> select(const NSSet* set, const ObjectTest& block) {
    if (!set) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    auto result = NSMutableSet::set();
    set->enumerateObjectsUsingBlock([&](NSObject* obj, bool*) {
        if (block(obj)) result->addObject(obj);
    });
    // Built in a mutable set and answered as an immutable copy.
    return rt::static_ref_cast<NSSet>(result->copy());
}

rt::Ref<NSSet> reject(const NSSet* set, const ObjectTest& block) {
    if (!set) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    return select(set, inverted(block));
}

rt::Ref<NSMutableSet> map(const NSSet* set, const ObjectMap& block) {
    if (!set) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    auto result = NSMutableSet::setWithCapacity(set->count());
    // Equal answers collapse into one member, so the result can be smaller than the set; every nil
    // answer becomes the one NSNull.
    set->enumerateObjectsUsingBlock([&](NSObject* obj, bool*) { result->addObject(orNull(block(obj)).get()); });
    return result;
}

rt::Ref<NSObject> reduce(const NSSet* set, NSObject* initial, const Reduction& block) {
    if (!set) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    rt::Ref<NSObject> sum(initial);
    // Set order is not defined, so the result is predictable only when the block does not depend
    // on order.
    set->enumerateObjectsUsingBlock([&](NSObject* obj, bool*) { sum = block(sum.get(), obj); });
    return sum;
}

bool any(const NSSet* set, const ObjectTest& block) { return match(set, block) != nullptr; }

bool none(const NSSet* set, const ObjectTest& block) {
    if (!set) return false;
    return match(set, block) == nullptr;
}

bool all(const NSSet* set, const ObjectTest& block) {
    if (!set) return false;
    BL_CHECK_PARAMETER(block, "block != nil");
    bool result = true;
    set->enumerateObjectsUsingBlock([&](NSObject* obj, bool* stop) {
        if (!block(obj)) {
            result = false;
            *stop = true;
        }
    });
    return result;
}

// --- Dictionaries

void each(const NSDictionary* dictionary, const KeyValueBlock& block) {
    if (!dictionary) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    dictionary->enumerateKeysAndObjectsUsingBlock([&](NSObject* key, NSObject* value, bool*) { block(key, value); });
}

void apply(const NSDictionary* dictionary, const KeyValueBlock& block) {
    if (!dictionary) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    dictionary->enumerateKeysAndObjectsWithOptions(NSEnumerationConcurrent,
                                                   [&](NSObject* key, NSObject* value, bool*) { block(key, value); });
}

NSObject* match(const NSDictionary* dictionary, const KeyValueTest& block) {
    if (!dictionary) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    for (auto [key, value] : *dictionary) {
        // Answers the value, not the key, of the first entry that passes.
        if (block(key, value)) return value;
    }
    return nullptr;
}

rt::Ref<NSDictionary> select(const NSDictionary* dictionary, const KeyValueTest& block) {
    if (!dictionary) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    std::vector<std::pair<rt::Ref<NSObject>, rt::Ref<NSObject>>> pairs;
    auto tested = testEntries(dictionary, block, pairs);
    auto result = NSMutableDictionary::dictionaryWithCapacity(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Passing entries keep their keys; the test answers come from testEntries in the same
        // order as pairs.
        if (tested[i].second) result->setObjectForKey(pairs[i].second.get(), pairs[i].first.get());
    }
    return rt::static_ref_cast<NSDictionary>(result->copy());
}

rt::Ref<NSDictionary> reject(const NSDictionary* dictionary, const KeyValueTest& block) {
    if (!dictionary) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    return select(dictionary, inverted(block));
}

rt::Ref<NSMutableDictionary> map(const NSDictionary* dictionary, const KeyValueMap& block) {
    if (!dictionary) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    auto result = NSMutableDictionary::dictionaryWithCapacity(dictionary->count());
    dictionary->enumerateKeysAndObjectsUsingBlock(
        [&](NSObject* key, NSObject* value, bool*) { result->setObjectForKey(orNull(block(key, value)).get(), key); });
    return result;
}

bool any(const NSDictionary* dictionary, const KeyValueTest& block) { return match(dictionary, block) != nullptr; }

bool none(const NSDictionary* dictionary, const KeyValueTest& block) {
    if (!dictionary) return false;
    return match(dictionary, block) == nullptr;
}

bool all(const NSDictionary* dictionary, const KeyValueTest& block) {
    if (!dictionary) return false;
    BL_CHECK_PARAMETER(block, "block != nil");
    bool result = true;
    dictionary->enumerateKeysAndObjectsUsingBlock([&](NSObject* key, NSObject* value, bool* stop) {
        if (!block(key, value)) {
            result = false;
            *stop = true;
        }
    });
    return result;
}

// --- Index sets

void each(const NSIndexSet* indexes, const IndexBlock& block) {
    if (!indexes) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    indexes->enumerateIndexesUsingBlock([&](NSUInteger index, bool*) { block(index); });
}

void apply(const NSIndexSet* indexes, const IndexBlock& block) {
    if (!indexes) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    indexes->enumerateIndexesWithOptions(NSEnumerationConcurrent, [&](NSUInteger index, bool*) { block(index); });
}

NSUInteger match(const NSIndexSet* indexes, const IndexTest& block) {
    if (!indexes) return 0;
    BL_CHECK_PARAMETER(block, "block != nil");
    // Answers the first passing index or NSNotFound; a null index set answers 0.
    return indexes->indexPassingTest([&](NSUInteger index, bool*) { return block(index); });
}

rt::Ref<NSIndexSet> select(const NSIndexSet* indexes, const IndexTest& block) {
    if (!indexes) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    auto result = indexes->indexesPassingTest([&](NSUInteger index, bool*) { return block(index); });
    // An empty result answers null rather than an empty index set.
    if (!result || result->count() == 0) return nullptr;
    return result;
}

rt::Ref<NSIndexSet> reject(const NSIndexSet* indexes, const IndexTest& block) {
    if (!indexes) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    return select(indexes, inverted(block));
}

rt::Ref<NSMutableIndexSet> map(const NSIndexSet* indexes, const IndexMap& block) {
    if (!indexes) return nullptr;
    BL_CHECK_PARAMETER(block, "block != nil");
    auto result = NSMutableIndexSet::indexSet();
    // Mapped indexes land in a set, so duplicates merge and the order follows index value; an
    // empty result answers null.
    indexes->enumerateIndexesUsingBlock([&](NSUInteger index, bool*) { result->addIndex(block(index)); });
    if (result->count() == 0) return nullptr;
    return result;
}

bool any(const NSIndexSet* indexes, const IndexTest& block) {
    if (!indexes) return false;
    // The null check comes first because match answers 0 for a null set, which would count as
    // found.
    return match(indexes, block) != NSUInteger(NSNotFound);
}

bool none(const NSIndexSet* indexes, const IndexTest& block) {
    if (!indexes) return false;
    return match(indexes, block) == NSUInteger(NSNotFound);
}

bool all(const NSIndexSet* indexes, const IndexTest& block) {
    if (!indexes) return false;
    BL_CHECK_PARAMETER(block, "block != nil");
    bool result = true;
    indexes->enumerateIndexesUsingBlock([&](NSUInteger index, bool* stop) {
        if (!block(index)) {
            result = false;
            *stop = true;
        }
    });
    return result;
}

// --- Mutable arrays

void performSelect(NSMutableArray* array, const ObjectTest& block) {
    if (!array) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    // The failing indexes are gathered first and removed in one call, so the array is not changed
    // while it is enumerated.
    auto failing = array->indexesOfObjectsPassingTest([&](NSObject* obj, NSUInteger, bool*) { return !block(obj); });
    if (failing->count() > 0) array->removeObjectsAtIndexes(failing.get());
}

void performReject(NSMutableArray* array, const ObjectTest& block) {
    if (!array) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    performSelect(array, inverted(block));
}

void performMap(NSMutableArray* array, const ObjectMap& block) {
    if (!array) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    // Maps into a copy and replaces only entries not isEqual to their original, then installs the
    // copy with setArray, so the array is not mutated during enumeration.
    auto result = array->mutableArrayCopy();
    array->enumerateObjectsUsingBlock([&](NSObject* obj, NSUInteger index, bool*) {
        rt::Ref<NSObject> value = orNull(block(obj));
        if (!value->isEqual(obj)) result->replaceObjectAtIndexWithObject(index, value.get());
    });
    array->setArray(result.get());
}

// --- Mutable sets

void performSelect(NSMutableSet* set, const ObjectTest& block) {
    if (!set) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    // The selection is built from the set before setSet replaces its contents.
    set->setSet(select(set, block).get());
}

void performReject(NSMutableSet* set, const ObjectTest& block) {
    if (!set) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    set->setSet(reject(set, block).get());
}

void performMap(NSMutableSet* set, const ObjectMap& block) {
    if (!set) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    // Mapping can shrink the set, since equal answers merge.
    set->setSet(map(set, block).get());
}

// --- Mutable dictionaries

void performSelect(NSMutableDictionary* dictionary, const KeyValueTest& block) {
    if (!dictionary) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    std::vector<std::pair<rt::Ref<NSObject>, rt::Ref<NSObject>>> pairs;
    // Entries are tested concurrently on copied pairs; removal happens afterwards, one key at a
    // time.
    for (auto& [key, passed] : testEntries(dictionary, block, pairs)) {
        if (!passed) dictionary->removeObjectForKey(key);
    }
}

void performReject(NSMutableDictionary* dictionary, const KeyValueTest& block) {
    if (!dictionary) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    performSelect(dictionary, inverted(block));
}

void performMap(NSMutableDictionary* dictionary, const KeyValueMap& block) {
    if (!dictionary) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    auto result = dictionary->mutableDictionaryCopy();
    dictionary->enumerateKeysAndObjectsUsingBlock([&](NSObject* key, NSObject* value, bool*) {
        rt::Ref<NSObject> mapped = orNull(block(key, value));
        // Only values that change are written into the copy, and setDictionary installs it after
        // the walk.
        if (!mapped->isEqual(value)) result->setObjectForKey(mapped.get(), key);
    });
    dictionary->setDictionary(result.get());
}

// --- Mutable index sets

void performSelect(NSMutableIndexSet* indexes, const IndexTest& block) {
    if (!indexes) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    auto failing = indexes->indexesPassingTest([&](NSUInteger index, bool*) { return !block(index); });
    // Checked for null as well as empty before removing.
    if (failing && failing->count() > 0) indexes->removeIndexes(failing.get());
}

void performReject(NSMutableIndexSet* indexes, const IndexTest& block) {
    if (!indexes) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    performSelect(indexes, inverted(block));
}

void performMap(NSMutableIndexSet* indexes, const IndexMap& block) {
    if (!indexes) return;
    BL_CHECK_PARAMETER(block, "block != nil");
    auto result = NSMutableIndexSet::indexSet();
    // Unlike map, an empty answer here empties the set instead of answering null.
    indexes->enumerateIndexesUsingBlock([&](NSUInteger index, bool*) { result->addIndex(block(index)); });
    // Clearing and then adding the collected indexes replaces the contents; two indexes mapped to
    // one value leave a single index.
    indexes->removeAllIndexes();
    indexes->addIndexes(result.get());
}

}  // namespace BlockLib
