/*
 * Draws the button from one base colour. setColor picks the title's colour and shadow for
 * contrast, and builds a gradient from a lightened copy of the base down to the base itself.
 * drawRect repaints on every highlight change: it fills the rounded outline with that gradient,
 * casts a light inner line along its top, then strokes a darker border. The lighten and darken
 * helpers share one clamped shift of the RGB components.
 */
#include "support/widgets/styledbutton/StyledButton.h"

#include "platform/runtime/Runtime.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

#include <algorithm>
#include <cmath>

TN_DEFINE_CLASS(StyledButton) { b.method<&StyledButton::drawRect>(UIViewSel::drawRect); }

StyledButton::~StyledButton() = default;

namespace {

// Red, green, blue and alpha of a grey or RGB colour, each moved by `amount` within 0..1.
rt::Ref<UIColor> shifted(UIColor* color, CGFloat amount) {
    const auto& c = color->CGColor()->components();
    CGFloat r, g, b, a;
    // Two components are read as a grey level and alpha; any other colour goes through getRGBA.
    // Grey 0.5 lightened by 0.12 gives 0.62 in each of red, green and blue, while 0.95 gives 1.
    if (c.size() == 2) {
        r = g = b = c[0];
        a = c[1];
    } else {
        CGFloat rgba[4];
        color->CGColor()->getRGBA(rgba);
        r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    }
    auto move = [amount](CGFloat v) { return std::clamp(v + amount, CGFloat(0), CGFloat(1)); };
    return UIColor::colorWithRedGreenBlueAlpha(move(r), move(g), move(b), a);
}

struct TypeColor {
    CGFloat r, g, b;
};
// setType indexes this table in the order the header lists the types.
constexpr TypeColor kTypeColors[] = {
    {0.85, 0.85, 0.85}, {0, 0.33, 0.8}, {0.18, 0.59, 0.71}, {0.32, 0.64, 0.32},
    {0.97, 0.58, 0.02}, {0.74, 0.21, 0.18}, {0.13, 0.13, 0.13},
};

}  // namespace

StyledButton* StyledButton::initWithFrame(CGRect frame) {
    UIButton::initWithFrame(frame);
    setup();
    return this;
}

StyledButton* StyledButton::initWithCoder(NSCoder* coder) {
    if (!UIButton::initWithCoder(coder)) return nullptr;
    setup();
    return this;
}

void StyledButton::setup() {
    setBackgroundColor(UIColor::clearColor());
    setColor(UIColor::colorWithRedGreenBlueAlpha(0, 0.33, 0.8, 1).get());
    titleLabel()->setShadowOffset({0, -1});
}

void StyledButton::setHighlighted(bool highlighted) {
    UIButton::setHighlighted(highlighted);
    setNeedsDisplay();
}

void StyledButton::setColor(UIColor* color) {
    // Only the same object is skipped: an equal colour in a new object still rebuilds the titles
    // and the gradient.
    if (!color || color == color_.get()) return;
    color_ = color;
    bool light = isLightColor(color);
    setTitleColorForState(light ? UIColor::blackColor() : UIColor::whiteColor(), UIControlStateNormal);
    setTitleShadowColorForState(UIColor::colorWithWhiteAlpha(light ? 1 : 0, 0.6).get(), UIControlStateNormal);
    // The lighter stop goes first. For the default blue the top is 0.12, 0.45, 0.92 and the bottom
    // is the base.
    rt::Ref<UIColor> top = lightenColorValue(color, 0.12);
    CGFloat a[4], b[4];
    top->CGColor()->getRGBA(a);
    color->CGColor()->getRGBA(b);
    gradient_ = CGGradient::createWithColorComponents(CGColorSpace::createDeviceRGB().get(),
                                                      {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]},
                                                      std::vector<CGFloat>{0, 1}, 2);
    setNeedsDisplay();
}

