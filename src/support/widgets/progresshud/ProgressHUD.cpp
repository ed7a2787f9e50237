/*
 * Runs an overlay that covers its host and draws a rounded box holding an indicator view, a label
 * and a wrapping details label, shown and hidden with fades or zooms. Properties are read and
 * written under lock_. The observed ones send applyChange to the main thread, which rebuilds the
 * indicator, updates a label or forwards progress. show and hide respect graceTime and minShowTime
 * through one-shot timers, and every hide ends in done. The work helpers run a selector on a new
 * thread or a block on a queue, then call cleanUp on the main thread.
 */
#include "support/widgets/progresshud/ProgressHUD.h"

#include "platform/runtime/Runtime.h"
#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/CGGradient.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Send.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIWindow.h"
#include "support/widgets/progresshud/RoundProgressView.h"

#include <algorithm>
#include <cmath>

namespace ProgressHUDDelegate {
const rt::Sel<void(ProgressHUD*)> hudWasHidden("hudWasHidden:");
}

namespace {

// The gap left between the indicator, the label and the details label in layoutSubviews.
constexpr CGFloat kPadding = 4;
// The length of the show and hide fades and zooms.
constexpr double kAnimationDuration = 0.3;
// Sent to whatever indicator answers it when progress changes, whatever the indicator's class.
const rt::Sel<void(float)> kIndicatorSetProgress("setProgress:");

// Halves away from zero, as every position of the overlay is rounded.
CGFloat roundHalfAway(CGFloat v) { return std::round(v); }

}  // namespace

TN_DEFINE_CLASS(ProgressHUD) { b.method<&ProgressHUD::drawRect>(UIViewSel::drawRect); }

ProgressHUD* ProgressHUD::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a progress HUD is made over its view");
}

ProgressHUD::~ProgressHUD() {
    if (orientationObserver_) NSNotificationCenter::defaultCenter()->removeObserver(orientationObserver_.get());
}

// ---- The host's overlays ----

rt::Ref<ProgressHUD> ProgressHUD::showHUDAddedToAnimated(UIView* view, bool animated) {
    // The overlay is sized to the view's bounds before it is added. With a null view the overlay
    // is still made and shown, but belongs to no host.
    rt::Ref<ProgressHUD> hud = alloc();
    hud->initWithView(view);
    if (view) view->addSubview(hud.get());
    hud->show(animated);
    return hud;
}

// Only the overlay that HUDForView finds is hidden, and it is removed from its host once hidden.
// Returns false when the view has no overlay.
bool ProgressHUD::hideHUDForViewAnimated(UIView* view, bool animated) {
    rt::Ref<ProgressHUD> hud(HUDForView(view));
    if (!hud) return false;
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

// Every overlay found is marked for removal and hidden; the return value is how many were found.
NSUInteger ProgressHUD::hideAllHUDsForViewAnimated(UIView* view, bool animated) {
    std::vector<rt::Ref<ProgressHUD>> huds = allHUDsForView(view);
    for (const auto& hud : huds) {
        hud->setRemoveFromSuperViewOnHide(true);
        hud->hide(animated);
    }
    return huds.size();
}

ProgressHUD* ProgressHUD::HUDForView(UIView* view) {
    if (!view) return nullptr;
    const auto& subviews = view->subviews();
    // Walks backwards from the last subview, so the most recently added overlay is the one found.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if ((*it)->isKindOfClass(staticClass())) return static_cast<ProgressHUD*>(it->get());
    return nullptr;
}

std::vector<rt::Ref<ProgressHUD>> ProgressHUD::allHUDsForView(UIView* view) {
    std::vector<rt::Ref<ProgressHUD>> huds;
    if (!view) return huds;
    for (const auto& subview : view->subviews())
        if (subview->isKindOfClass(staticClass())) huds.emplace_back(static_cast<ProgressHUD*>(subview.get()));
    return huds;
}

// ---- Making ----

ProgressHUD* ProgressHUD::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    // The fonts must exist before setupLabels, which reads them.
    labelFont_ = UIFont::boldSystemFontOfSize(16);
    detailsLabelFont_ = UIFont::boldSystemFontOfSize(12);
    // Flexible margins on every side keep the overlay in place when its host resizes.
    setAutoresizingMask(UIViewAutoresizing(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                           UIViewAutoresizingFlexibleTopMargin |
                                           UIViewAutoresizingFlexibleBottomMargin));
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    // Starts invisible; only showUsingAnimation raises the alpha.
    setAlpha(0);
    setupLabels();
    updateIndicators();
    // The observer block holds only a weak reference, so the notification centre does not keep the
    // overlay alive. The destructor removes the observer.
    rt::Weak<ProgressHUD> weak(this);
    orientationObserver_ = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        UIDeviceOrientationDidChangeNotification, nullptr, nullptr, [weak](NSNotification*) {
            if (rt::Ref<ProgressHUD> self = weak.lock()) self->deviceOrientationDidChange();
        });
    return this;
}

