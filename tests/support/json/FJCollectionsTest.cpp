/*
 * Tests the decoder's own array and dictionary classes, FJArray and FJDictionary, built by parsing
 * JSON text in immutable or mutable form. A table of edits checks that immutable collections raise
 * on each mutating path listed, whether called directly, through the platform's mutable base class
 * or by selector, while mutable ones accept the edit and bump a mutation counter. Further tests
 * pin exact capacities and growth, bounds and nil errors, copy rules, fast enumeration with
 * mutation detection, the dictionary's slot layout under forced hash collisions, and concurrent
 * first lookups.
 */
#include "support/json/FJArray.h"
#include "support/json/FJDictionary.h"
#include "support/json/JSONDecoder.h"
#include "support/json/JsonTestSupport.h"

#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <vector>
#include <string>

using tn_test::renderJSONValue;

namespace {

// A key whose hash is chosen by the test, so that keys collide on purpose.
class CollidingKey : public NSObject {
    TN_DECLARE_CLASS(CollidingKey, NSObject)
public:
    // Builds a key whose hash and description are fixed by the caller; equality is left to
    // NSObject, and the tests treat same-hash keys as distinct.
    static rt::Ref<CollidingKey> withHash(NSUInteger h, std::string name) {
        auto k = alloc();
        k->hash_ = h;
        k->name_ = std::move(name);
        return k;
    }
    NSUInteger hash() const override { return hash_; }
    // Returns the same object instead of a new one, so a dictionary that copies its keys keeps
    // this very instance, which the weak-key check in SettingAnExistingKeyReleasesTheOldPair
    // depends on.
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<CollidingKey*>(this)); }
    std::string description() const override { return name_; }

private:
    NSUInteger hash_ = 0;
    std::string name_;
};

// mutableCollections picks the decoder entry point that yields mutable arrays and dictionaries;
// otherwise they come back immutable.
rt::Ref<NSObject> parse(const std::string& text, bool mutableCollections) {
    auto decoder = JSONDecoder::decoder();
    return mutableCollections ? decoder->mutableObjectWithUTF8StringLength(text.data(), text.size())
                              : decoder->objectWithUTF8StringLength(text.data(), text.size());
}

rt::Ref<FJArray> parseArray(const std::string& text, bool mutableCollections) {
    auto o = parse(text, mutableCollections);
    // rt::as yields null when the top-level value is not an FJArray, so callers assert on the
    // result before using it.
    return rt::Ref<FJArray>(rt::as<FJArray>(o));
}

rt::Ref<FJDictionary> parseDictionary(const std::string& text, bool mutableCollections) {
    auto o = parse(text, mutableCollections);
    return rt::Ref<FJDictionary>(rt::as<FJDictionary>(o));
}

// Returns "name: reason" of the rt::Exception f throws, or an empty string if f returns normally;
// exceptions of any other type pass through.
std::string raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const rt::Exception& e) {
        return e.name() + ": " + e.reason();
    }
    return "";
}

}  // namespace

TN_DEFINE_CLASS(CollidingKey) {}

