// One finger on the screen for the length of one gesture: where it is (in its window), where it
// was at the previous event, its phase, the view it began on (touches stay with that view until
// they end), how many taps it is and the gesture recognizers that follow it. Made and moved by
// the window's touch hooks (the desktop bridge and tests); read by responders and recognizers.
// Main thread only.
#pragma once

#include "platform/graphics/CGGeometry.h"
#include "platform/runtime/NSObject.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIWindow.h"

#include <vector>

class UIGestureRecognizer;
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

    // The recognizers that follow the touch: those of the view it began on and of the view's
    // ancestors that took it, innermost first.
    const std::vector<rt::Ref<UIGestureRecognizer>>& gestureRecognizers() const noexcept { return recognizers_; }

    // Inside the interface layer: the recognizer stage's notes. The view has not heard of the
    // touch yet, has heard its beginning, has heard its end, or will hear nothing more of it.
    enum class ViewDelivery { Pending, Heard, Finished, Taken };
    ViewDelivery viewDelivery() const noexcept { return viewDelivery_; }
    void setViewDelivery(ViewDelivery delivery) { viewDelivery_ = delivery; }
    std::vector<rt::Ref<UIGestureRecognizer>>& recognizers() noexcept { return recognizers_; }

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
    std::vector<rt::Ref<UIGestureRecognizer>> recognizers_;
    ViewDelivery viewDelivery_ = ViewDelivery::Pending;
};
