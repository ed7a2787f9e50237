/*
 * A pull-to-refresh control placed just above a scroll view's content; it watches the view's
 * contentOffset and contentInset by key-value observing. While idle, offset changes go to
 * followPull. It draws a stretching drop from PullRefreshShapes until the geometry reports a
 * trigger, then collapses the drop, shows the activity view and sends value-changed. While
 * refreshing, offset changes go to holdBand, which pins the shapes and the activity view and
 * widens the top inset so a band stays visible. beginRefreshing and endRefreshing switch these
 * states from code. The ignoreInset_ and ignoreOffset_ flags keep the control's own inset writes
 * from being observed as outside changes.
 */
#include "support/widgets/pullrefresh/PullRefreshControl.h"

#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSValue.h"
#include "platform/graphics/CABasicAnimation.h"
#include "platform/graphics/CATransaction.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UITableView.h"
#include "support/widgets/pullrefresh/PullRefreshShapes.h"

#include <algorithm>
#include <cmath>

namespace {

// The two key paths registered at init and removed in stopObserving; both sets must match.
const rt::StringConstant kContentOffsetKey{"contentOffset"};
const rt::StringConstant kContentInsetKey{"contentInset"};

// kCollapseDuration is how long the drop takes to morph into a circle. kFadeDuration is how long
// each layer's fade-out lasts. kEndDuration is how long endRefreshing's animation runs.
// kCollapsedScale is the activity view's scale while hidden.
constexpr double kCollapseDuration = 0.15;
constexpr double kFadeDuration = 0.1;
constexpr double kEndDuration = 0.4;
constexpr CGFloat kCollapsedScale = 0.1;

// The change's "new" value of a structure type; zero when it is absent or of another type.
template <class T>
T newValueOf(NSDictionary* change) {
    // Checks both the box class and its type encoding, so a missing change or a value of another
    // structure reads as zero rather than misreading bytes.
    NSObject* value = change ? change->objectForKey(NSKeyValueChangeNewKey) : nullptr;
    if (!value || !value->isKindOfClass(NSValue::staticClass())) return T{};
    auto* boxed = static_cast<NSValue*>(value);
    if (std::string(boxed->objCType()) != rt::encode<T>()) return T{};
    return boxed->get<T>();
}

// An opacity fade to 0 that stays when it ends.
rt::Ref<CABasicAnimation> fadeOut(double duration, double beginTime) {
    // Because the fade fills forwards and is not removed, the layer stays invisible after it ends.
    // Only removeAllAnimations in endRefreshing's completion brings it back.
    rt::Ref<CABasicAnimation> fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->setToValue(NSNumber::numberWithFloat(0).get());
    fade->setDuration(duration);
    fade->setBeginTime(beginTime);
    fade->setFillMode(kCAFillModeForwards);
    fade->setRemovedOnCompletion(false);
    return fade;
}

// The morph, like the fade, holds its end path until its animations are removed.
rt::Ref<CABasicAnimation> pathMorph(const char* keyPath, CGPath* to) {
    rt::Ref<CABasicAnimation> morph = CABasicAnimation::animationWithKeyPath(keyPath);
    morph->setToValue(to);
    morph->setDuration(kCollapseDuration);
    morph->setFillMode(kCAFillModeForwards);
    morph->setRemovedOnCompletion(false);
    return morph;
}

// Layer changes that must not run implicit actions.
template <class F>
void withoutActions(F&& change) {
    // Disabling actions makes the new value apply at once instead of through an implicit layer
    // animation.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    change();
    CATransaction::commit();
}

}  // namespace

// Registers the observer callback so key-value notifications from the scroll view reach this
// class.
TN_DEFINE_CLASS(PullRefreshControl) {
    b.method<&PullRefreshControl::observeValueForKeyPathOfObjectChangeContext>(
        NSKeyValueObserving::observeValueForKeyPathSel);
}

PullRefreshControl* PullRefreshControl::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a pull-to-refresh control is made in its scroll view");
}

// Observation must end before the control goes away, since the scroll view would otherwise keep
// notifying a dead observer.
PullRefreshControl::~PullRefreshControl() { stopObserving(); }

PullRefreshControl* PullRefreshControl::initInScrollView(UIScrollView* scrollView) {
    return initInScrollViewActivityIndicatorView(scrollView, nullptr);
}

