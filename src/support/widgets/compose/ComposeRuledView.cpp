/*
 * Draws horizontal rules every rowHeight points across the redrawn rect. Three setters set the
 * spacing, width and colour, and each asks for a full redraw. The view is clear and ignores
 * touches, so it can lie over other content.
 */
#include "support/widgets/compose/ComposeRuledView.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(ComposeRuledView) { b.method<&ComposeRuledView::drawRect>(UIViewSel::drawRect); }

ComposeRuledView* ComposeRuledView::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "the compose sheet's views are made by the sheet");
}

ComposeRuledView* ComposeRuledView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setBackgroundColor(UIColor::clearColor());
    setContentMode(UIViewContentModeRedraw);
    setUserInteractionEnabled(false);
    // The defaults are 20-point rows and 1-point lines of grey 0.5 at 0.15 alpha.
    rowHeight_ = 20;
    lineWidth_ = 1;
    lineColor_ = UIColor::colorWithWhiteAlpha(0.5, 0.15);
    return this;
}

void ComposeRuledView::setRowHeight(CGFloat height) {
    rowHeight_ = height;
    setNeedsDisplay();
}

void ComposeRuledView::setLineWidth(CGFloat width) {
    lineWidth_ = width;
    setNeedsDisplay();
}

void ComposeRuledView::setLineColor(UIColor* color) {
    lineColor_ = color;
    setNeedsDisplay();
}

void ComposeRuledView::drawRect(CGRect rect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    // A null line colour draws nothing.
    if (!ctx || !lineColor_) return;
    ctx->setStrokeColorWithColor(lineColor_->CGColor());
    ctx->setLineWidth(lineWidth_);
    // A zero or negative row height would never advance the loop, so nothing is drawn.
    if (rowHeight_ <= 0) return;
    // Rows continue 100 points past the frame's height, whatever the rect's own height.
    const CGFloat limit = frame().size.height + 100;
    // Shifting by half the width puts each stroke's top edge on y, so a 1-point line at y 20
    // covers 20 to 21.
    const CGFloat half = lineWidth_ / 2;
    for (CGFloat y = rect.origin.y; y < limit; y += rowHeight_) {
        ctx->beginPath();
        ctx->moveToPoint(rect.origin.x + half, y + half);
        ctx->addLineToPoint(rect.origin.x + rect.size.width + half, y + half);
        ctx->strokePath();
    }
}
