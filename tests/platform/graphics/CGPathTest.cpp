#include "platform/graphics/CGPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {


// A five-pointed star drawn as one self-intersecting line (every second corner), around (50, 50).
rt::Ref<CGPath> star() {
    auto p = CGPath::createMutable();
    for (int i = 0; i < 5; ++i) {
        double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        double x = 50 + 45 * std::cos(a), y = 50 + 45 * std::sin(a);
        if (i == 0) p->moveToPoint(x, y);
        else p->addLineToPoint(x, y);
    }
    p->closeSubpath();
    return p;
}

TEST(CGPathTest, FillRulesDifferInTheStarsCentre) {
    auto p = star();
    EXPECT_TRUE(p->containsPoint({50, 50}, false));
    EXPECT_FALSE(p->containsPoint({50, 50}, true));
    // A point of the star is inside under both rules.
    EXPECT_TRUE(p->containsPoint({50, 10}, false));
    EXPECT_TRUE(p->containsPoint({50, 10}, true));
    EXPECT_FALSE(p->containsPoint({2, 2}, false));
}

TEST(CGPathTest, ArcDirectionFollowsTheClockwiseFlag) {
    // Flag clear: angles increase, so from 0 to π the arc passes through π/2 (y = +r).
    auto up = CGPath::createMutable();
    up->addArc(0, 0, 10, 0, std::numbers::pi, false);
    EXPECT_NEAR(up->pathBoundingBox().origin.y, 0, 1e-6);
    EXPECT_NEAR(CGRectGetMaxY(up->pathBoundingBox()), 10, 1e-3);
    // Flag set: angles decrease, through −π/2.
    auto down = CGPath::createMutable();
    down->addArc(0, 0, 10, 0, std::numbers::pi, true);
    EXPECT_NEAR(down->pathBoundingBox().origin.y, -10, 1e-3);
    // An end angle below the start with the flag clear goes the long way round.
    auto longWay = CGPath::createMutable();
    longWay->addArc(0, 0, 10, std::numbers::pi / 2, 0, false);
    CGRect box = longWay->pathBoundingBox();
    EXPECT_NEAR(box.size.width, 20, 1e-3);
    EXPECT_NEAR(box.size.height, 20, 1e-3);
    EXPECT_NEAR(longWay->currentPoint().x, 10, 1e-9);
}

TEST(CGPathTest, ArcJoinsTheCurrentPointWithALine) {
    auto p = CGPath::createMutable();
    p->moveToPoint(-50, 0);
    p->addArc(0, 0, 10, std::numbers::pi, 2 * std::numbers::pi, false);
    ASSERT_GE(p->elements().size(), 3u);
    EXPECT_EQ(p->elements()[1].type, kCGPathElementAddLineToPoint);
    EXPECT_NEAR(p->elements()[1].points[0].x, -10, 1e-9);
}

TEST(CGPathTest, ArcToPointRoundsTheCorner) {
    auto p = CGPath::createMutable();
    p->moveToPoint(0, 0);
    p->addArcToPoint(100, 0, 100, 100, 20);
    // The straight part ends where the circle meets the first edge, 20 before the corner.
    EXPECT_EQ(p->elements()[1].type, kCGPathElementAddLineToPoint);
    EXPECT_NEAR(p->elements()[1].points[0].x, 80, 1e-9);
    EXPECT_NEAR(p->currentPoint().x, 100, 1e-9);
    EXPECT_NEAR(p->currentPoint().y, 20, 1e-9);
}

TEST(CGPathTest, BoundingBoxesAndTransforms) {
    auto e = CGPath::createWithEllipseInRect(CGRectMake(10, 20, 30, 40));
    CGRect tight = e->pathBoundingBox();
    EXPECT_NEAR(tight.origin.x, 10, 1e-6);
    EXPECT_NEAR(tight.origin.y, 20, 1e-6);
    EXPECT_NEAR(tight.size.width, 30, 1e-6);
    EXPECT_NEAR(tight.size.height, 40, 1e-6);
    CGAffineTransform m = CGAffineTransformMakeTranslation(5, 5);
    auto moved = e->createCopyByTransformingPath(&m);
    EXPECT_NEAR(moved->pathBoundingBox().origin.x, 15, 1e-6);
    EXPECT_TRUE(CGRectIsNull(CGPath::createMutable()->boundingBox()));
    EXPECT_TRUE(e->containsPoint({25, 40}, false));
    EXPECT_FALSE(e->containsPoint({11, 21}, false));
}

TEST(CGPathTest, RoundedCornersOnlyWhereAsked) {
    auto p = CGPath::createMutable();
    p->addRoundedRectWithCorners(CGRectMake(0, 0, 100, 50), UIRectCornerBottomLeft | UIRectCornerBottomRight,
                                 {10, 10});
    // Square top corners, round bottom ones.
    EXPECT_TRUE(p->containsPoint({0.5, 0.5}, false));
    EXPECT_TRUE(p->containsPoint({99.5, 0.5}, false));
    EXPECT_FALSE(p->containsPoint({0.5, 49.5}, false));
    EXPECT_FALSE(p->containsPoint({99.5, 49.5}, false));
    EXPECT_TRUE(p->containsPoint({50, 49.5}, false));
}

}  // namespace
