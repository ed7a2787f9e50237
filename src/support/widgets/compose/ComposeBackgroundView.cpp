/*
 * Draws the sheet's darkening as a single radial gradient in drawRect. It is recomputed on each
 * draw from the current bounds, the centre offset and the key window's height. setCenterOffset
 * only stores the offset and asks for a redraw.
 */
#include "support/widgets/compose/ComposeBackgroundView.h"

#include "platform/graphics/CGColorSpace.h"
#include "platform/graphics/CGGradient.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

TN_DEFINE_CLASS(ComposeBackgroundView) { b.method<&ComposeBackgroundView::drawRect>(UIViewSel::drawRect); }

ComposeBackgroundView* ComposeBackgroundView::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "the compose sheet's views are made by the sheet");
}

ComposeBackgroundView* ComposeBackgroundView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // The view is not opaque because the gradient is translucent and what lies behind must show
    // through.
    setOpaque(false);
    // Redraw mode makes a bounds change repaint rather than stretch the old image, since the
    // centre depends on the bounds.
    setContentMode(UIViewContentModeRedraw);
    return this;
}

void ComposeBackgroundView::setCenterOffset(CGSize offset) {
    if (offset == centerOffset_) return;
    centerOffset_ = offset;
    setNeedsDisplay();
}

void ComposeBackgroundView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    const CGRect b = bounds();
    CGPoint centre{CGRectGetMidX(b), CGRectGetMidY(b)};
    centre.x += centerOffset_.width;
    centre.y += centerOffset_.height;
    UIWindow* key = UIApplication::sharedApplication()->keyWindow();
    // Using the key window's height keeps the spread the same whatever this view's size; with no
    // key window, the view's own height is used.
    const CGFloat radius = (key ? key->bounds().size.height : b.size.height) / 2;
    rt::Ref<CGGradient> gradient = CGGradient::createWithColorComponents(
        CGColorSpace::createDeviceRGB().get(), {0, 0, 0, 0.7, 0, 0, 0, 0.85}, std::vector<CGFloat>{0, 1}, 2);
    // The inner radius is 20. The draws-before option fills that central circle with the 0.7
    // colour, and the draws-after option fills everything past the radius with 0.85.
    ctx->drawRadialGradient(gradient.get(), centre, 20, centre, radius,
                            CGGradientDrawingOptions(kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation));
}
