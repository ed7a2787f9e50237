/*
 * Implements a scroll view that keeps its content offset as its bounds origin and clamps it to a
 * range built from the content size, the insets and the bounds size. A private pan recognizer
 * drives beginTrackingAt, dragTo and endDraggingWithVelocity. Ending a drag picks a page settle,
 * an edge settle or an exponential deceleration and passes it to startMotion. startMotion's
 * repeating 60-per-second timer calls stepMotion until the motion finishes or stopMotion ends it.
 * tracking_, dragging_, motion_ and decelerating_ are the shared state. Every offset change goes
 * through applyOffset, which can call back into the delegate, so the code rechecks state after
 * each callback.
 */
#include "platform/uikit/UIScrollView.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSSet.h"
#include "platform/graphics/CAMediaTimingFunction.h"
#include "platform/graphics/CGColor.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace UIScrollViewDelegate {
const rt::Sel<void(UIScrollView*)> scrollViewDidScroll("scrollViewDidScroll:");
const rt::Sel<void(UIScrollView*)> scrollViewWillBeginDragging("scrollViewWillBeginDragging:");
const rt::Sel<void(UIScrollView*, bool)> scrollViewDidEndDraggingWillDecelerate("scrollViewDidEndDragging:willDecelerate:");
const rt::Sel<void(UIScrollView*)> scrollViewWillBeginDecelerating("scrollViewWillBeginDecelerating:");
const rt::Sel<void(UIScrollView*)> scrollViewDidEndDecelerating("scrollViewDidEndDecelerating:");
const rt::Sel<void(UIScrollView*)> scrollViewDidEndScrollingAnimation("scrollViewDidEndScrollingAnimation:");
const rt::Sel<bool(UIScrollView*)> scrollViewShouldScrollToTop("scrollViewShouldScrollToTop:");
const rt::Sel<void(UIScrollView*)> scrollViewDidScrollToTop("scrollViewDidScrollToTop:");

