// One finger on the screen for the length of one gesture: where it is (in its window), where it
// was at the previous event, its phase, the view it began on (touches stay with that view until
// they end) and how many taps it is. Made and moved by the window's touch hooks (the desktop
// bridge and tests); read by responders. Main thread only.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/NSObject.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIWindow.h"

#include <vector>

class UIView;
class UIWindow;

class UITouch : public NSObject {
    TN_DECLARE_CLASS(UITouch, NSObject)
public:
    // Where the touch is and was, in a view's coordinates (null: the window's).
    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;

    // What it is
    UITouchPhase phase() const noexcept { return phase_; }
    NSUInteger tapCount() const noexcept { return tapCount_; }
    // Monotonic seconds on the program's clock.
    double timestamp() const noexcept { return timestamp_; }
    UIView* view() const noexcept { return view_.get(); }
    UIWindow* window() const noexcept { return window_.get(); }

    std::string description() const override;

    // Moving the touch (the window's event source)
    void beginAt(UIWindow* window, CGPoint windowPoint, NSUInteger tapCount);
    void moveTo(CGPoint windowPoint, UITouchPhase phase);
    void setView(UIView* view);

    // Inside the interface layer: the scroll views that watch this touch for a drag (innermost
    // first, collected when it begins) and the one that took it over, after which the view it
    // began on hears no more of it.
    std::vector<rt::Weak<UIView>>& dragWatchers() noexcept { return dragWatchers_; }
    UIView* capturingView() const { return capturingView_.lock().get(); }
    void setCapturingView(UIView* view) { capturingView_ = view; }

    UITouch() = default;
    ~UITouch() override;

private:
    CGPoint convert(CGPoint windowPoint, const UIView* view) const;

    rt::Ref<UIWindow> window_;
    rt::Ref<UIView> view_;
    CGPoint location_{}, previous_{};
    UITouchPhase phase_ = UITouchPhaseBegan;
    NSUInteger tapCount_ = 1;
    double timestamp_ = 0;
    std::vector<rt::Weak<UIView>> dragWatchers_;
    rt::Weak<UIView> capturingView_;
};