PullRefreshControl* PullRefreshControl::initInScrollViewActivityIndicatorView(UIScrollView* scrollView,
                                                                              UIView* activity) {
    // With a null scroll view the control gets a zero width and inset, and nothing is observed.
    const UIEdgeInsets inset = scrollView ? scrollView->contentInset() : UIEdgeInsets{};
    const CGFloat width = scrollView ? scrollView->frame().size.width : 0;
    // Sits one control height above the top inset, for example at y = -(64 + kHeight) under a
    // 64-point inset, so it is only revealed by pulling.
    UIControl::initWithFrame(CGRectMake(0, -(inset.top + kHeight), width, kHeight));
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    scrollView_ = scrollView;
    originalContentInset_ = inset;
    if (scrollView) {
        scrollView->addSubview(this);
        NSKeyValueObserving::addObserverForKeyPath(scrollView, this, kContentOffsetKey, NSKeyValueObservingOptionNew,
                                                   nullptr);
        NSKeyValueObserving::addObserverForKeyPath(scrollView, this, kContentInsetKey, NSKeyValueObservingOptionNew,
                                                   nullptr);
        // Records that observers are registered, so stopObserving removes them exactly once.
        observing_ = true;
    }

    if (activity) {
        activity_ = activity;
    } else {
        rt::Ref<UIActivityIndicatorView> spinner = UIActivityIndicatorView::alloc();
        spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleGray);
        activity_ = spinner;
    }
    const CGRect b = bounds();
    activity_->setCenter({std::floor(b.size.width / 2), std::floor(b.size.height / 2)});
    activity_->setAutoresizingMask(
        UIViewAutoresizing(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin));
    // Starts invisible; the default spinner animates from the start so that it is already turning
    // when followPull or beginRefreshing fades it in.
    activity_->setAlpha(0);
    if (activity_->isKindOfClass(UIActivityIndicatorView::staticClass()))
        static_cast<UIActivityIndicatorView*>(activity_.get())->startAnimating();
    addSubview(activity_.get());

    refreshing_ = false;
    canRefresh_ = true;
    ignoreInset_ = ignoreOffset_ = didSetInset_ = hasSectionHeaders_ = false;
    tintColor_ = UIColor::colorWithRedGreenBlueAlpha(155 / 255.0, 162 / 255.0, 172 / 255.0, 1);

    // The arrow and highlight are sublayers of the drop layer, so moving shapeLayer_ in holdBand
    // carries them along.
    rt::Ref<UIColor> edge = UIColor::darkGrayColor()->colorWithAlphaComponent(0.5);
    shapeLayer_ = CAShapeLayer::layer();
    shapeLayer_->setFillColor(tintColor_->CGColor());
    shapeLayer_->setStrokeColor(edge->CGColor());
    shapeLayer_->setLineWidth(0.5);
    shapeLayer_->setShadowColor(UIColor::blackColor()->CGColor());
    shapeLayer_->setShadowOffset({0, 1});
    shapeLayer_->setShadowOpacity(0.4f);
    shapeLayer_->setShadowRadius(0.5);
    layer()->addSublayer(shapeLayer_.get());

    arrowLayer_ = CAShapeLayer::layer();
    arrowLayer_->setStrokeColor(edge->CGColor());
    arrowLayer_->setLineWidth(0.5);
    arrowLayer_->setFillColor(UIColor::whiteColor()->CGColor());
    // Even-odd filling leaves holes where the arrow path's subpaths overlap.
    arrowLayer_->setFillRule(kCAFillRuleEvenOdd);
    shapeLayer_->addSublayer(arrowLayer_.get());

    highlightLayer_ = CAShapeLayer::layer();
    highlightLayer_->setFillColor(UIColor::colorWithWhiteAlpha(1, 0.2)->CGColor());
    shapeLayer_->addSublayer(highlightLayer_.get());
    return this;
}

// Safe to call twice. If the scroll view has already gone, there is nothing left to unregister.
void PullRefreshControl::stopObserving() {
    if (!observing_) return;
    observing_ = false;
    if (rt::Ref<UIScrollView> scroll = scrollView_.lock()) {
        NSKeyValueObserving::removeObserverForKeyPath(scroll.get(), this, kContentOffsetKey);
        NSKeyValueObserving::removeObserverForKeyPath(scroll.get(), this, kContentInsetKey);
    }
}

