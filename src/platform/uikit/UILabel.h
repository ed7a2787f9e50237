// A view that shows text: measured and drawn by the drawing layer's text code (Pango, so that
// Cyrillic and other scripts wrap and measure by characters, and the fixed test metrics apply),
// in its font and colour, aligned, wrapped or truncated by its line-break mode within its number
// of lines (0: as many as fit), centred vertically in the bounds, optionally shrunk to fit one
// line and shadowed. Labels draw (drawRect:), redraw when their bounds change, take no touches
// and have no background by default. Main thread.
#pragma once

#include "platform/graphics/UIFont.h"
#include "platform/uikit/UIView.h"

#include <string>

class UIFont;

class UILabel : public UIView {
    TN_DECLARE_CLASS(UILabel, UIView)
public:
    // Text and look (each change redraws)
    const std::string& text() const noexcept { return text_; }
    void setText(const std::string& text);
    UIFont* font() const noexcept { return font_.get(); }
    // Null means the system font of 17 points.
    void setFont(UIFont* font);
    UIColor* textColor() const noexcept { return textColor_.get(); }
    void setTextColor(UIColor* color);
    UIColor* highlightedTextColor() const noexcept { return highlightedTextColor_.get(); }
    void setHighlightedTextColor(UIColor* color);
    bool isHighlighted() const noexcept { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const noexcept { return enabled_; }
    void setEnabled(bool enabled);
    NSTextAlignment textAlignment() const noexcept { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    NSLineBreakMode lineBreakMode() const noexcept { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode);
    NSInteger numberOfLines() const noexcept { return numberOfLines_; }
    void setNumberOfLines(NSInteger lines);
    UIColor* shadowColor() const noexcept { return shadowColor_.get(); }
    void setShadowColor(UIColor* color);
    CGSize shadowOffset() const noexcept { return shadowOffset_; }
    void setShadowOffset(CGSize offset);

    // Shrinking a one-line text to the width, not below the minimum size (points) or the
    // minimum scale factor of the font's size, whichever is larger.
    bool adjustsFontSizeToFitWidth() const noexcept { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool on);
    CGFloat minimumFontSize() const noexcept { return minimumFontSize_; }
    void setMinimumFontSize(CGFloat size);
    CGFloat minimumScaleFactor() const noexcept { return minimumScaleFactor_; }
    void setMinimumScaleFactor(CGFloat factor);

    // Where the text goes within `bounds` for the number of lines (0: no limit).
    CGRect textRectForBoundsLimitedToNumberOfLines(CGRect bounds, NSInteger numberOfLines) const;
    // The font the text is drawn with in the current bounds (smaller when shrunk to fit).
    rt::Ref<UIFont> fontForDrawing() const;

    // The text's size: one line for a one-line label, else wrapped within the width
    // (no limit for a width of 0), as many lines as numberOfLines allows.
    CGSize sizeThatFits(CGSize size) override;
    void drawRect(CGRect rect) override;
    // The text, unless a label was set.
    std::string accessibilityLabel() const override;
    bool isAccessibilityElement() const override { return true; }

    UILabel() = default;
    ~UILabel() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    UIColor* drawingColor() const;

    std::string text_;
    rt::Ref<UIFont> font_;
    rt::Ref<UIColor> textColor_, highlightedTextColor_, shadowColor_;
    CGSize shadowOffset_{0, -1};
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    NSLineBreakMode lineBreakMode_ = NSLineBreakByTruncatingTail;
    NSInteger numberOfLines_ = 1;
    bool highlighted_ = false, enabled_ = true, adjustsFontSize_ = false;
    CGFloat minimumFontSize_ = 0, minimumScaleFactor_ = 0;
};
