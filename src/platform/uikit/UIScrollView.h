// A view that shows a content larger than itself and lets the user move it. The content offset
// is the bounds' origin; it rests between the top-left corner less the content insets and the
// far corner of the content size plus the insets. The scroll view follows fingers with its own
// pan gesture recognizer: a finger that moves past a small slop on a scrollable axis becomes a
// drag, and the pan takes the touch over (the view under the finger hears touchesCancelled)
// unless that view keeps its touches (controls do; see touchesShouldCancelInContentView:); a
// finger that lands on moving content stops it and is the scroll view's from the start. Past the edges the content follows the finger at half the
// speed when it bounces; a release with speed decelerates on the program clock, a release past an
// edge or with paging settles on the edge or on a page, and setContentOffset:animated: animates.
// A settle on an edge follows the edge when the insets change meanwhile, and new insets bring
// content left outside the resting range to its nearest edge when no finger holds it and nothing
// moves it.
// All motion advances on the display link's ticks (60 a second) of the main run loop, so manual
// time in tests moves it.
//
// The delegate (not retained) hears, in the platform's order and only what it implements:
// scrollViewWillBeginDragging:, scrollViewDidScroll: at each change of the offset,
// scrollViewDidEndDragging:willDecelerate:, scrollViewWillBeginDecelerating:,
// scrollViewDidEndDecelerating:, scrollViewDidEndScrollingAnimation: and the scroll-to-top pair.
// "contentOffset" and "contentInset" are observable by key-value observing (the observers hear
// after the delegate's scrollViewDidScroll:). Main thread only.
#pragma once

#include "platform/graphics/UIGeometry.h"
#include "platform/runtime/Selector.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <vector>

class NSTimer;
class UIPanGestureRecognizer;
class UIScrollView;
class UITouch;

// How quickly a released content slows down: the share of its speed kept per millisecond.
inline constexpr CGFloat UIScrollViewDecelerationRateNormal = 0.998;
inline constexpr CGFloat UIScrollViewDecelerationRateFast = 0.99;

enum UIScrollViewIndicatorStyle : NSInteger {
    UIScrollViewIndicatorStyleDefault = 0,
    UIScrollViewIndicatorStyleBlack = 1,
    UIScrollViewIndicatorStyleWhite = 2,
};

// The delegate's contract (all optional).
namespace UIScrollViewDelegate {
extern const rt::Sel<void(UIScrollView*)> scrollViewDidScroll;                      // "scrollViewDidScroll:"
extern const rt::Sel<void(UIScrollView*)> scrollViewWillBeginDragging;              // "scrollViewWillBeginDragging:"
extern const rt::Sel<void(UIScrollView*, bool)> scrollViewDidEndDraggingWillDecelerate;  // "scrollViewDidEndDragging:willDecelerate:"
extern const rt::Sel<void(UIScrollView*)> scrollViewWillBeginDecelerating;          // "scrollViewWillBeginDecelerating:"
extern const rt::Sel<void(UIScrollView*)> scrollViewDidEndDecelerating;             // "scrollViewDidEndDecelerating:"
extern const rt::Sel<void(UIScrollView*)> scrollViewDidEndScrollingAnimation;       // "scrollViewDidEndScrollingAnimation:"
extern const rt::Sel<bool(UIScrollView*)> scrollViewShouldScrollToTop;              // "scrollViewShouldScrollToTop:"
extern const rt::Sel<void(UIScrollView*)> scrollViewDidScrollToTop;                 // "scrollViewDidScrollToTop:"
rt::Protocol* protocol();
}  // namespace UIScrollViewDelegate

// The scroll view's runtime selectors.
namespace UIScrollViewSel {
extern const rt::Sel<bool(UIView*)> touchesShouldCancelInContentView;  // "touchesShouldCancelInContentView:"
}  // namespace UIScrollViewSel

class UIScrollView : public UIView {
    TN_DECLARE_CLASS(UIScrollView, UIView)
public:
    // The content: offset (key-value observable), size and insets.
    CGPoint contentOffset() const;
    void setContentOffset(CGPoint offset);
    // Animated: moves there over 0.3 s, then scrollViewDidEndScrollingAnimation:. Not animated:
    // stops any motion and sets the offset.
    virtual void setContentOffsetAnimated(CGPoint offset, bool animated);
    CGSize contentSize() const noexcept { return contentSize_; }
    // Subclasses that keep something in step with the content's size override it.
    virtual void setContentSize(CGSize size);
    UIEdgeInsets contentInset() const noexcept { return contentInset_; }
    void setContentInset(UIEdgeInsets inset);
    UIEdgeInsets scrollIndicatorInsets() const noexcept { return indicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets insets) { indicatorInsets_ = insets; }
    // Scrolls the least that shows the rectangle (content coordinates), within the resting range.
    void scrollRectToVisibleAnimated(CGRect rect, bool animated);
    // The offsets between which the content rests.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;

