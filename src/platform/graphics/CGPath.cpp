/*
 * Records a path as a list of elements (move, line, quadratic, cubic, close), each holding only
 * the points its type uses. Every point is transformed before it is stored. push is the single
 * place that appends elements, and it also keeps the current point and the start of the subpath.
 * Arcs, rectangles, ellipses and rounded rectangles are all built from these elements, with
 * circular pieces drawn as cubic curves of at most a quarter turn. Bounding boxes, flattening to
 * polylines and point hit tests then read the stored elements. Hit testing runs on the flattened
 * form, using either the even-odd or the nonzero winding rule.
 */
#include "platform/graphics/CGPath.h"

#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

TN_DEFINE_CLASS(CGPath) {}

namespace {

constexpr CGFloat kPi = std::numbers::pi;
// Control-point distance of a quarter ellipse drawn as one cubic curve.
constexpr CGFloat kKappa = 0.5522847498307936;

CGPoint transformed(CGPoint p, const CGAffineTransform* m) { return m ? CGPointApplyAffineTransform(p, *m) : p; }

CGPoint cubicAt(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, CGFloat t) {
    CGFloat u = 1 - t;
    CGFloat a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

CGPoint quadAt(CGPoint p0, CGPoint p1, CGPoint p2, CGFloat t) {
    CGFloat u = 1 - t;
    return {u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y};
}

// Parameters in (0, 1) where one coordinate of a cubic curve turns.
void cubicExtrema(CGFloat p0, CGFloat p1, CGFloat p2, CGFloat p3, std::vector<CGFloat>& out) {
    // These are the coefficients of the curve's derivative divided by 3, in the form a t² + b t +
    // c. Their roots are where that coordinate stops rising or falling.
    CGFloat a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
    auto keep = [&](CGFloat t) {
        if (t > 0 && t < 1) out.push_back(t);
    };
    // When a is nearly zero the derivative is linear, so there is at most one root. A derivative
    // that is constant as well has no roots to report.
    if (std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) keep(-c / b);
        return;
    }
    CGFloat disc = b * b - 4 * a * c;
    if (disc < 0) return;
    CGFloat sq = std::sqrt(disc);
    // Only roots strictly inside (0, 1) are kept, because callers add the end points separately.
    keep((-b + sq) / (2 * a));
    keep((-b - sq) / (2 * a));
}

}  // namespace

bool operator==(const CGPathElement& a, const CGPathElement& b) {
    if (a.type != b.type) return false;
    int n = a.type == kCGPathElementAddQuadCurveToPoint ? 2 : a.type == kCGPathElementAddCurveToPoint ? 3
          : a.type == kCGPathElementCloseSubpath                                                  ? 0
                                                                                                  : 1;
    for (int i = 0; i < n; ++i)
        if (!(a.points[i] == b.points[i])) return false;
    return true;
}

rt::Ref<CGPath> CGPath::createMutable() { return CGPath::alloc(); }

rt::Ref<CGPath> CGPath::createWithRect(CGRect rect, const CGAffineTransform* m) {
    auto p = createMutable();
    p->addRect(rect, m);
    return p;
}

rt::Ref<CGPath> CGPath::createWithEllipseInRect(CGRect rect, const CGAffineTransform* m) {
    auto p = createMutable();
    p->addEllipseInRect(rect, m);
    return p;
}

rt::Ref<CGPath> CGPath::createWithRoundedRect(CGRect rect, CGFloat cw, CGFloat ch, const CGAffineTransform* m) {
    auto p = createMutable();
    p->addRoundedRect(rect, cw, ch, m);
    return p;
}

// The current point and subpath start are copied too, so drawing can continue on the copy as if on
// the original.
rt::Ref<CGPath> CGPath::createMutableCopy() const {
    auto p = createMutable();
    p->elements_ = elements_;
    p->current_ = current_;
    p->subpathStart_ = subpathStart_;
    p->hasCurrent_ = hasCurrent_;
    return p;
}

