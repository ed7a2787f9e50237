#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

TEST(NSSetTest, HoldsDistinctObjectsByValue) {
    auto s = NSMutableSet::with({"a", "b", 1, 1.0, "a"});
    EXPECT_EQ(s->count(), 3u);
    EXPECT_TRUE(s->containsObject(NSString::with("b").get()));
    EXPECT_TRUE(s->containsObject(NSNumber::numberWithBool(true).get()));
    s->removeObject("a"_ns);
    EXPECT_FALSE(s->containsObject("a"_ns));
    s->unionSet(NSSet::with({"x", "b"}).get());
    EXPECT_EQ(s->count(), 3u);
    s->intersectSet(NSSet::with({"x", 1}).get());
    EXPECT_EQ(s->count(), 2u);
    s->minusSet(NSSet::with({"x"}).get());
    EXPECT_EQ(s->count(), 1u);
    EXPECT_TRUE(NSSet::with({1, 2})->isEqual(NSSet::with({2, 1}).get()));
    EXPECT_TRUE(NSSet::with({1})->isSubsetOfSet(NSSet::with({1, 2}).get()));
    auto frozen = s->copy();
    EXPECT_NE(frozen.get(), s.get());
    EXPECT_EQ(frozen->copy().get(), frozen.get());
}
