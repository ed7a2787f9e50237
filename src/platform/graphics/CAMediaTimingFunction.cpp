/*
 * Builds pacing curves from a name or from two control points and evaluates them. The factory
 * fills a fresh object's four control-point fields, and no shown code changes them afterward.
 * solveForInput takes a time fraction and finds the curve parameter whose x equals it, by Newton
 * steps first and bisection if those fail. It then returns the curve's y at that parameter. The
 * end points (0, 0) and (1, 1) are never stored; they are supplied where needed.
 */
#include "platform/graphics/CAMediaTimingFunction.h"

#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TN_DEFINE_CLASS(CAMediaTimingFunction) {}

rt::Ref<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
    if (name == kCAMediaTimingFunctionLinear) return functionWithControlPoints(0, 0, 1, 1);
    if (name == kCAMediaTimingFunctionEaseIn) return functionWithControlPoints(0.42f, 0, 1, 1);
    if (name == kCAMediaTimingFunctionEaseOut) return functionWithControlPoints(0, 0, 0.58f, 1);
    if (name == kCAMediaTimingFunctionEaseInEaseOut) return functionWithControlPoints(0.42f, 0, 0.58f, 1);
    if (name == kCAMediaTimingFunctionDefault) return functionWithControlPoints(0.25f, 0.1f, 0.25f, 1);
    // Any other string, including one that differs only in case, gets no curve.
    return nullptr;
}

rt::Ref<CAMediaTimingFunction> CAMediaTimingFunction::functionWithControlPoints(float c1x, float c1y, float c2x,
                                                                                float c2y) {
    // The control points are stored as given, with no clamping, so x values outside 0...1 are
    // kept.
    auto f = CAMediaTimingFunction::alloc();
    f->c1x_ = c1x;
    f->c1y_ = c1y;
    f->c2x_ = c2x;
    f->c2y_ = c2y;
    return f;
}

void CAMediaTimingFunction::getControlPointAtIndexValues(size_t index, float values[2]) const {
    const float points[4][2] = {{0, 0}, {c1x_, c1y_}, {c2x_, c2y_}, {1, 1}};
    // An index above 3 leaves the caller's array untouched.
    if (index > 3) return;
    values[0] = points[index][0];
    values[1] = points[index][1];
}

double CAMediaTimingFunction::solveForInput(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    // B(s) = 3(1-s)²s·c1 + 3(1-s)s²·c2 + s³ per coordinate, in polynomial form.
    double cx = 3.0 * c1x_, bx = 3.0 * (c2x_ - c1x_) - cx, ax = 1.0 - cx - bx;
    double cy = 3.0 * c1y_, by = 3.0 * (c2y_ - c1y_) - cy, ay = 1.0 - cy - by;
    // x, its derivative and y are evaluated in Horner form from the coefficients above.
    auto x = [&](double s) { return ((ax * s + bx) * s + cx) * s; };
    auto dx = [&](double s) { return (3.0 * ax * s + 2.0 * bx) * s + cx; };
    auto y = [&](double s) { return ((ay * s + by) * s + cy) * s; };
    constexpr double eps = 1e-7;
    // Starts Newton at s = t. For the linear curve (cx 0, bx 3, ax −2), t = 0.5 gives x(0.5) =
    // −0.25 + 0.75 = 0.5, so the first check returns y(0.5) = 0.5.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        double err = x(s) - t;
        if (std::fabs(err) < eps) return y(s);
        double d = dx(s);
        // A near-flat slope would make the step err / d huge, so Newton gives up and falls through
        // to bisection.
        if (std::fabs(d) < 1e-6) break;
        s -= err / d;
    }
    // Newton's method stalled: bisect (x is monotonic for control points inside 0...1).
    double lo = 0, hi = 1;
    // Bisection restarts from s = t and narrows lo and hi around it. Sixty halvings shrink the
    // interval far below eps.
    s = t;
    for (int i = 0; i < 60; ++i) {
        double v = x(s);
        if (std::fabs(v - t) < eps) break;
        if (v < t) lo = s;
        else hi = s;
        s = (lo + hi) / 2;
    }
    // Returns y at the last s even if neither loop reached eps.
    return y(s);
}

std::string CAMediaTimingFunction::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<CAMediaTimingFunction: (%g, %g) (%g, %g)>", c1x_, c1y_, c2x_, c2y_);
    return buf;
}