namespace {

// One row of the mutation table: name becomes the test name, raisedReason is the message expected
// from the immutable form, and edit applies one mutation to either the array or the dictionary.
struct Mutator {
    const char* name;
    const char* raisedReason;
    std::function<void(FJArray*, FJDictionary*)> edit;
};

// The platform-base rows show that addObject: on the array surfaces as insertObject:atIndex:, so
// both routes reach the same guard, and the sent row dispatches by selector instead of a direct
// call.
const Mutator kMutators[] = {
    {"ArrayInsert", "*** -[FJArray insertObject:atIndex:]: mutating method sent to immutable object",
     [](FJArray* a, FJDictionary*) { a->insertObjectAtIndex(NSNull::null(), 0); }},
    {"ArrayRemove", "*** -[FJArray removeObjectAtIndex:]: mutating method sent to immutable object",
     [](FJArray* a, FJDictionary*) { a->removeObjectAtIndex(0); }},
    {"ArrayReplace", "*** -[FJArray replaceObjectAtIndex:withObject:]: mutating method sent to immutable object",
     [](FJArray* a, FJDictionary*) { a->replaceObjectAtIndexWithObject(0, NSNull::null()); }},
    {"ArrayPlatformAdd", "*** -[FJArray insertObject:atIndex:]: mutating method sent to immutable object",
     [](FJArray* a, FJDictionary*) { static_cast<NSMutableArray*>(a)->addObject(NSNull::null()); }},
    {"ArraySentRemove", "*** -[FJArray removeObjectAtIndex:]: mutating method sent to immutable object",
     [](FJArray* a, FJDictionary*) {
         rt::send(a, rt::Sel<void(NSUInteger)>("removeObjectAtIndex:"), NSUInteger{0});
     }},
    {"DictionarySet", "*** -[FJDictionary setObject:forKey:]: mutating method sent to immutable object",
     [](FJArray*, FJDictionary* d) { d->setObjectForKey(NSNull::null(), "z"_ns); }},
    {"DictionaryRemove", "*** -[FJDictionary removeObjectForKey:]: mutating method sent to immutable object",
     [](FJArray*, FJDictionary* d) { d->removeObjectForKey("a"_ns); }},
    {"DictionaryPlatformSet", "*** -[FJDictionary setObject:forKey:]: mutating method sent to immutable object",
     [](FJArray*, FJDictionary* d) { static_cast<NSMutableDictionary*>(d)->setObjectForKey(NSNull::null(), "z"_ns); }},
    {"DictionaryPlatformRemoveAll", "*** -[FJDictionary removeAllObjects]: mutating method sent to immutable object",
     [](FJArray*, FJDictionary* d) { static_cast<NSMutableDictionary*>(d)->removeAllObjects(); }},
};

class FJCollectionMutatorTest : public testing::TestWithParam<Mutator> {};

TEST_P(FJCollectionMutatorTest, ImmutableRaisesMutableAccepts) {
    const Mutator& m = GetParam();
    auto a = parseArray("[1,2,3]", false);
    auto d = parseDictionary(R"({"a":1,"b":2})", false);
    ASSERT_TRUE(a && d);
    // The immutable pair must raise with the row's reason and be left exactly as parsed, with the
    // array's counter still at 0.
    EXPECT_EQ(raised([&] { m.edit(a.get(), d.get()); }),
              std::string("NSInternalInconsistencyException: ") + m.raisedReason);
    EXPECT_EQ(renderJSONValue(a.get()), "[1,2,3]");
    EXPECT_EQ(renderJSONValue(d.get()), R"({"a":1,"b":2})");
    EXPECT_EQ(a->mutations(), 0u);

    auto ma = parseArray("[1,2,3]", true);
    auto md = parseDictionary(R"({"a":1,"b":2})", true);
    ASSERT_TRUE(ma && md);
    // A freshly parsed mutable collection already reads 1; each row edits only one of the two, so
    // the sum rises from 2 to 3.
    EXPECT_EQ(ma->mutations(), 1u);
    EXPECT_EQ(md->mutations(), 1u);
    EXPECT_EQ(raised([&] { m.edit(ma.get(), md.get()); }), "");
    EXPECT_EQ(ma->mutations() + md->mutations(), 3u);
}

// The name generator turns each row's name into the parameter suffix of the test.
INSTANTIATE_TEST_SUITE_P(Table, FJCollectionMutatorTest, testing::ValuesIn(kMutators),
                         [](const testing::TestParamInfo<Mutator>& info) { return std::string(info.param.name); });

TEST(FJArrayTest, InsertBoundsAndGrowth) {
    auto a = parseArray("[1,2,3]", true);
    // A parsed array gets exactly as much room as it has elements; inserting at index 3, equal to
    // the count, appends, and this first growth takes 3 to 19.
    EXPECT_EQ(a->capacity(), 3u);
    a->insertObjectAtIndex("x"_ns, 3);
    EXPECT_EQ(renderJSONValue(a.get()), R"([1,2,3,"x"])");
    EXPECT_EQ(a->capacity(), 19u);
    // Insert accepts indices up to the count, so with 4 elements its message gives 5 as the bound,
    // while objectAtIndex reports the count itself, 4.
    EXPECT_EQ(raised([&] { a->insertObjectAtIndex("y"_ns, 5); }),
              "NSRangeException: *** -[FJArray insertObject:atIndex:]: index (5) beyond bounds (5)");
    EXPECT_EQ(raised([&] { a->insertObjectAtIndex(nullptr, 0); }),
              "NSInvalidArgumentException: *** -[FJArray insertObject:atIndex:]: attempt to insert nil");
    EXPECT_EQ(raised([&] { a->objectAtIndex(4); }), "NSRangeException: *** -[FJArray objectAtIndex:]: index (4) beyond bounds (4)");
    EXPECT_EQ(raised([&] { a->getObjectsRange(nullptr, NSMakeRange(1, 2)); }),
              "NSRangeException: *** -[FJArray getObjects:range:]: pointer to objects array is NULL but range length is 3");
    NSObject* two[2];
    // Copies elements 2 and 3, the 3 and "x", into the two-slot buffer.
    a->getObjectsRange(two, NSMakeRange(2, 2));
    EXPECT_EQ(renderJSONValue(two[1]), "\"x\"");
    // Removing index 0 gives [2,3,"x"], and replacing the new first element gives [null,3,"x"].
    a->removeObjectAtIndex(0);
    a->replaceObjectAtIndexWithObject(0, NSNull::null());
    EXPECT_EQ(renderJSONValue(a.get()), R"([null,3,"x"])");

    // An empty mutable array starts with no room at all.
    auto empty = parseArray("[]", true);
    EXPECT_EQ(empty->capacity(), 0u);
    empty->insertObjectAtIndex("a"_ns, 0);
    // Growth from zero gives 16 slots, also 16 more than before, as in the 3 to 19 step above.
    EXPECT_EQ(empty->capacity(), 16u);
    EXPECT_EQ(renderJSONValue(empty.get()), R"(["a"])");
}

TEST(FJArrayTest, CopiesAndFastEnumeration) {
    auto a = parseArray("[1,2,3]", false);
    // Copying an immutable array hands back the same object.
    EXPECT_EQ(a->copy().get(), a.get());
    auto ma = parseArray("[1,2,3]", true);
    // A mutable array's copy is a separate immutable snapshot, which the removal below does not
    // reach.
    auto c = ma->copy();
    EXPECT_NE(c.get(), ma.get());
    EXPECT_FALSE(rt::as<NSMutableArray>(c));
    ma->removeObjectAtIndex(0);
    EXPECT_EQ(renderJSONValue(c.get()), "[1,2,3]");
    EXPECT_TRUE(rt::as<NSMutableArray>(ma->mutableCopy()));

    FJFastEnumerationState state;
    NSObject* buffer[2];
    std::string seen;
    uint64_t marker = 0;
    // Enumerates the array, now [2,3], two items per batch until the call returns 0, remembering
    // the counter value seen through mutationsPtr.
    while (NSUInteger n = ma->countByEnumeratingWithState(&state, buffer, 2)) {
        marker = *state.mutationsPtr;
        for (NSUInteger i = 0; i < n; ++i) seen += renderJSONValue(state.itemsPtr[i]);
    }
    EXPECT_EQ(seen, "23");
    // An insert after enumeration moves the counter that mutationsPtr points at, which is how a
    // caller mid-enumeration can detect a change.
    ma->insertObjectAtIndex(NSNull::null(), 0);
    EXPECT_NE(*state.mutationsPtr, marker);
}

TEST(FJArrayTest, ClassIsPrivateToTheDecoder) {
    // Both alloc and allocWithZone: sent to either class raise, and the alloc message names
    // allocWithZone:, so plain alloc is routed through it.
    EXPECT_EQ(raised([] { rt::send(static_cast<NSObject*>(FJArray::staticClass()), rt::Sel<NSObject*()>("alloc")); }),
              "NSInvalidArgumentException: *** - [FJArray allocWithZone:]: The FJArray class is private to FleetJSON and "
              "should not be used in this fashion.");
    EXPECT_EQ(raised([] { rt::send(static_cast<NSObject*>(FJDictionary::staticClass()), rt::sel::allocWithZone, nullptr); }),
              "NSInvalidArgumentException: *** - [FJDictionary allocWithZone:]: The FJDictionary class is private to "
              "FleetJSON and should not be used in this fashion.");
}

TEST(FJDictionaryTest, CapacityForCount) {
    // Boundary pairs such as 3 and 4, 6 and 7, and 144 and 145 pin exactly where the table size
    // steps up; 0 maps to no table at all, and the last row checks a very large count.
    const std::pair<NSUInteger, uint32_t> table[] = {
        {0, 0}, {1, 3}, {3, 3}, {4, 7}, {6, 7}, {7, 13}, {100, 191}, {144, 191}, {145, 251}, {400000000, 472907251},
    };
    for (auto [count, capacity] : table) EXPECT_EQ(fjDictionaryCapacityForCount(count), capacity) << count;
}

TEST(FJDictionaryTest, EmptyDictionaryLookupAndFirstGrowth) {
    auto d = parseDictionary("{}", true);
    ASSERT_TRUE(d);
    // An empty parsed dictionary has no table, and lookups on it, mutable or not, return nil.
    EXPECT_EQ(d->capacity(), 0u);
    EXPECT_EQ(d->objectForKey("a"_ns), nullptr);
    EXPECT_EQ(parseDictionary("{}", false)->objectForKey("a"_ns), nullptr);
    d->setObjectForKey(NSNull::null(), "a"_ns);
    // The first insertion sizes the table for one entry, which the capacity table maps to 3.
    EXPECT_EQ(d->capacity(), 3u);
    EXPECT_EQ(d->objectForKey("a"_ns), NSNull::null());
}

TEST(FJDictionaryTest, SettingAnExistingKeyReleasesTheOldPair) {
    // The dictionary starts with a and b, so adding k makes 3 entries and replacing k's value
    // keeps the count at 3.
    auto d = parseDictionary(R"({"a":1,"b":2})", true);
    auto oldValue = NSObject::alloc();
    auto oldKey = CollidingKey::withHash(9, "k");
    d->setObjectForKey(oldValue.get(), oldKey.get());
    rt::Weak<NSObject> weakValue(oldValue);
    rt::Weak<CollidingKey> weakKey(oldKey);
    // Dropping the test's own references leaves the dictionary as the only holder, so the weak
    // references show what it released.
    oldValue = nullptr;
    d->setObjectForKey("new"_ns, oldKey.get());
    oldKey = nullptr;
    EXPECT_EQ(d->count(), 3u);
    EXPECT_FALSE(weakValue.lock());
    EXPECT_TRUE(weakKey.lock());  // the new pair keeps the (same) key object
    EXPECT_EQ(raised([&] { d->setObjectForKey(nullptr, "k"_ns); }),
              "NSInvalidArgumentException: *** -[FJDictionary setObject:forKey:]: attempt to insert nil value (key: k)");
    EXPECT_EQ(raised([&] { d->setObjectForKey(NSNull::null(), nullptr); }),
              "NSInvalidArgumentException: *** -[FJDictionary setObject:forKey:]: attempt to insert nil key");
    EXPECT_EQ(raised([&] { d->removeObjectForKey(nullptr); }),
              "NSInvalidArgumentException: *** -[FJDictionary removeObjectForKey:]: attempt to remove nil key");
    // Removing a key that is absent must leave the mutation counter unchanged.
    uint32_t before = d->mutations();
    d->removeObjectForKey("absent"_ns);
    EXPECT_EQ(d->mutations(), before);
}

TEST(FJDictionaryTest, RemovingFromAProbeClusterKeepsEveryKeyReachable) {
    auto d = parseDictionary("{}", true);
    // A, B and C share hash 0 and D has hash 1, so in a 7-slot table A, B and C fill slots 0, 1
    // and 2 by probing forward, and D, finding 1 and 2 taken, lands in 3.
    auto a = CollidingKey::withHash(0, "A"), b = CollidingKey::withHash(0, "B"), c = CollidingKey::withHash(0, "C"),
         dd = CollidingKey::withHash(1, "D");
    for (auto* k : {a.get(), b.get(), c.get(), dd.get()}) d->setObjectForKey(NSString::with(k->description()).get(), k);
    ASSERT_EQ(d->capacity(), 7u);
    EXPECT_EQ(d->slotOfKey(a.get()), 0u);
    EXPECT_EQ(d->slotOfKey(b.get()), 1u);
    EXPECT_EQ(d->slotOfKey(c.get()), 2u);
    EXPECT_EQ(d->slotOfKey(dd.get()), 3u);

    // Removing B moves C back to slot 1 and D to slot 2, closing the gap so that no later lookup
    // stops early at an empty slot.
    d->removeObjectForKey(b.get());
    EXPECT_EQ(d->count(), 3u);
    EXPECT_EQ(d->slotOfKey(b.get()), static_cast<NSUInteger>(NSNotFound));
    EXPECT_EQ(d->slotOfKey(c.get()), 1u);
    EXPECT_EQ(d->slotOfKey(dd.get()), 2u);
    for (auto* k : {a.get(), c.get(), dd.get()}) EXPECT_EQ(renderJSONValue(d->objectForKey(k)), "\"" + k->description() + "\"");
    // The key enumerator walks slots in order, so it yields A, C, D.
    EXPECT_EQ(renderJSONValue(d->keyEnumerator()->allObjects().get()), "[<CollidingKey>,<CollidingKey>,<CollidingKey>]");
    auto e = d->keyEnumerator();
    EXPECT_EQ(e->nextObject(), a.get());
    EXPECT_EQ(e->nextObject(), c.get());
    EXPECT_EQ(e->nextObject(), dd.get());
    EXPECT_EQ(e->nextObject(), nullptr);

    // A cluster that wraps past the last slot.
    auto x = CollidingKey::withHash(6, "X"), y = CollidingKey::withHash(6, "Y");
    // X and Y both hash to 6, the last of 7 slots, so Y's probe wraps around to the start.
    d->setObjectForKey("x"_ns, x.get());
    d->setObjectForKey("y"_ns, y.get());
    EXPECT_EQ(d->slotOfKey(x.get()), 6u);
    EXPECT_EQ(d->slotOfKey(y.get()), 3u);  // 6 taken, 0 (A), 1 (C), 2 (D) taken
    // Removing X lets Y move back into its home slot 6, across the wrap.
    d->removeObjectForKey(x.get());
    EXPECT_EQ(d->slotOfKey(y.get()), 6u);
    // The class's own lookup and the base NSDictionary lookup must agree.
    EXPECT_EQ(d->objectForKey(a.get()), d->NSDictionary::objectForKey(a.get()));
}

TEST(FJDictionaryTest, SlotOrderEnumerationAndPlatformEdits) {
    auto d = parseDictionary(R"({"a":1,"b":2,"c":3})", true);
    NSObject* keys[3];
    NSObject* objects[3];
    // getObjectsAndKeys fills parallel arrays in the same slot order as fast enumeration, so
    // keys[i] matches buffer[i] and objects[i] is its value.
    d->getObjectsAndKeys(objects, keys);
    FJFastEnumerationState state;
    NSObject* buffer[8];
    NSUInteger n = d->countByEnumeratingWithState(&state, buffer, 8);
    ASSERT_EQ(n, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buffer[i], keys[i]);
        EXPECT_EQ(d->objectForKey(keys[i]), objects[i]);
    }
    // Edits through the platform's own operations are seen by the table.
    auto* platform = static_cast<NSMutableDictionary*>(d.get());
    platform->setObjectForKey("v"_ns, "d"_ns);
    platform->removeObjectForKey("a"_ns);
    EXPECT_EQ(d->objectForKey("a"_ns), nullptr);
    EXPECT_EQ(renderJSONValue(d->objectForKey("d"_ns)), "\"v\"");
    // After adding d and removing a, the keys are b, c and d, hence 3.
    EXPECT_EQ(d->keyEnumerator()->allObjects()->count(), 3u);
    platform->removeAllObjects();
    EXPECT_EQ(d->objectForKey("b"_ns), nullptr);
    EXPECT_EQ(d->keyEnumerator()->nextObject(), nullptr);
}

