/*
 * Shows an on/off switch of fixed 79 × 27 size. on_ is drawn twice: as the track colour in
 * drawRect and as the knob subview's frame from knobFrame. Tracking decides between tap and drag
 * by horizontal travel. At lift it sets the new value animated and sends value changed only when
 * the value really changes. setFrame forces the size, so commonInit passes the initial frame
 * through it once.
 */
#include "platform/uikit/UISwitch.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UITouch.h"

#include <cmath>
#include <numbers>

namespace {

// The platform's switch.
constexpr CGFloat kSwitchWidth = 79;
constexpr CGFloat kSwitchHeight = 27;
constexpr double kSwitchSlideDuration = 0.2;
// A finger that moves less than this is a tap.
constexpr CGFloat kDragThreshold = 4;

}  // namespace

// Registers drawRect under the view's drawing selector so runtime dispatch reaches this override.
TN_DEFINE_CLASS(UISwitch) { b.method<&UISwitch::drawRect>(UIViewSel::drawRect); }

UISwitch::~UISwitch() = default;

void UISwitch::commonInit() {
    UIControl::commonInit();
    setOpaque(false);
    // Redraw mode so the track is drawn again when the bounds change, rather than stretched.
    setContentMode(UIViewContentModeRedraw);
    onTintColor_ = UIColor::colorWithRedGreenBlueAlpha(0, 0.5, 0.92, 1);
    knob_ = make<UIView>();
    knob_->setUserInteractionEnabled(false);
    knob_->setBackgroundColor(UIColor::whiteColor());
    knob_->layer()->setBorderWidth(1);
    knob_->layer()->setBorderColor(CGColor::createGray(0.6, 1).get());
    addSubview(knob_.get());
    // Sends the current frame back through setFrame so the initial size snaps to 79 × 27.
    setFrame(frame());
}

void UISwitch::setFrame(CGRect frame) {
    // Any given size is replaced; only the origin is kept.
    frame.size = {kSwitchWidth, kSwitchHeight};
    UIControl::setFrame(frame);
}

CGSize UISwitch::sizeThatFits(CGSize) { return {kSwitchWidth, kSwitchHeight}; }

CGRect UISwitch::knobFrame(bool on) const {
    // The knob is 25 points with a one-point margin. Off gives x = 1; on gives x = 79 − 1 − 25 =
    // 53.
    CGFloat d = kSwitchHeight - 2;
    return CGRectMake(on ? kSwitchWidth - 1 - d : 1, 1, d, d);
}

void UISwitch::layoutSubviews() {
    // While a slide runs, layout leaves the knob alone so the animation is not cut short.
    if (!knob_->hasRunningAnimations()) knob_->setFrame(knobFrame(on_));
    // Half the height as radius makes the square knob round.
    knob_->layer()->setCornerRadius(knob_->bounds().size.height / 2);
}

void UISwitch::setOn(bool on) { setOnAnimated(on, false); }

void UISwitch::setOnAnimated(bool on, bool animated) {
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
    if (!animated) {
        // Drops any running slide so the knob lands on its new side at once.
        knob_->removeAllAnimations();
        knob_->setFrame(knobFrame(on));
        return;
    }
    CGRect target = knobFrame(on);
    // The block keeps the knob alive until the animation runs.
    rt::Ref<UIView> knob = knob_;
    UIView::animateWithDurationAnimations(kSwitchSlideDuration, [knob, target] { knob->setFrame(target); });
}

void UISwitch::setOnTintColor(UIColor* color) {
    onTintColor_ = color;
    setNeedsDisplay();
}

void UISwitch::setThumbTintColor(UIColor* color) {
    thumbTintColor_ = color;
    knob_->setBackgroundColor(color ? color : UIColor::whiteColor());
}

void UISwitch::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = CGRectInset(bounds(), 0.5, 0.5);
    CGFloat r = b.size.height / 2;
    ctx->beginPath();
    // Two half-circle arcs, left then right, joined by closePath make a stadium shape. The path is
    // copied because filling consumes it, and it is added back for the stroke.
    ctx->addArc(b.origin.x + r, b.origin.y + r, r, std::numbers::pi / 2, 3 * std::numbers::pi / 2, 0);
    ctx->addArc(b.origin.x + b.size.width - r, b.origin.y + r, r, 3 * std::numbers::pi / 2, std::numbers::pi / 2, 0);
    ctx->closePath();
    rt::Ref<CGPath> track = ctx->copyPath();
    (on_ ? onTintColor_.get() : UIColor::colorWithWhiteAlpha(0.93, 1).get())->setFill();
    ctx->fillPath();
    ctx->addPath(track.get());
    UIColor::colorWithWhiteAlpha(0.6, 1)->setStroke();
    ctx->setLineWidth(1);
    ctx->strokePath();
}

bool UISwitch::beginTrackingWithTouchWithEvent(UITouch* touch, UIEvent*) {
    dragged_ = false;
    startX_ = touch->locationInView(this).x;
    return true;
}

bool UISwitch::continueTrackingWithTouchWithEvent(UITouch* touch, UIEvent*) {
    // Becomes a drag once the finger has strayed over 4 points sideways, and stays one even if it
    // comes back.
    if (std::fabs(touch->locationInView(this).x - startX_) > kDragThreshold) dragged_ = true;
    return true;
}

void UISwitch::endTrackingWithTouchWithEvent(UITouch* touch, UIEvent*) {
    // A drag takes the side of the lift point (right of x 39.5 means on); a tap flips the value.
    bool next = dragged_ ? touch->locationInView(this).x > kSwitchWidth / 2 : !on_;
    // A tap lifted far outside is no tap.
    if (!dragged_ && !isTouchInside()) return;
    // No change means no animation and no value-changed event.
    if (next == on_) return;
    setOnAnimated(next, true);
    sendActionsForControlEvents(UIControlEventValueChanged);
}
