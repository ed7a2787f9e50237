/*
 * Draws a fixed-height progress bar. setFrame forces the height, and each setter stores its value
 * and asks for a redraw. drawRect paints the track over the bounds, then the done part, whose
 * share of the width is the progress. Track and done part are each an image or a rounded fill in a
 * tint or a default colour.
 */
#include "platform/uikit/UIProgressView.h"

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CGFloat kProgressBarHeight = 9;

void fillRounded(CGContext* ctx, CGRect r) {
    if (r.size.width <= 0) return;
    // Half the shorter side makes round ends: a 9-point-high bar gets a radius of 4.5, and a part
    // narrower than that gets half its width. The path starts on the top edge past the left corner
    // and arcs round each corner.
    CGFloat radius = std::min(r.size.height, r.size.width) / 2;
    ctx->beginPath();
    ctx->moveToPoint(r.origin.x + radius, r.origin.y);
    ctx->addArcToPoint(r.origin.x + r.size.width, r.origin.y, r.origin.x + r.size.width, r.origin.y + r.size.height, radius);
    ctx->addArcToPoint(r.origin.x + r.size.width, r.origin.y + r.size.height, r.origin.x, r.origin.y + r.size.height, radius);
    ctx->addArcToPoint(r.origin.x, r.origin.y + r.size.height, r.origin.x, r.origin.y, radius);
    ctx->addArcToPoint(r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y, radius);
    ctx->closePath();
    ctx->fillPath();
}

}  // namespace

TN_DEFINE_CLASS(UIProgressView) { b.method<&UIProgressView::drawRect>(UIViewSel::drawRect); }

UIProgressView::~UIProgressView() = default;

void UIProgressView::commonInit() {
    UIView::commonInit();
    // Not opaque, because the rounded corners leave the bounds partly clear. Redraw makes a size
    // change repaint.
    setOpaque(false);
    setContentMode(UIViewContentModeRedraw);
    // Runs the initial frame through the override so it gets the fixed height.
    setFrame(frame());
}

UIProgressView* UIProgressView::initWithCoder(NSCoder* coder) {
    const NSInteger style = ui::detail::decodeStyle(coder, UIProgressViewStyleDefault, UIProgressViewStyleBar, "a progress view");
    // The style is read before the view's own values. On a coder error or a failed base init the
    // result is null and the style is left unset.
    if (coder->error() || !UIView::initWithCoder(coder)) return nullptr;
    style_ = static_cast<UIProgressViewStyle>(style);
    return this;
}

void UIProgressView::encodeWithCoder(NSCoder* coder) {
    UIView::encodeWithCoder(coder);
    coder->encodeIntegerForKey(style_, "UIStyle"_ns);
}

UIProgressView* UIProgressView::initWithProgressViewStyle(UIProgressViewStyle style) {
    initWithFrame(CGRectZero);
    style_ = style;
    return this;
}

void UIProgressView::setFrame(CGRect frame) {
    frame.size.height = kProgressBarHeight;
    UIView::setFrame(frame);
}

CGSize UIProgressView::sizeThatFits(CGSize size) {
    // Takes the given width, or the current one when the given width is zero or less. The height
    // is always the bar's.
    return {size.width > 0 ? size.width : bounds().size.width, kProgressBarHeight};
}

void UIProgressView::setProgress(float progress) { setProgressAnimated(progress, false); }

void UIProgressView::setProgressAnimated(float progress, bool) {
    // NaN reads as no progress.
    float next = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    if (next == progress_) return;
    progress_ = next;
    setNeedsDisplay();
}

void UIProgressView::setProgressViewStyle(UIProgressViewStyle style) {
    style_ = style;
    setNeedsDisplay();
}

void UIProgressView::setProgressTintColor(UIColor* color) {
    progressTint_ = color;
    setNeedsDisplay();
}

void UIProgressView::setTrackTintColor(UIColor* color) {
    trackTint_ = color;
    setNeedsDisplay();
}

void UIProgressView::setProgressImage(UIImage* image) {
    progressImage_ = image;
    setNeedsDisplay();
}

void UIProgressView::setTrackImage(UIImage* image) {
    trackImage_ = image;
    setNeedsDisplay();
}

void UIProgressView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    // Example: 200 points wide at 0.333 gives a 67-point done part (66.6 rounded).
    CGRect done = CGRectMake(b.origin.x, b.origin.y, std::round(b.size.width * progress_), b.size.height);
    if (trackImage_) {
        trackImage_->drawInRect(b);
    } else {
        (trackTint_ ? trackTint_.get()
                    : style_ == UIProgressViewStyleBar ? UIColor::colorWithWhiteAlpha(0.75, 1).get()
                                                       : UIColor::colorWithWhiteAlpha(0.9, 1).get())
            ->setFill();
        fillRounded(ctx, b);
    }
    // A done part that rounds to zero width draws nothing over the track.
    if (done.size.width <= 0) return;
    if (progressImage_) {
        ctx->saveGState();
        // The image spans the whole bounds and is clipped to the done part, so it is revealed
        // rather than squeezed as the progress grows.
        ctx->clipToRect(done);
        progressImage_->drawInRect(b);
        ctx->restoreGState();
    } else {
        (progressTint_ ? progressTint_.get() : UIColor::colorWithRedGreenBlueAlpha(0.16, 0.45, 0.92, 1).get())->setFill();
        fillRounded(ctx, done);
    }
}
