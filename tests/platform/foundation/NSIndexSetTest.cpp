/*
 * Checks the index set and its mutable form against worked expectations. The tests cover ranges
 * merging and splitting as indexes are added and removed, lookups across gaps, shifting compared
 * with a std::set model, refusal of NSNotFound as an index, and copying, equality and reverse
 * enumeration. Each test builds its own sets, so nothing is shared between them. `all` flattens a
 * set through its range-for iteration into a vector, so one literal can state the whole expected
 * content.
 */
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Keeps the order the set's iterator yields; the expectations below pass only if that order is
// ascending.
std::vector<NSUInteger> all(const NSIndexSet* s) {
    std::vector<NSUInteger> out;
    for (NSUInteger i : *s) out.push_back(i);
    return out;
}

// NSNotFound cast once to NSUInteger, the type the lookups return, so the comparisons below need
// no cast of their own.
constexpr auto kNotFound = static_cast<NSUInteger>(NSNotFound);

}  // namespace

TEST(NSIndexSetTest, AddingAndRemovingMergesRanges) {
    auto s = NSMutableIndexSet::indexSet();
    s->addIndexesInRange(NSMakeRange(5, 3));
    s->addIndex(1);
    s->addIndex(8);
    s->addIndex(2);
    // 8 touches the run 5-7 and 2 touches 1, so both join existing runs, leaving two ranges: 1-2
    // and 5-8.
    EXPECT_EQ(all(s.get()), (std::vector<NSUInteger>{1, 2, 5, 6, 7, 8}));
    EXPECT_EQ(s->ranges().size(), 2u);
    // 3-4 fills the gap between 2 and 5, merging everything into the single run 1-8 of eight
    // indexes.
    s->addIndexesInRange(NSMakeRange(3, 2));
    EXPECT_EQ(s->ranges().size(), 1u);
    EXPECT_EQ(s->count(), 8u);
    // Taking 4-5 out of the middle splits the run into 1-3 and 6-8.
    s->removeIndexesInRange(NSMakeRange(4, 2));
    EXPECT_EQ(all(s.get()), (std::vector<NSUInteger>{1, 2, 3, 6, 7, 8}));
    s->removeIndex(1);
    // Removing an index that isn't there leaves the set unchanged.
    s->removeIndex(100);
    EXPECT_EQ(s->firstIndex(), 2u);
    EXPECT_EQ(s->lastIndex(), 8u);
    // Only the text from the first '[' on is compared, so whatever comes before it is not checked.
    EXPECT_EQ(s->description().substr(s->description().find('[')),
              "[number of indexes: 5 (in 2 ranges), indexes: (2-3 6-8)]");
}

TEST(NSIndexSetTest, Queries) {
    // The set under test is 10-14 plus 20, with a gap at 15-19.
    auto s = NSMutableIndexSet::indexSetWithIndexesInRange(NSMakeRange(10, 5));
    s->addIndex(20);
    EXPECT_TRUE(s->containsIndex(14));
    EXPECT_FALSE(s->containsIndex(15));
    EXPECT_TRUE(s->containsIndexesInRange(NSMakeRange(11, 3)));
    EXPECT_FALSE(s->containsIndexesInRange(NSMakeRange(13, 3)));
    // The range 12-21 holds 12, 13, 14 and 20.
    EXPECT_EQ(s->countOfIndexesInRange(NSMakeRange(12, 10)), 4u);
    // From 14 the search jumps the gap to 20; past 20 nothing is left, which gives NSNotFound.
    EXPECT_EQ(s->indexGreaterThanIndex(14), 20u);
    EXPECT_EQ(s->indexGreaterThanIndex(20), kNotFound);
    EXPECT_EQ(s->indexGreaterThanOrEqualToIndex(3), 10u);
    EXPECT_EQ(s->indexLessThanIndex(20), 14u);
    EXPECT_EQ(s->indexLessThanIndex(10), kNotFound);
    EXPECT_EQ(s->indexLessThanOrEqualToIndex(12), 12u);
    // 0-10 meets the set only at 10, while 15-19 lies wholly in the gap.
    EXPECT_TRUE(s->intersectsIndexesInRange(NSMakeRange(0, 11)));
    EXPECT_FALSE(s->intersectsIndexesInRange(NSMakeRange(15, 5)));
    EXPECT_TRUE(s->containsIndexes(NSIndexSet::indexSetWithIndex(20).get()));
    EXPECT_EQ(NSIndexSet::indexSet()->firstIndex(), kNotFound);
    EXPECT_EQ(NSIndexSet::indexSet()->lastIndex(), kNotFound);
    // Indexes are tried in ascending order, so 13 is the first one above 12.
    EXPECT_EQ(s->indexPassingTest([](NSUInteger i, bool*) { return i > 12; }), 13u);
    EXPECT_EQ(s->indexPassingTest([](NSUInteger, bool*) { return false; }), kNotFound);
    EXPECT_EQ(all(s->indexesPassingTest([](NSUInteger i, bool*) { return i % 2 == 0; }).get()),
              (std::vector<NSUInteger>{10, 12, 14, 20}));
}