void PullRefreshControl::willMoveToSuperview(UIView* newSuperview) {
    UIControl::willMoveToSuperview(newSuperview);
    // A null new superview means removal; observation stops and the weak scroll view reference is
    // dropped.
    if (newSuperview) return;
    stopObserving();
    scrollView_ = nullptr;
}

// ---- Look ----

void PullRefreshControl::setEnabled(bool enabled) {
    UIControl::setEnabled(enabled);
    // Hides the shapes to match offsetChanged, which ignores offsets while the control is
    // disabled.
    if (shapeLayer_) shapeLayer_->setHidden(!enabled);
}

void PullRefreshControl::setTintColor(UIColor* color) {
    tintColor_ = color;
    // A null colour clears the drop's fill.
    if (shapeLayer_) shapeLayer_->setFillColor(color ? color->CGColor() : nullptr);
}

void PullRefreshControl::setActivityIndicatorViewStyle(NSInteger style) {
    // Style and colour only reach a UIActivityIndicatorView. For a caller's custom view the
    // setters do nothing, and the getters return 0 or null.
    if (activity_ && activity_->isKindOfClass(UIActivityIndicatorView::staticClass()))
        static_cast<UIActivityIndicatorView*>(activity_.get())
            ->setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle(style));
}

NSInteger PullRefreshControl::activityIndicatorViewStyle() const {
    if (activity_ && activity_->isKindOfClass(UIActivityIndicatorView::staticClass()))
        return static_cast<UIActivityIndicatorView*>(activity_.get())->activityIndicatorViewStyle();
    return 0;
}

void PullRefreshControl::setActivityIndicatorViewColor(UIColor* color) {
    if (activity_ && activity_->isKindOfClass(UIActivityIndicatorView::staticClass()))
        static_cast<UIActivityIndicatorView*>(activity_.get())->setColor(color);
}

UIColor* PullRefreshControl::activityIndicatorViewColor() const {
    if (activity_ && activity_->isKindOfClass(UIActivityIndicatorView::staticClass()))
        return static_cast<UIActivityIndicatorView*>(activity_.get())->color();
    return nullptr;
}

// ---- Observation ----

void PullRefreshControl::observeValueForKeyPathOfObjectChangeContext(NSString* keyPath, NSObject*,
                                                                     NSDictionary* change, void*) {
    // Holds a strong reference so the control survives any release triggered while a change is
    // handled.
    rt::Ref<PullRefreshControl> self(this);
    if (keyPath && keyPath->isEqualToString(kContentInsetKey)) insetChanged(change);
    else if (keyPath && keyPath->isEqualToString(kContentOffsetKey)) offsetChanged(change);
}

void PullRefreshControl::insetChanged(NSDictionary* change) {
    // Skipped during the control's own inset writes; otherwise the temporary band inset would be
    // recorded as the original.
    if (ignoreInset_) return;
    originalContentInset_ = newValueOf<UIEdgeInsets>(change);
    rt::Ref<UIScrollView> scroll = scrollView_.lock();
    const CGFloat top = scroll ? scroll->contentInset().top : 0;
    const CGFloat width = scroll ? scroll->frame().size.width : 0;
    // Moves the control so it stays one control height above the new top inset.
    setFrame(CGRectMake(0, -(top + kHeight), width, kHeight));
}

void PullRefreshControl::offsetChanged(NSDictionary* change) {
    if (!isEnabled() || ignoreOffset_) return;
    // Normalises the offset so 0 means the content rests at its top and negative means pulled
    // down. For example, an inset top of 64 and contentOffset.y of -100 give -36.
    const CGFloat offset = newValueOf<CGPoint>(change).y + CGFloat(float(originalContentInset_.top));
    if (refreshing_) holdBand(offset);
    else followPull(offset);
}

void PullRefreshControl::clearShapes() {
    shapeLayer_->setPath(nullptr);
    shapeLayer_->setShadowPath(nullptr);
    arrowLayer_->setPath(nullptr);
    highlightLayer_->setPath(nullptr);
}

