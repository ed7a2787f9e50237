// The desktop host on GTK 3: one window titled "Tunorin" that is the phone's screen, 320 points
// wide and as tall as the screen (480, or 568), at the display's scale factor (the views' backing
// stores are drawn at that scale, so a 2x display shows them crisp), not resizable.
//
// Frames: any change of what the screen shows (a layer's change that can be seen, the status
// bar's) asks GTK's frame clock for a frame; at the frame the part of the screen that changed
// is composed again from the screen's windows and the status bar (ScreenCompositor) and shown,
// and the web views' pages are placed over them (their widgets sit in the same GTK container,
// at the views' frames). What the view tree has in front of a page (later views, windows above,
// the status bar) is composed apart and shown on a transparent layer over the pages, within the
// pages' parts; that layer takes the pointer where it painted, so that a press on a view in
// front of a page reaches the view, and one beside it the page.
// Nothing is composed while nothing visible changes (changes of hidden or detached views, or of
// views outside their clipping ancestors, ask for no frame; GTK's own frames, for an exposure or
// a style revalidated as the focus or the pointer moves, show the last one); while an animation
// of something shown runs, the whole screen is composed at each refresh of the monitor, with the
// values on screen at the program's clock.
//
// Input: the left mouse button is a finger. Its press, drags and release are touches (began,
// moved, ended) delivered through hit testing in the front-most window that takes them, as the
// headless touch hooks are; a lost pointer grab cancels the touch. A press on the status bar
// scrolls the window's scroll view to its top, as a tap there does on the phone. The wheel scrolls
// the innermost scroll view under the pointer that can move that way, within its resting range.
// Keys go to the key window's first responder through the application's key-input path: text
// through GTK's input method (so any keyboard layout types its own letters), Backspace as a
// delete, Return as the return key; Escape makes a text input stop being first responder, Tab and
// Shift-Tab move on to the next or previous one. Ctrl-C copies a text input's text (never a secure
// one's) and Ctrl-V pastes; the general pasteboard and the desktop's clipboard hold the same text.
//
// Lifecycle: closing the window terminates the application (as the stop signals do); the window
// losing and gaining the keyboard focus makes the application resign and become active, and
// minimising and restoring it sends it to the background and brings it back.
//
// Main thread; UIApplicationMain owns the host for the run (installWindowHost registers it).
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/uikit/ApplicationHost.h"

#include <cstdint>
#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace desktop {

class WindowHost final : public ui::ApplicationHost {
public:
    WindowHost();
    ~WindowHost() override;
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // The host's run: GTK started on the main run loop and the window shown; false (logged)
    // without a display.
    bool start(UIApplication* application) override;
    void stop() override;
    // The host started and not yet stopped, or null.
    static WindowHost* running();

    // Brings the window to the front (the desktop's media controls ask for it).
    void present();

    // For tests and benchmarks
    // The GTK window, and the widget that shows the frames and takes the pointer and the keys.
    GtkWidget* window() const;
    GtkWidget* screenWidget() const;
    // Frames composed so far, and whether one is asked for.
    uint64_t framesComposed() const;
    bool isFrameRequested() const;
    // The part of the screen the last frame composed again (points, whole pixels; null: none).
    CGRect lastComposedArea() const;
    // Pixels per point of the frames.
    CGFloat scale() const;
    // Composes a frame now, as the frame clock's would; `whole`: all of the screen again.
    void composeFrame(bool whole = false);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes UIApplicationMain use the window host when the run has a display (ApplicationHost.h).
void installWindowHost();

}  // namespace desktop
