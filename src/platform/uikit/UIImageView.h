// A view that shows an image (or its highlighted image while highlighted), placed by the
// view's content mode: scaled to fill, fitted or filled keeping the aspect, or at its own size
// at the centre, a side or a corner (top is the top of the screen). A resizable image is drawn
// in its nine parts over the whole view. Image views take no touches by default. Main thread.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIView.h"

class UIImage;

class UIImageView : public UIView {
    TN_DECLARE_CLASS(UIImageView, UIView)
public:
    // The image's size as frame, at the origin.
    UIImageView* initWithImage(UIImage* image);
    UIImageView* initWithImageHighlightedImage(UIImage* image, UIImage* highlightedImage);

    UIImage* image() const noexcept { return image_.get(); }
    void setImage(UIImage* image);
    UIImage* highlightedImage() const noexcept { return highlightedImage_.get(); }
    void setHighlightedImage(UIImage* image);
    bool isHighlighted() const noexcept { return highlighted_; }
    void setHighlighted(bool highlighted);

    void setContentMode(UIViewContentMode mode) override;
    // The image's size (the current size without an image).
    CGSize sizeThatFits(CGSize size) override;

    UIImageView() = default;
    ~UIImageView() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;
    void boundsSizeDidChange(CGSize oldSize) override;

private:
    void updateContents();

    rt::Ref<UIImage> image_, highlightedImage_;
    bool highlighted_ = false;
};
