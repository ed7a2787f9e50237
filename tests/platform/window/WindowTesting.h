// Shared pieces of the window host's tests: a fixture that starts the host on the test's display
// (Xvfb under scripts/test), real input through the X server's test extension (the pointer moves,
// buttons, the wheel and keys go through the server as a user's would, grabs and focus
// included), pixels read back from the X window, and views that record what reaches them. The
// display runs on real time: every wait is for an event, bounded.
#pragma once

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSSet.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"
#include "platform/window/WindowHost.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace tn_test {

// What the display may take on a busy machine.
inline constexpr double kDisplayWait = 20.0;

bool hasDisplay();

// Records the touches that reach it: phase, place in its own coordinates and tap count.
class TouchRecorderView : public UIView {
    TN_DECLARE_CLASS(TouchRecorderView, UIView)
public:
    void touchesBeganWithEvent(NSSet* touches, UIEvent*) override { note("began", touches); }
    void touchesMovedWithEvent(NSSet* touches, UIEvent*) override { note("moved", touches); }
    void touchesEndedWithEvent(NSSet* touches, UIEvent*) override { note("ended", touches); }
    void touchesCancelledWithEvent(NSSet* touches, UIEvent*) override { note("cancelled", touches); }

    struct Touch {
        std::string phase;
        CGPoint point;
        NSUInteger taps;
    };
    std::vector<Touch> touches;
    std::vector<std::string> phases() const;

private:
    void note(const char* phase, NSSet* set);
};

// The pixels of an X window as a screenshot has them.
class Screenshot {
public:
    explicit Screenshot(GdkPixbuf* pixbuf);
    ~Screenshot();
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    bool valid() const { return pixbuf_ != nullptr; }
    int width() const;
    int height() const;
    // 0xRRGGBB of the pixel.
    uint32_t pixel(int x, int y) const;
    bool savePNG(const std::string& path) const;

private:
    GdkPixbuf* pixbuf_;
};

// Whether two colours are within `tolerance` in each channel.
bool near(uint32_t a, uint32_t b, int tolerance = 12);

// The host started for each test, the application launched once for the process, a fresh
// sandbox, and the helpers that drive the real window.
class WindowHostTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A full-screen window, key and visible, with the given background.
    rt::Ref<UIWindow> showWindow(UIColor* background);
    // Waits until a frame has been composed after the call and none is asked for.
    bool waitForFrame();
    // The same for frames after the count `before`: for a step, such as moving the manual clock,
    // that may itself compose one.
    bool waitForFrameSince(uint64_t before);
    // Composes a whole frame now (the host's composeFrame) and waits until the window shows it:
    // a frame composed outside the frame clock is painted at the clock's next paint.
    bool composeWholeFrame();
    // Waits until the condition holds, running the main loop.
    bool waitFor(const std::function<bool()>& done, double seconds = kDisplayWait);
    // Handles every event the X server has sent for what was asked of it so far.
    void drainEvents();
    // Handles what is ready, then runs the main loop through one whole frame of the window's
    // frame clock: a frame that anything asked for before it has been composed by its end.
    bool runThroughClockFrame();

    // The X window's pixels now (after the frames asked for have been shown).
    std::unique_ptr<Screenshot> screenshot();
    // Waits until the window's pixel at a point (in points) is near the colour.
    bool waitForPixel(CGPoint point, uint32_t rgb, int tolerance = 12);

    // Real input at points of the window (points, not pixels).
    void movePointer(CGPoint point);
    void pressButton(int button = 1);
    void releaseButton(int button = 1);
    void click(CGPoint point);
    // A key by its X key symbol (a keycode is mapped for it when the keyboard has none).
    void typeKey(unsigned long keysym, bool shift = false, bool control = false);
    // Focus on the host's window (as a user's click on its title would give).
    void focusWindow();

    tn::ScopedConfiguration config;
    std::unique_ptr<desktop::WindowHost> host;
    std::vector<rt::Ref<UIWindow>> windows;
};

}  // namespace tn_test
