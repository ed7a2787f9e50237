// Pieces shared by the interface layer's files and by nothing else: the main-thread check, the
// display cycle (layout and drawing of the windows' views on the main run loop) and the
// registry of windows.
#pragma once

#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"
#include "platform/runtime/Types.h"

#include <functional>
#include <vector>

class NSCoder;
class NSObject;
class NSSet;
class UIEvent;
class UITouch;
class UIWindow;

namespace ui::detail {

// Raises NSInternalInconsistencyException when called off the main thread.
void assertMainThread(const char* operation);

// Asks for one pass of layout and display over the visible windows on the next turn of the
// main run loop (coalesced).
void scheduleDisplayCycle();
// The pass itself: lays out every window and displays the layers that need it.
void runDisplayCycle();

// The style a view class is made with, as archived under "UIStyle": `absent` when the archive
// has none; one outside 0…last fails the coder (it answers `absent` then).
NSInteger decodeStyle(NSCoder* coder, NSInteger absent, NSInteger last, const char* owner);

// Windows made in the process that are still alive, in creation order.
void registerWindow(UIWindow* window);
std::vector<rt::Ref<UIWindow>> liveWindows();
// The same from back to front: by level, and within a level by when each was last shown.
std::vector<rt::Ref<UIWindow>> windowsBackToFront();

// View-controller transitions, one at a time per owner (a navigation controller for its pushes
// and pops, a presenting controller for what it presents), while transitions of different owners
// overlap (an ad presented during a push leaves the push running): `animations` run in an
// animation block of `duration` when animated (the caller has put the views at their starting
// places), and `finish` runs once the block has ended, or at once when the same owner starts
// another transition first. Without animation both run now, animations turned off.
void runTransition(const void* owner, bool animated, double duration, const std::function<void()>& animations,
                   std::function<void()> finish);
void finishRunningTransition(const void* owner);

// Sends a target-action message: `action` to `receiver` with as many of the sender and the
// event as its method takes (a method the receiver forwards gets the sender).
void performAction(NSObject* receiver, rt::SEL action, NSObject* sender, UIEvent* event);

// A set of touches, as the touch handlers take them.
rt::Ref<NSSet> touchSet(const std::vector<rt::Ref<UITouch>>& touches);

// One of the touches of a touch call, or null.
UITouch* anyTouch(NSSet* touches);

// Where a screen's content goes in a window: the application frame (the whole screen while the
// status bar is hidden), in the window's coordinates.
CGRect screenContentFrame(const UIWindow* window);

}  // namespace ui::detail
