/*
 * Exercises the array classes against the behaviour of the platform's Foundation. It covers boxing
 * of literals, exception reasons, copy identity, searching, sorting, description text, editing,
 * enumeration guards and concurrent enumeration. The with() lists box C strings, numbers and
 * booleans into NSString and NSNumber objects. Each failing call runs inside raisedReason under a
 * named exception, and its reason text is compared word for word.
 */
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using tn_test::raisedReason;

TEST(NSArrayTest, BuildsFromInitializerListsWithBoxing) {
    auto a = NSArray::with({"text", 3, 2.5, true, "ё"_ns, NSNull::null()});
    ASSERT_EQ(a->count(), 6u);
    EXPECT_TRUE(rt::as<NSString>(a->objectAtIndex(0))->equals("text"));
    EXPECT_EQ(rt::as<NSNumber>(a->objectAtIndex(1))->intValue(), 3);
    // A boxed true is the shared NSNumber for true, so the two pointers compare equal.
    EXPECT_EQ(a->objectAtIndex(3), NSNumber::numberWithBool(true).get());
    EXPECT_EQ(a->lastObject(), NSNull::null());
    // The reason names the position of the first nil, here 1.
    EXPECT_EQ(raisedReason(rt::NSInvalidArgumentException, [] { NSArray::with({"a", nullptr}); }),
              "*** -[NSArray initWithObjects:count:]: attempt to insert nil object from objects[1]");
}

TEST(NSArrayTest, RangeExceptionMessages) {
    auto a = NSArray::with({1, 2, 3});
    EXPECT_EQ(raisedReason(rt::NSRangeException, [&] { a->objectAtIndex(3); }),
              "*** -[NSArray objectAtIndex:]: index 3 beyond bounds [0 .. 2]");
    EXPECT_EQ(raisedReason(rt::NSRangeException, [] { NSArray::array()->objectAtIndex(0); }),
              "*** -[NSArray objectAtIndex:]: index 0 beyond bounds for empty array");
    auto m = NSMutableArray::with({1});
    // Insertion accepts indexes 0 through count. With one element, 3 is out of range, while 1
    // (further down) appends at the end.
    EXPECT_EQ(raisedReason(rt::NSRangeException, [&] { m->insertObjectAtIndex("x"_ns, 3); }),
              "*** -[NSMutableArray insertObject:atIndex:]: index 3 beyond bounds [0 .. 1]");
    EXPECT_EQ(raisedReason(rt::NSRangeException, [&] { m->removeObjectAtIndex(1); }),
              "*** -[NSMutableArray removeObjectAtIndex:]: index 1 beyond bounds [0 .. 0]");
    // addObject reports under insertObject:atIndex:, so it passes through the same nil check.
    EXPECT_EQ(raisedReason(rt::NSInvalidArgumentException, [&] { m->addObject(nullptr); }),
              "*** -[NSMutableArray insertObject:atIndex:]: object cannot be nil");
    m->insertObjectAtIndex("end"_ns, 1);
    EXPECT_EQ(m->count(), 2u);
}

TEST(NSArrayTest, CopyIdentityRules) {
    auto a = NSArray::with({1, 2});
    // Copying an immutable array yields the very same object, while a mutable copy is a new,
    // independent array.
    EXPECT_EQ(a->copy().get(), a.get());
    auto m = rt::static_ref_cast<NSMutableArray>(a->mutableCopy());
    EXPECT_TRUE(m->isMemberOfClass(NSMutableArray::staticClass()));
    m->addObject("3"_ns);
    EXPECT_EQ(a->count(), 2u);
    // A copy of the mutable array is a new immutable snapshot, so clearing m afterwards leaves it
    // with its three elements.
    auto frozen = m->copy();
    EXPECT_NE(frozen.get(), m.get());
    EXPECT_TRUE(frozen->isMemberOfClass(NSArray::staticClass()));
    m->removeAllObjects();
    EXPECT_EQ(rt::as<NSArray>(frozen)->count(), 3u);
    // Equality compares elements, not classes.
    EXPECT_TRUE(a->isEqual(NSMutableArray::with({1, 2}).get()));
}

TEST(NSArrayTest, SearchingSortingJoining) {
    auto a = NSArray::with({"b", "a", "c", "a"});
    EXPECT_TRUE(a->containsObject("c"_ns));
    // indexOfObject matches by isEqual, so a freshly made "a" is found at 1.
    // indexOfObjectIdenticalTo matches by pointer, so a fresh string is never found.
    EXPECT_EQ(a->indexOfObject(NSString::with("a").get()), 1u);
    EXPECT_EQ(a->indexOfObject("z"_ns), static_cast<NSUInteger>(NSNotFound));
    EXPECT_EQ(a->indexOfObjectIdenticalTo(NSString::with("a").get()), static_cast<NSUInteger>(NSNotFound));
    auto sorted = a->sortedArrayUsingComparator([](NSObject* x, NSObject* y) {
        return rt::as<NSString>(x)->compare(rt::as<NSString>(y));
    });
    EXPECT_EQ(sorted->componentsJoinedByString("-"_ns)->utf8(), "a-a-b-c");
    EXPECT_EQ(a->reversedArray()->componentsJoinedByString(""_ns)->utf8(), "acab");
    // The range starts at index 1 and spans 2 elements, a and c.
    EXPECT_EQ(a->subarrayWithRange(NSMakeRange(1, 2))->componentsJoinedByString(","_ns)->utf8(), "a,c");
    auto idx = a->indexesOfObjectsPassingTest([](NSObject* o, NSUInteger, bool*) { return rt::as<NSString>(o)->equals("a"); });
    EXPECT_EQ(a->objectsAtIndexes(idx.get())->count(), 2u);
    // Plain strings print bare and strings with a space are quoted. A nested array indents four
    // more spaces.
    EXPECT_EQ(a->description(), "(\n    b,\n    a,\n    c,\n    a\n)");
    EXPECT_EQ(NSArray::with({"a b", NSArray::with({1})})->description(), "(\n    \"a b\",\n    (\n        1\n    )\n)");
}

