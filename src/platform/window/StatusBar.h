// The phone's status bar as the desktop window shows it: a 20-point band across the top of the
// screen with the time of day (the program's clock, local time) in its middle and the network
// activity indicator, a turning wheel, at its left while the process-wide flag is up. Its look
// follows the application's status-bar style, and it is not drawn while hidden.
//
// The bar knows when its picture changes (the minute turns, the indicator comes, goes or turns a
// step) and tells the host then, so that nothing is repainted for it otherwise. Main thread; the
// host owns it.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/Ref.h"

#include <functional>
#include <string>

class CGContext;
class NSTimer;

namespace desktop {

class StatusBar {
public:
    // `changed` is told each time the bar's picture changes.
    explicit StatusBar(std::function<void()> changed);
    ~StatusBar();
    StatusBar(const StatusBar&) = delete;
    StatusBar& operator=(const StatusBar&) = delete;

    // Draws the bar, when the application shows one, over the top of a context whose user space
    // is the screen's (points, y down) and which is `width` points wide.
    void draw(CGContext* ctx, CGFloat width);

    // The time of day as the bar writes it: hours without a leading zero, a colon, minutes.
    static std::string timeText(double wallSeconds);
    // Which spoke of the indicator's wheel leads at a moment (one of twelve, a step every 12th of
    // a second of the program's clock).
    static int leadingSpoke(double monotonicSeconds);

private:
    void indicatorChanged(bool visible);
    void scheduleMinuteTick();

    std::function<void()> changed_;
    rt::Ref<NSTimer> minuteTimer_;
    rt::Ref<NSTimer> spinTimer_;
};

}  // namespace desktop
