/*
 * Draws the layer's own content and then a linear gradient over it, clipped to the rounded bounds,
 * with the start and end points mapped from the unit square onto the bounds.
 */
#include "platform/graphics/CAGradientLayer.h"

#include "platform/graphics/CGGradient.h"
#include "platform/runtime/ClassBuilder.h"

TN_DEFINE_CLASS(CAGradientLayer) {}

rt::Ref<CAGradientLayer> CAGradientLayer::layer() { return CAGradientLayer::alloc(); }

void CAGradientLayer::drawContent(CGContext* ctx) {
    // The base layer's contents are drawn first, so the gradient lies over them.
    CALayer::drawContent(ctx);
    if (colors_.empty()) return;
    std::optional<std::vector<CGFloat>> locations = locations_;
    // Fewer locations than colours cannot place every colour, so they are dropped and the colours
    // are spread evenly.
    if (locations && locations->size() < colors_.size()) locations.reset();
    rt::Ref<CGGradient> g = CGGradient::createWithColors(CGColorSpace::createDeviceRGB().get(), colors_, locations);
    // When no gradient can be made from the colours, only the base content shows.
    if (!g) return;
    CGRect b = bounds();
    ctx->saveGState();
    // The gradient takes the rounded corners, as the background does.
    ctx->addPath(roundedBoundsPath().get());
    ctx->clip();
    // A unit point is scaled by the bounds' size and moved by their origin: with bounds (10, 20,
    // 100, 50) the default start (0.5, 0) lands at (60, 20) and the end (0.5, 1) at (60, 70).
    CGPoint start{b.origin.x + startPoint_.x * b.size.width, b.origin.y + startPoint_.y * b.size.height};
    CGPoint end{b.origin.x + endPoint_.x * b.size.width, b.origin.y + endPoint_.y * b.size.height};
    ctx->drawLinearGradient(g.get(), start, end, kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    ctx->restoreGState();
}
