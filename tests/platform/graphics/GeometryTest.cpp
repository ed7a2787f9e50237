/*
 * Checks the rectangle, point, size and edge-inset helpers against hand-worked values. It covers
 * rounding to whole pixels, edge readers on rectangles with negative sizes, intersection and union
 * with the null and infinite rectangles, insetting, offsetting and dividing, containment, and the
 * text form of sizes. Each test builds values with the make-functions and compares them with
 * EXPECT_EQ, which relies on equality operators for these types and on the printer below for
 * readable failure messages.
 */
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIGeometry.h"

#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest print a rectangle in a nested braced form, so a failed EXPECT_EQ and the per-case
// message in the integral table show both sides; static keeps it local to this file.
static std::ostream& operator<<(std::ostream& os, const CGRect& r) {
    return os << "{{" << r.origin.x << ", " << r.origin.y << "}, {" << r.size.width << ", " << r.size.height << "}}";
}

namespace {

// One row of the table-driven integral check: the input rectangle and the exact rectangle expected
// back.
struct IntegralCase {
    CGRect in, out;
};

TEST(CGGeometryTest, IntegralFloorsOriginAndCeilsFarEdges) {
    // Worked case: (9.2, 9.9, 3, 3) floors its origin to (9, 9) and ceils its far edges 12.2 and
    // 12.9 to 13, giving width and height 4. The negative case first standardises to (6.5, 8, 3.5,
    // 2), then floors 6.5 to 6 and keeps the far edge at 10, giving width 4.
    const IntegralCase cases[] = {
        {CGRectMake(0, 0, 10, 10), CGRectMake(0, 0, 10, 10)},
        {CGRectMake(0.5, 0.5, 2, 2), CGRectMake(0, 0, 3, 3)},
        // A width of 10.4 at x 0: the far edge rounds up to 11.
        {CGRectMake(0, 0, 10.4, 1), CGRectMake(0, 0, 11, 1)},
        // A view 3.5 wide centred at 10.5 sits at 9: its integral frame grows to a whole width.
        {CGRectMake(9, 9, 3.5, 3.5), CGRectMake(9, 9, 4, 4)},
        {CGRectMake(9.2, 9.9, 3, 3), CGRectMake(9, 9, 4, 4)},
        {CGRectMake(-0.5, -1.5, 1, 1), CGRectMake(-1, -2, 2, 2)},
        // Negative sizes are standardised first.
        {CGRectMake(10, 10, -3.5, -2), CGRectMake(6, 8, 4, 2)},
    };
    // Streaming the input rectangle after the check labels which table row failed.
    for (const auto& c : cases) EXPECT_EQ(CGRectIntegral(c.in), c.out) << "for " << c.in;
    // The null and infinite rectangles keep their special kind instead of being rounded as
    // ordinary numbers.
    EXPECT_TRUE(CGRectIsNull(CGRectIntegral(CGRectNull)));
    EXPECT_TRUE(CGRectIsInfinite(CGRectIntegral(CGRectInfinite)));
}

TEST(CGGeometryTest, EdgesReadTheStandardisedRectangle) {
    // Standardising (10, 20, −4, −6) moves the origin to (6, 14) with size (4, 6), so mid-x is 6 +
    // 2 = 8 and mid-y is 14 + 3 = 17.
    CGRect r = CGRectMake(10, 20, -4, -6);
    EXPECT_EQ(CGRectGetMinX(r), 6);
    EXPECT_EQ(CGRectGetMaxX(r), 10);
    EXPECT_EQ(CGRectGetMidX(r), 8);
    EXPECT_EQ(CGRectGetMinY(r), 14);
    EXPECT_EQ(CGRectGetMaxY(r), 20);
    EXPECT_EQ(CGRectGetMidY(r), 17);
    EXPECT_EQ(CGRectGetWidth(r), 4);
    EXPECT_EQ(CGRectGetHeight(r), 6);
    EXPECT_EQ(CGRectStandardize(r), CGRectMake(6, 14, 4, 6));
    // Equality compares the standardised forms, so a negatively sized rectangle equals its
    // positive twin.
    EXPECT_TRUE(CGRectEqualToRect(r, CGRectMake(6, 14, 4, 6)));
}

TEST(CGGeometryTest, IntersectionUnionAndNull) {
    CGRect a = CGRectMake(0, 0, 10, 10), b = CGRectMake(5, 5, 10, 10);
    // a spans 0 to 10 and b spans 5 to 15 on both axes, so they overlap from 5 to 10, and their
    // union spans 0 to 15.
    EXPECT_EQ(CGRectIntersection(a, b), CGRectMake(5, 5, 5, 5));
    EXPECT_EQ(CGRectUnion(a, b), CGRectMake(0, 0, 15, 15));
    EXPECT_TRUE(CGRectIsNull(CGRectIntersection(a, CGRectMake(20, 20, 1, 1))));
    // Null acts as the identity for union but absorbs intersection.
    EXPECT_EQ(CGRectUnion(a, CGRectNull), a);
    EXPECT_TRUE(CGRectIsNull(CGRectIntersection(a, CGRectNull)));
    // Rectangles that only touch meet in an empty rectangle and do not intersect.
    EXPECT_EQ(CGRectIntersection(a, CGRectMake(10, 0, 5, 5)), CGRectMake(10, 0, 0, 5));
    // Touching at x = 10 gives a zero-width overlap, which counts as no intersection.
    EXPECT_FALSE(CGRectIntersectsRect(a, CGRectMake(10, 0, 5, 5)));
    EXPECT_TRUE(CGRectIntersectsRect(a, b));
    // Null counts as empty, while the zero rectangle is not null and the infinite one is not
    // empty.
    EXPECT_TRUE(CGRectIsEmpty(CGRectNull));
    EXPECT_TRUE(CGRectIsEmpty(CGRectMake(3, 3, 0, 5)));
    EXPECT_FALSE(CGRectIsNull(CGRectZero));
    EXPECT_FALSE(CGRectIsEmpty(CGRectInfinite));
}

TEST(CGGeometryTest, InsetOffsetAndDivide) {
    // Insetting by 2 and 3 moves both sides of each axis: width 10 − 4 = 6 and height 20 − 6 = 14.
    // Negative amounts grow the rectangle instead.
    EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 10, 20), 2, 3), CGRectMake(2, 3, 6, 14));
    EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 10, 10), -1, -1), CGRectMake(-1, -1, 12, 12));
    // An inset of 6 on each side of a width of 10 leaves −2, which yields null.
    EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectMake(0, 0, 10, 10), 6, 0)));
    EXPECT_EQ(CGRectOffset(CGRectMake(1, 2, 3, 4), 10, -2), CGRectMake(11, 0, 3, 4));
    CGRect slice, rest;
    // Cutting 30 from the min-x edge gives the slice 0 to 30 and the remainder 30 to 100.
    CGRectDivide(CGRectMake(0, 0, 100, 50), &slice, &rest, 30, CGRectMinXEdge);
    EXPECT_EQ(slice, CGRectMake(0, 0, 30, 50));
    EXPECT_EQ(rest, CGRectMake(30, 0, 70, 50));
    // An amount of 80 exceeds the height of 50, so the slice takes the whole rectangle and the
    // remainder is left with zero height.
    CGRectDivide(CGRectMake(0, 0, 100, 50), &slice, &rest, 80, CGRectMaxYEdge);
    EXPECT_EQ(slice, CGRectMake(0, 0, 100, 50));
    EXPECT_EQ(rest, CGRectMake(0, 0, 100, 0));
}