ProgressHUD* ProgressHUD::initWithView(UIView* view) {
    initWithFrame(view ? view->bounds() : CGRectZero);
    // Only a window host gets a rotation transform. Other hosts only pass on their bounds, through
    // deviceOrientationDidChange.
    if (view && view->isKindOfClass(UIWindow::staticClass())) setTransformForCurrentOrientation(false);
    return this;
}

ProgressHUD* ProgressHUD::initWithWindow(UIWindow* window) { return initWithView(window); }

void ProgressHUD::setupLabels() {
    auto make = [this](UIFont* font, const std::string& text) {
        // Both labels start at the overlay's bounds; layoutSubviews sizes and places them.
        rt::Ref<UILabel> label = UIView::make<UILabel>(bounds());
        label->setAdjustsFontSizeToFitWidth(false);
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setOpaque(false);
        label->setBackgroundColor(UIColor::clearColor());
        label->setTextColor(UIColor::whiteColor());
        label->setFont(font);
        label->setText(text);
        return label;
    };
    label_ = make(labelFont_.get(), labelText_);
    detailsLabel_ = make(detailsLabelFont_.get(), detailsLabelText_);
    // Zero lines lets the details text wrap over as many lines as its measured height allows.
    detailsLabel_->setNumberOfLines(0);
    addSubview(label_.get());
    addSubview(detailsLabel_.get());
}

// ---- Properties ----

#define TN_HUD_PLAIN_PROPERTY(Type, getter, setter, field) \
    Type ProgressHUD::getter() const {                     \
        std::lock_guard<std::mutex> hold(lock_);           \
        return field;                                      \
    }                                                      \
    void ProgressHUD::setter(Type value) {                 \
        std::lock_guard<std::mutex> hold(lock_);           \
        field = value;                                     \
    }

// These setters only store the value under the lock. Nothing is laid out or redrawn until
// something else asks for it.
TN_HUD_PLAIN_PROPERTY(int, animationType, setAnimationType, animationType_)
TN_HUD_PLAIN_PROPERTY(float, opacity, setOpacity, opacity_)
TN_HUD_PLAIN_PROPERTY(float, xOffset, setXOffset, xOffset_)
TN_HUD_PLAIN_PROPERTY(float, yOffset, setYOffset, yOffset_)
TN_HUD_PLAIN_PROPERTY(float, margin, setMargin, margin_)
TN_HUD_PLAIN_PROPERTY(CGSize, minSize, setMinSize, minSize_)
TN_HUD_PLAIN_PROPERTY(bool, isSquare, setSquare, square_)
TN_HUD_PLAIN_PROPERTY(bool, dimBackground, setDimBackground, dimBackground_)
TN_HUD_PLAIN_PROPERTY(float, graceTime, setGraceTime, graceTime_)
TN_HUD_PLAIN_PROPERTY(float, minShowTime, setMinShowTime, minShowTime_)
TN_HUD_PLAIN_PROPERTY(bool, taskInProgress, setTaskInProgress, taskInProgress_)
TN_HUD_PLAIN_PROPERTY(bool, removeFromSuperViewOnHide, setRemoveFromSuperViewOnHide, removeFromSuperViewOnHide_)
#undef TN_HUD_PLAIN_PROPERTY