rt::Ref<NSObject> CGPath::copy() const { return createMutableCopy(); }

rt::Ref<CGPath> CGPath::createCopyByTransformingPath(const CGAffineTransform* m) const {
    auto p = createMutable();
    p->addPath(this, m);
    return p;
}

// Points are stored already transformed, so the current point is in the transformed space. A close
// element moves the current point back to the subpath start. Every other type has at least one
// point, so points[i - 1] is its end point. hasCurrent_ stays true after a close.
void CGPath::push(CGPathElementType type, std::initializer_list<CGPoint> pts, const CGAffineTransform* m) {
    CGPathElement e;
    e.type = type;
    int i = 0;
    for (CGPoint q : pts) e.points[i++] = transformed(q, m);
    elements_.push_back(e);
    if (type == kCGPathElementCloseSubpath) {
        current_ = subpathStart_;
    } else {
        current_ = e.points[i - 1];
        if (type == kCGPathElementMoveToPoint) subpathStart_ = current_;
    }
    hasCurrent_ = true;
}

void CGPath::moveToPoint(CGFloat x, CGFloat y, const CGAffineTransform* m) {
    push(kCGPathElementMoveToPoint, {{x, y}}, m);
}

void CGPath::addLineToPoint(CGFloat x, CGFloat y, const CGAffineTransform* m) {
    // Without a current point, a line becomes a move to its end point.
    if (!hasCurrent_) return moveToPoint(x, y, m);
    push(kCGPathElementAddLineToPoint, {{x, y}}, m);
}

void CGPath::addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y, const CGAffineTransform* m) {
    // Without a current point, a move to the first control point is added, and the curve then
    // starts from there.
    if (!hasCurrent_) moveToPoint(cpx, cpy, m);
    push(kCGPathElementAddQuadCurveToPoint, {{cpx, cpy}, {x, y}}, m);
}

void CGPath::addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y,
                             const CGAffineTransform* m) {
    if (!hasCurrent_) moveToPoint(cp1x, cp1y, m);
    push(kCGPathElementAddCurveToPoint, {{cp1x, cp1y}, {cp2x, cp2y}, {x, y}}, m);
}

void CGPath::addLines(const std::vector<CGPoint>& points, const CGAffineTransform* m) {
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0) moveToPoint(points[i].x, points[i].y, m);
        else addLineToPoint(points[i].x, points[i].y, m);
    }
}

void CGPath::closeSubpath() {
    // Closing an empty path, or closing twice in a row, adds nothing.
    if (!elements_.empty() && elements_.back().type != kCGPathElementCloseSubpath)
        push(kCGPathElementCloseSubpath, {}, nullptr);
}

void CGPath::appendArcCurves(CGFloat x, CGFloat y, CGFloat r, CGFloat start, CGFloat sweep, const CGAffineTransform* m) {
    // Splits the sweep into pieces of at most a quarter turn. The 1e-9 stops a sweep of exactly
    // π/2 from rounding up to 2 pieces. For example, a sweep of π gives ceil(2 - 1e-9) = 2 pieces
    // of π/2.
    int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    CGFloat step = sweep / segments;
    // Control-point distance for a circular piece of angle step, as a fraction of the radius. For
    // step π/2 this is 4/3 · tan(π/8) ≈ 0.5523, the same value as kKappa.
    CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
    CGFloat a = start;
    for (int i = 0; i < segments; ++i) {
        CGFloat b = a + step;
        CGFloat ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        // The control points lie along the tangents at angles a and b, at distance k·r. The caller
        // must already have placed the current point at the arc's start.
        push(kCGPathElementAddCurveToPoint,
             {{x + r * (ca - k * sa), y + r * (sa + k * ca)},
              {x + r * (cb + k * sb), y + r * (sb - k * cb)},
              {x + r * cb, y + r * sb}},
             m);
        a = b;
    }
}

