// A small rounded button that asks for a second tap before it acts. The first tap shows the
// confirmation title on a green body, resizes the button to fit and lays an invisible catcher
// over the superview: a tap there cancels and brings back the first title and tint. The second
// tap fires the button's actions, once. disableWithTitle: turns it into a grey, inert button.
// Touches are refused while a change of title animates. Main thread only, as every view.
#pragma once

#include "platform/graphics/CALayer.h"
#include "platform/uikit/UIButton.h"

#include <string>

class ConfirmButton : public UIButton {
    TN_DECLARE_CLASS(ConfirmButton, UIButton)
public:
    // Refused: a confirm button is made with its titles.
    ConfirmButton* initWithCoder(NSCoder* coder) override;

    // Which edge stays put when the width changes.
    enum ToggleAnimation : NSInteger { AnchorRight = 0, AnchorLeft = 1, AnchorCentre = 2 };

    // Making: sized to the title in bold 14 plus 20 by 26. The disabled form is inert from the start.
    static rt::Ref<ConfirmButton> buttonWithTitleConfirm(const std::string& title, const std::string& confirm);
    static rt::Ref<ConfirmButton> buttonWithDisabledTitle(const std::string& title);
    ConfirmButton* initWithDisabledTitle(const std::string& title);
    ConfirmButton* initWithTitleConfirm(const std::string& title, const std::string& confirm);

    // State changes, each shown by toggle.
    void toggle();
    void setupLayers();
    void setSelected(bool selected) override;
    void disableWithTitle(const std::string& title);
    // Back to the first title; the catcher's touch-down action ("cancel").
    void cancel();

    // Placement and look
    // The top-right corner at the point.
    void setAnchor(CGPoint point);
    // The tint with 0.15 more saturation (at most 1) and alpha 1 becomes the body's colour.
    void setTintColor(UIColor* color);
    void darken();
    void lighten();

    // Touches: only the confirming second tap reaches the button's actions.
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override;
    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override;

    // Properties
    const std::string& title() const noexcept { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    const std::string& confirm() const noexcept { return confirm_; }
    void setConfirm(const std::string& confirm) { confirm_ = confirm; }
    const std::string& disabled() const noexcept { return disabled_; }
    void setDisabled(const std::string& disabled) { disabled_ = disabled; }
    UIColor* tint() const noexcept { return tint_.get(); }
    void setTint(UIColor* tint) { tint_ = tint; }
    NSInteger toggleAnimation() const noexcept { return toggleAnimation_; }
    void setToggleAnimation(NSInteger mode) { toggleAnimation_ = mode; }

    // Read-outs of the parts (for the screens' tests): the body, the catcher, the state.
    CALayer* colorLayer() const noexcept { return colorLayer_.get(); }
    UIButton* cancelOverlay() const noexcept { return cancelOverlay_.get(); }
    bool isArmed() const noexcept { return selected_; }
    bool isConfirmed() const noexcept { return confirmed_; }

    ConfirmButton() = default;
    ~ConfirmButton() override;

private:
    void sizeToTitle(const std::string& text);
    // How far the left edge moves when the width grows by `delta`, by toggleAnimation.
    CGFloat shiftFor(CGFloat delta) const;
    void removeCatcher();

    bool selected_ = false;
    bool confirmed_ = false;
    rt::Ref<CALayer> colorLayer_;
    rt::Ref<CALayer> darkenLayer_;
    rt::Ref<UIButton> cancelOverlay_;
    std::string title_, confirm_, disabled_;
    rt::Ref<UIColor> tint_;
    NSInteger toggleAnimation_ = AnchorRight;
};
