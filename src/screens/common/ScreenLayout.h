// The two screen sizes the interface files are laid out for: the 4-inch screen is recognised by
// a main-screen height of 568 points, the 3.5-inch one is 480. Main thread.
#pragma once

#include "platform/graphics/CGGeometry.h"

namespace ScreenLayout {

constexpr CGFloat kShortScreenHeight = 480;
constexpr CGFloat kTallScreenHeight = 568;
// The extra height of the 4-inch screen.
constexpr CGFloat kTallScreenExtra = kTallScreenHeight - kShortScreenHeight;

bool isFourInchScreen();
// `shortValue` on the 3.5-inch screen, `tallValue` on the 4-inch one.
CGFloat pick(CGFloat shortValue, CGFloat tallValue);

}  // namespace ScreenLayout
