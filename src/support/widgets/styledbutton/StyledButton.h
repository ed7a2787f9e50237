// A push button drawn as a rounded, vertically shaded pill in one base colour: a darker border,
// a light inner line along its top edge, and a title whose colour is chosen for contrast with
// the base. The base is set directly or from a small set of button types. Main thread only, as
// every view.
#pragma once

#include "platform/graphics/CGGradient.h"
#include "platform/uikit/UIButton.h"

class StyledButton : public UIButton {
    TN_DECLARE_CLASS(StyledButton, UIButton)
public:
    // Making: the inherited initialiser, then setup.
    StyledButton* initWithFrame(CGRect frame) override;
    StyledButton* initWithCoder(NSCoder* coder) override;
    void setup();

    // The base colour; setting the colour object already set does nothing.
    UIColor* color() const noexcept { return color_.get(); }
    void setColor(UIColor* color);
    // 0 light grey, 1 blue, 2 teal, 3 green, 4 orange, 5 red, 6 near black; any other as 1.
    void setType(NSInteger type);
    // The two-stop shading made from the colour (rebuilt only with a new colour).
    CGGradient* gradient() const noexcept { return gradient_.get(); }

    // Drawing: redraws when the highlight changes.
    void setHighlighted(bool highlighted) override;
    void drawRect(CGRect rect) override;

    // Its own colour arithmetic in device RGB: each of red, green and blue moved by the amount
    // and kept within 0..1, alpha unchanged (a grey spreads its level to the three).
    static rt::Ref<UIColor> lightenColorValue(UIColor* color, CGFloat amount);
    static rt::Ref<UIColor> darkenColorValue(UIColor* color, CGFloat amount);
    // A grey's level, or the mean of red, green and blue, above 0.8.
    static bool isLightColor(UIColor* color);

    StyledButton() = default;
    ~StyledButton() override;

private:
    rt::Ref<UIColor> color_;
    rt::Ref<CGGradient> gradient_;
};