void CGPath::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise,
                    const CGAffineTransform* m) {
    CGFloat sweep = endAngle - startAngle;
    // A false flag gives a positive sweep and a true flag a negative one, each at most a full
    // turn. For example, start 0 and end -π/2 with the flag false: fmod(-π/2, 2π) + 2π = 3π/2.
    // Start 0 and end π/2 with the flag true: π/2 - 2π = -3π/2.
    if (!clockwise) {
        if (sweep < 0) sweep = std::fmod(sweep, 2 * kPi) + 2 * kPi;
        sweep = std::min(sweep, 2 * kPi);
    } else {
        if (sweep > 0) sweep = std::fmod(sweep, 2 * kPi) - 2 * kPi;
        sweep = std::max(sweep, -2 * kPi);
    }
    addRelativeArc(x, y, radius, startAngle, sweep, m);
}

void CGPath::addRelativeArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat delta,
                            const CGAffineTransform* m) {
    CGFloat sx = x + radius * std::cos(startAngle), sy = y + radius * std::sin(startAngle);
    // Connects the current point to the arc's start with a line, or starts a new subpath there if
    // there is no current point.
    if (hasCurrent_) addLineToPoint(sx, sy, m);
    else moveToPoint(sx, sy, m);
    // A zero sweep or radius leaves only the start point.
    if (delta == 0 || radius == 0) return;
    appendArcCurves(x, y, radius, startAngle, delta, m);
}

void CGPath::addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius, const CGAffineTransform* m) {
    if (!hasCurrent_) {
        moveToPoint(x1, y1, m);
        return;
    }
    CGPoint p0 = current_;
    // current_ is stored in transformed space, so it is mapped back through the inverse before it
    // is compared with x1, y1 in user space.
    if (m) p0 = CGPointApplyAffineTransform(p0, CGAffineTransformInvert(*m));
    CGFloat ux = p0.x - x1, uy = p0.y - y1, vx = x2 - x1, vy = y2 - y1;
    CGFloat lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    CGFloat cross = ux * vy - uy * vx;
    // A non-positive radius, a zero-length leg, or collinear legs give a straight line to the
    // corner.
    if (radius <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12 * lu * lv) {
        addLineToPoint(x1, y1, m);
        return;
    }
    ux /= lu;
    uy /= lu;
    vx /= lv;
    vy /= lv;
    CGFloat theta = std::acos(std::clamp(ux * vx + uy * vy, CGFloat(-1), CGFloat(1)));
    // θ is the angle between the two legs. Each tangent point lies r / tan(θ/2) from the corner,
    // and the centre lies r / sin(θ/2) along the bisector. For a right angle the tangent points
    // are r from the corner and the centre is r√2 from it.
    CGFloat d = radius / std::tan(theta / 2);
    CGPoint t1{x1 + ux * d, y1 + uy * d}, t2{x1 + vx * d, y1 + vy * d};
    CGFloat bx = ux + vx, by = uy + vy, lb = std::hypot(bx, by);
    CGFloat h = radius / std::sin(theta / 2);
    CGPoint c{x1 + bx / lb * h, y1 + by / lb * h};
    CGFloat a0 = std::atan2(t1.y - c.y, t1.x - c.x), a1 = std::atan2(t2.y - c.y, t2.x - c.x);
    // The sweep is brought into [-π, π] so that the arc takes the short way between the tangent
    // points.
    CGFloat sweep = a1 - a0;
    while (sweep > kPi) sweep -= 2 * kPi;
    while (sweep < -kPi) sweep += 2 * kPi;
    // The path ends at the second tangent point; no line is drawn on to x2, y2.
    addLineToPoint(t1.x, t1.y, m);
    appendArcCurves(c.x, c.y, radius, a0, sweep, m);
}