rt::Protocol* protocol() {
    // The protocol is built and registered once, on the first call.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UIScrollViewDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(scrollViewDidScroll);
        add(scrollViewWillBeginDragging);
        add(scrollViewDidEndDraggingWillDecelerate);
        add(scrollViewWillBeginDecelerating);
        add(scrollViewDidEndDecelerating);
        add(scrollViewDidEndScrollingAnimation);
        add(scrollViewShouldScrollToTop);
        add(scrollViewDidScrollToTop);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UIScrollViewDelegate

namespace UIScrollViewSel {
const rt::Sel<bool(UIView*)> touchesShouldCancelInContentView("touchesShouldCancelInContentView:");
}  // namespace UIScrollViewSel

namespace {

const rt::Sel<CGPoint()> contentOffsetSel("contentOffset");
const rt::Sel<void(CGPoint)> setContentOffsetSel("setContentOffset:");
const rt::Sel<void(CGPoint, bool)> setContentOffsetAnimatedSel("setContentOffset:animated:");
const rt::Sel<UIEdgeInsets()> contentInsetSel("contentInset");
const rt::Sel<void(UIEdgeInsets)> setContentInsetSel("setContentInset:");
const rt::Sel<CGSize()> contentSizeSel("contentSize");
const rt::Sel<void(CGSize)> setContentSizeSel("setContentSize:");
const rt::Sel<NSObject*()> scrollDelegateSel("delegate");
const rt::Sel<void(NSObject*)> scrollSetDelegateSel("setDelegate:");

// The display link's rate.
constexpr double kFrameInterval = 1.0 / 60;
// A finger must move this far on a scrollable axis before the content follows it.
constexpr CGFloat kDragSlop = 10;
// Past an edge the content follows the finger at this share of its movement.
constexpr CGFloat kRubberBand = 0.5;
// Releases slower than this (points per second) do not decelerate, and deceleration stops
// when the content slows below it.
constexpr double kMinimumDecelerationSpeed = 20;
// A paging release at least this fast turns the page in its direction.
constexpr double kPagingTurnSpeed = 200;
// Settling on an edge or a page, and animated offset changes.
constexpr double kSettleDuration = 0.3;
constexpr double kAnimationDuration = 0.3;
// Indicators
constexpr CGFloat kIndicatorThickness = 3;
constexpr CGFloat kIndicatorMargin = 2;
constexpr CGFloat kIndicatorMinimumLength = 9;

NSString* contentOffsetKey() { return "contentOffset"_ns; }
NSString* contentInsetKey() { return "contentInset"_ns; }

// For example, with low 0 and raw -40: bouncing gives 0 - 40 × 0.5 = -20, and without bouncing the
// result is held at 0.
CGFloat rubberBand(CGFloat raw, CGFloat low, CGFloat high, bool bounces) {
    if (raw < low) return bounces ? low - (low - raw) * kRubberBand : low;
    if (raw > high) return bounces ? high + (raw - high) * kRubberBand : high;
    return raw;
}

}  // namespace

struct UIScrollView::Motion {
    enum class Kind { Decelerate, Settle, Animate };
    Kind kind = Kind::Animate;
    CGPoint from{}, to{};
    // Deceleration: the starting speed (offset points per second) and the decay constant.
    CGPoint velocity{};
    // The per-second constant of the exponential speed decay, derived from decelerationRate_.
    double decay = 0;
    double start = 0, duration = 0;
    rt::Ref<CAMediaTimingFunction> curve;
    // An animation started by a tap on the status bar.
    bool toTop = false;
    // A settle on the edge past which the content was released: it follows the edge when the
    // insets change on the way (a band opened under the content).
    bool toEdge = false;
    // The offset at the moment of release. stepMotion clamps it again on each frame to find the
    // current edge.
    CGPoint released{};
};

// The scroll view's drag as a pan: it follows one finger from the moment it lands inside the
// scroll view, begins when the finger passes the slop on a scrollable axis (or at once when it
// lands on moving content, which it stops) and drags the content with it.
class UIScrollViewPanGestureRecognizer : public UIPanGestureRecognizer {
    TN_DECLARE_CLASS(UIScrollViewPanGestureRecognizer, UIPanGestureRecognizer)
public:
    void touchesBeganWithEvent(NSSet* touches, UIEvent* event) override {
        UIGestureRecognizer::touchesBeganWithEvent(touches, event);
        rt::Ref<UIScrollView> sv = scrollView();
        auto followed = trackedTouches();
        // An empty list means the base recognizer is following no touch, so there is nothing to
        // track.
        if (!sv || followed.empty()) return;
        // One finger drags; others that land meanwhile are left to the content.
        rt::Ref<NSArray> landing = touches->allObjects();
        // Every touch in this batch except the followed one is ignored, so only one finger ever
        // drives the scroll.
        for (NSUInteger i = 0; i < landing->count(); ++i)
            if (landing->objectAtIndex(i) != followed.front().get())
                ignoreTouchForEvent(static_cast<UITouch*>(landing->objectAtIndex(i)), event);
        // If the followed finger landed in an earlier batch, tracking is not restarted for the
        // extra fingers.
        if (!touches->containsObject(followed.front().get())) return;
        followTouches();
        // This must be read before beginTrackingAt, because beginTrackingAt stops the motion.
        bool moving = sv->isMoving();
        sv->beginTrackingAt(followed.front()->locationInView(nullptr));
        // A touch that stops moving content belongs to the scroll view from the start.
        if (moving) setState(UIGestureRecognizerStateBegan);
    }

    void touchesMovedWithEvent(NSSet* touches, UIEvent* event) override {
        UIGestureRecognizer::touchesMovedWithEvent(touches, event);
        rt::Ref<UIScrollView> sv = scrollView();
        auto followed = trackedTouches();
        if (!sv || followed.empty()) return;
        followTouches();
        UITouch* touch = followed.front().get();
        CGPoint point = touch->locationInView(nullptr);
        if (state() == UIGestureRecognizerStatePossible) {
            // Until the finger passes the slop and capture is allowed, the recognizer stays
            // Possible and the content view keeps the touch.
            if (!sv->shouldCapture(touch, point)) return;
            // Beginning takes the touch from the view under it before the content moves.
            setState(UIGestureRecognizerStateBegan);
            // The state is checked again because setState may not end up at Began. The content
            // moves only when the pan has really begun.
            if (state() == UIGestureRecognizerStateBegan) sv->dragTo(point);
            return;
        }
        sv->dragTo(point);
        setState(UIGestureRecognizerStateChanged);
    }

    void touchesEndedWithEvent(NSSet* touches, UIEvent* event) override {
        UIGestureRecognizer::touchesEndedWithEvent(touches, event);
        followTouches();
        rt::Ref<UIScrollView> sv = scrollView();
        // A pan that ends before it began counts as failed. The touch then stays with the content,
        // and no velocity is applied.
        if (!sv || state() == UIGestureRecognizerStatePossible) {
            setState(UIGestureRecognizerStateFailed);
            return;
        }
        sv->endDraggingWithVelocity(velocityInView(nullptr));
        setState(UIGestureRecognizerStateEnded);
    }

    void touchesCancelledWithEvent(NSSet* touches, UIEvent* event) override {
        UIGestureRecognizer::touchesCancelledWithEvent(touches, event);
        rt::Ref<UIScrollView> sv = scrollView();
        if (!sv || state() == UIGestureRecognizerStatePossible) {
            setState(UIGestureRecognizerStateFailed);
            return;
        }
        // A cancel ends with zero velocity, so the content cannot decelerate. It can only settle
        // onto an edge or a page.
        sv->endDraggingWithVelocity({0, 0});
        setState(UIGestureRecognizerStateCancelled);
    }

    void reset() override {
        UIPanGestureRecognizer::reset();
        // Clears tracking_ and dragging_ so the next touch starts from scratch.
        if (rt::Ref<UIScrollView> sv = scrollView()) sv->releaseTouch();
    }

private:
    rt::Ref<UIScrollView> scrollView() const {
        UIView* v = view();
        // The result is null when the recognizer is attached to something that is not a scroll
        // view.
        return v && v->isKindOfClass(UIScrollView::staticClass()) ? rt::Ref<UIScrollView>(static_cast<UIScrollView*>(v))
                                                                  : nullptr;
    }
};

TN_DEFINE_CLASS(UIScrollViewPanGestureRecognizer) {}

TN_DEFINE_CLASS(UIScrollView) {
    b.method<&UIScrollView::contentOffset_r>(contentOffsetSel);
    b.method<&UIScrollView::setContentOffset>(setContentOffsetSel);
    b.method<&UIScrollView::setContentOffsetAnimated>(setContentOffsetAnimatedSel);
    b.method<&UIScrollView::contentInset_r>(contentInsetSel);
    b.method<&UIScrollView::setContentInset>(setContentInsetSel);
    b.method<&UIScrollView::contentSize_r>(contentSizeSel);
    b.method<&UIScrollView::setContentSize>(setContentSizeSel);
    b.method<&UIScrollView::delegate_r>(scrollDelegateSel);
    b.method<&UIScrollView::setDelegate>(scrollSetDelegateSel);
    b.method<&UIScrollView::touchesShouldCancelInContentView>(UIScrollViewSel::touchesShouldCancelInContentView);
}

UIScrollView::UIScrollView() = default;

UIScrollView::~UIScrollView() {
    // Stops the repeating timer. Its block holds only a weak reference, but without this it would
    // keep firing until its next tick found the view gone.
    if (displayLink_) displayLink_->invalidate();
}

void UIScrollView::commonInit() {
    UIView::commonInit();
    // Clipping keeps content outside the visible bounds from drawing.
    setClipsToBounds(true);
    pan_ = UIScrollViewPanGestureRecognizer::alloc();
    pan_->init();
    addGestureRecognizer(pan_.get());
}

// The content

CGPoint UIScrollView::contentOffset() const { return bounds().origin; }

void UIScrollView::setContentOffset(CGPoint offset) {
    CGRect b = bounds();
    b.origin = offset;
    setBounds(b);
}

void UIScrollView::setBounds(CGRect bounds) {
    // When the origin is unchanged, this is a plain bounds update. Otherwise the origin goes
    // through applyOffset, with its notices and callbacks, and any size change is applied
    // afterwards.
    if (bounds.origin == this->bounds().origin) {
        UIView::setBounds(bounds);
        return;
    }
    applyOffset(bounds.origin);
    if (bounds.size != this->bounds().size) {
        CGRect b = this->bounds();
        b.size = bounds.size;
        UIView::setBounds(b);
    }
}

void UIScrollView::applyOffset(CGPoint offset) {
    // Holds a reference so that a delegate or observer letting go of the view in the middle of the
    // call does not free it.
    rt::Ref<UIScrollView> self(this);
    bool observed = NSKeyValueObserving::isObserved(this);
    if (observed) NSKeyValueObserving::willChangeValueForKey(this, contentOffsetKey());
    CGRect b = bounds();
    b.origin = offset;
    UIView::setBounds(b);
    setNeedsLayout();
    // The indicators show only while the content is dragged or moving.
    if (dragging_ || motion_) updateIndicators(true);
    rt::sendIfResponds(delegate(), UIScrollViewDelegate::scrollViewDidScroll, this);
    if (observed) NSKeyValueObserving::didChangeValueForKey(this, contentOffsetKey());
}

void UIScrollView::setContentOffsetAnimated(CGPoint offset, bool animated) {
    rt::Ref<UIScrollView> self(this);
    if (!animated) {
        // Setting the offset without animation stops any motion silently; the delegate hears no
        // end message for it.
        stopMotion(false);
        setContentOffset(offset);
        return;
    }
    // If the target equals the current offset, no motion starts and no didEndScrollingAnimation is
    // sent.
    if (offset == contentOffset()) return;
    auto m = std::make_unique<Motion>();
    m->kind = Motion::Kind::Animate;
    m->from = contentOffset();
    m->to = offset;
    m->duration = kAnimationDuration;
    m->curve = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    startMotion(std::move(m));
}

void UIScrollView::setContentSize(CGSize size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    // Unlike setContentInset, a new content size does not pull the offset back into range.
    setNeedsLayout();
}

void UIScrollView::setContentInset(UIEdgeInsets inset) {
    if (inset == contentInset_) return;
    bool observed = NSKeyValueObserving::isObserved(this);
    if (observed) NSKeyValueObserving::willChangeValueForKey(this, contentInsetKey());
    contentInset_ = inset;
    setNeedsLayout();
    if (observed) NSKeyValueObserving::didChangeValueForKey(this, contentInsetKey());
    // As the platform does: content left outside the new resting range while no finger holds it
    // and nothing moves it goes to the nearest edge (animated inside an animation block).
    if (!tracking_ && !dragging_ && !motion_) {
        // For example, a new top inset of 64 makes the minimum y -64, so an offset of -100 moves
        // to -64.
        CGPoint rest = clampedOffset(contentOffset());
        if (rest != contentOffset()) setContentOffset(rest);
    }
}

CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// For example, content 1000 high in bounds 480 high, with no bottom inset, gives a maximum y of
// 520. Content 300 high gives -180, which is raised to the minimum, so short content rests at its
// top.
CGPoint UIScrollView::maximumContentOffset() const {
    CGSize size = bounds().size;
    CGPoint low = minimumContentOffset();
    return {std::max(low.x, contentSize_.width + contentInset_.right - size.width),
            std::max(low.y, contentSize_.height + contentInset_.bottom - size.height)};
}

CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
    CGPoint low = minimumContentOffset(), high = maximumContentOffset();
    return {std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y)};
}

