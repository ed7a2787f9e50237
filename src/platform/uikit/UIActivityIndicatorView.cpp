/*
 * Draws and drives the spinning wheel. startAnimating records a monotonic start time and, while
 * the view can be seen, runs a repeating timer whose tick compares the clock's step with the step
 * last drawn and redraws only when they differ. The step always comes from elapsed time, not from
 * counting ticks, so a late tick still lands on the right spoke. Off screen, the timer is dropped
 * and the layer marked for display; the next drawRect or didMoveToWindow starts it again.
 * shownStep_ is what drawRect paints, and animationStep is what the clock says.
 */
#include "platform/uikit/UIActivityIndicatorView.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Twelve spokes, so steps run 0 to 11 and the interval below is a twelfth of a second.
constexpr int kSpokes = 12;
// A turn a second.
constexpr double kStepInterval = 1.0 / kSpokes;
// Side lengths in points; sizeThatFits uses the large one only for the white-large style.
constexpr CGFloat kLargeSize = 37;
constexpr CGFloat kSmallSize = 20;

}  // namespace

TN_DEFINE_CLASS(UIActivityIndicatorView) { b.method<&UIActivityIndicatorView::drawRect>(UIViewSel::drawRect); }

UIActivityIndicatorView::UIActivityIndicatorView() = default;

UIActivityIndicatorView::~UIActivityIndicatorView() {
    // The timer's block holds the view only weakly; invalidating here also stops any further
    // firing once the view is gone.
    if (timer_) timer_->invalidate();
}

void UIActivityIndicatorView::commonInit() {
    UIView::commonInit();
    setOpaque(false);
    setUserInteractionEnabled(false);
    setContentMode(UIViewContentModeRedraw);
    // Starts hidden because it starts stopped and hidesWhenStopped defaults to true.
    setHidden(true);
}

UIActivityIndicatorView* UIActivityIndicatorView::initWithCoder(NSCoder* coder) {
    const NSInteger style = ui::detail::decodeStyle(coder, UIActivityIndicatorViewStyleWhite, UIActivityIndicatorViewStyleGray, "an activity indicator");
    // If decoding left an error on the coder, or the view's own decoding fails, the initialiser
    // answers null and the style is not stored.
    if (coder->error() || !UIView::initWithCoder(coder)) return nullptr;
    style_ = static_cast<UIActivityIndicatorViewStyle>(style);
    return this;
}

void UIActivityIndicatorView::encodeWithCoder(NSCoder* coder) {
    UIView::encodeWithCoder(coder);
    coder->encodeIntegerForKey(style_, "UIStyle"_ns);
}

UIActivityIndicatorView* UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle style) {
    initWithFrame(CGRectZero);
    setActivityIndicatorViewStyle(style);
    // The frame starts empty and sizeToFit turns it into the style's square, so the style must be
    // set first: white-large gives 37 by 37.
    sizeToFit();
    return this;
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    setNeedsDisplay();
}

void UIActivityIndicatorView::setColor(UIColor* color) {
    color_ = color;
    setNeedsDisplay();
}

void UIActivityIndicatorView::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    // While animating, visibility is left alone; the flag takes effect at the next stop.
    if (!animating_) setHidden(on);
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) {
    CGFloat side = style_ == UIActivityIndicatorViewStyleWhiteLarge ? kLargeSize : kSmallSize;
    return {side, side};
}

void UIActivityIndicatorView::startAnimating() {
    // A second start returns early, so the start time and the timer are not reset.
    if (animating_) return;
    animating_ = true;
    startedAt_ = rt::Clock::monotonic();
    shownStep_ = 0;
    setHidden(false);
    setNeedsDisplay();
    startStepping();
}

void UIActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    stopStepping();
    // The redraw puts the head back at spoke 0, since drawRect uses 0 when not animating.
    if (hidesWhenStopped_) setHidden(true);
    setNeedsDisplay();
}

int UIActivityIndicatorView::animationStep() const {
    if (!animating_) return shownStep_;
    // Timers fire on whole nanoseconds: a tick a hair before the step's moment still makes it.
    double steps = std::floor((rt::Clock::monotonic() - startedAt_) / kStepInterval + 1e-6);
    // Example: 1.5 s after the start, 1.5 / (1/12) = 18 steps, and 18 mod 12 gives spoke 6.
    return int(std::fmod(steps, kSpokes));
}