void CGPath::addRect(CGRect rect, const CGAffineTransform* m) {
    // Standardising turns negative sizes into positive ones. Each rectangle becomes its own closed
    // subpath of four corners, starting at the minimum corner.
    CGRect r = CGRectStandardize(rect);
    if (CGRectIsNull(r)) return;
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    moveToPoint(x0, y0, m);
    addLineToPoint(x1, y0, m);
    addLineToPoint(x1, y1, m);
    addLineToPoint(x0, y1, m);
    closeSubpath();
}

void CGPath::addRects(const std::vector<CGRect>& rects, const CGAffineTransform* m) {
    for (const CGRect& r : rects) addRect(r, m);
}

void CGPath::addEllipseInRect(CGRect rect, const CGAffineTransform* m) {
    CGRect r = CGRectStandardize(rect);
    if (CGRectIsNull(r)) return;
    CGFloat rx = r.size.width / 2, ry = r.size.height / 2;
    CGFloat cx = r.origin.x + rx, cy = r.origin.y + ry, kx = rx * kKappa, ky = ry * kKappa;
    // Starts at the point with the largest x and draws four quarter curves, first toward larger y,
    // then closes.
    moveToPoint(cx + rx, cy, m);
    addCurveToPoint(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry, m);
    addCurveToPoint(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy, m);
    addCurveToPoint(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry, m);
    addCurveToPoint(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy, m);
    closeSubpath();
}

void CGPath::addRoundedRect(CGRect rect, CGFloat cw, CGFloat ch, const CGAffineTransform* m) {
    addRoundedRectWithCorners(rect, UIRectCornerAllCorners, {cw, ch}, m);
}

void CGPath::addRoundedRectWithCorners(CGRect rect, unsigned corners, CGSize radii, const CGAffineTransform* m) {
    CGRect r = CGRectStandardize(rect);
    if (CGRectIsNull(r)) return;
    // Each radius is clamped to half the side it runs along, so opposite corners cannot overlap.
    CGFloat rx = std::clamp(radii.width, CGFloat(0), r.size.width / 2);
    CGFloat ry = std::clamp(radii.height, CGFloat(0), r.size.height / 2);
    CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    // Corners not in the mask get zero radius, so their edge lines run to the exact corner point.
    auto rx_of = [&](unsigned c) { return (corners & c) ? rx : 0; };
    auto ry_of = [&](unsigned c) { return (corners & c) ? ry : 0; };
    // Clockwise on screen (y downwards), from the top edge after the top-left corner.
    moveToPoint(x0 + rx_of(UIRectCornerTopLeft), y0, m);
    addLineToPoint(x1 - rx_of(UIRectCornerTopRight), y0, m);
    // A corner curve is added only when both radii are positive; it runs from the end of one edge
    // line to the start of the next.
    if (corners & UIRectCornerTopRight && rx > 0 && ry > 0)
        addCurveToPoint(x1 - rx + rx * kKappa, y0, x1, y0 + ry - ry * kKappa, x1, y0 + ry, m);
    addLineToPoint(x1, y1 - ry_of(UIRectCornerBottomRight), m);
    if (corners & UIRectCornerBottomRight && rx > 0 && ry > 0)
        addCurveToPoint(x1, y1 - ry + ry * kKappa, x1 - rx + rx * kKappa, y1, x1 - rx, y1, m);
    addLineToPoint(x0 + rx_of(UIRectCornerBottomLeft), y1, m);
    if (corners & UIRectCornerBottomLeft && rx > 0 && ry > 0)
        addCurveToPoint(x0 + rx - rx * kKappa, y1, x0, y1 - ry + ry * kKappa, x0, y1 - ry, m);
    addLineToPoint(x0, y0 + ry_of(UIRectCornerTopLeft), m);
    if (corners & UIRectCornerTopLeft && rx > 0 && ry > 0)
        addCurveToPoint(x0, y0 + ry - ry * kKappa, x0 + rx - rx * kKappa, y0, x0 + rx, y0, m);
    closeSubpath();
}