void UIScrollView::scrollRectToVisibleAnimated(CGRect rect, bool animated) {
    if (CGRectIsNull(rect)) return;
    CGRect b = bounds();
    CGRect visible = UIEdgeInsetsInsetRect(b, contentInset_);
    CGPoint offset = b.origin;
    // The values are in content coordinates. For example, with visible y from 0 to 480 and a rect
    // at 600 that is 100 high, the origin grows by min(600, 220) = 220. A rect taller than the
    // visible area gets its near edge brought to the top.
    auto axis = [](CGFloat& origin, CGFloat lo, CGFloat extent, CGFloat visLo, CGFloat visExtent) {
        // Scroll the least: bring the near edge in, or the far edge when the rectangle fits.
        if (lo < visLo) origin -= visLo - lo;
        else if (lo + extent > visLo + visExtent) origin += std::min(lo - visLo, lo + extent - (visLo + visExtent));
    };
    axis(offset.x, rect.origin.x, rect.size.width, visible.origin.x, visible.size.width);
    axis(offset.y, rect.origin.y, rect.size.height, visible.origin.y, visible.size.height);
    setContentOffsetAnimated(clampedOffset(offset), animated);
}

bool UIScrollView::canScrollHorizontally() const {
    // alwaysBounce counts only while bouncing is on.
    if (bounces_ && alwaysBounceHorizontal_) return true;
    // The content plus both insets must be strictly larger than the bounds. When they are equal,
    // the axis does not scroll.
    return contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
}

