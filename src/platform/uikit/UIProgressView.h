// A bar showing how far something has gone: a rounded track and, over its left part in
// proportion to the progress (0 to 1), the progress bar; either part may be an image (stretched)
// or a tint colour. The platform's height (9 points) is kept whatever frame it is given. Main
// thread only.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIView.h"

enum UIProgressViewStyle : NSInteger {
    UIProgressViewStyleDefault = 0,
    UIProgressViewStyleBar = 1,
};

class UIProgressView : public UIView {
    TN_DECLARE_CLASS(UIProgressView, UIView)
public:
    UIProgressView* initWithProgressViewStyle(UIProgressViewStyle style);
    // Coding: the view's values and the style ("UIStyle").
    UIProgressView* initWithCoder(NSCoder* coder) override;
    void encodeWithCoder(NSCoder* coder) override;

    // The progress, kept within 0…1
    float progress() const noexcept { return progress_; }
    void setProgress(float progress);
    void setProgressAnimated(float progress, bool animated);

    // Look
    UIProgressViewStyle progressViewStyle() const noexcept { return style_; }
    void setProgressViewStyle(UIProgressViewStyle style);
    UIColor* progressTintColor() const noexcept { return progressTint_.get(); }
    void setProgressTintColor(UIColor* color);
    UIColor* trackTintColor() const noexcept { return trackTint_.get(); }
    void setTrackTintColor(UIColor* color);
    UIImage* progressImage() const noexcept { return progressImage_.get(); }
    void setProgressImage(UIImage* image);
    UIImage* trackImage() const noexcept { return trackImage_.get(); }
    void setTrackImage(UIImage* image);

    void setFrame(CGRect frame) override;
    CGSize sizeThatFits(CGSize size) override;
    void drawRect(CGRect rect) override;

    UIProgressView() = default;
    ~UIProgressView() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    float progress_ = 0;
    UIProgressViewStyle style_ = UIProgressViewStyleDefault;
    rt::Ref<UIColor> progressTint_, trackTint_;
    rt::Ref<UIImage> progressImage_, trackImage_;
};
