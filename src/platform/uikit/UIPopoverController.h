// A popover: a controller's view shown in a floating panel pointing at a place of the screen.
// Popovers belong to the tablet; on this phone-sized screen the model keeps what callers use:
// the content controller, whether it is shown, and the delegate's say when the user taps outside
// (the hook below): popoverControllerShouldDismissPopover: (YES without an answer), then
// popoverControllerDidDismissPopover: once it is gone. Dismissing it in code tells the delegate
// nothing, as on the platform. The delegate accessors are runtime methods ("delegate",
// "setDelegate:"); the popover asks the value its setter stored. The delegate is not retained.
// Main thread only.
#pragma once

#include "platform/uikit/UIViewController.h"

class UIBarButtonItem;
class UIPopoverController;

enum UIPopoverArrowDirection : NSUInteger {
    UIPopoverArrowDirectionUp = 1u << 0,
    UIPopoverArrowDirectionDown = 1u << 1,
    UIPopoverArrowDirectionLeft = 1u << 2,
    UIPopoverArrowDirectionRight = 1u << 3,
    UIPopoverArrowDirectionAny = 0xF,
};

namespace UIPopoverControllerDelegate {
extern const rt::Sel<bool(UIPopoverController*)> popoverControllerShouldDismissPopover;  // "popoverControllerShouldDismissPopover:"
extern const rt::Sel<void(UIPopoverController*)> popoverControllerDidDismissPopover;     // "popoverControllerDidDismissPopover:"
rt::Protocol* protocol();
}  // namespace UIPopoverControllerDelegate

class UIPopoverController : public NSObject {
    TN_DECLARE_CLASS(UIPopoverController, NSObject)
public:
    UIPopoverController* initWithContentViewController(UIViewController* controller);
    UIViewController* contentViewController() const noexcept { return content_.get(); }

    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    // Showing: from a rectangle of a view or from a bar button.
    void presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRect rect, UIView* view,
                                                                      UIPopoverArrowDirection directions, bool animated);
    void presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(UIBarButtonItem* item,
                                                                         UIPopoverArrowDirection directions,
                                                                         bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const noexcept { return visible_; }

    // A tap outside the popover (the desktop bridge and tests).
    void raiseOutsideTap();

    // Runtime methods: the delegate's storage.
    NSObject* delegate_r();
    void setDelegate_r(NSObject* delegate);

    UIPopoverController() = default;

private:
    rt::Ref<UIViewController> content_;
    bool visible_ = false;
    rt::Weak<NSObject> delegate_;
};