bool UIScrollView::canScrollVertically() const {
    if (bounces_ && alwaysBounceVertical_) return true;
    return contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
}

void UIScrollView::setScrollEnabled(bool on) {
    scrollEnabled_ = on;
    // shouldCapture also checks scrollEnabled_, so a disabled view cannot begin dragging.
    if (pan_) pan_->setEnabled(on);
}

// The clamp keeps decay finite and positive. A rate of 1 would give zero decay, and
// endDraggingWithVelocity divides by decay.
void UIScrollView::setDecelerationRate(CGFloat rate) { decelerationRate_ = std::clamp(rate, CGFloat(0.5), CGFloat(0.9999)); }

// The delegate

NSObject* UIScrollView::delegate() const { return delegate_.lock().get(); }

// The delegate is held weakly, so delegate() returns null once it is gone.
void UIScrollView::setDelegate(NSObject* delegate) { delegate_ = delegate; }

bool UIScrollView::touchesShouldCancelInContentView(UIView* view) {
    // Controls keep their touch. Any other view, or no view at all, lets the scroll view take the
    // touch over.
    return !(view && view->isKindOfClass(UIControl::staticClass()));
}

// Dragging

void UIScrollView::beginTrackingAt(CGPoint windowPoint) {
    rt::Ref<UIScrollView> self(this);
    // A finger on moving content stops it where it is.
    if (motion_) stopMotion(decelerating_);
    tracking_ = true;
    // dragging_ becomes true only when dragTo is first called.
    dragging_ = false;
    dragStartPoint_ = windowPoint;
    dragStartOffset_ = contentOffset();
}

