// The animatable properties' values: reading and writing them on a layer, boxing them as the
// animations carry them, and interpolating between two of them.
#include "platform/graphics/CAAnimation.h"
#include "platform/graphics/CAAnimationEngine.h"
#include "platform/graphics/CALayer.h"
#include "platform/graphics/CAShapeLayer.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSValue.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace CATransform3DAdditions {

// Boxes a transform in an NSValue, the form objectFromValue gives every transform value.
rt::Ref<NSValue> valueWithCATransform3D(const CATransform3D& t) { return NSValue::valueWith(t); }

// A null box reads as the identity rather than failing.
CATransform3D CATransform3DValue(const NSValue* value) {
    return value ? value->get<CATransform3D>() : CATransform3DIdentity;
}

}  // namespace CATransform3DAdditions

namespace gfx::detail {

namespace {

// f = 0 gives a and f = 1 gives b; values outside that range carry on along the same line, e.g.
// lerp(10, 20, 1.5) = 25.
double lerp(double a, double b, double f) { return a + (b - a) * f; }

// Affine transforms move through their parts (translation, rotation by the shorter way, scale
// and shear), so that a turn stays a turn on the way instead of shrinking through the middle.
struct TransformParts {
    // tx and ty are the translation, angle the turn in radians, sx the length of the first column,
    // sy and shear the second column seen after undoing the turn.
    double tx, ty, angle, sx, sy, shear;
};

// The turn is read from the first column (a, b); the second column (c, d) is then turned back by
// that angle to give sy and shear. A quarter turn at scale 2 (a 0, b 2, c -2, d 0) gives sx 2,
// angle pi/2, sy 2, shear 0. With a zero first column there is no angle, so 0 is used.
TransformParts decompose(const CGAffineTransform& t) {
    double sx = std::hypot(t.a, t.b);
    double angle = sx > 0 ? std::atan2(t.b, t.a) : 0;
    double c = std::cos(angle), s = std::sin(angle);
    return {t.tx, t.ty, angle, sx, -t.c * s + t.d * c, t.c * c + t.d * s};
}

// The inverse of decompose: turns (sx, 0) and (shear, sy) by the angle to rebuild the two columns,
// so the parts of a transform give back the same a, b, c and d.
CGAffineTransform transformFromParts(const TransformParts& p) {
    double c = std::cos(p.angle), s = std::sin(p.angle);
    return {p.sx * c, p.sx * s, p.shear * c - p.sy * s, p.shear * s + p.sy * c, p.tx, p.ty};
}

CATransform3D interpolateTransform(const CATransform3D& a, const CATransform3D& b, double f) {
    // A transform with perspective or depth has no such parts, so its sixteen entries are blended
    // one by one, walked in memory order from m11.
    if (!CATransform3DIsAffine(a) || !CATransform3DIsAffine(b)) {
        // Perspective and depth: entry by entry.
        CATransform3D out;
        const CGFloat* pa = &a.m11;
        const CGFloat* pb = &b.m11;
        CGFloat* po = &out.m11;
        for (int i = 0; i < 16; ++i) po[i] = lerp(pa[i], pb[i], f);
        return out;
    }
    CGAffineTransform ta = CATransform3DGetAffineTransform(a), tb = CATransform3DGetAffineTransform(b);
    TransformParts pa = decompose(ta), pb = decompose(tb);
    // A zero first column has no angle to follow, so the six affine entries are blended directly.
    if (pa.sx == 0 || pb.sx == 0) {
        return CATransform3DMakeAffineTransform({lerp(ta.a, tb.a, f), lerp(ta.b, tb.b, f), lerp(ta.c, tb.c, f),
                                                 lerp(ta.d, tb.d, f), lerp(ta.tx, tb.tx, f), lerp(ta.ty, tb.ty, f)});
    }
    // The difference is brought into (-pi, pi] so the turn goes the shorter way: from 170 to -170
    // degrees the raw difference of -340 becomes +20, and halfway shows 180 degrees, not 0.
    double turn = pb.angle - pa.angle;
    while (turn > std::numbers::pi) turn -= 2 * std::numbers::pi;
    while (turn < -std::numbers::pi) turn += 2 * std::numbers::pi;
    TransformParts p{lerp(pa.tx, pb.tx, f), lerp(pa.ty, pb.ty, f), pa.angle + turn * f,
                     lerp(pa.sx, pb.sx, f), lerp(pa.sy, pb.sy, f),   lerp(pa.shear, pb.shear, f)};
    return CATransform3DMakeAffineTransform(transformFromParts(p));
}

// Paths blend only when they have the same number of elements with the same types in the same
// order; then each element's points are blended pairwise.
rt::Ref<CGPath> interpolatePath(const CGPath* a, const CGPath* b, double f) {
    const auto& ea = a->elements();
    const auto& eb = b->elements();
    bool alike = ea.size() == eb.size() &&
                 std::equal(ea.begin(), ea.end(), eb.begin(), [](const CGPathElement& x, const CGPathElement& y) {
                     return x.type == y.type;
                 });
    // Paths built differently do not blend: the later one shows from halfway.
    if (!alike) return rt::Ref<CGPath>(const_cast<CGPath*>(f < 0.5 ? a : b));
    rt::Ref<CGPath> out = CGPath::createMutable();
    for (size_t i = 0; i < ea.size(); ++i) {
        // All three point slots are blended for every element; each case below reads only the
        // points its element type takes.
        CGPoint p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = {lerp(ea[i].points[k].x, eb[i].points[k].x, f), lerp(ea[i].points[k].y, eb[i].points[k].y, f)};
        switch (ea[i].type) {
            case kCGPathElementMoveToPoint: out->moveToPoint(p[0].x, p[0].y); break;
            case kCGPathElementAddLineToPoint: out->addLineToPoint(p[0].x, p[0].y); break;
            case kCGPathElementAddQuadCurveToPoint: out->addQuadCurveToPoint(p[0].x, p[0].y, p[1].x, p[1].y); break;
            case kCGPathElementAddCurveToPoint:
                out->addCurveToPoint(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
            case kCGPathElementCloseSubpath: out->closeSubpath(); break;
        }
    }
    return out;
}

// A null colour becomes an absent value with all components 0; otherwise the components come from
// getRGBA.
AnimValue colorValue(const CGColor* color) {
    AnimValue v;
    v.kind = ValueKind::Color;
    if (!color) v.absent = true;
    else color->getRGBA(v.rgba);
    return v;
}

// The path is held by reference, not copied; null marks the value absent.
AnimValue pathValue(const CGPath* path) {
    AnimValue v;
    v.kind = ValueKind::Path;
    v.path = const_cast<CGPath*>(path);
    v.absent = !path;
    return v;
}

// Each call makes a new RGB colour from the four components; an absent value gives null.
rt::Ref<CGColor> colorOf(const AnimValue& v) {
    if (v.absent) return nullptr;
    return CGColor::createRGB(v.rgba[0], v.rgba[1], v.rgba[2], v.rgba[3]);
}

}  // namespace

// Only these exact names animate; any other key path is None, for which CALayer's
// defaultActionForKey gives no action.
ValueKind kindOfKeyPath(const std::string& keyPath) {
    if (keyPath == "opacity") return ValueKind::Number;
    if (keyPath == "position") return ValueKind::Point;
    if (keyPath == "bounds") return ValueKind::Rect;
    if (keyPath == "transform") return ValueKind::Transform;
    if (keyPath == "backgroundColor") return ValueKind::Color;
    if (keyPath == "path" || keyPath == "shadowPath") return ValueKind::Path;
    return ValueKind::None;
}

// Returns nothing when the object's class does not fit the kind. For numbers, points, rectangles
// and transforms a null object is a mismatch; for colours and paths a null object and NSNull both
// come back as an absent value.
std::optional<AnimValue> valueFromObject(ValueKind kind, const NSObject* object) {
    AnimValue v;
    v.kind = kind;
    switch (kind) {
        case ValueKind::Number:
            if (!object || !object->isKindOfClass(NSNumber::staticClass())) return std::nullopt;
            v.number = static_cast<const NSNumber*>(object)->doubleValue();
            return v;
        case ValueKind::Point:
        case ValueKind::Rect:
        case ValueKind::Transform: {
            if (!object || !object->isKindOfClass(NSValue::staticClass())) return std::nullopt;
            const auto* boxed = static_cast<const NSValue*>(object);
            // The box's type encoding must match the kind; a transform box may hold a
            // CATransform3D or a CGAffineTransform, the latter widened to a 3D transform.
            std::string type = boxed->objCType();
            if (kind == ValueKind::Point && type == rt::encode<CGPoint>()) v.point = boxed->CGPointValue();
            else if (kind == ValueKind::Rect && type == rt::encode<CGRect>()) v.rect = boxed->CGRectValue();
            else if (kind == ValueKind::Transform && type == rt::encode<CATransform3D>())
                v.transform = boxed->get<CATransform3D>();
            else if (kind == ValueKind::Transform && type == rt::encode<CGAffineTransform>())
                v.transform = CATransform3DMakeAffineTransform(boxed->get<CGAffineTransform>());
            else return std::nullopt;
            return v;
        }
        // NSNull stands for no colour and no path, where a nil value would mean "unspecified".
        case ValueKind::Color:
            if (object && object->isKindOfClass(NSNull::staticClass())) return colorValue(nullptr);
            if (object && !object->isKindOfClass(CGColor::staticClass())) return std::nullopt;
            return colorValue(static_cast<const CGColor*>(object));
        case ValueKind::Path:
            if (object && object->isKindOfClass(NSNull::staticClass())) return pathValue(nullptr);
            if (object && !object->isKindOfClass(CGPath::staticClass())) return std::nullopt;
            return pathValue(static_cast<const CGPath*>(object));
        case ValueKind::None: break;
    }
    return std::nullopt;
}

// The inverse of valueFromObject: absent colours and paths become NSNull, and None gives null.
rt::Ref<NSObject> objectFromValue(const AnimValue& v) {
    switch (v.kind) {
        case ValueKind::Number: return NSNumber::numberWithDouble(v.number);
        case ValueKind::Point: return NSValue::valueWithCGPoint(v.point);
        case ValueKind::Rect: return NSValue::valueWithCGRect(v.rect);
        case ValueKind::Transform: return CATransform3DAdditions::valueWithCATransform3D(v.transform);
        case ValueKind::Color:
            if (v.absent) return rt::Ref<NSObject>(NSNull::null());
            return colorOf(v);
        case ValueKind::Path:
            if (v.absent) return rt::Ref<NSObject>(NSNull::null());
            return v.path;
        case ValueKind::None: break;
    }
    return nullptr;
}

// The value's kind comes from the key path; a None key path gives a None value with every field
// left at its default.
AnimValue modelValue(const CALayer* layer, const std::string& keyPath) {
    AnimValue v;
    v.kind = kindOfKeyPath(keyPath);
    switch (v.kind) {
        case ValueKind::Number: v.number = layer->opacity(); break;
        case ValueKind::Point: v.point = layer->position(); break;
        case ValueKind::Rect: v.rect = layer->bounds(); break;
        case ValueKind::Transform: v.transform = layer->transform(); break;
        case ValueKind::Color: return colorValue(layer->backgroundColor());
        // shadowPath is read from any layer, but "path" only from a CAShapeLayer; other layers
        // give an absent path.
        case ValueKind::Path:
            if (keyPath == "shadowPath") return pathValue(layer->shadowPath());
            if (layer->isKindOfClass(CAShapeLayer::staticClass()))
                return pathValue(static_cast<const CAShapeLayer*>(layer)->path());
            return pathValue(nullptr);
        case ValueKind::None: break;
    }
    return v;
}

void setModelValue(CALayer* layer, const std::string& keyPath, const AnimValue& v) {
    // The setters go through changeAnimatable, which would look up and run an implicit action;
    // suspending actions keeps these writes plain.
    AnimationEngine::SuspendActions quiet;
    switch (kindOfKeyPath(keyPath)) {
        // Opacity is held as a float, so the double is narrowed here.
        case ValueKind::Number: layer->setOpacity(static_cast<float>(v.number)); break;
        case ValueKind::Point: layer->setPosition(v.point); break;
        case ValueKind::Rect: layer->setBounds(v.rect); break;
        case ValueKind::Transform: layer->setTransform(v.transform); break;
        case ValueKind::Color: layer->setBackgroundColor(colorOf(v).get()); break;
        case ValueKind::Path:
            // An absent value clears the path; "path" on a layer that is not a CAShapeLayer is
            // left alone.
            if (keyPath == "shadowPath") layer->setShadowPath(v.absent ? nullptr : v.path.get());
            else if (layer->isKindOfClass(CAShapeLayer::staticClass()))
                static_cast<CAShapeLayer*>(layer)->setPath(v.absent ? nullptr : v.path.get());
            break;
        case ValueKind::None: break;
    }
}

// The result takes a's kind, and b is read as a value of that same kind.
AnimValue interpolate(const AnimValue& a, const AnimValue& b, double f) {
    AnimValue v;
    v.kind = a.kind;
    switch (a.kind) {
        case ValueKind::Number: v.number = lerp(a.number, b.number, f); break;
        case ValueKind::Point: v.point = {lerp(a.point.x, b.point.x, f), lerp(a.point.y, b.point.y, f)}; break;
        case ValueKind::Rect:
            v.rect = {{lerp(a.rect.origin.x, b.rect.origin.x, f), lerp(a.rect.origin.y, b.rect.origin.y, f)},
                      {lerp(a.rect.size.width, b.rect.size.width, f), lerp(a.rect.size.height, b.rect.size.height, f)}};
            break;
        case ValueKind::Transform: v.transform = interpolateTransform(a.transform, b.transform, f); break;
        case ValueKind::Color: {
            // Absent on both sides stays absent at every fraction.
            if (a.absent && b.absent) {
                v.absent = true;
                break;
            }
            // No colour fades as the other colour made clear.
            AnimValue from = a, to = b;
            // Only red, green and blue are borrowed; the absent side keeps alpha 0. From absent to
            // (1, 0, 0, 1) at f = 0.5 the blend runs from (1, 0, 0, 0) and gives (1, 0, 0, 0.5), a
            // red half faded in instead of a shift through black.
            if (from.absent) std::copy(to.rgba, to.rgba + 3, from.rgba);
            if (to.absent) std::copy(from.rgba, from.rgba + 3, to.rgba);
            for (int i = 0; i < 4; ++i) v.rgba[i] = lerp(from.rgba[i], to.rgba[i], f);
            break;
        }
        case ValueKind::Path:
            // A path cannot blend with no path, so a is shown below halfway and b from f = 0.5 on.
            if (a.absent || b.absent) return f < 0.5 ? a : b;
            v.path = interpolatePath(a.path.get(), b.path.get(), f);
            break;
        case ValueKind::None: break;
    }
    return v;
}

}  // namespace gfx::detail
