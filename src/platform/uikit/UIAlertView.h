// A modal message with a title, a message and buttons, drawn as a centred box over the dimmed
// key window (the look before 7.0: the bold title, the message, then the buttons: two side by
// side, the cancel button on the left, when there are exactly two; otherwise one under another,
// the cancel button last). `show` puts it in the process's list of shown alerts (which keeps it
// alive) and, when there is a key window, on top of it; a tap on a button comes through the
// touch path or the hook below, both the same way. The delegate hears, through the runtime and
// only what it implements: willPresentAlertView:, alertViewShouldEnableFirstOtherButton:, then
// didPresentAlertView: on the next turn of the main run loop; for a tap
// alertView:clickedButtonAtIndex:, alertView:willDismissWithButtonIndex: and, once the
// dismissal is over (the next turn of the main run loop, or at once without animation),
// alertView:didDismissWithButtonIndex:, after which the alert leaves the window and the list.
//
// The cancel button, when there is one, has index 0; the other buttons follow in order. The
// delegate accessors are runtime methods ("delegate", "setDelegate:"), so a library wiring
// delegates at load time can stand in for them; the alert sends its delegate calls to the value
// its setter stored, never to what "delegate" answers (a wiring answers it with the application's
// own delegate). The delegate is not retained. Main thread only.
#pragma once

#include "platform/uikit/UIView.h"

#include <string>
#include <vector>

class UIAlertView;

// The delegate's contract (all optional).
namespace UIAlertViewDelegate {
extern const rt::Sel<void(UIAlertView*, NSInteger)> alertViewClickedButtonAtIndex;         // "alertView:clickedButtonAtIndex:"
extern const rt::Sel<void(UIAlertView*, NSInteger)> alertViewWillDismissWithButtonIndex;   // "alertView:willDismissWithButtonIndex:"
extern const rt::Sel<void(UIAlertView*, NSInteger)> alertViewDidDismissWithButtonIndex;    // "alertView:didDismissWithButtonIndex:"
extern const rt::Sel<void(UIAlertView*)> willPresentAlertView;                             // "willPresentAlertView:"
extern const rt::Sel<void(UIAlertView*)> didPresentAlertView;                              // "didPresentAlertView:"
extern const rt::Sel<void(UIAlertView*)> alertViewCancel;                                  // "alertViewCancel:"
extern const rt::Sel<bool(UIAlertView*)> alertViewShouldEnableFirstOtherButton;            // "alertViewShouldEnableFirstOtherButton:"
rt::Protocol* protocol();
}  // namespace UIAlertViewDelegate

class UIAlertView : public UIView {
    TN_DECLARE_CLASS(UIAlertView, UIView)
public:
    // Making (answers the receiver, borrowed; see UIView). Empty titles mean none: no cancel
    // button for an empty cancel title.
    UIAlertView* initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
        const std::string& title, const std::string& message, NSObject* delegate, const std::string& cancelButtonTitle,
        const std::vector<std::string>& otherButtonTitles);

    // Texts
    const std::string& title() const noexcept { return title_; }
    void setTitle(const std::string& title);
    const std::string& message() const noexcept { return message_; }
    void setMessage(const std::string& message);

    // Buttons
    NSInteger addButtonWithTitle(const std::string& title);
    // The title, or "" outside the buttons.
    std::string buttonTitleAtIndex(NSInteger index) const;
    NSInteger numberOfButtons() const noexcept { return static_cast<NSInteger>(buttons_.size()); }
    NSInteger cancelButtonIndex() const noexcept { return cancelButtonIndex_; }
    void setCancelButtonIndex(NSInteger index);
    // Where a button is drawn, in the alert's coordinates (zero outside the buttons).
    CGRect buttonFrameAtIndex(NSInteger index) const;
    // The first button after the cancel button given to the initialiser; -1 without one. Also
    // set through key-value coding under "firstOtherButton".
    NSInteger firstOtherButtonIndex() const noexcept { return firstOtherButtonIndex_; }
    void setFirstOtherButton(NSInteger index) { firstOtherButtonIndex_ = index; }
    // What the delegate answered when the alert was shown (YES without an answer).
    bool isFirstOtherButtonEnabled() const noexcept { return firstOtherEnabled_; }

    // The delegate, through the runtime
    NSObject* delegate() const;
    void setDelegate(NSObject* delegate);

    // Showing and dismissing
    bool isVisible() const noexcept { return visible_; }
    void show();
    void dismissWithClickedButtonIndexAnimated(NSInteger buttonIndex, bool animated);

    // The alerts shown and not yet dismissed, oldest first (tests and the desktop bridge).
    static std::vector<rt::Ref<UIAlertView>> shownAlerts();
    // Hooks for the desktop bridge and tests: a tap on a button (false when the alert is not
    // shown, the index is no button's or the first other button is disabled), and the system's
    // cancel (alertViewCancel: when the delegate implements it, else a tap on the cancel
    // button).
    bool raiseButtonTap(NSInteger buttonIndex);
    void raiseCancel();

    // Touches: a tap on a button chooses it; the rest of the box and the dimmed window take the
    // touch and do nothing.
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;
    void drawRect(CGRect rect) override;

    // Runtime methods: the delegate's storage and the key-value coding accessors.
    NSObject* delegate_r();
    void setDelegate_r(NSObject* delegate);
    NSInteger firstOtherButton_r() { return firstOtherButtonIndex_; }
    void setFirstOtherButton_r(NSInteger index) { firstOtherButtonIndex_ = index; }

    UIAlertView() = default;
    ~UIAlertView() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    void finishDismissal(NSInteger buttonIndex);
    // The box's height for its texts and buttons, and its frame centred in its container.
    CGFloat boxHeight() const;
    CGRect boxFrame() const;
    // Puts the box back in the middle and redraws it after a change of texts or buttons.
    void contentChanged();

    std::string title_, message_;
    std::vector<std::string> buttons_;
    NSInteger cancelButtonIndex_ = -1;
    NSInteger firstOtherButtonIndex_ = -1;
    bool firstOtherEnabled_ = true;
    bool visible_ = false;
    bool dismissing_ = false;
    rt::Ref<UIView> dimming_;
    rt::Weak<NSObject> delegate_;
};
