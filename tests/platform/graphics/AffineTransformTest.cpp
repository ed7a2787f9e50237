/*
 * Checks CGAffineTransform and CATransform3D helpers against points computed by hand: a table of
 * single and composed transforms, inversion round trips and singular matrices, size and rect
 * mapping, and conversion between 3D and affine forms. In the table, Concat(t1, t2) applies t1
 * first and t2 second, while Translate, Scale and Rotate(t, ...) apply their new step before t.
 * Points are compared within 1e-9 and matrix components within 1e-12.
 */
#include "platform/graphics/CATransform3D.h"
#include "platform/graphics/CGAffineTransform.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {


// A tolerance, not equality, because rotations by fractions of pi leave rounding in sin and cos,
// such as cos(pi/2) being about 6e-17 rather than 0.
void expectPoint(CGPoint p, CGFloat x, CGFloat y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

TEST(CGAffineTransformTest, ApplyTable) {
    struct Case {
        CGAffineTransform t;
        CGPoint in, out;
    };
    // Worked cases: Concat(T(1,1), S(2,2)) on (1,1) gives (2,2) then (4,4); the reverse order
    // gives (2,2) then (3,3); Rotate(T(10,0), pi/2) turns (1,0) into (0,1) before adding 10,
    // giving (10,1).
    const Case cases[] = {
        {CGAffineTransformIdentity, {3, 4}, {3, 4}},
        {CGAffineTransformMakeTranslation(10, -5), {3, 4}, {13, -1}},
        {CGAffineTransformMakeScale(2, 3), {3, 4}, {6, 12}},
        // A positive quarter turn takes the x axis onto the y axis.
        {CGAffineTransformMakeRotation(std::numbers::pi / 2), {1, 0}, {0, 1}},
        {CGAffineTransformMakeRotation(std::numbers::pi), {1, 2}, {-1, -2}},
        // Translate then scale: the scale applies to the translated point.
        {CGAffineTransformConcat(CGAffineTransformMakeTranslation(1, 1), CGAffineTransformMakeScale(2, 2)), {1, 1}, {4, 4}},
        {CGAffineTransformConcat(CGAffineTransformMakeScale(2, 2), CGAffineTransformMakeTranslation(1, 1)), {1, 1}, {3, 3}},
        // The Translate/Scale/Rotate forms put the new step first.
        {CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 2), 1, 1), {1, 1}, {4, 4}},
        {CGAffineTransformScale(CGAffineTransformMakeTranslation(1, 1), 2, 2), {1, 1}, {3, 3}},
        {CGAffineTransformRotate(CGAffineTransformMakeTranslation(10, 0), std::numbers::pi / 2), {1, 0}, {10, 1}},
    };
    // Each case maps its input point through its transform and expects its output point.
    for (const auto& c : cases) expectPoint(CGPointApplyAffineTransform(c.in, c.t), c.out.x, c.out.y);
}

TEST(CGAffineTransformTest, InvertRoundTripsAndLeavesSingularUnchanged) {
    // A translation with a rotation and then a scale applied before it, so all six components are
    // nonzero; its determinant is 2 x 0.5 = 1, so it can be inverted.
    CGAffineTransform t = CGAffineTransformRotate(CGAffineTransformMakeTranslation(7, -3), 0.3);
    t = CGAffineTransformScale(t, 2, 0.5);
    CGAffineTransform inv = CGAffineTransformInvert(t);
    CGPoint p = CGPointApplyAffineTransform(CGPointApplyAffineTransform({5, 6}, t), inv);
    expectPoint(p, 5, 6);
    // A zero x scale gives determinant 0 x 2 = 0; such a matrix must come back from Invert
    // unchanged.
    CGAffineTransform singular = CGAffineTransformMakeScale(0, 2);
    EXPECT_EQ(CGAffineTransformInvert(singular), singular);
    // 2 x 0.5 is exactly 1 in floating point, so the product must test as identity with no
    // tolerance.
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGAffineTransformConcat(CGAffineTransformMakeScale(2, 2),
                                                                    CGAffineTransformMakeScale(0.5, 0.5))));
}

TEST(CGAffineTransformTest, SizesIgnoreTranslationAndRectsTakeTheBoundingBox) {
    // The translation (here 200, 300 after the scale) does not affect a size; only the linear part
    // counts: 10 x 2 = 20 and 20 x 3 = 60.
    CGSize s = CGSizeApplyAffineTransform({10, 20}, CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 3), 100, 100));
    EXPECT_EQ(s.width, 20);
    EXPECT_EQ(s.height, 60);
    // A quarter turn maps (x, y) to (-y, x), so the corners (0,0), (10,0), (0,20), (10,20) go to
    // (0,0), (0,10), (-20,0), (-20,10), whose bounding box is origin (-20, 0) and size 20 x 10.
    CGRect r =
        CGRectApplyAffineTransform(CGRectMake(0, 0, 10, 20), CGAffineTransformMakeRotation(std::numbers::pi / 2));
    EXPECT_NEAR(r.origin.x, -20, 1e-9);
    EXPECT_NEAR(r.origin.y, 0, 1e-9);
    EXPECT_NEAR(r.size.width, 20, 1e-9);
    EXPECT_NEAR(r.size.height, 10, 1e-9);
    // The null rect has no corners to map and must stay null.
    EXPECT_TRUE(CGRectIsNull(CGRectApplyAffineTransform(CGRectNull, CGAffineTransformMakeScale(2, 2))));
}

TEST(CATransform3DTest, AffineComponentsMatchTheAffineTransform) {
    // A rotation about the z axis alone; its upper two by two block must equal the 2D rotation by
    // the same 0.7 radians.
    CATransform3D r = CATransform3DMakeRotation(0.7, 0, 0, 1);
    CGAffineTransform a = CGAffineTransformMakeRotation(0.7);
    CGAffineTransform got = CATransform3DGetAffineTransform(r);
    EXPECT_NEAR(got.a, a.a, 1e-12);
    EXPECT_NEAR(got.b, a.b, 1e-12);
    EXPECT_NEAR(got.c, a.c, 1e-12);
    EXPECT_NEAR(got.d, a.d, 1e-12);
    EXPECT_TRUE(CATransform3DIsAffine(r));
    // Scale first, then translate: (1,1) becomes (2,2) and then (7,2).
    CATransform3D t = CATransform3DConcat(CATransform3DMakeScale(2, 2, 1), CATransform3DMakeTranslation(5, 0, 0));
    expectPoint(CGPointApplyAffineTransform({1, 1}, CATransform3DGetAffineTransform(t)), 7, 2);
    // Arbitrary components 1 to 6 must survive the trip into a 3D transform and back exactly.
    CGAffineTransform back =
        CATransform3DGetAffineTransform(CATransform3DMakeAffineTransform(CGAffineTransformMake(1, 2, 3, 4, 5, 6)));
    EXPECT_EQ(back, CGAffineTransformMake(1, 2, 3, 4, 5, 6));
    // With a zero-length axis there is nothing to rotate about, and the result must be the
    // identity.
    EXPECT_TRUE(CATransform3DIsIdentity(CATransform3DMakeRotation(1, 0, 0, 0)));
    // A turn about the y axis mixes x with z, which no 2D affine transform can express.
    EXPECT_FALSE(CATransform3DIsAffine(CATransform3DMakeRotation(0.5, 0, 1, 0)));
}

}  // namespace
