/*
 * Turns a pull offset into the drop's two circles and builds every path from that one
 * DropGeometry, so each frame of the drop depends on the offset alone. collapsedPath repeats
 * dropPath's sequence of arc, curve, arc, curve and close, which is what lets one path animate
 * into the other.
 */
#include "support/widgets/pullrefresh/PullRefreshShapes.h"

#include <algorithm>
#include <cmath>

namespace PullRefreshShapes {

namespace {

constexpr CGFloat kPi = M_PI;
constexpr CGFloat kCollapsedRadius = 5.6;

// The upper half of a circle on screen, from its right point to its left point.
void addUpperHalf(CGPath* path, CGPoint c, CGFloat r) { path->addArc(c.x, c.y, r, 0, kPi, true); }
// The lower half on screen, from its left point to its right point.
void addLowerHalf(CGPath* path, CGPoint c, CGFloat r) { path->addArc(c.x, c.y, r, kPi, 0, true); }

}  // namespace

DropGeometry geometryForOffset(CGFloat width, CGFloat height, CGFloat offset) {
    DropGeometry g;
    const CGFloat cx = std::floor(width / 2);
    // Only the pull beyond kStretchStart stretches the drop. Offset -30 gives shift 0. Offset
    // -69.5 gives shift 26.5 and p 0.5, so a head radius of 14.25 and a tail radius of 9.5.
    const CGFloat shift = offset + kStretchStart < 0 ? -(offset + kStretchStart) : 0;
    const CGFloat distance = std::min(shift, kStretchLength);
    const CGFloat p = 1 - distance / kStretchLength;
    g.stretch = p;
    g.upperRadius = 12.5 + 3.5 * p;
    const CGFloat upperGap = 9 - 4 * p;
    g.lowerRadius = 3 + 13 * p;
    const CGFloat lowerGap = 4 + 2 * p;
    g.lowerCentre = {cx, height - lowerGap - g.lowerRadius};
    // At rest the head sits on the tail, both of radius 16. Once stretching, the head follows the
    // pull through height + offset.
    g.upperCentre = distance == 0 ? g.lowerCentre : CGPoint{cx, height + offset + upperGap + g.upperRadius};
    // Past the trigger p stays 0 and the tail rises by the extra pull, so head and tail stay 67.5
    // apart. At offset -106 the head is at height - 84.5 and the tail at height - 17.
    if (p == 0) g.lowerCentre.y -= shift - kStretchLength;
    return g;
}

rt::Ref<CGPath> dropPath(const DropGeometry& g) {
    rt::Ref<CGPath> path = CGPath::createMutable();
    const CGPoint up = g.upperCentre, low = g.lowerCentre;
    const CGFloat ur = g.upperRadius, lr = g.lowerRadius;
    const CGFloat curveY = up.y + 0.2 * (low.y - up.y);
    addUpperHalf(path.get(), up, ur);
    const CGFloat left = up.x - ur;
    path->addCurveToPoint(left + 0.1 * (ur - lr), curveY, left + 0.9 * (ur - lr), curveY, low.x - lr, low.y);
    addLowerHalf(path.get(), low, lr);
    const CGFloat right = up.x + ur;
    path->addCurveToPoint(right + 0.9 * (lr - ur), curveY, right + 0.1 * (lr - ur), curveY, right, up.y);
    path->closeSubpath();
    return path;
}

rt::Ref<CGPath> arrowPath(const DropGeometry& g) {
    rt::Ref<CGPath> path = CGPath::createMutable();
    const CGFloat p = g.stretch;
    // a is the ring's width and the arrowhead's size, and r is the ring's middle radius: 3 and 7
    // at rest, 2 and 5 at the trigger.
    const CGFloat a = p + 2, r = 2 * p + 5;
    const CGPoint c = g.upperCentre;
    path->addArc(c.x, c.y, r + a / 2, 0, 3 * kPi / 2, false);
    // The outer arc ends at the head's top. From there the arrowhead reaches out to 2a right of
    // the centre before the inner arc runs back.
    const CGFloat top = c.y - (r + a / 2);
    path->addLineToPoint(c.x, top - a);
    path->addLineToPoint(c.x + 2 * a, top + a / 2);
    path->addLineToPoint(c.x, top + 2 * a);
    path->addLineToPoint(c.x, top + a);
    path->addArc(c.x, c.y, r - a / 2, 3 * kPi / 2, 0, true);
    path->closeSubpath();
    return path;
}

rt::Ref<CGPath> highlightPath(const DropGeometry& g) {
    rt::Ref<CGPath> path = CGPath::createMutable();
    const CGPoint c = g.upperCentre;
    addUpperHalf(path.get(), c, g.upperRadius);
    // Returning along an arc of the same radius, 1.25 lower, leaves a crescent 1.25 thick at the
    // top.
    path->addArc(c.x, c.y + 1.25, g.upperRadius, kPi, 0, false);
    return path;
}

rt::Ref<CGPath> collapsedPath(const DropGeometry& g) {
    rt::Ref<CGPath> path = CGPath::createMutable();
    const CGPoint c = g.upperCentre;
    const CGFloat r = kCollapsedRadius;
    addUpperHalf(path.get(), c, r);
    // A curve whose control points sit on its end point adds no length but stands in for one of
    // the drop's two curves.
    path->addCurveToPoint(c.x - r, c.y, c.x - r, c.y, c.x - r, c.y);
    addLowerHalf(path.get(), c, r);
    path->addCurveToPoint(c.x + r, c.y, c.x + r, c.y, c.x + r, c.y);
    path->closeSubpath();
    return path;
}

}  // namespace PullRefreshShapes