#define TN_HUD_OBSERVED_PROPERTY(Type, Arg, getter, setter, field, key) \
    Type ProgressHUD::getter() const {                                  \
        std::lock_guard<std::mutex> hold(lock_);                        \
        return field;                                                   \
    }                                                                   \
    void ProgressHUD::setter(Arg value) {                               \
        {                                                               \
            std::lock_guard<std::mutex> hold(lock_);                    \
            field = value;                                              \
        }                                                               \
        propertyChanged(key);                                           \
    }

TN_HUD_OBSERVED_PROPERTY(int, int, mode, setMode, mode_, "mode")
TN_HUD_OBSERVED_PROPERTY(rt::Ref<UIView>, UIView*, customView, setCustomView, customView_, "customView")
TN_HUD_OBSERVED_PROPERTY(std::string, const std::string&, labelText, setLabelText, labelText_, "labelText")
TN_HUD_OBSERVED_PROPERTY(rt::Ref<UIFont>, UIFont*, labelFont, setLabelFont, labelFont_, "labelFont")
TN_HUD_OBSERVED_PROPERTY(std::string, const std::string&, detailsLabelText, setDetailsLabelText, detailsLabelText_,
                         "detailsLabelText")
TN_HUD_OBSERVED_PROPERTY(rt::Ref<UIFont>, UIFont*, detailsLabelFont, setDetailsLabelFont, detailsLabelFont_,
                         "detailsLabelFont")
TN_HUD_OBSERVED_PROPERTY(float, float, progress, setProgress, progress_, "progress")
#undef TN_HUD_OBSERVED_PROPERTY

rt::Ref<NSObject> ProgressHUD::delegate() const {
    std::lock_guard<std::mutex> hold(lock_);
    // The delegate is held weakly, so a delegate that has been released reads as null.
    return delegate_.lock();
}
void ProgressHUD::setDelegate(NSObject* delegate) {
    std::lock_guard<std::mutex> hold(lock_);
    delegate_ = delegate;
}
rt::Ref<UIColor> ProgressHUD::color() const {
    std::lock_guard<std::mutex> hold(lock_);
    return color_;
}
void ProgressHUD::setColor(UIColor* color) {
    std::lock_guard<std::mutex> hold(lock_);
    color_ = color;
}
rt::Ref<UIView> ProgressHUD::indicator() const {
    std::lock_guard<std::mutex> hold(lock_);
    return indicator_;
}
void ProgressHUD::setIndicator(UIView* view) {
    std::lock_guard<std::mutex> hold(lock_);
    indicator_ = view;
}
rt::Ref<NSTimer> ProgressHUD::graceTimer() const {
    std::lock_guard<std::mutex> hold(lock_);
    return graceTimer_;
}
rt::Ref<NSTimer> ProgressHUD::minShowTimer() const {
    std::lock_guard<std::mutex> hold(lock_);
    return minShowTimer_;
}
rt::Ref<NSDate> ProgressHUD::showStarted() const {
    std::lock_guard<std::mutex> hold(lock_);
    return showStarted_;
}
CGSize ProgressHUD::size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return size_;
}
std::function<void()> ProgressHUD::completionBlock() const {
    std::lock_guard<std::mutex> hold(lock_);
    return completionBlock_;
}
void ProgressHUD::setCompletionBlock(std::function<void()> block) {
    std::lock_guard<std::mutex> hold(lock_);
    completionBlock_ = std::move(block);
}

// The observed setters release the lock before calling here. applyChange reads the values back
// through getters that take the same non-recursive mutex.
void ProgressHUD::propertyChanged(const char* key) {
    // On the main thread the change takes effect before the setter returns.
    if (NSThread::isMainThread()) {
        applyChange(key);
        return;
    }
    // Never waits for the main thread, and never touches an overlay released meanwhile.
    rt::Weak<ProgressHUD> weak(this);
    std::string name(key);
    dispatch_async(dispatch_get_main_queue(), [weak, name] {
        if (rt::Ref<ProgressHUD> self = weak.lock()) self->applyChange(name);
    });
}

