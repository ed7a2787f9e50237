// The spinning wheel of twelve spokes, the brightest one turning a step every twelfth of a
// second (a turn a second) on the program clock while animating. Styles: white large (37
// points), white and grey (20 points); a colour set replaces the style's. With hidesWhenStopped
// (the default) the wheel is hidden while it is not animating. Main thread only.
#pragma once

#include "platform/uikit/UIView.h"

class NSTimer;

enum UIActivityIndicatorViewStyle : NSInteger {
    UIActivityIndicatorViewStyleWhiteLarge = 0,
    UIActivityIndicatorViewStyleWhite = 1,
    UIActivityIndicatorViewStyleGray = 2,
};

class UIActivityIndicatorView : public UIView {
    TN_DECLARE_CLASS(UIActivityIndicatorView, UIView)
public:
    // The style's size at the frame's origin.
    UIActivityIndicatorView* initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle style);
    UIActivityIndicatorView* initWithFrame(CGRect frame) override;

    // Look
    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const noexcept { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    UIColor* color() const noexcept { return color_.get(); }
    void setColor(UIColor* color);
    bool hidesWhenStopped() const noexcept { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);

    // Animation
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const noexcept { return animating_; }
    // The brightest spoke (0 at the top, clockwise), from the clock while animating.
    int animationStep() const;

    CGSize sizeThatFits(CGSize size) override;
    void drawRect(CGRect rect) override;

    UIActivityIndicatorView();
    ~UIActivityIndicatorView() override;

private:
    void tick();

    UIActivityIndicatorViewStyle style_ = UIActivityIndicatorViewStyleWhite;
    rt::Ref<UIColor> color_;
    bool hidesWhenStopped_ = true, animating_ = false;
    double startedAt_ = 0;
    int shownStep_ = 0;
    rt::Ref<NSTimer> timer_;
};