void UIScrollView::dragTo(CGPoint windowPoint) {
    if (!tracking_) return;
    rt::Ref<UIScrollView> self(this);
    if (!dragging_) {
        dragging_ = true;
        rt::sendIfResponds(delegate(), UIScrollViewDelegate::scrollViewWillBeginDragging, this);
        // The delegate can clear dragging_ during this callback, for example by resetting the
        // recognizer. In that case the content does not move.
        if (!dragging_) return;
    }
    CGPoint low = minimumContentOffset(), high = maximumContentOffset();
    CGPoint offset = contentOffset();
    // The offset is the start offset minus how far the finger has travelled. A finger moving 30
    // points down lowers y by 30. Axes that cannot scroll keep their value.
    if (canScrollHorizontally())
        offset.x = rubberBand(dragStartOffset_.x - (windowPoint.x - dragStartPoint_.x), low.x, high.x, bounces_);
    if (canScrollVertically())
        offset.y = rubberBand(dragStartOffset_.y - (windowPoint.y - dragStartPoint_.y), low.y, high.y, bounces_);
    setContentOffset(offset);
}

void UIScrollView::endDraggingWithVelocity(CGPoint fingerVelocity) {
    rt::Ref<UIScrollView> self(this);
    bool wasDragging = dragging_;
    tracking_ = false;
    dragging_ = false;
    // If tracking never turned into a drag, there is nothing to finish and no delegate message is
    // sent.
    if (!wasDragging) return;

    CGPoint offset = contentOffset();
    // The content moves against the finger, so the finger's velocity is negated. Axes that cannot
    // scroll get zero.
    CGPoint velocity{canScrollHorizontally() ? -fingerVelocity.x : 0, canScrollVertically() ? -fingerVelocity.y : 0};
    CGPoint rest = clampedOffset(offset);
    std::unique_ptr<Motion> next;
    auto settleTo = [&](CGPoint target) {
        auto m = std::make_unique<Motion>();
        m->kind = Motion::Kind::Settle;
        m->from = offset;
        m->to = target;
        m->duration = kSettleDuration;
        m->curve = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
        return m;
    };
    if (pagingEnabled_) {
        CGPoint page = pageOffsetFor(offset, velocity);
        // Paging never decelerates freely. It settles only when the release point is not already
        // on a page.
        if (page != offset) next = settleTo(page);
    } else if (rest != offset) {
        next = settleTo(rest);
        // A release past an edge settles back to the edge and ignores the velocity.
        next->toEdge = true;
        next->released = offset;
    } else {
        // Content resting on an edge does not push on past it.
        CGPoint low = minimumContentOffset(), high = maximumContentOffset();
        // For example, at the top with the finger flicking downward, the offset velocity in y is
        // negative, so it is set to zero.
        if ((offset.x <= low.x && velocity.x < 0) || (offset.x >= high.x && velocity.x > 0)) velocity.x = 0;
        if ((offset.y <= low.y && velocity.y < 0) || (offset.y >= high.y && velocity.y > 0)) velocity.y = 0;
        double speed = std::hypot(velocity.x, velocity.y);
        if (speed >= kMinimumDecelerationSpeed) {
            auto m = std::make_unique<Motion>();
            m->kind = Motion::Kind::Decelerate;
            m->from = offset;
            m->velocity = velocity;
            // The rate is the share of speed kept per millisecond.
            m->decay = -std::log(decelerationRate_) * 1000;
            // This is the time for the speed, which falls as speed × e^(-decay·t), to drop to the
            // minimum. For example, 1000 points per second gives ln(50) / 2.0, about 1.95 seconds.
            m->duration = std::log(speed / kMinimumDecelerationSpeed) / m->decay;
            next = std::move(m);
        }
    }
    bool decelerate = next != nullptr;
    rt::sendIfResponds(delegate(), UIScrollViewDelegate::scrollViewDidEndDraggingWillDecelerate, this, decelerate);
    // The delegate may have moved the content itself, or a new touch may have come.
    if (!decelerate || tracking_ || motion_) {
        // The indicators are hidden only when no motion is running.
        if (!motion_) updateIndicators(false);
        return;
    }
    startMotion(std::move(next));
    // This message is sent after the motion starts, for settles as well as decelerations.
    rt::sendIfResponds(delegate(), UIScrollViewDelegate::scrollViewWillBeginDecelerating, this);
}

