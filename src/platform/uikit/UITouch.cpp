/*
 * Stores a touch's positions in window coordinates along with its phase and tap count. beginAt and
 * moveTo set these from the event source, and each call restamps the time from the monotonic
 * clock. Positions are converted into any view's coordinates only when asked for.
 */
#include "platform/uikit/UITouch.h"

#include "platform/dispatch/Clock.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/uikit/UIWindow.h"

#include <cstdio>

TN_DEFINE_CLASS(UITouch) {}

UITouch::~UITouch() = default;

CGPoint UITouch::convert(CGPoint windowPoint, const UIView* view) const {
    // With no view given, or a touch that has no window yet, the window point comes back
    // unchanged.
    if (!view || !window_) return windowPoint;
    return view->convertPointFromView(windowPoint, window_.get());
}

CGPoint UITouch::locationInView(const UIView* view) const { return convert(location_, view); }

CGPoint UITouch::previousLocationInView(const UIView* view) const { return convert(previous_, view); }

void UITouch::beginAt(UIWindow* window, CGPoint windowPoint, NSUInteger tapCount) {
    window_ = window;
    location_ = previous_ = windowPoint;
    tapCount_ = tapCount;
    phase_ = UITouchPhaseBegan;
    timestamp_ = rt::Clock::monotonic();
}

void UITouch::moveTo(CGPoint windowPoint, UITouchPhase phase) {
    // The old location becomes the previous one, so previousLocationInView always trails by
    // exactly one move; beginAt sets both to the same point.
    previous_ = location_;
    location_ = windowPoint;
    phase_ = phase;
    timestamp_ = rt::Clock::monotonic();
}

void UITouch::setView(UIView* view) { view_ = view; }

std::string UITouch::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<UITouch %p phase %ld taps %lu at (%g, %g)>", static_cast<const void*>(this),
                  static_cast<long>(phase_), static_cast<unsigned long>(tapCount_), location_.x, location_.y);
    return buf;
}
