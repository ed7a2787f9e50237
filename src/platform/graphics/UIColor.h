// A colour of the interface layer: a device RGB or device grey colour (the named greys, white,
// black and clear are grey colours, as on the platform). Immutable, shared between threads.
#pragma once

#include "platform/graphics/CGColor.h"

class NSCoder;

class UIColor : public NSObject {
    TN_DECLARE_CLASS(UIColor, NSObject)
public:
    // Making
    static rt::Ref<UIColor> colorWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static rt::Ref<UIColor> colorWithWhiteAlpha(CGFloat white, CGFloat alpha);
    // Hue from 0 to 1 (1 is red again).
    static rt::Ref<UIColor> colorWithHueSaturationBrightnessAlpha(CGFloat hue, CGFloat saturation, CGFloat brightness,
                                                                  CGFloat alpha);
    static rt::Ref<UIColor> colorWithCGColor(CGColor* color);
    rt::Ref<UIColor> initWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    rt::Ref<UIColor> initWithWhiteAlpha(CGFloat white, CGFloat alpha);
    rt::Ref<UIColor> initWithCGColor(CGColor* color);
    rt::Ref<UIColor> colorWithAlphaComponent(CGFloat alpha) const;

    // Coding (NSCoding): a grey colour as "UIWhite" and "UIAlpha", any other as "UIRed", "UIGreen",
    // "UIBlue" and "UIAlpha". initWithCoder answers the receiver (borrowed), or null (the coder
    // failed) when the components are missing or not finite.
    UIColor* initWithCoder(NSCoder* coder);
    void encodeWithCoder(NSCoder* coder);
    NSObject* initWithCoder_r(NSCoder* coder) { return initWithCoder(coder); }

    // The platform's named colours (single instances).
    static UIColor* blackColor();
    static UIColor* darkGrayColor();
    static UIColor* lightGrayColor();
    static UIColor* whiteColor();
    static UIColor* grayColor();
    static UIColor* redColor();
    static UIColor* greenColor();
    static UIColor* blueColor();
    static UIColor* cyanColor();
    static UIColor* yellowColor();
    static UIColor* magentaColor();
    static UIColor* orangeColor();
    static UIColor* purpleColor();
    static UIColor* brownColor();
    static UIColor* clearColor();
    static UIColor* lightTextColor();
    static UIColor* darkTextColor();

    // Reading: false when the colour has no such form (never for RGB and grey colours).
    bool getRedGreenBlueAlpha(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;
    bool getWhiteAlpha(CGFloat* white, CGFloat* alpha) const;
    bool getHueSaturationBrightnessAlpha(CGFloat* hue, CGFloat* saturation, CGFloat* brightness, CGFloat* alpha) const;
    ::CGColor* CGColor() const noexcept { return cg_.get(); }

    // Drawing: the colour becomes the current context's fill and/or stroke colour.
    void set() const;
    void setFill() const;
    void setStroke() const;

    // Values
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    std::string description() const override;
    rt::Ref<NSObject> copy() const override;

    UIColor() = default;

private:
    rt::Ref<::CGColor> cg_;
};