// Containment is half-open: min edges are inside, max edges are outside.
TEST(CGGeometryTest, ContainmentExcludesFarEdges) {
    CGRect r = CGRectMake(0, 0, 10, 10);
    EXPECT_TRUE(CGRectContainsPoint(r, {0, 0}));
    EXPECT_TRUE(CGRectContainsPoint(r, {9.99, 9.99}));
    EXPECT_FALSE(CGRectContainsPoint(r, {10, 5}));
    EXPECT_FALSE(CGRectContainsPoint(CGRectNull, {0, 0}));
    EXPECT_TRUE(CGRectContainsRect(r, CGRectMake(2, 2, 8, 8)));
    // This inner rectangle's far x edge is 2 + 9 = 11, which passes the outer edge at 10.
    EXPECT_FALSE(CGRectContainsRect(r, CGRectMake(2, 2, 9, 8)));
    EXPECT_TRUE(CGPointEqualToPoint({1, 2}, {1, 2}));
    EXPECT_FALSE(CGSizeEqualToSize({1, 2}, {2, 1}));
}

TEST(UIGeometryTest, InsetRectMovesEachEdge) {
    // Top 1, left 2, bottom 3, right 4 give x = 2, y = 1, width 100 − 2 − 4 = 94 and height 50 − 1
    // − 3 = 46.
    EXPECT_EQ(UIEdgeInsetsInsetRect(CGRectMake(0, 0, 100, 50), UIEdgeInsetsMake(1, 2, 3, 4)), CGRectMake(2, 1, 94, 46));
    EXPECT_TRUE(UIEdgeInsetsEqualToEdgeInsets(UIEdgeInsetsZero, UIEdgeInsetsMake(0, 0, 0, 0)));
}

}  // namespace

namespace {

TEST(UIGeometryTest, SizesAsTextAndBack) {
    EXPECT_EQ(NSStringFromCGSize(CGSizeMake(320, 50))->utf8(), "{320, 50}");
    // Printing uses enough digits to read back the same double. 0.1 therefore shows seventeen
    // significant digits, while 320.5, exact in binary, stays short.
    EXPECT_EQ(NSStringFromCGSize(CGSizeMake(320.5, 0.1))->utf8(), "{320.5, 0.10000000000000001}");
    struct Case {
        const char* text;
        CGSize size;
    } cases[] = {
        {"{320,50}", {320, 50}},  {" { 300.5 , -2 } ", {300.5, -2}}, {"{1e3,+4}", {1000, 4}}, {"{320}", {0, 0}},
        {"320,50", {0, 0}},       {"{abc,50}", {0, 0}},              {"", {0, 0}},
    };
    // Spaces around braces and numbers, exponents and a plus sign are all accepted. A missing
    // second number, missing braces, non-numeric text or an empty string each give a zero size.
    for (const Case& c : cases) EXPECT_EQ(CGSizeFromString(NSString::with(c.text).get()), c.size) << c.text;
    EXPECT_EQ(CGSizeFromString(nullptr), CGSizeZero);
    // Printing and parsing round-trip, so 90.25 comes back exactly.
    EXPECT_EQ(CGSizeFromString(NSStringFromCGSize(CGSizeMake(728, 90.25)).get()), CGSizeMake(728, 90.25));
}

}  // namespace
