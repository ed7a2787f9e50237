// An animation of one property through a list of values, or of a point property ("position")
// along a path. The values are met at their key times (fractions of the duration; evenly spread
// without them) and joined by the calculation mode: linear (the default), discrete (each value
// held until the next key time) or paced (evenly by distance). Along a path, each segment of the
// path takes an equal share of the time in linear mode and the whole path is travelled at one
// speed in paced mode; within a segment the point moves at one speed along the curve.
#pragma once

#include "platform/graphics/CAAnimation.h"
#include "platform/graphics/CGPath.h"

#include <vector>

inline constexpr const char* kCAAnimationLinear = "linear";
inline constexpr const char* kCAAnimationDiscrete = "discrete";
inline constexpr const char* kCAAnimationPaced = "paced";

class CAKeyframeAnimation : public CAPropertyAnimation {
    TN_DECLARE_CLASS(CAKeyframeAnimation, CAPropertyAnimation)
public:
    static rt::Ref<CAKeyframeAnimation> animationWithKeyPath(const std::string& keyPath);

    const std::vector<rt::Ref<NSObject>>& values() const noexcept { return values_; }
    void setValues(std::vector<rt::Ref<NSObject>> values) { values_ = std::move(values); }
    // A path replaces the values.
    CGPath* path() const noexcept { return path_.get(); }
    void setPath(CGPath* path) { path_ = path; }
    const std::vector<double>& keyTimes() const noexcept { return keyTimes_; }
    void setKeyTimes(std::vector<double> times) { keyTimes_ = std::move(times); }
    // One curve per stretch between two values (none: evenly).
    const std::vector<rt::Ref<CAMediaTimingFunction>>& timingFunctions() const noexcept { return timingFunctions_; }
    void setTimingFunctions(std::vector<rt::Ref<CAMediaTimingFunction>> fs) { timingFunctions_ = std::move(fs); }
    const std::string& calculationMode() const noexcept { return calculationMode_; }
    void setCalculationMode(const std::string& mode) { calculationMode_ = mode; }

    CAKeyframeAnimation() = default;

protected:
    void copyValuesInto(CAAnimation* to) const override;

private:
    std::vector<rt::Ref<NSObject>> values_;
    rt::Ref<CGPath> path_;
    std::vector<double> keyTimes_;
    std::vector<rt::Ref<CAMediaTimingFunction>> timingFunctions_;
    std::string calculationMode_ = kCAAnimationLinear;
};
