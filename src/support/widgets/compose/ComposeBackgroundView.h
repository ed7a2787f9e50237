// The compose sheet's backdrop: a radial darkening over the whole view, black at 0.7 near its
// centre to 0.85 at half the key window's height, continuing past both ends. Main thread only.
#pragma once

#include "platform/uikit/UIView.h"

class ComposeBackgroundView : public UIView {
    TN_DECLARE_CLASS(ComposeBackgroundView, UIView)
public:
    // Refused: the compose sheet's views are made by the sheet.
    ComposeBackgroundView* initWithCoder(NSCoder* coder) override;

    ComposeBackgroundView* initWithFrame(CGRect frame) override;

    // The gradient's centre: the middle of the bounds moved by this (redraws only on a change).
    CGSize centerOffset() const noexcept { return centerOffset_; }
    void setCenterOffset(CGSize offset);

    void drawRect(CGRect rect) override;

    ComposeBackgroundView() = default;

private:
    CGSize centerOffset_{0, 0};
};