bool UIActivityIndicatorView::isOnScreen() const {
    UIWindow* w = window();
    // A null visible area means the layer paints nothing within the screen's bounds.
    return w && !w->isHidden() && !CGRectIsNull(layer()->visibleAreaOnScreen(UIScreen::mainScreen()->bounds()));
}

void UIActivityIndicatorView::startStepping() {
    // The guard keeps at most one timer, and none while stopped or unseen.
    if (timer_ || !animating_ || !isOnScreen()) return;
    // Captured weakly so the timer does not keep the view alive; once the view is gone, the block
    // invalidates its own timer.
    rt::Weak<UIActivityIndicatorView> weak(this);
    timer_ = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(kStepInterval, true, [weak](NSTimer* timer) {
        rt::Ref<UIActivityIndicatorView> self = weak.lock();
        if (!self) {
            timer->invalidate();
            return;
        }
        self->tick();
    });
}

void UIActivityIndicatorView::stopStepping() {
    if (timer_) timer_->invalidate();
    // Clearing the member is what isStepping and the guard in startStepping test.
    timer_ = nullptr;
}

void UIActivityIndicatorView::waitUntilShown() {
    stopStepping();
    // Marked on the layer (which asks no frame for what cannot show), so that the wheel is
    // drawn, at the clock's step, when it shows again, and steps again from there.
    if (animating_) layer()->setNeedsDisplay();
}

void UIActivityIndicatorView::tick() {
    // Off screen, the tick stops its own timer and waits for the next draw.
    if (!isOnScreen()) return waitUntilShown();
    int step = animationStep();
    // Ticks that fall within the same step cause no redraw.
    if (step == shownStep_) return;
    shownStep_ = step;
    setNeedsDisplay();
}

void UIActivityIndicatorView::didMoveToWindow() {
    UIView::didMoveToWindow();
    if (isOnScreen()) startStepping();
    else waitUntilShown();
}

void UIActivityIndicatorView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    if (animating_ && !timer_) {
        // Drawn while waiting: it may show again (an ancestor shown, scrolled back into view);
        // still out of sight, it is drawn again when next displayed, to look again.
        shownStep_ = animationStep();
        startStepping();
        // Still not seen: the layer is marked again so the next display checks once more.
        if (!timer_) layer()->setNeedsDisplay();
    }
    CGRect b = bounds();
    CGFloat side = std::min(b.size.width, b.size.height);
    CGFloat cx = CGRectGetMidX(b), cy = CGRectGetMidY(b);
    // Example: side 37 gives outer 18.5, inner 9.25 and a line width of about 4.1; at side 20 the
    // width is about 2.2, and the floor of 2 holds for small frames.
    CGFloat outer = side / 2, inner = side / 4, width = std::max(CGFloat(2), side / 9);
    rt::Ref<UIColor> base = color_ ? color_
                                   : (style_ == UIActivityIndicatorViewStyleGray ? UIColor::colorWithWhiteAlpha(0.4, 1)
                                                                                 : rt::Ref<UIColor>(UIColor::whiteColor()));
    CGFloat r = 0, g = 0, bl = 0, a = 1;
    // The base colour's alpha scales every spoke's alpha.
    base->getRedGreenBlueAlpha(&r, &g, &bl, &a);
    int head = animating_ ? shownStep_ : 0;
    ctx->setLineWidth(width);
    ctx->setLineCap(kCGLineCapRound);
    for (int i = 0; i < kSpokes; ++i) {
        // The head spoke is brightest; those behind it fade.
        int behind = (head - i + kSpokes) % kSpokes;
        // Example with head 3: spoke 3 gets full alpha, spoke 2 gets 11/12, and spokes 9 or more
        // behind, such as spoke 4, are held at 0.25.
        CGFloat alpha = a * std::max(CGFloat(0.25), 1 - CGFloat(behind) / kSpokes);
        // Spoke 0 sits a quarter turn back from angle zero, and each following spoke is a twelfth
        // of a turn further on.
        double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
        CGFloat dx = CGFloat(std::cos(angle)), dy = CGFloat(std::sin(angle));
        ctx->setRGBStrokeColor(r, g, bl, alpha);
        ctx->beginPath();
        ctx->moveToPoint(cx + dx * inner, cy + dy * inner);
        // The outer end is pulled in by half the line width so the round cap stays within the
        // bounds.
        ctx->addLineToPoint(cx + dx * (outer - width / 2), cy + dy * (outer - width / 2));
        ctx->strokePath();
    }
}
