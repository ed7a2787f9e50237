// The pull-to-refresh control: it sits above the content of a scroll view (normally a table
// view) and, when the content is pulled down past its top, hangs a grey drop with a circular
// arrow from the top of the visible area that stretches with the pull. At 96 points it snaps
// into a small circle and fades, an activity indicator fades in within a 44-point band above the
// content, and the control sends its value-changed event, once per pull: it re-arms only when
// the content is back at its top. The owner reloads and calls endRefreshing, which slides the
// band away and puts back exactly the inset the scroll view had before.
//
// The control follows the scroll view's "contentOffset" and "contentInset" by key-value
// observing from the moment it is made; it stops when it leaves the scroll view or goes, so no
// observation outlives either side. The scroll view is held weakly (the control is its
// subview). Main thread only, as every view.
#pragma once

#include "platform/graphics/CAShapeLayer.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScrollView.h"

class NSDictionary;

class PullRefreshControl : public UIControl {
    TN_DECLARE_CLASS(PullRefreshControl, UIControl)
public:
    // Refused: a pull-to-refresh control is made in its scroll view.
    PullRefreshControl* initWithCoder(NSCoder* coder) override;

    // The control's height, the band held open while refreshing, and the pull that triggers.
    static constexpr CGFloat kHeight = 400;
    static constexpr CGFloat kBandHeight = 44;
    static constexpr CGFloat kTriggerPull = 96;

    // Making: added to the scroll view at once. Without an activity view a grey activity
    // indicator is made.
    PullRefreshControl* initInScrollView(UIScrollView* scrollView);
    PullRefreshControl* initInScrollViewActivityIndicatorView(UIScrollView* scrollView, UIView* activity);

    // Refreshing: begin shows the band without a pull and without the event; end slides it away
    // in 0.4 s. Each does nothing in the wrong state.
    void beginRefreshing();
    void endRefreshing();
    bool isRefreshing() const noexcept { return refreshing_; }
    void setRefreshing(bool refreshing) { refreshing_ = refreshing; }

    // Look. A disabled control hides the drop and ignores scrolling.
    void setEnabled(bool enabled) override;
    UIColor* tintColor() const noexcept { return tintColor_.get(); }
    void setTintColor(UIColor* color);
    // The activity view's style and colour when it is an activity indicator (0 and nil otherwise).
    void setActivityIndicatorViewStyle(NSInteger style);
    NSInteger activityIndicatorViewStyle() const;
    void setActivityIndicatorViewColor(UIColor* color);
    UIColor* activityIndicatorViewColor() const;

    // What it follows
    UIScrollView* scrollView() const { return scrollView_.lock().get(); }
    void setScrollView(UIScrollView* scrollView) { scrollView_ = scrollView; }
    UIEdgeInsets originalContentInset() const noexcept { return originalContentInset_; }
    void setOriginalContentInset(UIEdgeInsets inset) { originalContentInset_ = inset; }

    // Hooks: leaving the scroll view ends the observations; the observations themselves.
    void willMoveToSuperview(UIView* newSuperview) override;
    void observeValueForKeyPathOfObjectChangeContext(NSString* keyPath, NSObject* object, NSDictionary* change,
                                                     void* context);

    // Read-outs of the parts (for tests and the screens' tests).
    CAShapeLayer* dropLayer() const noexcept { return shapeLayer_.get(); }
    CAShapeLayer* arrowLayer() const noexcept { return arrowLayer_.get(); }
    CAShapeLayer* highlightLayer() const noexcept { return highlightLayer_.get(); }
    UIView* activityView() const noexcept { return activity_.get(); }
    bool canRefresh() const noexcept { return canRefresh_; }

    PullRefreshControl() = default;
    ~PullRefreshControl() override;

private:
    void stopObserving();
    void insetChanged(NSDictionary* change);
    void offsetChanged(NSDictionary* change);
    // The pull while idle: draws the drop or collapses it and sends the event.
    void followPull(CGFloat offset);
    // The pull while refreshing: keeps the band open.
    void holdBand(CGFloat offset);
    void clearShapes();
    bool tableHasSectionHeaders() const;
    void setScrollInset(UIEdgeInsets inset);

    rt::Ref<CAShapeLayer> shapeLayer_, arrowLayer_, highlightLayer_;
    rt::Ref<UIView> activity_;
    bool refreshing_ = false, canRefresh_ = true, ignoreInset_ = false, ignoreOffset_ = false;
    bool didSetInset_ = false, hasSectionHeaders_ = false;
    float lastOffset_ = 0;
    rt::Ref<UIColor> tintColor_;
    rt::Weak<UIScrollView> scrollView_;
    bool observing_ = false;
    UIEdgeInsets originalContentInset_{};
};