TEST(FJDictionaryTest, CopiesAndMutationView) {
    auto d = parseDictionary(R"({"a":1})", false);
    EXPECT_EQ(d->copy().get(), d.get());
    auto md = parseDictionary(R"({"a":1})", true);
    auto c = md->copy();
    EXPECT_NE(c.get(), md.get());
    EXPECT_FALSE(rt::as<NSMutableDictionary>(c));
    EXPECT_TRUE(rt::as<NSMutableDictionary>(md->mutableCopy()));
    // mutationsView squeezes the 64-bit counter to 32 bits: small values and 0xFFFFFFFF pass
    // unchanged, but 2^32, whose low half is zero, reads as 1, so the view is not a plain
    // truncation.
    EXPECT_EQ(fj::mutationsView(0), 0u);
    EXPECT_EQ(fj::mutationsView(1), 1u);
    EXPECT_EQ(fj::mutationsView(0xFFFFFFFFull), 0xFFFFFFFFu);
    EXPECT_EQ(fj::mutationsView(0x100000000ull), 1u);
}

}  // namespace

namespace {

TEST(FJDictionaryTest, RepeatedKeyInADocumentAndGrowthOfAParsedDictionary) {
    // The document repeats key a; the later value wins and the count is 2.
    auto d = parseDictionary(R"({"a":1,"b":2,"a":3})", true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count(), 2u);
    // The capacity table gives 3 for both 2 and 3 entries, so adding c still fits, and adding d,
    // the fourth, steps the table to 7.
    EXPECT_EQ(d->capacity(), 3u);
    EXPECT_EQ(renderJSONValue(d->objectForKey("a"_ns)), "3");
    // The later pair replaced the earlier one, so it is listed last.
    EXPECT_EQ(renderJSONValue(d.get()), R"({"b":2,"a":3})");
    d->setObjectForKey("c"_ns, "c"_ns);
    EXPECT_EQ(d->capacity(), 3u);
    d->setObjectForKey("d"_ns, "d"_ns);
    EXPECT_EQ(d->capacity(), 7u);
    for (const char* k : {"a", "b", "c", "d"}) EXPECT_TRUE(d->objectForKey(NSString::with(k).get())) << k;
}

TEST(FJDictionaryTest, UneditedTableIsLaidOutOnceAcrossThreads) {
    // Builds one object with 200 keys, k0 through k199, each mapped to its index.
    std::string text = "{";
    for (int i = 0; i < 200; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    // Fresh dictionaries, immutable and mutable, whose first reads come from several threads at once.
    for (bool mutableCollections : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            auto d = parseDictionary(text, mutableCollections);
            ASSERT_TRUE(d);
            std::atomic<int> found{0};
            // The latch holds all four readers until each has arrived, so their first lookups on
            // the fresh dictionary overlap.
            std::latch start(4);
            std::vector<std::thread> readers;
            for (int t = 0; t < 4; ++t) {
                readers.emplace_back([&] {
                    start.arrive_and_wait();
                    for (int i = 0; i < 200; ++i) {
                        if (d->objectForKey(NSString::with("k" + std::to_string(i)).get())) ++found;
                    }
                });
            }
            for (auto& r : readers) r.join();
            // Four threads times 200 keys gives 800; any lookup that misses during the concurrent
            // first reads drops the total, and twenty rounds per form give the overlap more
            // chances to occur.
            ASSERT_EQ(found.load(), 800) << mutableCollections;
        }
    }
}

}  // namespace
