/*
 * Checks the BlockLib collection helpers over arrays, sets, dictionaries and index sets: mapping,
 * filtering, matching, folding, visiting and the in-place forms. The helpers in the anonymous
 * namespace build immutable NSNumber arrays and turn results back into std::vector, so each
 * expectation compares plain integers. The tests cover how a nil map result becomes NSNull, how
 * empty and null receivers answer, where `all` and `corresponds` stop, and that an empty closure
 * is refused with an internal-inconsistency exception before any element is changed.
 */
#include "support/blocks/CollectionBlocks.h"

#include "platform/foundation/Foundation.h"
#include "platform/foundation/Raises.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

using tn_test::raisedReason;

// Reads the integer of an element the tests built as an NSNumber; rt::as does the cast.
NSInteger num(const NSObject* o) { return rt::as<NSNumber>(o)->integerValue(); }

// Fills a mutable array in order and returns its copy as an NSArray, so tests get the immutable
// form. For example, {1, 2, 3} gives three NSNumbers in that order.
rt::Ref<NSArray> numbers(std::initializer_list<NSInteger> values) {
    auto out = NSMutableArray::array();
    for (NSInteger v : values) out->addObject(NSNumber::with(v).get());
    return rt::static_ref_cast<NSArray>(out->copy());
}

// Walks the array in index order, so the vector keeps the array's order; filtered results can then
// be compared with lists such as {2, 4}.
std::vector<NSInteger> values(const NSArray* a) {
    std::vector<NSInteger> out;
    for (NSObject* o : *a) out.push_back(num(o));
    return out;
}

// Collects indexes in the order the set yields them, which the expectations below take to be
// ascending: range (1, 4) gives 1 2 3 4.
std::vector<NSUInteger> indexesOf(const NSIndexSet* s) {
    std::vector<NSUInteger> out;
    for (NSUInteger i : *s) out.push_back(i);
    return out;
}

// Shared predicate for select, reject, match and any; it goes through num, so it only suits
// NSNumber elements or values.
bool isEven(NSObject* o) { return num(o) % 2 == 0; }

}  // namespace

// An array map keeps one slot per element. A nullptr result is stored as NSNull at that index
// instead of shortening the array, so {1, 2, 3} maps to 10, NSNull, 30.
TEST(CollectionBlocksTest, MapStoresNullForNil) {
    auto array = numbers({1, 2, 3});
    auto mapped = BlockLib::map(array.get(), [](NSObject* o) -> rt::Ref<NSObject> {
        if (num(o) == 2) return nullptr;
        return NSNumber::with(num(o) * 10);
    });
    ASSERT_EQ(mapped->count(), 3u);
    EXPECT_EQ(num(mapped->objectAtIndex(0)), 10);
    EXPECT_EQ(mapped->objectAtIndex(1), NSNull::null());
    EXPECT_EQ(num(mapped->objectAtIndex(2)), 30);

    // Sets collapse equal results; dictionaries keep their keys.
    auto set = NSSet::with({1, 2, 3});
    // Elements 1 and 2 both map to 0, and 3 maps to NSNull; as a set the result holds only {0,
    // NSNull}, hence a count of 2.
    auto setMapped = BlockLib::map(set.get(), [](NSObject* o) -> rt::Ref<NSObject> {
        return num(o) == 3 ? nullptr : NSNumber::with(0);
    });
    EXPECT_EQ(setMapped->count(), 2u);
    EXPECT_TRUE(setMapped->containsObject(NSNull::null()));
    auto dict = NSDictionary::with({{"a", 1}, {"b", 2}});
    // The dictionary closure gets key and value. Value 1 maps to nil, so key a holds NSNull; key
    // b's value becomes the key string itself.
    auto dictMapped = BlockLib::map(dict.get(), [](NSObject* k, NSObject* v) -> rt::Ref<NSObject> {
        return num(v) == 1 ? nullptr : rt::Ref<NSObject>(k);
    });
    EXPECT_EQ(dictMapped->objectForKey(NSString::with("a").get()), NSNull::null());
    EXPECT_TRUE(dictMapped->objectForKey(NSString::with("b").get())->isEqual(NSString::with("b").get()));
}

