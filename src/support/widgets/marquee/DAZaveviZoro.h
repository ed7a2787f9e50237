// One line of text that is too wide for its view, slid slowly left and right inside a scroll view
// without end (a point per tick of 0.03 s, turning at each end on the same tick). A touch stops it;
// it resumes from where it is when the touch ends, when a drag or a deceleration ends. The text and
// the font are taken when the ticker first draws. A ticker stops while it is out of a window and
// starts again when it returns, so discarded tickers do not tick on. Main thread only.
#pragma once

#include "platform/dispatch/NSTimer.h"
#include "platform/graphics/UIFont.h"
#include "support/widgets/marquee/CLScrollview.h"

#include <string>

class DAZaveviZoro : public UIView {
    TN_DECLARE_CLASS(DAZaveviZoro, UIView)
public:
    // Refused: a running line is made in code.
    DAZaveviZoro* initWithCoder(NSCoder* coder) override;

    DAZaveviZoro* initWithFrame(CGRect frame) override;

    // The size of the text on word-wrapped lines at most 10000 wide and as high as the ticker.
    CGSize labelSizeForTextForFont(const std::string& text, UIFont* font) const;
    // The first drawing builds the scroll view and the label, and starts when the text is more
    // than 50 points wider than the ticker.
    void drawRect(CGRect rect) override;

    // Motion
    void startScrolling();
    void stopScrolling();
    void scroll(NSTimer* timer);

    // The scroll view's delegates (runtime methods)
    void scrollViewDidEndDecelerating(UIScrollView* scrollView);
    void scrollViewDidEndScrollingAnimation(UIScrollView* scrollView);
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView* scrollView, bool decelerate);
    void userTouch();
    void userDrag();
    void userEndTouch();

    // Leaving a window stops the motion; coming back starts it again.
    void willMoveToWindow(UIWindow* newWindow) override;
    void didMoveToWindow() override;

    // Properties (set before the first drawing)
    CLScrollview* scrollview() const noexcept { return scrollview_.get(); }
    void setScrollview(CLScrollview* scrollview) { scrollview_ = scrollview; }
    const std::string& marqueeStr() const noexcept { return marqueeStr_; }
    void setMarqueeStr(const std::string& text) { marqueeStr_ = text; }
    UIFont* marqueeFont() const noexcept { return marqueeFont_.get(); }
    void setMarqueeFont(UIFont* font) { marqueeFont_ = font; }

    // Read-outs of the state
    NSTimer* scrollingTimer() const noexcept { return scrollingTimer_.get(); }
    bool isScrolling() const noexcept { return startScrolling_; }
    NSInteger direction() const noexcept { return direction_; }
    NSInteger contentWidth() const noexcept { return contentWidth_; }

    DAZaveviZoro() = default;
    ~DAZaveviZoro() override;

private:
    void resume();

    rt::Ref<NSTimer> scrollingTimer_;
    NSInteger contentWidth_ = 0;
    NSInteger labelWidth_ = 0;
    bool startScrolling_ = false;
    NSInteger direction_ = 0;
    rt::Ref<CLScrollview> scrollview_;
    std::string marqueeStr_;
    rt::Ref<UIFont> marqueeFont_;
};