    // Behaviour
    bool isScrollEnabled() const noexcept { return scrollEnabled_; }
    // Turns the pan on and off with it.
    void setScrollEnabled(bool on);
    bool isPagingEnabled() const noexcept { return pagingEnabled_; }
    void setPagingEnabled(bool on) { pagingEnabled_ = on; }
    bool bounces() const noexcept { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceVertical() const noexcept { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool alwaysBounceHorizontal() const noexcept { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
    bool scrollsToTop() const noexcept { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }
    CGFloat decelerationRate() const noexcept { return decelerationRate_; }
    void setDecelerationRate(CGFloat rate);
    bool canCancelContentTouches() const noexcept { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool on) { canCancelContentTouches_ = on; }
    // Kept as set: touches reach the content at once here (the slop decides what scrolls).
    bool delaysContentTouches() const noexcept { return delaysContentTouches_; }
    void setDelaysContentTouches(bool on) { delaysContentTouches_ = on; }
    // Indicators: thin bars along the right and bottom edges while the content moves.
    bool showsVerticalScrollIndicator() const noexcept { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
    bool showsHorizontalScrollIndicator() const noexcept { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }
    UIScrollViewIndicatorStyle indicatorStyle() const noexcept { return indicatorStyle_; }
    void setIndicatorStyle(UIScrollViewIndicatorStyle style) { indicatorStyle_ = style; }
    void flashScrollIndicators();

    // What is happening: a finger is down on the content, it is dragging it, the released
    // content is slowing down or settling.
    bool isTracking() const noexcept { return tracking_; }
    bool isDragging() const noexcept { return dragging_; }
    bool isDecelerating() const noexcept { return decelerating_; }

    // The delegate (not retained; runtime methods "delegate" and "setDelegate:").
    NSObject* delegate() const;
    virtual void setDelegate(NSObject* delegate);

    // Whether a drag may take a touch away from the view it began on: YES unless that view is a
    // control. A runtime method: subclasses keep other views' touches.
    virtual bool touchesShouldCancelInContentView(UIView* view);

    // The recognizer that drags the content (attached to the scroll view).
    UIPanGestureRecognizer* panGestureRecognizer() const noexcept { return pan_.get(); }

    // Dragging, for the pan and the headless scroll driver. Points are in window coordinates;
    // the release velocity is the finger's, in points per second. A drag begins
    // (scrollViewWillBeginDragging:) at the first move after beginTrackingAt.
    void beginTrackingAt(CGPoint windowPoint);
    void dragTo(CGPoint windowPoint);
    void endDraggingWithVelocity(CGPoint fingerVelocity);
    // A tap on the status bar: the one visible scroll view of the window that scrolls to top
    // (and whose delegate agrees) goes to its top, animated. False when none did.
    static bool scrollToTopInWindow(UIWindow* window);

    void setBounds(CGRect bounds) override;

    // Runtime methods: the key-value coding accessors.
    CGPoint contentOffset_r() { return contentOffset(); }
    UIEdgeInsets contentInset_r() { return contentInset_; }
    CGSize contentSize_r() { return contentSize_; }
    NSObject* delegate_r() { return delegate(); }

    UIScrollView();
    ~UIScrollView() override;

protected:
    // The set-up of every initialiser (see UIView).
    void commonInit() override;

private:
    friend class UIScrollViewPanGestureRecognizer;
    struct Motion;

    // The offset changes: bounds, delegate and observers, in that order.
    void applyOffset(CGPoint offset);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    CGPoint clampedOffset(CGPoint offset) const;
    CGPoint pageOffsetFor(CGPoint offset, CGPoint velocity) const;
    // Motion on the display link
    void startMotion(std::unique_ptr<Motion> motion);
    void stepMotion();
    // Ends the motion; `report` sends the delegate its end call.
    void stopMotion(bool report);
    // Touches (the pan's side)
    bool isMoving() const noexcept { return motion_ != nullptr; }
    bool shouldCapture(UITouch* touch, CGPoint windowPoint);
    void releaseTouch();
    // Indicators
    void updateIndicators(bool visible);

    // Content
    CGSize contentSize_{};
    UIEdgeInsets contentInset_{}, indicatorInsets_{};
    // Behaviour
    bool scrollEnabled_ = true, pagingEnabled_ = false, bounces_ = true;
    bool alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false, scrollsToTop_ = true;
    bool canCancelContentTouches_ = true, delaysContentTouches_ = true;
    bool showsVertical_ = true, showsHorizontal_ = true;
    UIScrollViewIndicatorStyle indicatorStyle_ = UIScrollViewIndicatorStyleDefault;
    CGFloat decelerationRate_ = UIScrollViewDecelerationRateNormal;
    rt::Weak<NSObject> delegate_;
    // Dragging
    bool tracking_ = false, dragging_ = false, decelerating_ = false;
    rt::Ref<UIPanGestureRecognizer> pan_;
    CGPoint dragStartPoint_{}, dragStartOffset_{};
    // Motion
    std::unique_ptr<Motion> motion_;
    rt::Ref<NSTimer> displayLink_;
    // Indicators
    rt::Ref<CALayer> verticalIndicator_, horizontalIndicator_;
};
