/*
 * Implements a text label whose setters store a property and mark the view for redisplay, leaving
 * all measuring until drawing. drawRect takes the font from fontForDrawing, which may be shrunk to
 * fit one line. It places the text with textRectForBoundsLimitedToNumberOfLines and draws it in
 * drawingColor inside a saved graphics state. sizeThatFits measures with the unshrunk font, so a
 * label's natural size does not depend on its current width.
 */
#include "platform/uikit/UILabel.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Registers drawRect with the runtime under the view's drawRect selector, so runtime dispatch
// reaches it.
TN_DEFINE_CLASS(UILabel) { b.method<&UILabel::drawRect>(UIViewSel::drawRect); }

namespace {

// Passed to string measuring as the width or height when there is no limit.
constexpr CGFloat kUnlimited = std::numeric_limits<CGFloat>::infinity();

}  // namespace

UILabel::~UILabel() = default;

void UILabel::commonInit() {
    UIView::commonInit();
    setUserInteractionEnabled(false);
    setOpaque(false);
    // A change of bounds redraws, which the shrink-to-fit font and the vertical centring depend
    // on.
    setContentMode(UIViewContentModeRedraw);
}

// Text and look

std::string UILabel::accessibilityLabel() const {
    std::string set = UIView::accessibilityLabel();
    // An accessibility label set to an empty string also falls back to the text.
    return set.empty() ? text_ : set;
}

void UILabel::setText(const std::string& text) {
    // Only this setter skips the redraw when the value is unchanged.
    if (text == text_) return;
    text_ = text;
    setNeedsDisplay();
}

void UILabel::setFont(UIFont* font) {
    font_ = font;
    setNeedsDisplay();
}

void UILabel::setTextColor(UIColor* color) {
    textColor_ = color;
    setNeedsDisplay();
}

void UILabel::setHighlightedTextColor(UIColor* color) {
    highlightedTextColor_ = color;
    setNeedsDisplay();
}

void UILabel::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void UILabel::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}

void UILabel::setTextAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void UILabel::setLineBreakMode(NSLineBreakMode mode) {
    lineBreakMode_ = mode;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(NSInteger lines) {
    // A negative count becomes 0, which means no line limit.
    numberOfLines_ = std::max<NSInteger>(0, lines);
    setNeedsDisplay();
}

void UILabel::setShadowColor(UIColor* color) {
    shadowColor_ = color;
    setNeedsDisplay();
}

void UILabel::setShadowOffset(CGSize offset) {
    shadowOffset_ = offset;
    setNeedsDisplay();
}

void UILabel::setAdjustsFontSizeToFitWidth(bool on) {
    adjustsFontSize_ = on;
    setNeedsDisplay();
}

void UILabel::setMinimumFontSize(CGFloat size) {
    minimumFontSize_ = size;
    setNeedsDisplay();
}

void UILabel::setMinimumScaleFactor(CGFloat factor) {
    minimumScaleFactor_ = factor;
    setNeedsDisplay();
}

UIColor* UILabel::drawingColor() const {
    // The highlighted colour is used only while highlighted and only when one is set; otherwise
    // the text colour, else black.
    if (highlighted_ && highlightedTextColor_) return highlightedTextColor_.get();
    return textColor_ ? textColor_.get() : UIColor::blackColor();
}

// Measuring

rt::Ref<UIFont> UILabel::fontForDrawing() const {
    // A null font falls back to the system font at the label font size, as in sizeThatFits.
    rt::Ref<UIFont> base = font_ ? font_ : UIFont::systemFontOfSize(UIFont::labelFontSize());
    CGFloat width = bounds().size.width;
    // Shrinking needs one line, some text and a positive width; the negated test also rejects a
    // NaN width.
    if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty() || !(width > 0)) return base;
    CGFloat size = base->pointSize();
    CGFloat needed = UIStringDrawing::sizeWithFont(text_, base.get()).width;
    if (needed <= width) return base;
    // The floor is the larger of the two minimums: at 17 points with scale 0.5 and minimum size
    // 10, max(10, 8.5) gives 10.
    CGFloat minimum = std::max(minimumFontSize_, minimumScaleFactor_ * size);
    // Neither minimum set: the label keeps its size, as the platform's does.
    if (!(minimum > 0) || minimum >= size) return base;
    // The first guess scales by the width ratio: 17-point text needing 200 in a width of 150 gives
    // floor(12.75), which is 12.
    CGFloat tried = std::max(minimum, std::floor(size * width / needed));
    rt::Ref<UIFont> font = base->fontWithSize(tried);
    // Steps down one point at a time until the text fits. Once the minimum is reached the loop
    // stops and the minimum font is returned, even if still too wide.
    while (tried > minimum && UIStringDrawing::sizeWithFont(text_, font.get()).width > width) {
        tried = std::max(minimum, tried - 1);
        font = base->fontWithSize(tried);
    }
    return font;
}

CGRect UILabel::textRectForBoundsLimitedToNumberOfLines(CGRect bounds, NSInteger numberOfLines) const {
    rt::Ref<UIFont> font = fontForDrawing();
    CGFloat height = bounds.size.height;
    // Caps the height at the line limit: 2 lines of 20 give 40 even in bounds 100 high.
    if (numberOfLines > 0) height = std::min(height, numberOfLines * font->lineHeight());
    // At least one line high, so text still measures in shorter bounds.
    height = std::max(height, font->lineHeight());
    CGSize size = UIStringDrawing::sizeWithFontConstrainedToSizeLineBreakMode(
        text_, font.get(), {bounds.size.width, height}, lineBreakMode_);
    // The text sits in the middle of the bounds, on a whole point.
    CGFloat y = bounds.origin.y + std::floor((bounds.size.height - size.height) / 2);
    // Keeps the full width and only measured height; in bounds 44 high, text 20 high gets y =
    // origin + 12.
    return {{bounds.origin.x, y}, {bounds.size.width, size.height}};
}

CGSize UILabel::sizeThatFits(CGSize size) {
    // The base font, never the shrunk one, so the natural size ignores the current bounds.
    rt::Ref<UIFont> font = font_ ? font_ : UIFont::systemFontOfSize(UIFont::labelFontSize());
    if (text_.empty()) return {0, 0};
    // A one-line label reports its unwrapped width and ignores the proposed size.
    if (numberOfLines_ == 1) return UIStringDrawing::sizeWithFont(text_, font.get());
    // A zero or negative width means no width limit.
    CGFloat width = size.width > 0 ? size.width : kUnlimited;
    CGFloat height = numberOfLines_ > 0 ? numberOfLines_ * font->lineHeight() : kUnlimited;
    return UIStringDrawing::sizeWithFontConstrainedToSizeLineBreakMode(text_, font.get(), {width, height},
                                                                       lineBreakMode_);
}

// Drawing

void UILabel::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    // Nothing is drawn without a current context or with empty text.
    if (!ctx || text_.empty()) return;
    rt::Ref<UIFont> font = fontForDrawing();
    CGRect rect = textRectForBoundsLimitedToNumberOfLines(bounds(), numberOfLines_);
    // Saving and restoring keeps the shadow and fill colour from leaking into later drawing.
    ctx->saveGState();
    if (shadowColor_) ctx->setShadowWithColor(shadowOffset_, 0, shadowColor_->CGColor());
    drawingColor()->setFill();
    UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(text_, rect, font.get(), lineBreakMode_, alignment_);
    ctx->restoreGState();
}