TEST(NSIndexSetTest, ShiftingMatchesAModel) {
    struct Case {
        NSUInteger start;
        NSInteger delta;
    };
    // The cases shift up, shift down onto lower indexes, move everything, shift down past zero,
    // and start beyond the last index. With {3, -2}, 1 and 2 lie in the span the shift covers and
    // are dropped, while 3, 4, 7 and 10 become 1, 2, 5 and 8. With {6, -10}, 1-4 are dropped and 7
    // would go negative, so only 10 survives, as 0.
    for (Case c : {Case{3, 2}, Case{3, -2}, Case{0, 5}, Case{6, -10}, Case{11, 1}}) {
        std::set<NSUInteger> model = {1, 2, 3, 4, 7, 10};
        auto s = NSMutableIndexSet::indexSet();
        for (NSUInteger i : model) s->addIndex(i);
        s->shiftIndexesStartingAtIndexBy(c.start, c.delta);
        std::set<NSUInteger> want;
        for (NSUInteger i : model) {
            if (i < c.start) {
                // Indexes the downward shift passes over are dropped.
                if (c.delta < 0 && i + static_cast<NSUInteger>(-c.delta) >= c.start) continue;
                want.insert(i);
            } else {
                // Signed arithmetic makes a result below zero show up as negative, so it can be
                // left out.
                NSInteger moved = static_cast<NSInteger>(i) + c.delta;
                if (moved >= 0) want.insert(static_cast<NSUInteger>(moved));
            }
        }
        // The start and delta are printed to name the failing case.
        EXPECT_EQ(all(s.get()), std::vector<NSUInteger>(want.begin(), want.end())) << c.start << " " << c.delta;
    }
}

TEST(NSIndexSetTest, IndexesAtNotFoundAreRefused) {
    auto s = NSMutableIndexSet::indexSet();
    tn_test::raisedReason(rt::NSRangeException, [&] { s->addIndex(kNotFound); });
    // One below NSNotFound is the largest index the set accepts, and no index can follow it.
    s->addIndex(kNotFound - 1);
    EXPECT_EQ(s->lastIndex(), kNotFound - 1);
    EXPECT_EQ(s->indexGreaterThanIndex(kNotFound - 1), kNotFound);
}

TEST(NSIndexSetTest, CopyAndEquality) {
    auto m = NSMutableIndexSet::indexSetWithIndex(4);
    // Copying the mutable set makes a separate object; copying that immutable copy gives the same
    // object back.
    auto frozen = m->copy();
    EXPECT_NE(frozen.get(), m.get());
    EXPECT_EQ(frozen->copy().get(), frozen.get());
    m->addIndex(5);
    // The copy kept only 4 while m gained 5.
    EXPECT_FALSE(frozen->isEqual(m.get()));
    EXPECT_TRUE(frozen->isEqual(NSIndexSet::indexSetWithIndex(4).get()));
    std::vector<NSUInteger> reversed;
    // NSEnumerationReverse walks from the highest index down.
    m->enumerateIndexesWithOptions(NSEnumerationReverse, [&](NSUInteger i, bool*) { reversed.push_back(i); });
    EXPECT_EQ(reversed, (std::vector<NSUInteger>{5, 4}));
}
