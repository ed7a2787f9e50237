// The progress overlay's determinate indicator: a pie filling clockwise from the top, or a ring
// (annular), or, with a colour `c`, only a 3-point band along the outer edge of the sector.
// Main thread only, as every view.
#pragma once

#include "platform/uikit/UIView.h"

class RoundProgressView : public UIView {
    TN_DECLARE_CLASS(RoundProgressView, UIView)
public:
    // Refused: a round progress view is made by its HUD.
    RoundProgressView* initWithCoder(NSCoder* coder) override;

    // Making: init gives 37 by 37; initWithColor starts from a zero frame.
    RoundProgressView* init();
    RoundProgressView* initWithFrame(CGRect frame) override;
    RoundProgressView* initWithColor(UIColor* color);

    // What is drawn; each setter redraws.
    float progress() const noexcept { return progress_; }
    void setProgress(float progress);
    bool isAnnular() const noexcept { return annular_; }
    void setAnnular(bool annular);
    UIColor* c() const noexcept { return c_.get(); }
    void setC(UIColor* color);

    void drawRect(CGRect rect) override;

    RoundProgressView() = default;
    ~RoundProgressView() override;

private:
    float progress_ = 0;
    bool annular_ = false;
    rt::Ref<UIColor> c_;
};