TEST(NSArrayTest, EditingKeepsOrderAndReleasesRemovedObjects) {
    auto m = NSMutableArray::array();
    // The weak reference shows when the array lets go. After the inner scope the array is the only
    // strong owner. The order is then first, object, x, so removing index 1 frees it.
    rt::Weak<NSObject> watch;
    {
        auto o = NSObject::alloc();
        watch = o;
        m->addObject(o.get());
    }
    m->addObject("x"_ns);
    m->insertObjectAtIndex("first"_ns, 0);
    EXPECT_EQ(m->count(), 3u);
    EXPECT_TRUE(watch.lock());
    m->removeObjectAtIndex(1);
    EXPECT_FALSE(watch.lock());
    // Appending the array to itself doubles it: first,x becomes first,x,first,x.
    m->addObjectsFromArray(m.get());
    EXPECT_EQ(m->componentsJoinedByString(","_ns)->utf8(), "first,x,first,x");
    // removeObject drops every equal element, so both copies of first go.
    m->removeObject("first"_ns);
    EXPECT_EQ(m->componentsJoinedByString(","_ns)->utf8(), "x,x");
    m->replaceObjectAtIndexWithObject(1, "y"_ns);
    m->exchangeObjectAtIndexWithObjectAtIndex(0, 1);
    EXPECT_EQ(m->componentsJoinedByString(","_ns)->utf8(), "y,x");
    auto drop = NSMutableIndexSet::indexSetWithIndex(0);
    m->removeObjectsAtIndexes(drop.get());
    EXPECT_EQ(m->componentsJoinedByString(","_ns)->utf8(), "x");
    m->insertObjectsAtIndexes(NSArray::with({"a", "b"}).get(), NSIndexSet::indexSetWithIndexesInRange(NSMakeRange(0, 2)).get());
    EXPECT_EQ(m->componentsJoinedByString(","_ns)->utf8(), "a,b,x");
    // The sort sends compare: to the elements by selector. The elements are already in order, so
    // nothing moves.
    m->sortUsingSelector(rt::Sel<NSComparisonResult(NSObject*)>("compare:"));
    EXPECT_EQ(m->componentsJoinedByString(","_ns)->utf8(), "a,b,x");
}

TEST(NSArrayTest, EditingDuringEnumerationRaises) {
    auto m = NSMutableArray::with({1, 2, 3});
    std::string reason = raisedReason(rt::NSGenericException, [&] {
        for (NSObject* o : *m) {
            // Removing the last element while a range-for walks the array makes the next step
            // raise NSGenericException.
            if (rt::as<NSNumber>(o)->intValue() == 1) m->removeLastObject();
        }
    });
    EXPECT_NE(reason.find("was mutated while being enumerated."), std::string::npos);
    // The block forms walk a snapshot.
    int seen = 0;
    // After the raise m holds 1 and 2. The block walks those two, so the objects it appends are
    // never visited and seen ends at 2.
    m->enumerateObjectsUsingBlock([&](NSObject*, NSUInteger, bool*) {
        ++seen;
        m->addObject("more"_ns);
    });
    EXPECT_EQ(seen, 2);
}

TEST(NSArrayTest, ConcurrentEnumerationVisitsEveryElement) {
    std::vector<rt::Ref<NSObject>> items;
    for (int i = 0; i < 1000; ++i) items.push_back(NSNumber::numberWithInt(i));
    auto a = NSArray::arrayWithVector(std::move(items));
    std::atomic<long> sum{0};
    a->enumerateObjectsWithOptions(NSEnumerationConcurrent, [&](NSObject* o, NSUInteger, bool*) {
        sum += rt::as<NSNumber>(o)->intValue();
    });
    // 0 + 1 + … + 999 = 499500. The atomic counter keeps the sum right whichever threads take
    // which elements.
    EXPECT_EQ(sum.load(), 999 * 1000 / 2);
    std::vector<NSUInteger> order;
    a->subarrayWithRange(NSMakeRange(0, 3))->enumerateObjectsWithOptions(
        NSEnumerationReverse, [&](NSObject*, NSUInteger i, bool*) { order.push_back(i); });
    // The index passed is the element's own position, so a reverse walk over three elements
    // reports 2, 1, 0.
    EXPECT_EQ(order, (std::vector<NSUInteger>{2, 1, 0}));
}

TEST(NSArrayTest, DescriptionOfAnArrayHoldingItselfEnds) {
    auto a = NSMutableArray::alloc();
    a->addObject(a.get());
    std::string text = a->description();
    // The description stops where the array meets itself and prints ... there instead of recursing
    // forever.
    EXPECT_NE(text.find("..."), std::string::npos);
    a->removeAllObjects();  // breaks the cycle so the array can go
}
