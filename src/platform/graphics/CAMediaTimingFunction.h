// An animation pacing curve: a cubic Bézier from (0, 0) to (1, 1) with two control points,
// mapping the fraction of time elapsed to the fraction of the change made. The named curves
// have the platform's control points. Immutable, any thread.
#pragma once

#include "platform/runtime/NSObject.h"

#include <string>

inline constexpr const char* kCAMediaTimingFunctionLinear = "linear";
inline constexpr const char* kCAMediaTimingFunctionEaseIn = "easeIn";
inline constexpr const char* kCAMediaTimingFunctionEaseOut = "easeOut";
inline constexpr const char* kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kCAMediaTimingFunctionDefault = "default";

class CAMediaTimingFunction : public NSObject {
    TN_DECLARE_CLASS(CAMediaTimingFunction, NSObject)
public:
    // Null for an unknown name.
    static rt::Ref<CAMediaTimingFunction> functionWithName(const std::string& name);
    static rt::Ref<CAMediaTimingFunction> functionWithControlPoints(float c1x, float c1y, float c2x, float c2y);
    // Index 0 is (0, 0), 1 and 2 the control points, 3 is (1, 1).
    void getControlPointAtIndexValues(size_t index, float values[2]) const;
    // The fraction of the change at a fraction of the time (both clamped to 0...1).
    double solveForInput(double t) const;

    std::string description() const override;

    CAMediaTimingFunction() = default;

private:
    float c1x_ = 0, c1y_ = 0, c2x_ = 1, c2y_ = 1;
};