void ProgressHUD::applyChange(const std::string& key) {
    // mode and customView both rebuild the indicator. Like the text and font keys, they then fall
    // through to a relayout and a redraw.
    if (key == "mode" || key == "customView") {
        updateIndicators();
    } else if (key == "labelText") {
        label_->setText(labelText());
    } else if (key == "labelFont") {
        label_->setFont(labelFont().get());
    } else if (key == "detailsLabelText") {
        detailsLabel_->setText(detailsLabelText());
    } else if (key == "detailsLabelFont") {
        detailsLabel_->setFont(detailsLabelFont().get());
    } else if (key == "progress") {
        rt::Ref<UIView> current = indicator();
        if (current && current->respondsToSelector(kIndicatorSetProgress))
            rt::send(current.get(), kIndicatorSetProgress, progress());
        // Progress only updates the indicator. layoutSubviews does not read it, so no relayout is
        // asked for.
        return;
    }
    // A key that matches none of the branches still triggers a relayout and a redraw.
    setNeedsLayout();
    setNeedsDisplay();
}

void ProgressHUD::updateIndicators() {
    rt::Ref<UIView> current = indicator();
    const int currentMode = mode();
    // A mode value matching none of these branches leaves the indicator unchanged.
    if (currentMode == ProgressHUDModeIndeterminate) {
        // An existing spinner is kept as it is, so setting the same mode again does not restart
        // it.
        if (current && current->isKindOfClass(UIActivityIndicatorView::staticClass())) return;
        if (current) current->removeFromSuperview();
        rt::Ref<UIActivityIndicatorView> spinner = UIActivityIndicatorView::alloc();
        spinner->initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
        setIndicator(spinner.get());
        spinner->startAnimating();
        addSubview(spinner.get());
    } else if (currentMode == ProgressHUDModeDeterminate || currentMode == ProgressHUDModeAnnularDeterminate) {
        rt::Ref<RoundProgressView> round;
        if (current && current->isKindOfClass(RoundProgressView::staticClass())) {
            round = rt::Ref<RoundProgressView>(static_cast<RoundProgressView*>(current.get()));
        } else {
            if (current) current->removeFromSuperview();
            round = RoundProgressView::alloc();
            round->init();
            setIndicator(round.get());
            addSubview(round.get());
        }
        // Mode 1 leaves a ring kept from mode 2 as it is.
        if (currentMode == ProgressHUDModeAnnularDeterminate) round->setAnnular(true);
    } else if (currentMode == ProgressHUDModeCustomView) {
        rt::Ref<UIView> custom = customView();
        // If the same view is already in place there is nothing to do. A null custom view leaves
        // the overlay with no indicator.
        if (custom == current) return;
        if (current) current->removeFromSuperview();
        setIndicator(custom.get());
        if (custom) addSubview(custom.get());
    } else if (currentMode == ProgressHUDModeText) {
        // Text mode keeps no indicator, so layoutSubviews measures only the labels.
        if (current) current->removeFromSuperview();
        setIndicator(nullptr);
    }
}

// ---- Showing and hiding ----

