/*
 * Keeps the device's tilt angle and its orientation in process-wide atomics, and fills the angle
 * from the shared accelerometer. A load hook adds the delegate method to UIDevice, and that method
 * forwards x and y to accelerometerDidAccelerate. orientationAngle swaps the device in as delegate
 * and spins the current run loop until that call flags a reading or a second passes. It then puts
 * the old delegate and loop back. The orientation value is only what setDeviceOrientation last
 * stored.
 */
#include "core/device/UIDeviceOrientationAdditions.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Bootstrap.h"
#include "platform/runtime/Class.h"
#include "platform/uikit/UIAccelerometer.h"
#include "platform/uikit/UIDevice.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <utility>

namespace UIDeviceOrientationAdditions {

namespace {
std::atomic<float> storedAngle{0};
// Starts unknown and changes only through setDeviceOrientation.
std::atomic<NSInteger> storedOrientation{kOrientationUnknown};
// The loop orientationAngle waits in, and whether a reading came meanwhile.
NSRunLoop* orientationWaitLoop{nullptr};
bool orientationReadingArrived{false};
// A sensor reports many times a second; one that has gone quiet must not hold the thread.
constexpr double kFirstReadingWait = 1.0;

// UIDevice(Orientation)'s delegate method.
void deviceDidAccelerate(NSObject*, rt::SEL, UIAccelerometer*, UIAcceleration* acceleration) {
    if (acceleration) accelerometerDidAccelerate(acceleration->x(), acceleration->y());
}

void installDeviceOrientationCategory() {
    UIDevice::staticClass()->addMethod(UIAccelerometerDelegate::accelerometerDidAccelerate,
                                       reinterpret_cast<rt::IMP>(&deviceDidAccelerate),
                                       UIAccelerometerDelegate::accelerometerDidAccelerate.types());
}

const rt::LoadHook deviceOrientationCategoryHook(0, "UIDevice(Orientation)", &installDeviceOrientationCategory);
}  // namespace

void accelerometerDidAccelerate(double x, double y) {
    // For x = 0, y = −1 the angle is π/2 − atan2(1, 0) = 0; for x = 1, y = 0 it is π/2. Stopping
    // the loop ends the wait in orientationAngle at once instead of at its deadline.
    storedAngle.store(static_cast<float>(std::numbers::pi / 2 - std::atan2(-y, x)));
    orientationReadingArrived = true;
    if (orientationWaitLoop) orientationWaitLoop->stop();
}

float orientationAngle() {
    UIAccelerometer* accelerometer = UIAccelerometer::sharedAccelerometer();
    if (!accelerometer->isAvailable()) return storedAngle.load();
    // The old delegate is retained so it can be restored even if nothing else holds it, and
    // exchanging the loop lets a nested call give the outer wait its loop back.
    rt::Ref<NSObject> previousDelegate(accelerometer->delegate());
    NSRunLoop* previousLoop = std::exchange(orientationWaitLoop, NSRunLoop::currentRunLoop());
    accelerometer->setDelegate(UIDevice::currentDevice());
    orientationReadingArrived = false;
    const double deadline = rt::Clock::now() + kFirstReadingWait;
    while (!orientationReadingArrived && rt::Clock::now() < deadline)
        if (!orientationWaitLoop->runBeforeDate(deadline)) break;  // a loop with nothing to run
    orientationWaitLoop = previousLoop;
    accelerometer->setDelegate(previousDelegate.get());
    return storedAngle.load();
}

float orientationAngleRelativeToOrientation(NSInteger orientation) {
    constexpr double pi = std::numbers::pi;
    double reference = 0;
    if (orientation == kOrientationLandscapeLeft) reference = -pi / 2;
    else if (orientation == kOrientationLandscapeRight) reference = pi / 2;
    else if (orientation == kOrientationPortraitUpsideDown) reference = pi;
    // fmod keeps the sign of its first operand, and atan2's range puts orientationAngle between
    // −π/2 and 3π/2; 3π/2 against portrait stays 3π/2 here and is folded to −π/2 below.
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