void PullRefreshControl::followPull(CGFloat offset) {
    bool draw = false;
    // After a refresh or a disarm, the control re-arms only once the content is back at or below
    // its resting position.
    if (!canRefresh_) {
        if (offset >= 0) {
            canRefresh_ = true;
            didSetInset_ = false;
            draw = true;
        }
    } else {
        draw = offset < 0;
    }
    rt::Ref<UIScrollView> scroll = scrollView_.lock();
    // The offset being above zero and falling with no finger down marks momentum scrolling.
    if (offset > 0 && lastOffset_ > offset && !(scroll && scroll->isTracking())) {
        // Content coasting up to its top without a finger arrives disarmed: its bounce past the
        // top neither draws nor triggers.
        canRefresh_ = false;
        draw = false;
    }
    lastOffset_ = float(offset);
    // Clears any drawn shapes when nothing should show, so a stale drop never lingers.
    if (!draw) {
        clearShapes();
        return;
    }

    const CGRect b = bounds();
    const PullRefreshShapes::DropGeometry g = PullRefreshShapes::geometryForOffset(b.size.width, b.size.height, offset);
    // Until the geometry reports a trigger, the drop, arrow and highlight are redrawn for each
    // offset.
    if (!g.triggered()) {
        rt::Ref<CGPath> drop = PullRefreshShapes::dropPath(g);
        shapeLayer_->setPath(drop.get());
        shapeLayer_->setShadowPath(drop.get());
        arrowLayer_->setPath(PullRefreshShapes::arrowPath(g).get());
        highlightLayer_->setPath(PullRefreshShapes::highlightPath(g).get());
        return;
    }

    rt::Ref<CGPath> circle = PullRefreshShapes::collapsedPath(g);
    shapeLayer_->addAnimationForKey(pathMorph("path", circle.get()).get(), "path");
    shapeLayer_->addAnimationForKey(pathMorph("shadowPath", circle.get()).get(), "shadowPath");
    // The drop starts fading one fade duration from now, after its morph has begun. The arrow and
    // highlight fade at once.
    shapeLayer_->addAnimationForKey(fadeOut(kFadeDuration, CACurrentMediaTime() + kFadeDuration).get(), "opacity");
    arrowLayer_->addAnimationForKey(fadeOut(kFadeDuration, 0).get(), "opacity");
    highlightLayer_->addAnimationForKey(fadeOut(kFadeDuration, 0).get(), "opacity");
    // Shrinks the activity view instantly so the UIView animation grows it back to full size. Its
    // 0.15-second delay matches the collapse duration.
    withoutActions([&] { activity_->layer()->setTransform(CATransform3DMakeScale(kCollapsedScale, kCollapsedScale, 1)); });
    rt::Ref<UIView> activity = activity_;
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        0.2, 0.15, UIViewAnimationOptionCurveLinear,
        [activity] {
            activity->setAlpha(1);
            activity->setTransform(CGAffineTransformIdentity);
        },
        nullptr);
    refreshing_ = true;
    // canRefresh_ is cleared so the same pull cannot trigger again before the content returns to
    // rest.
    canRefresh_ = false;
    sendActionsForControlEvents(UIControlEventValueChanged);
}

bool PullRefreshControl::tableHasSectionHeaders() const {
    rt::Ref<UIScrollView> scroll = scrollView_.lock();
    // Returns true if the scroll view is a table with any section header taller than zero; other
    // scroll views count as having none.
    if (!scroll || !scroll->isKindOfClass(UITableView::staticClass())) return false;
    auto* table = static_cast<UITableView*>(scroll.get());
    const NSInteger sections = table->numberOfSections();
    for (NSInteger s = 0; s < sections; ++s)
        if (table->rectForHeaderInSection(s).size.height > 0) return true;
    return false;
}

void PullRefreshControl::setScrollInset(UIEdgeInsets inset) {
    if (rt::Ref<UIScrollView> scroll = scrollView_.lock()) scroll->setContentInset(inset);
}