void ProgressHUD::show(bool animated) {
    // The flag is stored because the grace and minimum-show timers show or hide later using it.
    useAnimation_ = animated;
    // With a grace time the overlay appears only if a task is still running when the timer fires.
    // For example, with graceTime 0.5 and a task of 0.3 s, nothing is ever shown.
    if (graceTime() > 0) {
        rt::Ref<ProgressHUD> self(this);
        // The timer holds the overlay until it fires.
        rt::Ref<NSTimer> timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(
            graceTime(), false, [self](NSTimer*) { self->handleGraceTimer(); });
        std::lock_guard<std::mutex> hold(lock_);
        graceTimer_ = timer;
        return;
    }
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void ProgressHUD::handleGraceTimer() {
    // taskInProgress is false here when the work ended within the grace period or no task was ever
    // started. In either case nothing is shown.
    if (!taskInProgress()) return;
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void ProgressHUD::showUsingAnimation(bool animated) {
    setAlpha(0);
    const int type = animationType();
    // The zoom types start from a scaled copy of the rotation, so the animation ends at the plain
    // rotation. Zoom out shrinks from 1.5 and zoom in grows from 0.5.
    if (animated && type == ProgressHUDAnimationZoomOut)
        setTransform(CGAffineTransformConcat(rotationTransform_, CGAffineTransformMakeScale(1.5, 1.5)));
    else if (animated && type == ProgressHUDAnimationZoomIn)
        setTransform(CGAffineTransformConcat(rotationTransform_, CGAffineTransformMakeScale(0.5, 0.5)));
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Recorded before the fade so that hide can measure minShowTime from the moment showing
        // began.
        showStarted_ = NSDate::date();
    }
    if (!animated) {
        setAlpha(1);
        return;
    }
    rt::Ref<ProgressHUD> self(this);
    UIView::animateWithDurationAnimations(kAnimationDuration, [self, type] {
        self->setAlpha(1);
        if (type == ProgressHUDAnimationZoomOut || type == ProgressHUDAnimationZoomIn)
            self->setTransform(self->rotationTransform_);
    });
}

void ProgressHUD::hide(bool animated) {
    useAnimation_ = animated;
    rt::Ref<NSDate> started = showStarted();
    const float least = minShowTime();
    // With minShowTime 1.0 and an overlay shown for 0.3 s, a timer of 0.7 s delays the hide. An
    // overlay never shown has no start time and hides at once.
    if (least > 0 && started) {
        // timeIntervalSinceNow is negative for a date in the past, so the sign is flipped.
        double shown = -started->timeIntervalSinceNow();
        if (shown < least) {
            rt::Ref<ProgressHUD> self(this);
            rt::Ref<NSTimer> timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(
                least - shown, false, [self](NSTimer*) { self->handleMinShowTimer(); });
            std::lock_guard<std::mutex> hold(lock_);
            minShowTimer_ = timer;
            return;
        }
    }
    hideUsingAnimation(useAnimation_);
}

void ProgressHUD::handleMinShowTimer() { hideUsingAnimation(useAnimation_); }

void ProgressHUD::hideAfterDelay(bool animated, double delay) {
    rt::Ref<ProgressHUD> self(this);
    // The timer is not stored and holds the overlay until it runs.
    NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(delay, false, [self, animated](NSTimer*) { self->hide(animated); });
}

void ProgressHUD::hideUsingAnimation(bool animated) {
    // Clearing showStarted_ first means a second hide sees the overlay as not shown and finishes
    // at once.
    const bool wasShown = showStarted() != nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        showStarted_ = nullptr;
    }
    // An overlay that was never shown, for example one hidden within its grace time, skips the
    // animation and finishes directly.
    if (!animated || !wasShown) {
        setAlpha(0);
        done();
        return;
    }
    const int type = animationType();
    rt::Ref<ProgressHUD> self(this);
    UIView::animateWithDurationAnimationsCompletion(
        kAnimationDuration,
        [self, type] {
            // Leaving mirrors the type: zoom out shrinks to 0.5 and zoom in grows to 1.5.
            if (type == ProgressHUDAnimationZoomOut)
                self->setTransform(CGAffineTransformConcat(self->rotationTransform_, CGAffineTransformMakeScale(0.5, 0.5)));
            else if (type == ProgressHUDAnimationZoomIn)
                self->setTransform(CGAffineTransformConcat(self->rotationTransform_, CGAffineTransformMakeScale(1.5, 1.5)));
            // Not quite 0, so that the animation is not cut short as invisible.
            self->setAlpha(0.02);
        },
        [self](bool) { self->animationFinished(); });
}

void ProgressHUD::animationFinished() { done(); }

