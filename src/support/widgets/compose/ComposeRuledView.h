// Faint ruled lines under the rows of the compose sheet's text view, one every rowHeight from
// the top of the rectangle drawn down to 100 points past the view's height. Takes no touches.
// Main thread only.
#pragma once

#include "platform/uikit/UIView.h"

class ComposeRuledView : public UIView {
    TN_DECLARE_CLASS(ComposeRuledView, UIView)
public:
    // Refused: the compose sheet's views are made by the sheet.
    ComposeRuledView* initWithCoder(NSCoder* coder) override;

    ComposeRuledView* initWithFrame(CGRect frame) override;

    // The rules: distance, stroke width and colour (20, 1 and white 0.5 at 0.15 by default).
    CGFloat rowHeight() const noexcept { return rowHeight_; }
    void setRowHeight(CGFloat height);
    CGFloat lineWidth() const noexcept { return lineWidth_; }
    void setLineWidth(CGFloat width);
    UIColor* lineColor() const noexcept { return lineColor_.get(); }
    void setLineColor(UIColor* color);

    void drawRect(CGRect rect) override;

    ComposeRuledView() = default;

private:
    CGFloat rowHeight_ = 20, lineWidth_ = 1;
    rt::Ref<UIColor> lineColor_;
};
