// A path: subpaths of lines and Bézier curves, built in its own coordinates (each adding
// operation may take a transform applied to the points it adds). Arcs, ellipses and rounded
// rectangles are stored as cubic curves, as the platform's paths store them. A path is
// mutable until it is handed on; it is not shared between threads while being changed.
#pragma once

#include "platform/graphics/CGAffineTransform.h"
#include "platform/graphics/UIGeometry.h"
#include "platform/runtime/NSObject.h"

#include <functional>
#include <vector>

enum CGPathElementType : int {
    kCGPathElementMoveToPoint = 0,
    kCGPathElementAddLineToPoint = 1,
    kCGPathElementAddQuadCurveToPoint = 2,
    kCGPathElementAddCurveToPoint = 3,
    kCGPathElementCloseSubpath = 4,
};

// One element: the end point comes last (a line has one point, a quadratic curve two, a cubic
// curve three, a close none).
struct CGPathElement {
    CGPathElementType type = kCGPathElementMoveToPoint;
    CGPoint points[3];
    friend bool operator==(const CGPathElement& a, const CGPathElement& b);
};

class CGPath : public NSObject {
    TN_DECLARE_CLASS(CGPath, NSObject)
public:
    // Making
    static rt::Ref<CGPath> createMutable();
    static rt::Ref<CGPath> createWithRect(CGRect rect, const CGAffineTransform* m = nullptr);
    static rt::Ref<CGPath> createWithEllipseInRect(CGRect rect, const CGAffineTransform* m = nullptr);
    static rt::Ref<CGPath> createWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight,
                                                 const CGAffineTransform* m = nullptr);
    rt::Ref<CGPath> createMutableCopy() const;
    rt::Ref<CGPath> createCopyByTransformingPath(const CGAffineTransform* m) const;
    rt::Ref<NSObject> copy() const override;

    // Adding: points, lines and curves
    void moveToPoint(CGFloat x, CGFloat y, const CGAffineTransform* m = nullptr);
    void addLineToPoint(CGFloat x, CGFloat y, const CGAffineTransform* m = nullptr);
    void addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y, const CGAffineTransform* m = nullptr);
    void addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y,
                         const CGAffineTransform* m = nullptr);
    void addLines(const std::vector<CGPoint>& points, const CGAffineTransform* m = nullptr);
    void closeSubpath();

    // Adding: shapes. An arc joins the current point with a line; `clockwise` is the platform's
    // flag (angles decreasing when set, increasing when clear).
    void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise,
                const CGAffineTransform* m = nullptr);
    void addRelativeArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat delta,
                        const CGAffineTransform* m = nullptr);
    void addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius,
                       const CGAffineTransform* m = nullptr);
    void addRect(CGRect rect, const CGAffineTransform* m = nullptr);
    void addRects(const std::vector<CGRect>& rects, const CGAffineTransform* m = nullptr);
    void addEllipseInRect(CGRect rect, const CGAffineTransform* m = nullptr);
    void addRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight, const CGAffineTransform* m = nullptr);
    // A rectangle with only the given corners rounded (radii width and height), the shape of
    // the interface layer's rounded-corner paths.
    void addRoundedRectWithCorners(CGRect rect, unsigned corners, CGSize radii, const CGAffineTransform* m = nullptr);
    void addPath(const CGPath* other, const CGAffineTransform* m = nullptr);

    // Reading
    bool isEmpty() const noexcept { return elements_.empty(); }
    // The last point, or the start of the last closed subpath; zero for an empty path.
    CGPoint currentPoint() const noexcept { return current_; }
    bool hasCurrentPoint() const noexcept { return hasCurrent_; }
    // Every point including control points; the null rectangle for an empty path.
    CGRect boundingBox() const;
    // The area the path's curves reach (control points excluded).
    CGRect pathBoundingBox() const;
    bool containsPoint(CGPoint point, bool eoFill, const CGAffineTransform* m = nullptr) const;
    const std::vector<CGPathElement>& elements() const noexcept { return elements_; }
    void apply(const std::function<void(const CGPathElement&)>& fn) const;
    // Curves as line segments (for hit tests and outlines): each subpath's points and whether
    // it is closed.
    struct Polyline {
        std::vector<CGPoint> points;
        bool closed = false;
    };
    std::vector<Polyline> flattened(int segmentsPerCurve = 24) const;

    // Values
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;

    CGPath() = default;

private:
    void push(CGPathElementType type, std::initializer_list<CGPoint> pts, const CGAffineTransform* m);
    // Cubic segments of a circular arc around (x, y) through `sweep` radians from `start`.
    void appendArcCurves(CGFloat x, CGFloat y, CGFloat r, CGFloat start, CGFloat sweep, const CGAffineTransform* m);

    std::vector<CGPathElement> elements_;
    CGPoint current_{};
    CGPoint subpathStart_{};
    bool hasCurrent_ = false;
};
