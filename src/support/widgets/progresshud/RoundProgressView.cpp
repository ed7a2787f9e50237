/*
 * Draws the determinate indicator from three stored values: the progress, the annular flag and the
 * colour `c_`. Each setter stores its value and calls setNeedsDisplay, so the next drawRect
 * repaints with the new state. drawRect picks one of three looks. Annular gives a faint full ring
 * with a solid white arc over it. No colour gives a faint disc with a white outline and a white
 * sector. A colour gives a sector in that colour whose inner part is cleared, leaving an edge
 * band.
 */
#include "support/widgets/progresshud/RoundProgressView.h"

#include "platform/runtime/Runtime.h"
#include "platform/graphics/UIGraphics.h"

#include <cmath>

namespace {
const rt::Sel<void(float)> kSetProgress("setProgress:");
}

TN_DEFINE_CLASS(RoundProgressView) {
    b.method<&RoundProgressView::drawRect>(UIViewSel::drawRect);
    b.method<&RoundProgressView::setProgress>(kSetProgress);
}

RoundProgressView* RoundProgressView::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a round progress view is made by its HUD");
}

RoundProgressView::~RoundProgressView() = default;

// The default size is 37 by 37, which the radius arithmetic in drawRect is sized against.
RoundProgressView* RoundProgressView::init() { return initWithFrame(CGRectMake(0, 0, 37, 37)); }

RoundProgressView* RoundProgressView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    progress_ = 0;
    annular_ = false;
    return this;
}

RoundProgressView* RoundProgressView::initWithColor(UIColor* color) {
    // Starts from a zero frame, so the caller must give it a size before it draws anything useful.
    initWithFrame(CGRectZero);
    c_ = color;
    return this;
}

void RoundProgressView::setProgress(float progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void RoundProgressView::setAnnular(bool annular) {
    annular_ = annular;
    setNeedsDisplay();
}

void RoundProgressView::setC(UIColor* color) {
    c_ = color;
    setNeedsDisplay();
}

void RoundProgressView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    const CGFloat w = bounds().size.width, h = bounds().size.height;
    // Angles start at the top (-π/2). For example, progress 0.25 gives end 0, the three o'clock
    // point, and progress 1 gives 3π/2, a full turn. The progress is not clamped to 0..1.
    const CGFloat start = -M_PI / 2, end = CGFloat(progress_) * 2 * M_PI - M_PI / 2;
    const CGPoint centre{w / 2, h / 2};
    // In the interface's y-downwards space a growing angle runs clockwise on screen.
    const int clockwiseOnScreen = 0;
    if (annular_) {
        // Pulls the radius in by half the 5-point line so the stroke stays inside the bounds. For
        // w = 37 the radius is 16 and the stroke's outer edge is at 18.5, exactly half the width.
        const CGFloat radius = (w - 5) / 2;
        ctx->setLineWidth(5);
        ctx->setLineCap(kCGLineCapRound);
        ctx->beginPath();
        // The track runs from -π/2 to 3π/2, a full circle at 10% white, and the progress arc is
        // stroked over it.
        ctx->addArc(centre.x, centre.y, radius, start, 3 * M_PI / 2, clockwiseOnScreen);
        ctx->setRGBStrokeColor(1, 1, 1, 0.1);
        ctx->strokePath();
        ctx->beginPath();
        ctx->addArc(centre.x, centre.y, radius, start, end, clockwiseOnScreen);
        ctx->setRGBStrokeColor(1, 1, 1, 1);
        ctx->strokePath();
        return;
    }
    // For w = 37 this is 16.5, the same radius as the circle inset by 2 points below, so the
    // sector meets the outline.
    const CGFloat radius = (w - 4) / 2;
    auto pie = [&](CGFloat r) {
        ctx->beginPath();
        ctx->moveToPoint(centre.x, centre.y);
        ctx->addArc(centre.x, centre.y, r, start, end, clockwiseOnScreen);
        ctx->closePath();
        ctx->fillPath();
    };
    if (!c_) {
        const CGRect circle = CGRectInset(bounds(), 2, 2);
        ctx->setRGBFillColor(1, 1, 1, 0.1);
        ctx->fillEllipseInRect(circle);
        ctx->setRGBStrokeColor(1, 1, 1, 1);
        ctx->setLineWidth(2);
        ctx->strokeEllipseInRect(circle);
        ctx->setRGBFillColor(1, 1, 1, 1);
        pie(radius);
        return;
    }
    c_->setFill();
    pie(radius);
    // Clear blend mode erases a smaller sector with a radius 3 points less than the first, leaving
    // only a 3-point band along the sector's outer edge.
    ctx->setBlendMode(kCGBlendModeClear);
    pie(radius - 3);
}