void CGPath::addPath(const CGPath* other, const CGAffineTransform* m) {
    if (!other) return;
    // push appends to elements_, which would invalidate iteration over the same vector, so the
    // elements are copied first.
    auto copy = other->elements_;  // `other` may be this path
    for (const CGPathElement& e : copy) {
        switch (e.type) {
        case kCGPathElementMoveToPoint: push(e.type, {e.points[0]}, m); break;
        case kCGPathElementAddLineToPoint: push(e.type, {e.points[0]}, m); break;
        case kCGPathElementAddQuadCurveToPoint: push(e.type, {e.points[0], e.points[1]}, m); break;
        case kCGPathElementAddCurveToPoint: push(e.type, {e.points[0], e.points[1], e.points[2]}, m); break;
        // A close element has no points to transform.
        case kCGPathElementCloseSubpath: push(e.type, {}, nullptr); break;
        }
    }
}

// Includes control points, so curves can make this box larger than the drawn shape. An empty path
// returns CGRectNull.
CGRect CGPath::boundingBox() const {
    CGRect box = CGRectNull;
    for (const CGPathElement& e : elements_) {
        int n = e.type == kCGPathElementAddQuadCurveToPoint ? 2 : e.type == kCGPathElementAddCurveToPoint ? 3
              : e.type == kCGPathElementCloseSubpath                                                  ? 0
                                                                                                      : 1;
        // A union with a zero-size rectangle at the point grows the box to contain that point.
        for (int i = 0; i < n; ++i) box = CGRectUnion(box, {e.points[i], {0, 0}});
    }
    return box;
}

// Unlike boundingBox, this adds the on-curve extreme points of curves rather than their control
// points. For example, a cubic from (0,0) with controls (0,10) and (10,10) ending at (10,0) has a
// y extremum at t = 0.5, which gives a height of 7.5 rather than 10.
CGRect CGPath::pathBoundingBox() const {
    CGRect box = CGRectNull;
    CGPoint cur{};
    auto add = [&](CGPoint p) { box = CGRectUnion(box, {p, {0, 0}}); };
    for (const CGPathElement& e : elements_) {
        switch (e.type) {
        case kCGPathElementMoveToPoint:
        case kCGPathElementAddLineToPoint:
            add(e.points[0]);
            cur = e.points[0];
            break;
        case kCGPathElementAddQuadCurveToPoint: {
            // Raised to a cubic so that one extrema search serves both.
            CGPoint c1{cur.x + 2.0 / 3 * (e.points[0].x - cur.x), cur.y + 2.0 / 3 * (e.points[0].y - cur.y)};
            CGPoint c2{e.points[1].x + 2.0 / 3 * (e.points[0].x - e.points[1].x),
                       e.points[1].y + 2.0 / 3 * (e.points[0].y - e.points[1].y)};
            std::vector<CGFloat> ts;
            cubicExtrema(cur.x, c1.x, c2.x, e.points[1].x, ts);
            cubicExtrema(cur.y, c1.y, c2.y, e.points[1].y, ts);
            for (CGFloat t : ts) add(cubicAt(cur, c1, c2, e.points[1], t));
            add(e.points[1]);
            cur = e.points[1];
            break;
        }
        case kCGPathElementAddCurveToPoint: {
            std::vector<CGFloat> ts;
            cubicExtrema(cur.x, e.points[0].x, e.points[1].x, e.points[2].x, ts);
            cubicExtrema(cur.y, e.points[0].y, e.points[1].y, e.points[2].y, ts);
            for (CGFloat t : ts) add(cubicAt(cur, e.points[0], e.points[1], e.points[2], t));
            add(e.points[2]);
            cur = e.points[2];
            break;
        }
        case kCGPathElementCloseSubpath: break;
        }
    }
    return box;
}