TEST(CollectionBlocksTest, EmptyCollections) {
    // Answers NO for anything and takes any argument list, so the one lambda fits the object,
    // key-value and index forms.
    auto always = [](auto...) { return false; };
    auto emptyArray = NSArray::array();
    auto emptySet = NSSet::set();
    auto emptyDict = NSDictionary::dictionary();
    auto emptyIndexes = NSIndexSet::indexSet();
    // On an empty receiver, `all` answers YES although the predicate would say NO to any element.
    EXPECT_TRUE(BlockLib::all(emptyArray.get(), always));
    EXPECT_TRUE(BlockLib::all(emptySet.get(), always));
    EXPECT_TRUE(BlockLib::all(emptyDict.get(), always));
    EXPECT_TRUE(BlockLib::all(emptyIndexes.get(), always));
    // `none` on an empty array is also YES.
    EXPECT_TRUE(BlockLib::none(emptyArray.get(), always));
    // An empty receiver makes `corresponds` answer NO even with a closure that accepts every pair;
    // the walk follows the receiver only.
    EXPECT_FALSE(BlockLib::corresponds(emptyArray.get(), numbers({1}).get(), [](NSObject*, NSObject*) { return true; }));
    auto initial = NSString::with("start");
    // With nothing to fold, reduce hands back the initial object itself, compared here by pointer.
    auto reduced = BlockLib::reduce(emptySet.get(), initial.get(), [](NSObject*, NSObject* o) { return rt::Ref<NSObject>(o); });
    EXPECT_EQ(reduced.get(), initial.get());
    // Empty index sets give nullptr from select and map, not an empty set.
    EXPECT_EQ(BlockLib::select(emptyIndexes.get(), [](NSUInteger) { return true; }), nullptr);
    EXPECT_EQ(BlockLib::map(emptyIndexes.get(), [](NSUInteger i) { return i; }), nullptr);
}

TEST(CollectionBlocksTest, AllStopsAtTheFirstNo) {
    std::vector<NSInteger> seen;
    // For {2, 3, 4} the predicate sees 2 (even, go on) and 3 (odd, answer NO), and is never called
    // for 4.
    EXPECT_FALSE(BlockLib::all(numbers({2, 3, 4}).get(), [&](NSObject* o) {
        seen.push_back(num(o));
        return isEven(o);
    }));
    EXPECT_EQ(seen, (std::vector<NSInteger>{2, 3}));
    // The dictionary form tests the values 2 and 4, both even, so the answer is YES.
    EXPECT_TRUE(BlockLib::all(NSDictionary::with({{"a", 2}, {"b", 4}}).get(), [](NSObject*, NSObject* v) { return isEven(v); }));
}

