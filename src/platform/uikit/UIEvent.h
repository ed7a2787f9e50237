// An event the application delivers: a set of touches (to the views they began on), or a
// remote-control command (play, pause, next track…) from headphones, the lock screen or the
// desktop bridge, delivered to the first responder. Immutable once made, main thread only.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UITouch.h"

#include <vector>

class NSSet;
class UITouch;
class UIView;
class UIWindow;

class UIEvent : public NSObject {
    TN_DECLARE_CLASS(UIEvent, NSObject)
public:
    // Making events (the window's and the application's event sources)
    static rt::Ref<UIEvent> touchEvent(std::vector<rt::Ref<UITouch>> touches);
    static rt::Ref<UIEvent> remoteControlEvent(UIEventSubtype subtype);

    // What it is
    UIEventType type() const noexcept { return type_; }
    UIEventSubtype subtype() const noexcept { return subtype_; }
    // Monotonic seconds on the program's clock.
    double timestamp() const noexcept { return timestamp_; }

    // Its touches (empty for other events)
    rt::Ref<NSSet> allTouches() const;
    rt::Ref<NSSet> touchesForView(const UIView* view) const;
    rt::Ref<NSSet> touchesForWindow(const UIWindow* window) const;
    const std::vector<rt::Ref<UITouch>>& touches() const noexcept { return touches_; }

    std::string description() const override;

    UIEvent() = default;
    ~UIEvent() override;

private:
    UIEventType type_ = UIEventTypeTouches;
    UIEventSubtype subtype_ = UIEventSubtypeNone;
    double timestamp_ = 0;
    std::vector<rt::Ref<UITouch>> touches_;
};