CGPoint UIScrollView::pageOffsetFor(CGPoint offset, CGPoint velocity) const {
    CGSize page = bounds().size;
    auto axis = [](CGFloat at, CGFloat speed, CGFloat size) -> CGFloat {
        // A page with no size on this axis leaves the offset unchanged.
        if (size <= 0) return at;
        double position = at / size;
        // For example, with a page of 320 and an offset of 400, position is 1.25. A speed of 250
        // rounds up to page 2, which is 640. A speed of -250 rounds down to page 1, which is 320.
        // A slower release rounds to page 1. The result is then clamped.
        double index = speed >= kPagingTurnSpeed ? std::ceil(position) : speed <= -kPagingTurnSpeed ? std::floor(position)
                                                                                                     : std::round(position);
        return CGFloat(index) * size;
    };
    CGPoint target = offset;
    if (canScrollHorizontally()) target.x = axis(offset.x, velocity.x, page.width);
    if (canScrollVertically()) target.y = axis(offset.y, velocity.y, page.height);
    return clampedOffset(target);
}

// Motion

void UIScrollView::startMotion(std::unique_ptr<Motion> motion) {
    // A motion being replaced ends without a delegate report.
    stopMotion(false);
    motion->start = rt::Clock::monotonic();
    // Settles count as decelerating along with decelerations. That decides which end message
    // stopMotion sends.
    decelerating_ = motion->kind != Motion::Kind::Animate;
    motion_ = std::move(motion);
    // The weak capture means the timer does not keep the view alive. If the view is freed, the
    // timer invalidates itself on its next tick.
    rt::Weak<UIScrollView> weak(this);
    displayLink_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kFrameInterval, true, [weak](NSTimer* timer) {
        rt::Ref<UIScrollView> self = weak.lock();
        if (!self) {
            timer->invalidate();
            return;
        }
        self->stepMotion();
    });
    updateIndicators(true);
}

