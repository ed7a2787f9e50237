// The spinning wheel of twelve spokes, the brightest one turning a step every twelfth of a
// second (a turn a second) on the program clock while animating. Styles: white large (37
// points), white and grey (20 points); a colour set replaces the style's. With hidesWhenStopped
// (the default) the wheel is hidden while it is not animating. Main thread only.
//
// The wheel steps only while it can be seen: in a shown window, neither it nor an ancestor
// hidden or transparent, within its clipping ancestors and the screen. Elsewhere (out of a
// window, in a table's pool of cells, under a hidden view, scrolled away) its timer stops at the
// next step; it starts again when the wheel comes into a window or is next drawn where it shows,
// at the step the clock has reached by then.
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
    // Coding: the view's values and the style ("UIStyle").
    UIActivityIndicatorView* initWithCoder(NSCoder* coder) override;
    void encodeWithCoder(NSCoder* coder) override;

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
    // Whether the wheel's timer runs (animating where it can be seen).
    bool isStepping() const noexcept { return timer_ != nullptr; }

    CGSize sizeThatFits(CGSize size) override;
    void drawRect(CGRect rect) override;
    void didMoveToWindow() override;

    UIActivityIndicatorView();
    ~UIActivityIndicatorView() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    void tick();
    // Whether what the wheel paints can be seen now.
    bool isOnScreen() const;
    // The timer runs while the wheel animates where it can be seen, and stops otherwise.
    void startStepping();
    void stopStepping();
    // Stops the timer until the wheel is drawn where it shows.
    void waitUntilShown();

    UIActivityIndicatorViewStyle style_ = UIActivityIndicatorViewStyleWhite;
    rt::Ref<UIColor> color_;
    bool hidesWhenStopped_ = true, animating_ = false;
    double startedAt_ = 0;
    int shownStep_ = 0;
    rt::Ref<NSTimer> timer_;
};