void ProgressHUD::done() {
    // Holds the overlay so that removeFromSuperview at the end cannot free it while this method is
    // still running.
    rt::Ref<ProgressHUD> self(this);
    // Also forced to 0 after an animated hide, which stopped at 0.02.
    setAlpha(0);
    // The indicator that the end of the work let go of leaves with the hide, so that an overlay
    // shown again never carries a stale or a second indicator.
    rt::Ref<UIView> released;
    {
        std::lock_guard<std::mutex> hold(lock_);
        released = std::move(releasedIndicator_);
    }
    // A released indicator that has become the current indicator again is left where it is.
    if (released && released != indicator()) {
        // The caller's own custom view is kept (mode 3): an overlay shown again shows it, as
        // its indicator, and a later change of mode takes it out like any other.
        if (mode() == ProgressHUDModeCustomView && released == customView() && !indicator()) {
            setIndicator(released.get());
        } else {
            released->removeFromSuperview();
        }
    }
    // The delegate is told before the completion block runs and before the overlay leaves its
    // host.
    if (rt::Ref<NSObject> delegate = this->delegate()) {
        if (delegate->respondsToSelector(ProgressHUDDelegate::hudWasHidden))
            rt::send(delegate.get(), ProgressHUDDelegate::hudWasHidden, this);
    }
    // The block is taken out under the lock and called after the lock is released. It therefore
    // runs at most once and may itself set properties.
    std::function<void()> completion;
    {
        std::lock_guard<std::mutex> hold(lock_);
        completion = std::move(completionBlock_);
        completionBlock_ = nullptr;
    }
    if (completion) completion();
    if (removeFromSuperViewOnHide()) removeFromSuperview();
}

// ---- Work while showing ----

void ProgressHUD::showWhileExecutingOnTargetWithObjectAnimated(rt::Sel<void(NSObject*)> method, NSObject* target,
                                                               NSObject* object, bool animated) {
    // These fields are set before the thread starts, because launchExecution reads them.
    methodForExecution_ = method;
    targetForExecution_ = target;
    objectForExecution_ = object;
    setTaskInProgress(true);
    rt::Ref<ProgressHUD> self(this);
    // The thread's block holds the overlay until it has queued cleanUp.
    NSThread::detachNewThreadWithBlock([self] { self->launchExecution(); });
    show(animated);
}

void ProgressHUD::launchExecution() {
    // The detached thread runs the task inside its own autorelease pool.
    rt::AutoreleasePool pool;
    rt::send(targetForExecution_.get(), *methodForExecution_, objectForExecution_.get());
    rt::Ref<ProgressHUD> self(this);
    // cleanUp touches views, so it is sent back to the main thread.
    dispatch_async(dispatch_get_main_queue(), [self] { self->cleanUp(); });
}

void ProgressHUD::showAnimatedWhileExecutingBlockOnQueueCompletionBlock(bool animated, std::function<void()> block,
                                                                        dispatch_queue_t queue,
                                                                        std::function<void()> completion) {
    // Set before the work is queued so that done, reached through cleanUp, finds it.
    setCompletionBlock(std::move(completion));
    setTaskInProgress(true);
    rt::Ref<ProgressHUD> self(this);
    dispatch_async(queue, [self, block = std::move(block)] {
        // A null block does no work, but cleanUp still runs and hides the overlay.
        if (block) block();
        dispatch_async(dispatch_get_main_queue(), [self] { self->cleanUp(); });
    });
    show(animated);
}

void ProgressHUD::showAnimatedWhileExecutingBlock(bool animated, std::function<void()> block) {
    showAnimatedWhileExecutingBlockOnQueueCompletionBlock(
        animated, std::move(block), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), nullptr);
}

void ProgressHUD::showAnimatedWhileExecutingBlockCompletionBlock(bool animated, std::function<void()> block,
                                                                 std::function<void()> completion) {
    showAnimatedWhileExecutingBlockOnQueueCompletionBlock(animated, std::move(block),
                                                          dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                                                          std::move(completion));
}

void ProgressHUD::showAnimatedWhileExecutingBlockOnQueue(bool animated, std::function<void()> block,
                                                         dispatch_queue_t queue) {
    showAnimatedWhileExecutingBlockOnQueueCompletionBlock(animated, std::move(block), std::move(queue), nullptr);
}

void ProgressHUD::cleanUp() {
    // Moving the indicator into releasedIndicator_ leaves the overlay with none. done then removes
    // the moved view, or keeps it when it is the custom view.
    setTaskInProgress(false);
    {
        std::lock_guard<std::mutex> hold(lock_);
        releasedIndicator_ = std::move(indicator_);
        indicator_ = nullptr;
    }
    targetForExecution_ = nullptr;
    objectForExecution_ = nullptr;
    // Uses the animation flag from the last show or hide.
    hide(useAnimation_);
}

