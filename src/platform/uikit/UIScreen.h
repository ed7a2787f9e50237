// The device's screen: 320 × 480 points, or 320 × 568 for the 4-inch variant (chosen with
// setMainScreenHeight or the environment variable TUNORIN_SCREEN_HEIGHT=568), at the drawing
// layer's scale (1 or 2). The application frame leaves out the 20-point status bar while it is
// shown. One instance for the process; main thread.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/NSObject.h"

class UIImage;
class CGContext;

class UIScreen : public NSObject {
    TN_DECLARE_CLASS(UIScreen, NSObject)
public:
    static UIScreen* mainScreen();

    CGRect bounds() const;
    CGRect applicationFrame() const;
    CGFloat scale() const;

    // The screen's height in points: 480 or 568 (other values are refused). Tests and the
    // configuration choose it before building windows.
    static void setMainScreenHeight(CGFloat height);

    // What the screen shows now: the visible windows drawn back to front (UIWindow's order),
    // each as on screen (after layout and display, animations at the clock's time).
    rt::Ref<UIImage> snapshotImage() const;
    // The same drawn into `ctx`, whose user space is the screen's (points, y down), for the
    // desktop host that composes its frames from it (the status bar is the host's).
    void drawWindowsInContext(CGContext* ctx) const;
    // Lays out and displays the visible windows' views where they ask for it: what drawing them
    // does first, done apart (a host does it before composing, to learn what it changes).
    void layoutAndDisplayWindows() const;
    // Whether an animation of something shown is in progress, so that what is on screen moves
    // with time (one of a hidden or detached layer moves nothing on screen).
    bool hasRunningAnimations() const;

    UIScreen() = default;
};
