/*
 * Draws a path layer over the base layer's content, filling first and then stroking. Stroke
 * settings are applied inside a saved graphics state. The content extent grows by the stroke's
 * reach, so a thick or mitred outline is not cut off. The path shown during an animation comes
 * from the animation engine, not the stored field.
 */
#include "platform/graphics/CAShapeLayer.h"

#include "platform/graphics/CAAnimationEngine.h"

#include "platform/runtime/ClassBuilder.h"

#include <algorithm>

TN_DEFINE_CLASS(CAShapeLayer) {}

CAShapeLayer::CAShapeLayer() { fillColor_ = CGColor::createGray(0, 1); }

void CAShapeLayer::setPath(const CGPath* path) {
    // Paths animate only when asked: the platform runs no implicit action for a path property.
    changePath(path_, path, true);
}

rt::Ref<CGPath> CAShapeLayer::presentationPath() const {
    // With no animated value, the model path is shown. An animated value flagged absent means no
    // path at that moment.
    auto v = gfx::detail::AnimationEngine::presentationValue(this, "path");
    if (!v) return path_;
    return v->absent ? nullptr : v->path;
}

rt::Ref<CAShapeLayer> CAShapeLayer::layer() { return CAShapeLayer::alloc(); }

CGRect CAShapeLayer::contentExtent() const {
    CGRect extent = CALayer::contentExtent();
    const CGPath* path = path_.get();
    if (!path || path->isEmpty()) return extent;
    // A stroke reaches half its width out, a mitred corner up to the miter limit's share of it.
    CGFloat reach = strokeColor_ && lineWidth_ > 0 ? lineWidth_ * std::max<CGFloat>(1, miterLimit_) / 2 : 0;
    // A negative inset grows the path's box outward by the reach on every side.
    return CGRectUnion(extent, CGRectInset(path->boundingBox(), -reach, -reach));
}

void CAShapeLayer::drawContent(CGContext* ctx) {
    CALayer::drawContent(ctx);
    const CGPath* path = path_.get();
    if (!path || path->isEmpty()) return;
    if (fillColor_) {
        ctx->setFillColorWithColor(fillColor_.get());
        ctx->addPath(path);
        // Any rule string other than the even-odd one fills by non-zero winding.
        if (fillRule_ == kCAFillRuleEvenOdd) ctx->eoFillPath();
        else ctx->fillPath();
    }
    if (strokeColor_ && lineWidth_ > 0) {
        // The saved state is restored after stroking, so width, cap, join and dash do not stay set
        // on the context.
        ctx->saveGState();
        ctx->setStrokeColorWithColor(strokeColor_.get());
        ctx->setLineWidth(lineWidth_);
        ctx->setMiterLimit(miterLimit_);
        // Unrecognised cap or join strings fall back to butt and miter.
        ctx->setLineCap(lineCap_ == kCALineCapRound ? kCGLineCapRound
                        : lineCap_ == kCALineCapSquare ? kCGLineCapSquare
                                                       : kCGLineCapButt);
        ctx->setLineJoin(lineJoin_ == kCALineJoinRound ? kCGLineJoinRound
                         : lineJoin_ == kCALineJoinBevel ? kCGLineJoinBevel
                                                         : kCGLineJoinMiter);
        ctx->setLineDash(lineDashPhase_, lineDashPattern_);
        // The path is added again here, so the stroke does not depend on whether the fill branch
        // ran.
        ctx->addPath(path);
        ctx->strokePath();
        ctx->restoreGState();
    }
}
