// The orientations an ad may ask its full-screen controller for, by the names the ad server
// writes in its X-Adkit-Orientation header: "any" 1, "portrait" 2, "landscape" 3; anything else
// (the empty text included) is 0, no preference. The view controller's class operation
// orientationFromString: reads this one table.
#pragma once

class NSString;

namespace AKOrientation {

inline constexpr int kNone = 0;
inline constexpr int kAny = 1;
inline constexpr int kPortrait = 2;
inline constexpr int kLandscape = 3;

int orientationFromString(const NSString* text);

}  // namespace AKOrientation