std::vector<CGPath::Polyline> CGPath::flattened(int segmentsPerCurve) const {
    std::vector<Polyline> out;
    CGPoint cur{};
    auto open = [&](CGPoint p) {
        out.push_back({{p}, false});
    };
    for (const CGPathElement& e : elements_) {
        switch (e.type) {
        case kCGPathElementMoveToPoint:
            open(e.points[0]);
            cur = e.points[0];
            break;
        case kCGPathElementAddLineToPoint:
            // Drawing after a close, with no move, opens a new polyline at the current point,
            // which is the closed subpath's first point.
            if (out.empty() || out.back().closed) open(cur);
            out.back().points.push_back(e.points[0]);
            cur = e.points[0];
            break;
        case kCGPathElementAddQuadCurveToPoint:
            if (out.empty() || out.back().closed) open(cur);
            // Curves are sampled at t = i / segmentsPerCurve, starting from i = 1 because the
            // start point is already in the polyline.
            for (int i = 1; i <= segmentsPerCurve; ++i)
                out.back().points.push_back(quadAt(cur, e.points[0], e.points[1], CGFloat(i) / segmentsPerCurve));
            cur = e.points[1];
            break;
        case kCGPathElementAddCurveToPoint:
            if (out.empty() || out.back().closed) open(cur);
            for (int i = 1; i <= segmentsPerCurve; ++i)
                out.back().points.push_back(
                    cubicAt(cur, e.points[0], e.points[1], e.points[2], CGFloat(i) / segmentsPerCurve));
            cur = e.points[2];
            break;
        case kCGPathElementCloseSubpath:
            if (!out.empty()) {
                out.back().closed = true;
                // After a close the current point returns to the polyline's first point, matching
                // push.
                cur = out.back().points.front();
            }
            break;
        }
    }
    return out;
}

bool CGPath::containsPoint(CGPoint point, bool eoFill, const CGAffineTransform* m) const {
    // Testing is done in path space, so the query point goes through the inverse transform.
    if (m) point = CGPointApplyAffineTransform(point, CGAffineTransformInvert(*m));
    int winding = 0, crossings = 0;
    // Every subpath counts as closed for filling.
    for (const Polyline& line : flattened()) {
        const auto& pts = line.points;
        for (size_t i = 0; i < pts.size(); ++i) {
            // Wrapping to index 0 adds the closing edge, so open subpaths are filled as if closed.
            CGPoint a = pts[i], b = pts[(i + 1) % pts.size()];
            // The half-open test counts a vertex exactly at the point's height once and skips
            // horizontal edges, so b.y - a.y is never zero in the division below.
            if ((a.y <= point.y) != (b.y <= point.y)) {
                CGFloat x = a.x + (point.y - a.y) / (b.y - a.y) * (b.x - a.x);
                // Only edges crossed by the ray toward larger x count. Each crossing adds +1 or -1
                // to the winding number by the edge's y direction.
                if (x > point.x) {
                    ++crossings;
                    winding += b.y > a.y ? 1 : -1;
                }
            }
        }
    }
    // The rules differ for overlapping subpaths drawn in the same direction. For a point inside
    // two nested squares with the same direction, crossings is 2, so the even-odd rule says
    // outside, while winding is ±2, so the nonzero rule says inside.
    return eoFill ? (crossings % 2) == 1 : winding != 0;
}

void CGPath::apply(const std::function<void(const CGPathElement&)>& fn) const {
    for (const CGPathElement& e : elements_) fn(e);
}

bool CGPath::isEqual(const NSObject* other) const {
    if (other == this) return true;
    if (!other || !other->isKindOfClass(CGPath::staticClass())) return false;
    // Compares elements in order with operator==. The current point and subpath start are not
    // compared.
    return static_cast<const CGPath*>(other)->elements_ == elements_;
}

// The element count agrees with isEqual, because equal element lists always have the same length.
NSUInteger CGPath::hash() const { return elements_.size(); }
