/*
 * Tests NSNumber, NSNull and NSValue. The boolean constants and null must each be a single object
 * that is never freed. Equality, hashing and ordering must compare mathematical values across
 * integer, unsigned and floating types. The tests also cover type codes, conversions and
 * descriptions, and NSValue boxing of rectangles, ranges, pointers, unretained objects and
 * arbitrary encoded structures. The last test checks that number text keeps a decimal point when
 * the process locale uses a decimal comma.
 */
#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"
#include "Raises.h"
#include "support/LocaleTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

TEST(NSNumberTest, BooleansHaveOneRepresentation) {
    auto yes = NSNumber::numberWithBool(true);
    auto no = NSNumber::numberWithBool(false);
    // Both factories hand back the same shared object for each truth value, so comparing pointers
    // is enough.
    EXPECT_EQ(yes.get(), NSNumber::numberWithBool(true).get());
    EXPECT_EQ(no.get(), NSNumber::with(false).get());
    EXPECT_NE(yes.get(), no.get());
    EXPECT_STREQ(yes->objCType(), "c");
    // A retain count of UINT64_MAX is how these constants show they are never freed.
    EXPECT_EQ(yes->retainCount(), UINT64_MAX);
    EXPECT_TRUE(yes->isBoolean());
    EXPECT_TRUE(yes->boolValue());
    EXPECT_FALSE(no->boolValue());
    // A char that happens to hold 1 is not the boolean constant, though it is equal to it.
    auto one = NSNumber::numberWithChar(1);
    EXPECT_FALSE(one->isBoolean());
    EXPECT_TRUE(one->isEqual(yes.get()));
    EXPECT_EQ(yes->description(), "1");
}

TEST(NSNumberTest, EqualityAndHashAcrossTypes) {
    using N = rt::Ref<NSNumber>;
    // Each inner list is one equivalence class: every member must equal and hash like every other
    // member of its class and differ from all members of other classes. At the edges, unsigned
    // 2^63 matches the double 2^63, -0.0 matches integer 0 and false, and LLONG_MIN matches the
    // double -2^63.
    const std::vector<std::vector<N>> classes = {
        {NSNumber::numberWithInt(1), NSNumber::numberWithDouble(1.0), NSNumber::numberWithUnsignedLongLong(1),
         NSNumber::numberWithBool(true), NSNumber::numberWithFloat(1.0f), NSNumber::numberWithShort(1)},
        {NSNumber::numberWithInt(-1), NSNumber::numberWithLongLong(-1), NSNumber::numberWithDouble(-1.0)},
        {NSNumber::numberWithUnsignedLongLong(1ULL << 63), NSNumber::numberWithDouble(9223372036854775808.0)},
        {NSNumber::numberWithDouble(0.5), NSNumber::numberWithFloat(0.5f)},
        {NSNumber::numberWithInt(0), NSNumber::numberWithDouble(-0.0), NSNumber::numberWithBool(false)},
        {NSNumber::numberWithLongLong(std::numeric_limits<long long>::min()), NSNumber::numberWithDouble(-9223372036854775808.0)},
    };
    for (size_t a = 0; a < classes.size(); ++a) {
        for (size_t b = 0; b < classes.size(); ++b) {
            for (const N& x : classes[a]) {
                for (const N& y : classes[b]) {
                    EXPECT_EQ(x->isEqual(y.get()), a == b) << x->description() << " vs " << y->description();
                    if (a == b) {
                        // Equal numbers of different types must share a hash so that they find the
                        // same dictionary entry.
                        EXPECT_EQ(x->hash(), y->hash()) << x->description();
                    }
                }
            }
        }
    }
    // A number never equals a string, even one that spells the same value.
    EXPECT_FALSE(NSNumber::numberWithInt(1)->isEqual("1"_ns));
    // The largest unsigned value is below the double 2^64 that its nearest double reads as.
    EXPECT_FALSE(NSNumber::numberWithUnsignedLongLong(UINT64_MAX)->isEqual(NSNumber::numberWithDouble(18446744073709551615.0).get()));
}

TEST(NSNumberTest, ComparesByValue) {
    auto n = [](auto v) { return NSNumber::with(v); };
    EXPECT_EQ(n(-1)->compare(n(0u).get()), NSOrderedAscending);
    // UINT64_MAX must order above -1, which converting -1 to unsigned before comparing would
    // reverse.
    EXPECT_EQ(n(UINT64_MAX)->compare(n(-1LL).get()), NSOrderedDescending);
    EXPECT_EQ(n(2.5)->compare(n(2).get()), NSOrderedDescending);
    EXPECT_EQ(n(2)->compare(n(2.5).get()), NSOrderedAscending);
    EXPECT_EQ(n(-0.5)->compare(n(0).get()), NSOrderedAscending);
    // 2^53 + 1 has no exact double, so only an exact integer comparison sees it above the double
    // 2^53.
    EXPECT_EQ(n(9007199254740993LL)->compare(n(9007199254740992.0).get()), NSOrderedDescending);
    EXPECT_EQ(n(1e300)->compare(n(INT64_MAX).get()), NSOrderedDescending);
    // Mixed int, double and unsigned elements are sorted by value through the compare: selector.
    auto list = NSArray::with({3, 1.5, 2u, -4});
    auto sorted = list->sortedArrayUsingSelector(rt::Sel<NSComparisonResult(NSObject*)>("compare:"));
    EXPECT_EQ(sorted->componentsJoinedByString(","_ns)->utf8(), "-4,1.5,2,3");
}