void UIScrollView::stepMotion() {
    if (!motion_) return;
    rt::Ref<UIScrollView> self(this);
    Motion* m = motion_.get();
    // If the insets move the edge, the settle restarts from the current offset toward the new
    // edge, with its full duration.
    if (m->toEdge) {
        CGPoint edge = clampedOffset(m->released);
        if (edge != m->to) {
            m->from = contentOffset();
            m->to = edge;
            m->start = rt::Clock::monotonic();
        }
    }
    double t = rt::Clock::monotonic() - m->start;
    bool done = t >= m->duration;
    CGPoint next;
    if (m->kind == Motion::Kind::Decelerate) {
        // This is the integral of velocity × e^(-decay·t), which is velocity × (1 - e^(-decay·t))
        // / decay. Capping t at the duration fixes where the content stops.
        double f = (1 - std::exp(-m->decay * std::min(t, m->duration))) / m->decay;
        next = {m->from.x + m->velocity.x * f, m->from.y + m->velocity.y * f};
        CGPoint rest = clampedOffset(next);
        // Deceleration stops on the edge it reaches.
        if (rest != next) {
            next = rest;
            done = true;
        }
    } else {
        // The timing curve maps normalized time to progress. The final frame is set to exactly the
        // target, so no rounding is left over.
        double f = done ? 1 : m->curve->solveForInput(t / m->duration);
        next = {m->from.x + (m->to.x - m->from.x) * f, m->from.y + (m->to.y - m->from.y) * f};
        if (done) next = m->to;
    }
    setContentOffset(next);
    // The delegate may have replaced or stopped the motion while hearing of the change.
    if (done && motion_.get() == m) stopMotion(true);
}

void UIScrollView::stopMotion(bool report) {
    if (!motion_) return;
    rt::Ref<UIScrollView> self(this);
    // motion_ is moved out first, so it already reads as empty when the delegate hears of the end
    // and maybe starts a new motion.
    std::unique_ptr<Motion> ended = std::move(motion_);
    if (displayLink_) displayLink_->invalidate();
    displayLink_ = nullptr;
    bool wasDecelerating = decelerating_;
    decelerating_ = false;
    // While a finger is still dragging, the indicators stay visible.
    if (!dragging_) updateIndicators(false);
    if (!report) return;
    NSObject* d = delegate();
    if (ended->kind != Motion::Kind::Animate) {
        if (wasDecelerating) rt::sendIfResponds(d, UIScrollViewDelegate::scrollViewDidEndDecelerating, this);
    } else if (ended->toTop) {
        rt::sendIfResponds(d, UIScrollViewDelegate::scrollViewDidScrollToTop, this);
    } else {
        rt::sendIfResponds(d, UIScrollViewDelegate::scrollViewDidEndScrollingAnimation, this);
    }
}

// Touches

bool UIScrollView::shouldCapture(UITouch* touch, CGPoint windowPoint) {
    if (!scrollEnabled_) return false;
    // The distance is measured from where beginTrackingAt recorded the touch's landing point.
    CGFloat dx = windowPoint.x - dragStartPoint_.x, dy = windowPoint.y - dragStartPoint_.y;
    // The slop counts only on axes that can scroll. A sideways move in a view that scrolls only
    // vertically never captures.
    bool past = (canScrollHorizontally() && std::fabs(dx) > kDragSlop) || (canScrollVertically() && std::fabs(dy) > kDragSlop);
    if (!past) return false;
    UIView* view = touch->view();
    // A touch on the scroll view itself, or on no view, is captured as soon as it passes the slop.
    if (!view || view == this) return true;
    // The check goes through the selector, so an override registered on a subclass's class decides
    // it.
    return canCancelContentTouches_ && rt::send(this, UIScrollViewSel::touchesShouldCancelInContentView, view);
}

void UIScrollView::releaseTouch() {
    tracking_ = false;
    dragging_ = false;
}