// ---- Layout and drawing ----

void ProgressHUD::layoutSubviews() {
    // Refits the overlay to its host's bounds before measuring anything.
    if (UIView* host = superview()) setFrame(host->bounds());
    const CGFloat W = bounds().size.width, H = bounds().size.height;
    const CGFloat margin = this->margin(), xOffset = this->xOffset(), yOffset = this->yOffset();
    // Content may be at most the width less two margins on each side. For example, 320 wide with
    // margin 20 leaves 240.
    const CGFloat maxWidth = W - 4 * margin;
    rt::Ref<UIView> indicator = this->indicator();

    CGRect indicatorFrame = indicator ? indicator->bounds() : CGRectZero;
    indicatorFrame.size.width = std::min(indicatorFrame.size.width, maxWidth);
    CGFloat totalWidth = indicatorFrame.size.width, totalHeight = indicatorFrame.size.height;

    const std::string text = labelText();
    CGSize labelSize = text.empty() ? CGSizeZero : UIStringDrawing::sizeWithFont(text, label_->font());
    labelSize.width = std::min(labelSize.width, maxWidth);
    totalWidth = std::max(totalWidth, labelSize.width);
    totalHeight += labelSize.height;
    // Padding goes between the indicator and the label only when both have height.
    const bool padBelowIndicator = labelSize.height > 0 && indicatorFrame.size.height > 0;
    if (padBelowIndicator) totalHeight += kPadding;

    const std::string details = detailsLabelText();
    // The details text may take whatever height is left after the indicator, the label, one
    // padding and four margins.
    const CGFloat remainingHeight = H - totalHeight - kPadding - 4 * margin;
    CGSize detailsSize = details.empty() ? CGSizeZero
                                         : UIStringDrawing::sizeWithFontConstrainedToSizeLineBreakMode(
                                               details, detailsLabel_->font(), {maxWidth, remainingHeight},
                                               detailsLabel_->lineBreakMode());
    totalWidth = std::max(totalWidth, detailsSize.width);
    totalHeight += detailsSize.height;
    const bool padBelowLabel =
        detailsSize.height > 0 && (indicatorFrame.size.height > 0 || labelSize.height > 0);
    if (padBelowLabel) totalHeight += kPadding;

    totalWidth += 2 * margin;
    totalHeight += 2 * margin;

    // Example: W 320, H 480, margin 20, a 37x37 indicator and a 100x20 label give a 140x101 box. y
    // becomes round(189.5)+20 = 210, the indicator's x is round(141.5) = 142, and the label's y is
    // 210+37+4 = 251.
    CGFloat y = roundHalfAway((H - totalHeight) / 2) + margin + yOffset;
    if (indicator) {
        indicatorFrame.origin = {roundHalfAway((W - indicatorFrame.size.width) / 2) + xOffset, y};
        indicator->setFrame(indicatorFrame);
    }
    y += indicatorFrame.size.height;
    if (padBelowIndicator) y += kPadding;
    label_->setFrame({{roundHalfAway((W - labelSize.width) / 2) + xOffset, y}, labelSize});
    y += labelSize.height;
    if (padBelowLabel) y += kPadding;
    detailsLabel_->setFrame({{roundHalfAway((W - detailsSize.width) / 2) + xOffset, y}, detailsSize});

    // The box becomes square only where the larger side still fits inside the view less two
    // margins. Each side is checked on its own, so the box may stay oblong.
    if (isSquare()) {
        const CGFloat m = std::max(totalWidth, totalHeight);
        if (m <= W - 2 * margin) totalWidth = m;
        if (m <= H - 2 * margin) totalHeight = m;
    }
    const CGSize least = minSize();
    totalWidth = std::max(totalWidth, least.width);
    totalHeight = std::max(totalHeight, least.height);
    // Squaring and minSize grow the box after the content was placed. drawRect centres the box the
    // same way, so the content stays centred inside it.
    std::lock_guard<std::mutex> hold(lock_);
    size_ = {totalWidth, totalHeight};
}