TEST(NSNumberTest, TypeCodesConversionsAndDescriptions) {
    EXPECT_STREQ(NSNumber::numberWithInt(1)->objCType(), "i");
    EXPECT_STREQ(NSNumber::numberWithInteger(1)->objCType(), "q");
    EXPECT_STREQ(NSNumber::numberWithUnsignedLongLong(1)->objCType(), "Q");
    EXPECT_STREQ(NSNumber::numberWithDouble(1)->objCType(), "d");
    EXPECT_STREQ(NSNumber::numberWithFloat(1)->objCType(), "f");
    // Descriptions use the shortest text that reads back as the same value, so float 0.1 prints as
    // 0.1 rather than the digits of its widened double.
    EXPECT_EQ(NSNumber::numberWithDouble(0.1)->description(), "0.1");
    EXPECT_EQ(NSNumber::numberWithFloat(0.1f)->description(), "0.1");
    EXPECT_EQ(NSNumber::numberWithDouble(1e20)->description(), "1e+20");
    EXPECT_EQ(NSNumber::numberWithDouble(-0.0)->description(), "-0");
    EXPECT_EQ(NSNumber::numberWithUnsignedLongLong(UINT64_MAX)->stringValue()->utf8(), "18446744073709551615");
    // Floating values become integers by truncating toward zero, saturate at the integer limits
    // and give 0 for NaN; -1 read as unsigned wraps to UINT64_MAX.
    EXPECT_EQ(NSNumber::numberWithDouble(3.9)->integerValue(), 3);
    EXPECT_EQ(NSNumber::numberWithDouble(-3.9)->intValue(), -3);
    EXPECT_EQ(NSNumber::numberWithDouble(1e30)->longLongValue(), std::numeric_limits<long long>::max());
    EXPECT_EQ(NSNumber::numberWithDouble(NAN)->longLongValue(), 0);
    EXPECT_EQ(NSNumber::numberWithInt(-1)->unsignedLongLongValue(), UINT64_MAX);
    EXPECT_TRUE(NSNumber::numberWithDouble(0.25)->boolValue());
    int i = 0;
    NSNumber::numberWithInt(77)->getValue(&i);
    EXPECT_EQ(i, 77);
    auto five = NSNumber::numberWithInt(5);
    // An immutable number copies as itself.
    EXPECT_EQ(five->copy().get(), five.get());
}

TEST(NSNumberTest, NullIsOneImmortalObject) {
    // NSNull::null returns one shared instance with the never-freed retain count, and copying it
    // returns that same instance.
    EXPECT_EQ(NSNull::null(), NSNull::null());
    EXPECT_EQ(NSNull::null()->retainCount(), UINT64_MAX);
    EXPECT_EQ(NSNull::null()->description(), "<null>");
    EXPECT_EQ(NSNull::null()->copy().get(), NSNull::null());
}

TEST(NSValueTest, StructuresPointersAndObjects) {
    auto r = NSValue::valueWithCGRect(CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(r->CGRectValue(), CGRectMake(1, 2, 3, 4));
    // The type code is the Objective-C encoding of a rect built from two pairs of doubles.
    EXPECT_STREQ(r->objCType(), "{CGRect={CGPoint=dd}{CGSize=dd}}");
    EXPECT_EQ(r->description(), "NSRect: {{1, 2}, {3, 4}}");
    EXPECT_TRUE(r->isEqual(NSValue::valueWithCGRect(CGRectMake(1, 2, 3, 4)).get()));
    EXPECT_FALSE(r->isEqual(NSValue::valueWithCGRect(CGRectMake(1, 2, 3, 5)).get()));
    EXPECT_EQ(NSValue::valueWithRange(NSMakeRange(3, 4))->rangeValue(), NSMakeRange(3, 4));
    EXPECT_EQ(NSValue::valueWithRange(NSMakeRange(3, 4))->description(), "NSRange: {3, 4}");
    // Asking a value that holds a rect for a range raises NSInvalidArgumentException instead of
    // reinterpreting its bytes.
    tn_test::raisedReason(rt::NSInvalidArgumentException, [&] { r->rangeValue(); });
    int x = 0;
    EXPECT_EQ(NSValue::valueWithPointer(&x)->pointerValue(), &x);
    auto target = NSObject::alloc();
    auto held = NSValue::valueWithNonretainedObject(target.get());
    EXPECT_EQ(held->nonretainedObjectValue(), target.get());
    // The count stays at 1 because a nonretained value holds the object without retaining it.
    EXPECT_EQ(target->retainCount(), 1u);
    // Any plain structure by its encoding.
    struct AdSize {
        float width, height;
        unsigned flags;
    } ad{320, 50, 1};
    // Only a pointer and an encoding are passed, so the stored size comes from the encoding and
    // must equal sizeof the C++ struct with the same float, float and unsigned fields.
    auto v = NSValue::valueWithBytes(&ad, "{AKAdSize={CGSize=ff}I}");
    EXPECT_STREQ(v->objCType(), "{AKAdSize={CGSize=ff}I}");
    EXPECT_EQ(v->valueSize(), sizeof ad);
    AdSize back{};
    v->getValue(&back);
    EXPECT_EQ(back.width, 320.0f);
    EXPECT_EQ(back.flags, 1u);
    // NSNumber is a kind of NSValue.
    EXPECT_TRUE(NSNumber::numberWithInt(3)->isKindOfClass(NSValue::staticClass()));
}

TEST(NSNumberTest, TextIgnoresTheProcessLocale) {
    // CommaLocale tries to put the process into a locale with a decimal comma; active reports
    // whether that worked, and the test is skipped if it did not.
    tn_test::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
    EXPECT_EQ(NSNumber::numberWithDouble(0.5)->description(), "0.5");
    // Both the printf-style %.2f and the %@ description must still produce a point.
    EXPECT_EQ(NSString::stringWithFormat("%.2f %@", 1.25, NSNumber::numberWithDouble(2.5).get())->utf8(), "1.25 2.5");
}