bool UIScrollView::scrollToTopInWindow(UIWindow* window) {
    if (!window) return false;
    std::vector<rt::Ref<UIScrollView>> found;
    // A depth-first walk. Hidden or fully transparent views are skipped along with all their
    // subviews, because their children are never pushed.
    std::vector<UIView*> pending{window};
    while (!pending.empty()) {
        UIView* v = pending.back();
        pending.pop_back();
        if (v->isHidden() || v->alpha() <= 0) continue;
        if (v->isKindOfClass(UIScrollView::staticClass()) && static_cast<UIScrollView*>(v)->scrollsToTop_)
            found.emplace_back(static_cast<UIScrollView*>(v));
        for (const auto& sub : v->subviews()) pending.push_back(sub.get());
    }
    // The platform only scrolls when exactly one visible scroll view asks for it.
    if (found.size() != 1) return false;
    rt::Ref<UIScrollView> sv = found.front();
    NSObject* d = sv->delegate();
    // A delegate that does not implement the method counts as agreeing.
    if (d && rt::respondsTo(d, UIScrollViewDelegate::scrollViewShouldScrollToTop) &&
        !rt::send(d, UIScrollViewDelegate::scrollViewShouldScrollToTop, sv.get()))
        return false;
    // Only y changes. It moves to the minimum, so the top inset shows.
    CGPoint top{sv->contentOffset().x, sv->minimumContentOffset().y};
    // Content already at the top returns false and gets no callback.
    if (top == sv->contentOffset()) return false;
    sv->setContentOffsetAnimated(top, true);
    // Marking the motion after it starts makes stopMotion report didScrollToTop rather than
    // didEndScrollingAnimation.
    if (sv->motion_) sv->motion_->toTop = true;
    return true;
}

// Indicators

void UIScrollView::updateIndicators(bool visible) {
    auto place = [&](rt::Ref<CALayer>& layer, bool wanted, bool vertical) {
        if (!wanted) {
            // The layer is hidden rather than removed, so it can be reused later.
            if (layer) layer->setHidden(true);
            return;
        }
        if (!layer) {
            layer = CALayer::alloc();
            // The color is fixed when the layer is created. A later style change does not recolor
            // an existing indicator.
            CGFloat white = indicatorStyle_ == UIScrollViewIndicatorStyleWhite ? 1 : 0;
            layer->setBackgroundColor(CGColor::createGray(white, 0.5).get());
            layer->setCornerRadius(kIndicatorThickness / 2);
        }
        CGRect b = bounds();
        CGPoint low = minimumContentOffset(), high = maximumContentOffset();
        UIEdgeInsets in = indicatorInsets_;
        CGFloat track = vertical ? b.size.height - in.top - in.bottom - 2 * kIndicatorMargin
                                 : b.size.width - in.left - in.right - 2 * kIndicatorMargin;
        CGFloat content = vertical ? contentSize_.height + contentInset_.top + contentInset_.bottom
                                   : contentSize_.width + contentInset_.left + contentInset_.right;
        CGFloat visibleExtent = vertical ? b.size.height : b.size.width;
        // For example, bounds 480 high with no indicator insets give a track of 476. Content 1000
        // high then gives 476 × 0.48, about 228. The length never goes below 9.
        CGFloat length = std::max(kIndicatorMinimumLength, content > 0 ? track * std::min(CGFloat(1), visibleExtent / content) : track);
        CGFloat span = vertical ? high.y - low.y : high.x - low.x;
        CGFloat at = vertical ? b.origin.y - low.y : b.origin.x - low.x;
        // share is 0 at the minimum offset and 1 at the maximum. A rubber-banded offset is
        // clamped, so the indicator stays inside its track.
        CGFloat share = span > 0 ? std::clamp(at / span, CGFloat(0), CGFloat(1)) : 0;
        CGFloat along = (track - length) * share + kIndicatorMargin;
        // The frame is in bounds coordinates, so the bounds origin is added to keep the indicator
        // fixed on screen while the content scrolls.
        CGRect frame = vertical ? CGRectMake(b.origin.x + b.size.width - in.right - kIndicatorMargin - kIndicatorThickness,
                                             b.origin.y + in.top + along, kIndicatorThickness, length)
                                : CGRectMake(b.origin.x + in.left + along,
                                             b.origin.y + b.size.height - in.bottom - kIndicatorMargin - kIndicatorThickness,
                                             length, kIndicatorThickness);
        layer->setFrame(frame);
        layer->setHidden(false);
        // Above the content, which may have gained subviews since.
        this->layer()->addSublayer(layer.get());
    };
    place(verticalIndicator_, visible && showsVertical_ && canScrollVertically(), true);
    place(horizontalIndicator_, visible && showsHorizontal_ && canScrollHorizontally(), false);
}
