// A choice of actions that slides up from the bottom of the screen over a dimmed window: an
// optional title, then the buttons: the destructive one (red) first, the others in order, the
// cancel button (dark) last. It has the alert's design: `showInView:` puts it on screen (the
// list of shown sheets keeps it alive until it is gone), a tap on a button comes through the
// touch path or the hook below, and the delegate hears, through the runtime and only what it
// implements, willPresentActionSheet: and (when the sheet has slid in) didPresentActionSheet:;
// for a tap actionSheet:clickedButtonAtIndex:, actionSheet:willDismissWithButtonIndex: and, once
// the sheet has slid out, actionSheet:didDismissWithButtonIndex:. A cancel by the system (the
// hook below) sends actionSheetCancel: and dismisses with the cancel button's index, without a
// click.
//
// Shown from a bar button (`showFromBarButtonItem:animated:`) on the tablet, the sheet is the
// platform's popover instead: a narrow panel next to the button's view, over the undimmed window,
// without the cancel button; a tap anywhere outside it counts as that button (clicked, then
// dismissed with its index), except on the bar that holds the button, whose items keep working.
// On the phone it slides up from the bottom of the window as showInView: does.
//
// The delegate accessors are runtime methods ("delegate", "setDelegate:"), so a library wiring
// delegates at load time can stand in for them; the sheet sends its delegate calls to the value
// its setter stored, never to what "delegate" answers. The delegate is not retained. Main
// thread only.
#pragma once

#include "platform/uikit/UIView.h"

#include <string>
#include <vector>

class UIActionSheet;
class UIBarButtonItem;

// The delegate's contract (all optional).
namespace UIActionSheetDelegate {
extern const rt::Sel<void(UIActionSheet*, NSInteger)> actionSheetClickedButtonAtIndex;        // "actionSheet:clickedButtonAtIndex:"
extern const rt::Sel<void(UIActionSheet*)> actionSheetCancel;                                 // "actionSheetCancel:"
extern const rt::Sel<void(UIActionSheet*)> willPresentActionSheet;                            // "willPresentActionSheet:"
extern const rt::Sel<void(UIActionSheet*)> didPresentActionSheet;                             // "didPresentActionSheet:"
extern const rt::Sel<void(UIActionSheet*, NSInteger)> actionSheetWillDismissWithButtonIndex;  // "actionSheet:willDismissWithButtonIndex:"
extern const rt::Sel<void(UIActionSheet*, NSInteger)> actionSheetDidDismissWithButtonIndex;   // "actionSheet:didDismissWithButtonIndex:"
rt::Protocol* protocol();
}  // namespace UIActionSheetDelegate

enum UIActionSheetStyle : NSInteger {
    UIActionSheetStyleAutomatic = -1,
    UIActionSheetStyleDefault = 0,
    UIActionSheetStyleBlackTranslucent = 1,
    UIActionSheetStyleBlackOpaque = 2,
};

class UIActionSheet : public UIView {
    TN_DECLARE_CLASS(UIActionSheet, UIView)
public:
    // Making (answers the receiver, borrowed; see UIView). Empty titles mean none.
    UIActionSheet* initWithTitleDelegateCancelButtonTitleDestructiveButtonTitleOtherButtonTitles(
        const std::string& title, NSObject* delegate, const std::string& cancelButtonTitle,
        const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles);

    // Texts and look
    const std::string& title() const noexcept { return title_; }
    void setTitle(const std::string& title);
    UIActionSheetStyle actionSheetStyle() const noexcept { return style_; }
    void setActionSheetStyle(UIActionSheetStyle style) { style_ = style; }

    // Buttons
    NSInteger addButtonWithTitle(const std::string& title);
    // The title, or "" outside the buttons.
    std::string buttonTitleAtIndex(NSInteger index) const;
    NSInteger numberOfButtons() const noexcept { return static_cast<NSInteger>(buttons_.size()); }
    // -1 for none; an index outside the buttons means none.
    NSInteger cancelButtonIndex() const noexcept { return cancelButtonIndex_; }
    void setCancelButtonIndex(NSInteger index);
    NSInteger destructiveButtonIndex() const noexcept { return destructiveButtonIndex_; }
    void setDestructiveButtonIndex(NSInteger index);
    // The first button that is neither destructive nor cancel; -1 without one.
    NSInteger firstOtherButtonIndex() const;

    // The delegate, through the runtime
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    // Showing and dismissing
    bool isVisible() const noexcept { return visible_; }
    void showInView(UIView* view);
    void showFromBarButtonItemAnimated(UIBarButtonItem* item, bool animated);
    // Shown as a popover from a bar button (the tablet's form).
    bool isInPopover() const noexcept { return inPopover_; }
    void dismissWithClickedButtonIndexAnimated(NSInteger buttonIndex, bool animated);
    // Where a button is drawn, in the sheet's coordinates (zero outside the buttons, and for the
    // cancel button in a popover).
    CGRect buttonFrameAtIndex(NSInteger index) const;

    // The sheets shown and not yet gone, oldest first (tests and the desktop bridge).
    static std::vector<rt::Ref<UIActionSheet>> shownActionSheets();
    // Hooks for the desktop bridge and tests: a tap on a button (false when the sheet is not
    // shown or the index is no button's), and the system's cancel.
    bool raiseButtonTap(NSInteger buttonIndex);
    void raiseCancel();
    // A tap outside a popover: the cancel button's choice (nothing when not in a popover).
    void raiseOutsideTap();

    // Touches: a tap on a button chooses it; the rest of the sheet and the dimmed window take
    // the touch and do nothing.
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void drawRect(CGRect rect) override;

    // Runtime methods: the delegate's storage.
    NSObject* delegate_r();
    void setDelegate_r(NSObject* delegate);

    UIActionSheet() = default;
    ~UIActionSheet() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    // The sheet's height for its title and buttons.
    CGFloat panelHeight() const;
    CGFloat panelWidth() const;
    CGRect panelFrame() const;
    // Shows the sheet in the container (a window), sliding up or, in a popover, fading in.
    void present(UIView* container, bool animated);
    void choose(NSInteger buttonIndex);
    void finishDismissal(NSInteger buttonIndex);

    std::string title_;
    std::vector<std::string> buttons_;
    NSInteger cancelButtonIndex_ = -1;
    NSInteger destructiveButtonIndex_ = -1;
    UIActionSheetStyle style_ = UIActionSheetStyleDefault;
    bool visible_ = false;
    bool dismissing_ = false;
    bool inPopover_ = false;
    // The popover's button view, in its window's coordinates.
    CGRect anchor_{};
    // What stands behind the sheet: the dimming, or the popover's catcher of outside taps.
    rt::Ref<UIView> dimming_;
    rt::Weak<NSObject> delegate_;
};