void StyledButton::setType(NSInteger type) {
    // Negative and too-large types both fall back to index 1.
    const TypeColor& c = (type >= 0 && type < NSInteger(std::size(kTypeColors))) ? kTypeColors[type] : kTypeColors[1];
    setColor(UIColor::colorWithRedGreenBlueAlpha(c.r, c.g, c.b, 1).get());
}

rt::Ref<UIColor> StyledButton::lightenColorValue(UIColor* color, CGFloat amount) { return shifted(color, amount); }
rt::Ref<UIColor> StyledButton::darkenColorValue(UIColor* color, CGFloat amount) { return shifted(color, -amount); }

bool StyledButton::isLightColor(UIColor* color) {
    const auto& c = color->CGColor()->components();
    // A grey of level 0.85, as for type 0, counts as light and gets a black title.
    if (c.size() == 2) return c[0] > 0.8;
    CGFloat rgba[4];
    color->CGColor()->getRGBA(rgba);
    return (rgba[0] + rgba[1] + rgba[2]) / 3 > 0.8;
}

void StyledButton::drawRect(CGRect rect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx || !color_) return;
    const CGFloat w = bounds().size.width, h = bounds().size.height;
    (void)rect;
    rt::Ref<UIColor> border = darkenColorValue(color_.get(), 0.06);
    rt::Ref<UIColor> innerShadow = lightenColorValue(border.get(), 0.5);
    // The outline is inset by half a point so that the 1-point border stroked along it stays
    // within the bounds.
    const CGRect outlineRect = CGRectMake(0.5, 0.5, w - 1, h - 1);
    rt::Ref<CGPath> outline = CGPath::createWithRoundedRect(outlineRect, 4, 4);

    ctx->saveGState();
    ctx->addPath(outline.get());
    ctx->clip();
    // When highlighted, the gradient runs from bottom to top, which puts the lighter stop at the
    // bottom.
    if (isHighlighted())
        ctx->drawLinearGradient(gradient_.get(), {0, h - 0.5}, {0, 0.5}, 0);
    else
        ctx->drawLinearGradient(gradient_.get(), {0, 0.5}, {0, h - 0.5}, 0);
    ctx->restoreGState();

    if (!isHighlighted()) {
        // The top inner line: a frame around the outline, drawn off to the left so that only its
        // blurred shadow falls back inside the clip. Shadow offsets ignore the CTM.
        CGRect grown = CGRectOffset(CGRectInset(outlineRect, -2, -2), 0, -1);
        CGRect r = CGRectInset(CGRectUnion(grown, outlineRect), -1, -1);
        rt::Ref<CGPath> shape = CGPath::createMutable();
        shape->addRect(r);
        shape->addPath(outline.get());
        // The frame is drawn its own rounded width to the left, and the shadow is offset by that
        // width plus 0.1 back. For a 100-wide button, r is 105 wide, so shift is 105 and offsetX
        // is 105.1. The shadow then lands 0.1 and 1.1 off the frame's own place.
        CGFloat shift = std::round(r.size.width);
        CGFloat offsetX = shift + std::copysign(0.1, r.size.width);
        ctx->saveGState();
        ctx->setShadowWithColor({offsetX, 1.1}, 2, innerShadow->CGColor());
        ctx->addPath(outline.get());
        ctx->clip();
        CGAffineTransform left = CGAffineTransformMakeTranslation(-shift, 0);
        ctx->addPath(shape->createCopyByTransformingPath(&left).get());
        UIColor::grayColor()->setFill();
        // Even-odd filling of the rectangle plus the outline leaves a hole where the button is.
        // Only the frame casts a shadow, and the clip keeps just the part of that shadow that
        // falls inside the outline.
        ctx->eoFillPath();
        ctx->restoreGState();
    }

    // The border is stroked last and unclipped, on top of the gradient and the inner line.
    ctx->addPath(outline.get());
    border->setStroke();
    ctx->setLineWidth(1);
    ctx->strokePath();
}
