// The layer transform: a 4×4 matrix applied to row vectors (x, y, z, 1), as the platform's.
// Layers are drawn flat, so rendering uses the affine part (m11, m12, m21, m22, m41, m42).
// Header only.
#pragma once

#include "platform/graphics/CGAffineTransform.h"
#include "platform/runtime/Encoding.h"

#include <cmath>

// The entries are named by row and column. Under row vectors, the fourth row carries translation
// and the fourth column carries perspective.
struct CATransform3D {
    CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
    // Defaulted equality compares each entry exactly, with no tolerance. A NaN entry makes a
    // transform unequal even to itself.
    friend bool operator==(const CATransform3D&, const CATransform3D&) = default;
};

// The identity comes straight from the member defaults.
inline constexpr CATransform3D CATransform3DIdentity{};

// Boxed in values (animations carry transforms so).
template <>
struct rt::TypeEncoding<CATransform3D> {
    // One code per member, sixteen in all, in declaration order.
    static std::string get() { return "{CATransform3D=dddddddddddddddd}"; }
};

// Making
inline CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
    // A row vector (x, y, z, 1) picks up the fourth row in full, so the offsets go there.
    CATransform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}
inline CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
    CATransform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}
// A rotation by `angle` radians about the axis (x, y, z); a zero axis gives the identity.
inline CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    // The axis is normalised first, so its length does not scale the result.
    CGFloat len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) return CATransform3DIdentity;
    x /= len;
    y /= len;
    z /= len;
    // k = 1 − cos is the weight of the axis's outer product in the rotation formula.
    CGFloat s = std::sin(angle), c = std::cos(angle), k = 1 - c;
    CATransform3D t;
    t.m11 = c + k * x * x;
    // The signs suit row vectors. A quarter turn about z gives m11 0, m12 1, m21 −1, m22 0, so (1,
    // 0, 0) maps to (0, 1, 0), as the affine rotation {c, s, −s, c} does.
    t.m12 = k * x * y + s * z;
    t.m13 = k * x * z - s * y;
    t.m21 = k * x * y - s * z;
    t.m22 = c + k * y * y;
    t.m23 = k * y * z + s * x;
    t.m31 = k * x * z + s * y;
    t.m32 = k * y * z - s * x;
    t.m33 = c + k * z * z;
    return t;
}

// Combining: `a` first, then `b`.
inline CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b) {
    // The entries are copied into arrays so the product can be taken in a loop.
    const CGFloat A[4][4] = {{a.m11, a.m12, a.m13, a.m14},
                             {a.m21, a.m22, a.m23, a.m24},
                             {a.m31, a.m32, a.m33, a.m34},
                             {a.m41, a.m42, a.m43, a.m44}};
    const CGFloat B[4][4] = {{b.m11, b.m12, b.m13, b.m14},
                             {b.m21, b.m22, b.m23, b.m24},
                             {b.m31, b.m32, b.m33, b.m34},
                             {b.m41, b.m42, b.m43, b.m44}};
    CGFloat R[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) R[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j] + A[i][3] * B[3][j];
    return {R[0][0], R[0][1], R[0][2], R[0][3], R[1][0], R[1][1], R[1][2], R[1][3],
            R[2][0], R[2][1], R[2][2], R[2][3], R[3][0], R[3][1], R[3][2], R[3][3]};
}
inline CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz) {
    // The new step comes first and `t` follows, so the step acts in t's own space. Translating a
    // 2× scale by 10 in x sends x = 1 to 11, then to 22.
    return CATransform3DConcat(CATransform3DMakeTranslation(tx, ty, tz), t);
}
inline CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz) {
    return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}
inline CATransform3D CATransform3DRotate(const CATransform3D& t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    return CATransform3DConcat(CATransform3DMakeRotation(angle, x, y, z), t);
}

// Testing
inline bool CATransform3DIsIdentity(const CATransform3D& t) { return t == CATransform3DIdentity; }
// Exact comparison, as for the identity test above. Transforms that differ by rounding are
// unequal.
inline bool CATransform3DEqualToTransform(const CATransform3D& a, const CATransform3D& b) { return a == b; }

// Between the two kinds of transform
inline CATransform3D CATransform3DMakeAffineTransform(CGAffineTransform m) {
    // The z row and column and m44 keep their identity values.
    CATransform3D t;
    t.m11 = m.a;
    t.m12 = m.b;
    t.m21 = m.c;
    t.m22 = m.d;
    t.m41 = m.tx;
    t.m42 = m.ty;
    return t;
}
inline bool CATransform3DIsAffine(const CATransform3D& t) {
    // Only the ten entries that lie outside the affine part are tested.
    return t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 && t.m33 == 1 &&
           t.m34 == 0 && t.m43 == 0 && t.m44 == 1;
}
inline CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t) {
    // The z and perspective entries are dropped without checking CATransform3DIsAffine first.
    return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}