void PullRefreshControl::holdBand(CGFloat offset) {
    // An offset of exactly zero leaves the band and inset untouched.
    if (offset == 0) return;
    withoutActions([&] { shapeLayer_->setPosition({0, offset + PullRefreshShapes::kStretchLength + kBandHeight}); });
    const CGRect f = frame();
    // The spinner stays 22 points above the control's bottom until the pull exceeds 44 points,
    // then rises with the content. For example, offset -50 puts it at height - 28.
    activity_->setCenter({std::floor(f.size.width / 2), std::min(offset + f.size.height + 22, f.size.height - 22)});

    rt::Ref<UIScrollView> scroll = scrollView_.lock();
    // The flags are set before the inset writes so they neither re-enter insetChanged nor feed
    // holdBand again through the resulting offset change.
    ignoreInset_ = ignoreOffset_ = true;
    UIEdgeInsets inset = originalContentInset_;
    if (offset >= 0) {
        // With section headers, scrolling up restores the original inset so headers pin at the
        // real top rather than below the band.
        if (hasSectionHeaders_) setScrollInset(originalContentInset_);
    } else if (offset < -kBandHeight) {
        // Pulled past the band: the inset stays as it is.
    } else if (scroll && scroll->isDragging()) {
        if (didSetInset_ && hasSectionHeaders_) {
            // While dragging inside the band with headers, the inset follows the finger. For
            // example, an original top of 64 and offset -20 give 84.
            inset.top = originalContentInset_.top - offset;
            setScrollInset(inset);
        }
    } else {
        // Looks up the section headers only once per refresh; didSetInset_ is reset when
        // followPull re-arms.
        if (!didSetInset_) {
            didSetInset_ = true;
            hasSectionHeaders_ = tableHasSectionHeaders();
        }
        // Without headers the full band is added. With headers only the pulled part is added, up
        // to the band height.
        inset.top = originalContentInset_.top + (hasSectionHeaders_ ? std::min(-offset, kBandHeight) : kBandHeight);
        setScrollInset(inset);
    }
    ignoreInset_ = ignoreOffset_ = false;
}

// ---- Refreshing ----

void PullRefreshControl::beginRefreshing() {
    if (refreshing_) return;
    // A near-zero fade that sticks hides all three shapes at once.
    for (CAShapeLayer* l : {shapeLayer_.get(), arrowLayer_.get(), highlightLayer_.get()})
        l->addAnimationForKey(fadeOut(0.0001, 0).get(), "opacity");
    activity_->setAlpha(1);
    activity_->setTransform(CGAffineTransformIdentity);
    if (rt::Ref<UIScrollView> scroll = scrollView_.lock()) {
        const CGPoint offset = scroll->contentOffset();
        UIEdgeInsets inset = originalContentInset_;
        inset.top += kBandHeight;
        ignoreInset_ = true;
        scroll->setContentInset(inset);
        ignoreInset_ = false;
        // Puts back the offset read before the inset changed, so the content does not jump.
        scroll->setContentOffsetAnimated(offset, false);
    }
    refreshing_ = true;
    canRefresh_ = false;
}

void PullRefreshControl::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    // The animation block holds a strong reference, while the completion holds only a weak one. If
    // the control is gone by the end, the cleanup is skipped.
    rt::Ref<PullRefreshControl> self(this);
    UIView::animateWithDurationAnimationsCompletion(
        kEndDuration,
        [self] {
            self->ignoreInset_ = true;
            self->setScrollInset(self->originalContentInset_);
            self->ignoreInset_ = false;
            self->activity_->setAlpha(0);
            self->activity_->setTransform(CGAffineTransformMakeScale(kCollapsedScale, kCollapsedScale));
        },
        [weak = rt::Weak<PullRefreshControl>(this)](bool) {
            rt::Ref<PullRefreshControl> control = weak.lock();
            if (!control) return;
            // Removing the sticky animations makes the layers visible again with empty paths,
            // ready for the next pull.
            control->shapeLayer_->removeAllAnimations();
            control->shapeLayer_->setPath(nullptr);
            control->shapeLayer_->setShadowPath(nullptr);
            control->shapeLayer_->setPosition({0, 0});
            for (CAShapeLayer* l : {control->arrowLayer_.get(), control->highlightLayer_.get()}) {
                l->removeAllAnimations();
                l->setPath(nullptr);
            }
            control->ignoreInset_ = true;
            control->setScrollInset(control->originalContentInset_);
            control->ignoreInset_ = false;
        });
}