TEST(CollectionBlocksTest, CorrespondsWalksTheReceiverOnly) {
    // Each case gives the receiver, the other array, the expected answer and how many times the
    // closure should run.
    struct Case {
        std::vector<NSInteger> receiver, other;
        bool answer;
        size_t calls;
    } cases[] = {
        {{1, 2, 3}, {1, 2}, false, 2},  // no element at index 2: NO without calling
        {{1, 2}, {1, 2, 3}, true, 2},   // the longer other array's tail is not looked at
        {{1, 5, 3}, {1, 2, 3}, false, 2},
        {{}, {}, false, 0},
    };
    for (const Case& c : cases) {
        // Builds mutable arrays, which the call below takes as plain arrays.
        auto make = [](const std::vector<NSInteger>& v) {
            auto a = NSMutableArray::array();
            for (NSInteger x : v) a->addObject(NSNumber::with(x).get());
            return a;
        };
        size_t calls = 0;
        // calls counts closure runs per case. For {1, 5, 3} against {1, 2, 3}, index 0 is equal
        // and index 1 compares 5 with 2 and stops, giving 2 calls.
        bool answer = BlockLib::corresponds(make(c.receiver).get(), make(c.other).get(), [&](NSObject* a, NSObject* b) {
            ++calls;
            return num(a) == num(b);
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(CollectionBlocksTest, IndexSetSelectMatchAndMap) {
    // The range starts at 1 and holds four indexes.
    auto indexes = NSIndexSet::indexSetWithIndexesInRange(NSMakeRange(1, 4));  // 1 2 3 4
    auto big = [](NSUInteger i) { return i > 10; };
    // No index is above 10, so match answers NSNotFound, any answers NO, none answers YES, and
    // select gives nullptr rather than an empty set.
    EXPECT_EQ(BlockLib::match(indexes.get(), big), NSUInteger(NSNotFound));
    EXPECT_FALSE(BlockLib::any(indexes.get(), big));
    EXPECT_TRUE(BlockLib::none(indexes.get(), big));
    EXPECT_EQ(BlockLib::select(indexes.get(), big), nullptr);
    // Rejecting every index also yields nullptr.
    EXPECT_EQ(BlockLib::reject(indexes.get(), [](NSUInteger) { return true; }), nullptr);
    // match returns the first passing index, here 2, the lowest even one.
    EXPECT_EQ(BlockLib::match(indexes.get(), [](NSUInteger i) { return i % 2 == 0; }), 2u);
    EXPECT_EQ(indexesOf(BlockLib::select(indexes.get(), [](NSUInteger i) { return i % 2 == 0; }).get()),
              (std::vector<NSUInteger>{2, 4}));
    EXPECT_EQ(indexesOf(BlockLib::reject(indexes.get(), [](NSUInteger i) { return i % 2 == 0; }).get()),
              (std::vector<NSUInteger>{1, 3}));
    // Halving 1, 2, 3, 4 gives 0, 1, 1, 2; the duplicate collapses, leaving {0, 1, 2}.
    EXPECT_EQ(indexesOf(BlockLib::map(indexes.get(), [](NSUInteger i) { return i / 2; }).get()),
              (std::vector<NSUInteger>{0, 1, 2}));

    auto mutableIndexes = NSMutableIndexSet::indexSet();
    mutableIndexes->addIndex(1);
    mutableIndexes->addIndex(2);
    // performMap rewrites the receiver itself: {1, 2} becomes {11, 12}.
    BlockLib::performMap(mutableIndexes.get(), [](NSUInteger i) { return i + 10; });
    EXPECT_EQ(indexesOf(mutableIndexes.get()), (std::vector<NSUInteger>{11, 12}));
    BlockLib::performSelect(mutableIndexes.get(), [](NSUInteger i) { return i == 12; });
    EXPECT_EQ(indexesOf(mutableIndexes.get()), (std::vector<NSUInteger>{12}));
    // Rejecting the one index left empties the mutable set; the object itself remains, with count
    // 0.
    BlockLib::performReject(mutableIndexes.get(), [](NSUInteger i) { return i == 12; });
    EXPECT_EQ(mutableIndexes->count(), 0u);
}

TEST(CollectionBlocksTest, ApplyVisitsEachOnce) {
    // Elements are 0 to 199, so each value doubles as its index into visits.
    constexpr NSInteger kCount = 200;
    auto array = NSMutableArray::array();
    auto set = NSMutableSet::set();
    auto dict = NSMutableDictionary::dictionary();
    auto indexes = NSIndexSet::indexSetWithIndexesInRange(NSMakeRange(0, kCount));
    for (NSInteger i = 0; i < kCount; ++i) {
        array->addObject(NSNumber::with(i).get());
        set->addObject(NSNumber::with(i).get());
        dict->setObjectForKey(NSNumber::with(i).get(), NSNumber::with(i).get());
    }
    // Each entry runs apply over one kind of collection and counts visits by element value;
    // dictionary keys equal their values.
    std::vector<std::function<void(std::vector<std::atomic<int>>&)>> kinds = {
        [&](auto& visits) { BlockLib::apply(array.get(), [&](NSObject* o) { ++visits[size_t(num(o))]; }); },
        [&](auto& visits) { BlockLib::apply(set.get(), [&](NSObject* o) { ++visits[size_t(num(o))]; }); },
        [&](auto& visits) { BlockLib::apply(dict.get(), [&](NSObject* k, NSObject*) { ++visits[size_t(num(k))]; }); },
        [&](auto& visits) { BlockLib::apply(indexes.get(), [&](NSUInteger i) { ++visits[i]; }); },
    };
    for (size_t k = 0; k < kinds.size(); ++k) {
        // A fresh vector per kind, sized up front because std::atomic cannot be copied or moved.
        // The atomics keep the counts right if apply calls the closure from several threads.
        std::vector<std::atomic<int>> visits(kCount);
        kinds[k](visits);
        // Each element must be seen exactly once: 0 would mean a skip, 2 a repeat.
        for (NSInteger i = 0; i < kCount; ++i) ASSERT_EQ(visits[size_t(i)].load(), 1) << "kind " << k << " element " << i;
    }
}

TEST(CollectionBlocksTest, SelectRejectMatchReduce) {
    auto array = numbers({1, 2, 3, 4});
    EXPECT_EQ(values(BlockLib::select(array.get(), isEven).get()), (std::vector<NSInteger>{2, 4}));
    EXPECT_EQ(values(BlockLib::reject(array.get(), isEven).get()), (std::vector<NSInteger>{1, 3}));
    // match returns the first element that passes, 2, and nullptr when none does.
    EXPECT_EQ(num(BlockLib::match(array.get(), isEven)), 2);
    EXPECT_EQ(BlockLib::match(array.get(), [](NSObject* o) { return num(o) > 9; }), nullptr);
    // Folds from 100 with the running value first and the element second: 100+1+2+3+4 = 110.
    auto sum = BlockLib::reduce(array.get(), NSNumber::with(100).get(), [](NSObject* s, NSObject* o) {
        return rt::Ref<NSObject>(NSNumber::with(num(s) + num(o)));
    });
    EXPECT_EQ(num(sum.get()), 110);

    auto set = NSSet::with({1, 2, 3, 4});
    EXPECT_EQ(BlockLib::select(set.get(), isEven)->count(), 2u);
    EXPECT_TRUE(BlockLib::reject(set.get(), isEven)->containsObject(NSNumber::with(3).get()));
    EXPECT_TRUE(BlockLib::any(set.get(), isEven));

    // The dictionary's tests run concurrently; the result keeps the receiver's order.
    auto dict = NSDictionary::with({{"d", 4}, {"a", 1}, {"c", 2}, {"b", 3}});
    // Keys d and c hold even values. allKeys is read by position, so d must come before c, as it
    // does in the receiver.
    auto even = BlockLib::select(dict.get(), [](NSObject*, NSObject* v) { return isEven(v); });
    EXPECT_EQ(rt::as<NSString>(even->allKeys()->objectAtIndex(0))->utf8(), "d");
    EXPECT_EQ(rt::as<NSString>(even->allKeys()->objectAtIndex(1))->utf8(), "c");
    EXPECT_EQ(BlockLib::reject(dict.get(), [](NSObject*, NSObject* v) { return isEven(v); })->count(), 2u);
    // match on a dictionary returns the value of the first passing pair: 2, stored under c.
    EXPECT_EQ(num(BlockLib::match(dict.get(), [](NSObject* k, NSObject*) { return rt::as<NSString>(k)->utf8() == "c"; })), 2);
}

TEST(CollectionBlocksTest, InPlaceForms) {
    // arrayWithArray makes a mutable copy for the in-place forms to change.
    auto array = NSMutableArray::arrayWithArray(numbers({1, 2, 3, 4, 5}).get());
    // Dropping 3 leaves {1, 2, 4, 5}; rejecting evens then leaves {1, 5}.
    BlockLib::performSelect(array.get(), [](NSObject* o) { return num(o) != 3; });
    EXPECT_EQ(values(array.get()), (std::vector<NSInteger>{1, 2, 4, 5}));
    BlockLib::performReject(array.get(), isEven);
    EXPECT_EQ(values(array.get()), (std::vector<NSInteger>{1, 5}));

    // A result equal to its element leaves the element in place.
    NSObject* first = array->objectAtIndex(0);
    // 1 maps to a new but equal NSNumber, so the original object stays at index 0; 5 maps to nil
    // and becomes NSNull.
    BlockLib::performMap(array.get(), [](NSObject* o) -> rt::Ref<NSObject> {
        return num(o) == 1 ? NSNumber::with(1) : nullptr;
    });
    EXPECT_EQ(array->objectAtIndex(0), first);
    EXPECT_EQ(array->objectAtIndex(1), NSNull::null());

    auto set = NSMutableSet::with({1, 2, 3});
    // {1, 2, 3} keeps only 2; adding 1 gives {3}; rejecting everything empties the set.
    BlockLib::performSelect(set.get(), isEven);
    EXPECT_TRUE(set->isEqual(NSSet::with({2}).get()));
    BlockLib::performMap(set.get(), [](NSObject* o) { return rt::Ref<NSObject>(NSNumber::with(num(o) + 1)); });
    EXPECT_TRUE(set->isEqual(NSSet::with({3}).get()));
    BlockLib::performReject(set.get(), [](NSObject*) { return true; });
    EXPECT_EQ(set->count(), 0u);

    auto dict = NSMutableDictionary::with({{"a", 1}, {"b", 2}, {"c", 3}});
    // Drops b, then rejects c, leaving {a: 1}; the map then turns 1 into 7.
    BlockLib::performSelect(dict.get(), [](NSObject*, NSObject* v) { return num(v) != 2; });
    EXPECT_EQ(dict->count(), 2u);
    BlockLib::performReject(dict.get(), [](NSObject*, NSObject* v) { return num(v) == 3; });
    EXPECT_TRUE(dict->isEqual(NSDictionary::with({{"a", 1}}).get()));
    BlockLib::performMap(dict.get(), [](NSObject*, NSObject* v) { return rt::Ref<NSObject>(NSNumber::with(num(v) * 7)); });
    EXPECT_TRUE(dict->isEqual(NSDictionary::with({{"a", 7}}).get()));
}

TEST(CollectionBlocksTest, EmptyClosureIsRefusedUpFront) {
    auto array = NSMutableArray::arrayWithArray(numbers({1}).get());
    auto set = NSMutableSet::with({1});
    auto dict = NSMutableDictionary::with({{"a", 1}});
    auto indexes = NSMutableIndexSet::indexSetWithIndex(1);
    // Default-constructed, and so empty, closures for the object, map, key-value and index forms.
    BlockLib::ObjectTest noTest;
    BlockLib::ObjectMap noMap;
    BlockLib::KeyValueTest noKeyTest;
    BlockLib::IndexTest noIndexTest;
    // Each entry names a helper and calls it with an empty closure on a one-element receiver;
    // SCOPED_TRACE shows the name when a case fails.
    std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"array each", [&] { BlockLib::each(array.get(), BlockLib::ObjectBlock()); }},
        {"array apply", [&] { BlockLib::apply(array.get(), BlockLib::ObjectBlock()); }},
        {"array reject", [&] { BlockLib::reject(array.get(), noTest); }},
        {"array any", [&] { BlockLib::any(array.get(), noTest); }},
        {"array none", [&] { BlockLib::none(array.get(), noTest); }},
        {"array reduce", [&] { BlockLib::reduce(array.get(), nullptr, BlockLib::Reduction()); }},
        {"array corresponds", [&] { BlockLib::corresponds(array.get(), array.get(), BlockLib::CorrespondenceTest()); }},
        {"array performReject", [&] { BlockLib::performReject(array.get(), noTest); }},
        {"array performMap", [&] { BlockLib::performMap(array.get(), noMap); }},
        {"set reject", [&] { BlockLib::reject(set.get(), noTest); }},
        {"set performReject", [&] { BlockLib::performReject(set.get(), noTest); }},
        {"dictionary reject", [&] { BlockLib::reject(dict.get(), noKeyTest); }},
        {"dictionary performReject", [&] { BlockLib::performReject(dict.get(), noKeyTest); }},
        {"dictionary map", [&] { BlockLib::map(dict.get(), BlockLib::KeyValueMap()); }},
        {"index set reject", [&] { BlockLib::reject(indexes.get(), noIndexTest); }},
        {"index set performReject", [&] { BlockLib::performReject(indexes.get(), noIndexTest); }},
        {"index set all", [&] { BlockLib::all(indexes.get(), noIndexTest); }},
    };
    for (auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // raisedReason runs the call and returns the reason of the exception of that name.
        EXPECT_EQ(raisedReason(rt::NSInternalInconsistencyException, call), "Invalid parameter not satisfying: block != nil");
    }
    // The array still holds its one element, so the refused in-place calls changed nothing.
    EXPECT_EQ(array->count(), 1u);
}

TEST(CollectionBlocksTest, NullCollectionAnswersZero) {
    int calls = 0;
    // Counts calls under any signature; none of the null receivers below may run it.
    auto count = [&](auto...) {
        ++calls;
        return true;
    };
    // A null receiver gives the zero of each result type: nullptr, NO and 0. Match on a null index
    // set gives 0, not NSNotFound.
    EXPECT_EQ(BlockLib::select(static_cast<const NSArray*>(nullptr), count), nullptr);
    EXPECT_FALSE(BlockLib::all(static_cast<const NSSet*>(nullptr), count));
    EXPECT_EQ(BlockLib::match(static_cast<const NSIndexSet*>(nullptr), count), 0u);
    // With a null receiver, this call returns without raising even though its closure is empty.
    BlockLib::performMap(static_cast<NSMutableDictionary*>(nullptr), BlockLib::KeyValueMap());
    EXPECT_EQ(calls, 0);
}
