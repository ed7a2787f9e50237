// The device's tilt and orientation (the platform's UIDevice category "Orientation"; named
// apart so as not to collide with the platform's orientation type). The angle comes from the
// shared accelerometer: `orientationAngle` makes the device its delegate ("accelerometer:
// didAccelerate:", installed on UIDevice at load) and runs the run loop until the first reading.
// A desktop has no accelerometer, and there the last angle (0 before any reading) is answered at
// once instead of waiting for a reading that never comes; an accelerometer that stays quiet is
// waited for at most a second. The device orientation is unknown unless the interface layer or
// a test sets one. Main thread.
#pragma once

#include "platform/runtime/Types.h"

#include <optional>
#include <string>

namespace UIDeviceOrientationAdditions {

// Device orientations, as the platform numbers them.
inline constexpr NSInteger kOrientationUnknown = 0;
inline constexpr NSInteger kOrientationPortrait = 1;
inline constexpr NSInteger kOrientationPortraitUpsideDown = 2;
inline constexpr NSInteger kOrientationLandscapeLeft = 3;
inline constexpr NSInteger kOrientationLandscapeRight = 4;
inline constexpr NSInteger kOrientationFaceUp = 5;
inline constexpr NSInteger kOrientationFaceDown = 6;

// A reading of the accelerometer: stores the angle π/2 − atan2(−y, x) and stops the run loop
// that `orientationAngle` waits in.
void accelerometerDidAccelerate(double x, double y);
// The angle in radians of the accelerometer's first reading from now; the stored one without an
// accelerometer or after a second without a reading.
float orientationAngle();
// The angle relative to an orientation's reference (landscape left −π/2, landscape right π/2,
// upside down π, else 0): the remainder of the difference by 2π, less 2π when above π.
float orientationAngleRelativeToOrientation(NSInteger orientation);

// The device's orientation and what follows from it.
NSInteger deviceOrientation();
void setDeviceOrientation(NSInteger orientation);
bool isLandscape();
bool isPortrait();
// "Unknown", "Portrait", "Portrait Upside Down", "Landscape Left", "Landscape Right", "Face Up",
// "Face Down"; nil for any other value.
std::optional<std::string> orientationString();
std::optional<std::string> orientationStringFor(NSInteger orientation);

}  // namespace UIDeviceOrientationAdditions
