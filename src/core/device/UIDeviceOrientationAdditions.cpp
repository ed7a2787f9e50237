#include "core/device/UIDeviceOrientationAdditions.h"

#include <atomic>
#include <cmath>
#include <numbers>

namespace UIDeviceOrientationAdditions {

namespace {
std::atomic<float> storedAngle{0};
std::atomic<NSInteger> storedOrientation{kOrientationUnknown};
}  // namespace

void accelerometerDidAccelerate(double x, double y) {
    storedAngle.store(static_cast<float>(std::numbers::pi / 2 - std::atan2(-y, x)));
}

float orientationAngle() { return storedAngle.load(); }

float orientationAngleRelativeToOrientation(NSInteger orientation) {
    constexpr double pi = std::numbers::pi;
    double reference = 0;
    if (orientation == kOrientationLandscapeLeft) reference = -pi / 2;
    else if (orientation == kOrientationLandscapeRight) reference = pi / 2;
    else if (orientation == kOrientationPortraitUpsideDown) reference = pi;
    double angle = std::fmod(orientationAngle() - reference, 2 * pi);
    // Folded at π itself: a limit a little above π left angles just past it unfolded.
    if (angle > pi) angle -= 2 * pi;
    return static_cast<float>(angle);
}

NSInteger deviceOrientation() { return storedOrientation.load(); }

void setDeviceOrientation(NSInteger orientation) { storedOrientation.store(orientation); }

bool isLandscape() {
    NSInteger o = deviceOrientation();
    return o == kOrientationLandscapeLeft || o == kOrientationLandscapeRight;
}

bool isPortrait() {
    NSInteger o = deviceOrientation();
    return o == kOrientationPortrait || o == kOrientationPortraitUpsideDown;
}

std::optional<std::string> orientationStringFor(NSInteger orientation) {
    switch (orientation) {
        case kOrientationUnknown: return "Unknown";
        case kOrientationPortrait: return "Portrait";
        case kOrientationPortraitUpsideDown: return "Portrait Upside Down";
        case kOrientationLandscapeLeft: return "Landscape Left";
        case kOrientationLandscapeRight: return "Landscape Right";
        case kOrientationFaceUp: return "Face Up";
        case kOrientationFaceDown: return "Face Down";
        default: return std::nullopt;
    }
}

std::optional<std::string> orientationString() { return orientationStringFor(deviceOrientation()); }

}  // namespace UIDeviceOrientationAdditions
