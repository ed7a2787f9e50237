// The player screen's own action selectors, by which its buttons, gestures, timers and
// notifications reach it; shared by the files that register them and those that wire them.
// Main thread.
#pragma once

#include "platform/runtime/Runtime.h"

class NSNotification;
class UIPanGestureRecognizer;

namespace PlayerViewControllerSel {

// Transport and modes
extern const rt::Sel<void(NSObject*)> playButtonTapped;     // "playButtonTapped:"
extern const rt::Sel<void(NSObject*)> pauseButtonTapped;    // "pauseButtonTapped:"
extern const rt::Sel<void(NSObject*)> nextButtonTapped;     // "nextButtonTapped:"
extern const rt::Sel<void(NSObject*)> prevButtonTapped;     // "prevButtonTapped:"
extern const rt::Sel<void(NSObject*)> shuffleButtonTapped;  // "shuffleButtonTapped:"
extern const rt::Sel<void(NSObject*)> cycleButtonTapped;    // "cycleButtonTapped:"
// Position and volume
extern const rt::Sel<void(NSObject*)> sliderChanged;          // "sliderChanged:"
extern const rt::Sel<void()> internalSeekToNewTime;           // "internalSeekToNewTime"
extern const rt::Sel<void(NSObject*)> volumeButtonTapped;     // "volumeButtonTapped:"
extern const rt::Sel<void(NSNotification*)> volumeChanged;    // "volumeChanged:"
extern const rt::Sel<void()> hideVolumeSlider;                // "hideVolumeSlider"
// Sheet, lyrics and closing
extern const rt::Sel<void()> openActionSheet;                     // "openActionSheet"
extern const rt::Sel<void()> popPlayerView;                       // "popPlayerView"
extern const rt::Sel<void()> lyricsShowHideTapped;                // "lyricsShowHideTapped"
extern const rt::Sel<void(UIPanGestureRecognizer*)> panGesture;  // "panGesture:"

}  // namespace PlayerViewControllerSel