void ProgressHUD::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    const CGFloat W = bounds().size.width, H = bounds().size.height;
    // Runs from transparent black at the centre to black at 0.75 alpha at a radius equal to the
    // shorter side. It carries on past that radius to cover the corners.
    if (dimBackground()) {
        rt::Ref<CGGradient> gradient = CGGradient::createWithColorComponents(
            CGColorSpace::createDeviceRGB().get(), {0, 0, 0, 0, 0, 0, 0, 0.75}, std::vector<CGFloat>{0, 1}, 2);
        const CGPoint centre{W / 2, H / 2};
        ctx->drawRadialGradient(gradient.get(), centre, 0, centre, std::min(W, H), kCGGradientDrawsAfterEndLocation);
    }
    // A set color takes precedence over opacity. Without one, the box is black with the opacity as
    // its alpha.
    if (rt::Ref<UIColor> fill = color())
        fill->setFill();
    else
        ctx->setGrayFillColor(0, opacity());
    const CGSize box = size();
    // Centred and offset exactly as in layoutSubviews, so the box sits behind the content.
    const CGRect r = CGRectMake(roundHalfAway((W - box.width) / 2) + xOffset(),
                                roundHalfAway((H - box.height) / 2) + yOffset(), box.width, box.height);
    const CGFloat radius = 10;
    ctx->beginPath();
    // Four quarter arcs of radius 10, one at each corner, joined by the straight lines each addArc
    // draws from the current point.
    ctx->moveToPoint(CGRectGetMinX(r) + radius, CGRectGetMinY(r));
    ctx->addArc(CGRectGetMaxX(r) - radius, CGRectGetMinY(r) + radius, radius, 3 * M_PI / 2, 0, 0);
    ctx->addArc(CGRectGetMaxX(r) - radius, CGRectGetMaxY(r) - radius, radius, 0, M_PI / 2, 0);
    ctx->addArc(CGRectGetMinX(r) + radius, CGRectGetMaxY(r) - radius, radius, M_PI / 2, M_PI, 0);
    ctx->addArc(CGRectGetMinX(r) + radius, CGRectGetMinY(r) + radius, radius, M_PI, 3 * M_PI / 2, 0);
    ctx->closePath();
    ctx->fillPath();
}

// ---- Orientation ----

void ProgressHUD::deviceOrientationDidChange() {
    UIView* host = superview();
    if (!host) return;
    // A window host is rotated by this view itself; any other host only resizes the overlay to its
    // bounds.
    if (host->isKindOfClass(UIWindow::staticClass())) {
        setTransformForCurrentOrientation(true);
    } else {
        setBounds(host->bounds());
        setNeedsDisplay();
    }
}

void ProgressHUD::setTransformForCurrentOrientation(bool animated) {
    if (UIView* host = superview()) {
        setBounds(host->bounds());
        setNeedsDisplay();
    }
    CGFloat angle = 0;
    // Portrait and any unlisted orientation leave the angle at 0.
    switch (UIApplication::sharedApplication()->statusBarOrientation()) {
    case UIInterfaceOrientationLandscapeRight: angle = M_PI / 2; break;
    case UIInterfaceOrientationLandscapeLeft: angle = -M_PI / 2; break;
    case UIInterfaceOrientationPortraitUpsideDown: angle = M_PI; break;
    default: break;
    }
    const UIInterfaceOrientation o = UIApplication::sharedApplication()->statusBarOrientation();
    // In landscape the bounds swap width and height so that the overlay still covers the window
    // after the quarter turn. For example, 320x480 bounds become 480x320.
    if (o == UIInterfaceOrientationLandscapeRight || o == UIInterfaceOrientationLandscapeLeft) {
        CGRect b = bounds();
        setBounds(CGRectMake(0, 0, b.size.height, b.size.width));
    }
    // Kept for showUsingAnimation and hideUsingAnimation, which scale on top of it.
    rotationTransform_ = CGAffineTransformMakeRotation(angle);
    if (animated) {
        rt::Ref<ProgressHUD> self(this);
        UIView::animateWithDurationAnimations(0.2, [self] { self->setTransform(self->rotationTransform_); });
    } else {
        setTransform(rotationTransform_);
    }
}
