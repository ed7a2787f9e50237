/*
 * Helpers that the modal panels share: a dimming layer added at once, a button drawn as a filled
 * rounded rectangle with a centred title, and the index of the button under a touch. Callers
 * supply the frames, so layout stays with each panel.
 */
#include "platform/uikit/ModalPanel.h"

#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

#include <cmath>

namespace ui::detail {

rt::Ref<UIView> addDimmingView(UIView* container, CGFloat alpha) {
    // The autoresizing mask keeps the layer covering the container as the container is resized.
    rt::Ref<UIView> dim = UIView::make(container->bounds());
    dim->setBackgroundColor(UIColor::blackColor());
    dim->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Outside animation, so the starting alpha and the insertion take effect at once even inside
    // an animation block.
    UIView::performWithoutAnimation([&] {
        dim->setAlpha(alpha);
        container->addSubview(dim.get());
    });
    return dim;
}

void drawModalButton(CGContext* ctx, CGRect f, const std::string& title, UIFont* font, const ModalButtonLook& look) {
    rt::Ref<CGPath> shape = CGPath::createWithRoundedRect(f, look.cornerRadius, look.cornerRadius);
    ctx->setRGBFillColor(look.red, look.green, look.blue, 1);
    ctx->addPath(shape.get());
    ctx->fillPath();
    UIColor::colorWithWhiteAlpha(look.textWhite, 1)->setFill();
    // The title line is centred vertically: for a height of 44 and a line height of 23 it starts
    // floor(10.5) = 10 points down.
    CGRect line = CGRectMake(f.origin.x, f.origin.y + std::floor((f.size.height - font->lineHeight()) / 2), f.size.width,
                             font->lineHeight());
    UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(title, line, font, NSLineBreakByTruncatingMiddle,
                                                             NSTextAlignmentCenter);
}

NSInteger modalButtonUnderTouch(NSSet* touches, UIView* view, NSInteger count,
                                const std::function<CGRect(NSInteger)>& frameAt) {
    // Only one touch of the set is looked at; with none there is no button.
    UITouch* touch = anyTouch(touches);
    if (!touch) return -1;
    CGPoint p = touch->locationInView(view);
    // When frames overlap, the lowest index wins.
    for (NSInteger i = 0; i < count; ++i)
        if (CGRectContainsPoint(frameAt(i), p)) return i;
    return -1;
}

}  // namespace ui::detail
