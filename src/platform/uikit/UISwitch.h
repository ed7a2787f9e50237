// An on/off switch: a rounded track, coloured with the on tint while on, and a round knob that
// slides to the side of the value. A tap flips it; a drag puts it on the side where the finger
// is let go. Each change by the user sends value changed; setOn does not. The switch keeps the
// platform's size (79 × 27) whatever frame it is given. Main thread only.
#pragma once

#include "platform/uikit/UIControl.h"

class UISwitch : public UIControl {
    TN_DECLARE_CLASS(UISwitch, UIControl)
public:
    bool isOn() const noexcept { return on_; }
    void setOn(bool on);
    // Animated: the knob slides there over 0.2 s on the program clock.
    void setOnAnimated(bool on, bool animated);
    UIColor* onTintColor() const noexcept { return onTintColor_.get(); }
    void setOnTintColor(UIColor* color);
    UIColor* thumbTintColor() const noexcept { return thumbTintColor_.get(); }
    void setThumbTintColor(UIColor* color);

    void setFrame(CGRect frame) override;
    CGSize sizeThatFits(CGSize size) override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

    bool beginTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouchWithEvent(UITouch* touch, UIEvent* event) override;

    UISwitch() = default;
    ~UISwitch() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;
    unsigned ownGestures() const override { return OwnTap | OwnSidewaysPan; }

private:
    CGRect knobFrame(bool on) const;

    bool on_ = false;
    bool dragged_ = false;
    CGFloat startX_ = 0;
    rt::Ref<UIColor> onTintColor_, thumbTintColor_;
    rt::Ref<UIView> knob_;
};
