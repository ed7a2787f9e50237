/*
 * Implements a two-step button. The first tap arms it, switching to the confirm title and a green
 * body, and a second tap confirms it and lets the button send its normal touch-up-inside. While
 * armed, a large invisible overlay in the superview turns a touch anywhere else into cancel, which
 * disarms the button. toggle animates each switch, resizing the button to the new title over 0.25
 * s and blocking touches until it is done. A disabled title gives a grey, inert look, drawn by a
 * bevel, a tinted colour layer and a gloss, plus a darkening layer while pressed.
 */
#include "support/widgets/confirmbutton/ConfirmButton.h"

#include "platform/runtime/Runtime.h"
#include "platform/foundation/NSSet.h"
#include "platform/graphics/CABasicAnimation.h"
#include "platform/graphics/CAGradientLayer.h"
#include "platform/graphics/CATransaction.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITouch.h"
#include "support/widgets/colors/ColorExtras.h"

#include <algorithm>

namespace {

const rt::Sel<void()> kCancel("cancel");

constexpr CGFloat kHeight = 26;
constexpr CGFloat kCornerRadius = 4;
constexpr double kToggleDuration = 0.25;

// The armed colour: toggle fades to it when arming and fades from it when disarming or disabling.
rt::Ref<UIColor> armedGreen() { return UIColor::colorWithRedGreenBlueAlpha(0.439, 0.741, 0.314, 1); }
rt::Ref<UIColor> inertBody() { return UIColor::colorWithWhiteAlpha(0.85, 1); }

// The width is the title's width in bold 14-point type plus 20 of padding: text 42 wide gives 62.
CGFloat titleWidth(const std::string& text) {
    rt::Ref<UIFont> bold = UIFont::boldSystemFontOfSize(14);
    return UIStringDrawing::sizeWithFont(text, bold.get()).width + 20;
}

}  // namespace

TN_DEFINE_CLASS(ConfirmButton) { b.method<&ConfirmButton::cancel>(kCancel); }

ConfirmButton* ConfirmButton::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a confirm button is made with its titles");
}

ConfirmButton::~ConfirmButton() {
    // The overlay lives in the superview, not in the button, so it has to be taken out explicitly
    // here.
    if (cancelOverlay_) cancelOverlay_->removeFromSuperview();
}

rt::Ref<ConfirmButton> ConfirmButton::buttonWithTitleConfirm(const std::string& title, const std::string& confirm) {
    rt::Ref<ConfirmButton> button = alloc();
    button->initWithTitleConfirm(title, confirm);
    return button;
}

rt::Ref<ConfirmButton> ConfirmButton::buttonWithDisabledTitle(const std::string& title) {
    rt::Ref<ConfirmButton> button = alloc();
    button->initWithDisabledTitle(title);
    return button;
}

void ConfirmButton::sizeToTitle(const std::string& text) {
    CGRect frame = this->frame();
    // The height is always 26; only the width follows the title.
    frame.size = {titleWidth(text), kHeight};
    setFrame(frame);
    setTitleForState(text, UIControlStateNormal);
    setContentHorizontalAlignment(UIControlContentHorizontalAlignmentCenter);
    titleLabel()->setBackgroundColor(UIColor::clearColor());
    titleLabel()->setFont(UIFont::boldSystemFontOfSize(14).get());
}

ConfirmButton* ConfirmButton::initWithTitleConfirm(const std::string& title, const std::string& confirm) {
    UIButton::initWithFrame(CGRectZero);
    title_ = title;
    confirm_ = confirm;
    sizeToTitle(title);
    setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    setTitleShadowColorForState(UIColor::colorWithWhiteAlpha(0, 0.5).get(), UIControlStateNormal);
    titleLabel()->setShadowOffset({0, -1});
    tint_ = UIColor::colorWithRedGreenBlueAlpha(0.22, 0.357, 0.608, 1);
    // With AnchorRight a width change moves the left edge, so the right edge stays put (see
    // shiftFor).
    toggleAnimation_ = AnchorRight;
    layer()->setNeedsDisplayOnBoundsChange(true);
    // setupLayers runs after sizeToTitle, so the layers are made at the titled size.
    setupLayers();
    return this;
}

ConfirmButton* ConfirmButton::initWithDisabledTitle(const std::string& title) {
    UIButton::initWithFrame(CGRectZero);
    title_ = title;
    // Setting disabled_ makes every touch ignored and makes toggle choose the grey look.
    disabled_ = title;
    sizeToTitle(title);
    setTitleColorForState(UIColor::colorWithWhiteAlpha(0.6, 1).get(), UIControlStateNormal);
    setTitleShadowColorForState(UIColor::whiteColor(), UIControlStateNormal);
    titleLabel()->setShadowOffset({0, 1});
    tint_ = inertBody();
    toggleAnimation_ = AnchorRight;
    layer()->setNeedsDisplayOnBoundsChange(true);
    setupLayers();
    return this;
}

void ConfirmButton::setupLayers() {
    const CGFloat w = bounds().size.width, h = bounds().size.height;
    rt::Ref<CAGradientLayer> bevel = CAGradientLayer::layer();
    bevel->setFrame(CGRectMake(0, 0, w, h));
    bevel->setColors({CGColor::createGray(0, 0.5), CGColor::createGray(1, 1)});
    bevel->setCornerRadius(kCornerRadius);
    bevel->setNeedsDisplayOnBoundsChange(true);
    layer()->addSublayer(bevel.get());

    colorLayer_ = CALayer::layer();
    // The colour layer is inset 1 point at top and bottom, letting the bevel's dark top and light
    // bottom show as edges.
    colorLayer_->setFrame(CGRectMake(0, 1, w, h - 2));
    colorLayer_->setBackgroundColor(tint_->CGColor());
    colorLayer_->setBorderColor(CGColor::createGray(0, 0.1).get());
    colorLayer_->setBorderWidth(1);
    colorLayer_->setCornerRadius(kCornerRadius);
    colorLayer_->setNeedsDisplayOnBoundsChange(true);
    layer()->addSublayer(colorLayer_.get());

    rt::Ref<CAGradientLayer> gloss = CAGradientLayer::layer();
    gloss->setFrame(colorLayer_->frame());
    gloss->setColors({CGColor::createGray(1, 0.1), CGColor::createGray(0.2, 0.1)});
    gloss->setLocations(std::vector<CGFloat>{0, 1});
    gloss->setCornerRadius(kCornerRadius);
    gloss->setNeedsDisplayOnBoundsChange(true);
    layer()->addSublayer(gloss.get());

    // The new layers were added on top, so the title label is brought to the front to keep the
    // text over them.
    bringSubviewToFront(titleLabel());
}

void ConfirmButton::setSelected(bool selected) {
    // selected_ is recorded before toggle reads it.
    selected_ = selected;
    UIButton::setSelected(selected);
    toggle();
}

void ConfirmButton::disableWithTitle(const std::string& title) {
    disabled_ = title;
    toggle();
}

void ConfirmButton::setAnchor(CGPoint point) {
    CGRect frame = this->frame();
    // The point becomes the top-right corner: anchor (300, 10) with width 60 gives origin (240,
    // 10).
    frame.origin = {point.x - frame.size.width, point.y};
    setFrame(frame);
}

void ConfirmButton::setTintColor(UIColor* color) {
    float hue = 0, saturation = 0, brightness = 0;
    UIColor_Extras::hueSaturationBrightnessAlpha(color, &hue, &saturation, &brightness, nullptr);
    // Above 1 the conversion would give negative components.
    saturation = std::min(1.0f, saturation + 0.15f);
    tint_ = UIColor_Extras::confirmColorWithHueSaturationBrightnessAlpha(hue, saturation, brightness, 1);
    // colorLayer_ exists only after setupLayers, so this needs a button made by one of the
    // initialisers.
    colorLayer_->setBackgroundColor(tint_->CGColor());
    setNeedsDisplay();
}

void ConfirmButton::darken() {
    // A second darken while already pressed adds nothing.
    if (darkenLayer_) return;
    darkenLayer_ = CALayer::layer();
    darkenLayer_->setFrame(bounds());
    darkenLayer_->setBackgroundColor(CGColor::createGray(0, 0.2).get());
    darkenLayer_->setCornerRadius(kCornerRadius);
    layer()->addSublayer(darkenLayer_.get());
}

void ConfirmButton::lighten() {
    if (!darkenLayer_) return;
    darkenLayer_->removeFromSuperlayer();
    darkenLayer_ = nullptr;
}

CGFloat ConfirmButton::shiftFor(CGFloat delta) const {
    switch (toggleAnimation_) {
    // Worked example with delta 20: AnchorRight moves the left edge 20 to the left, AnchorCentre
    // moves it 10, and any other value leaves it where it is.
    case AnchorRight: return delta;
    case AnchorCentre: return delta / 2;
    default: return 0;
    }
}

void ConfirmButton::toggle() {
    // Disabled interaction doubles as the busy flag: a toggle that comes while one runs, or while
    // the caller has touches off, does nothing.
    if (!isUserInteractionEnabled()) return;
    setUserInteractionEnabled(false);
    titleLabel()->setAlpha(0);

    std::string text;
    rt::Ref<UIColor> from, to;
    // A disabled title wins over the armed state.
    if (!disabled_.empty()) {
        text = disabled_;
        setTitleColorForState(UIColor::colorWithWhiteAlpha(0.6, 1).get(), UIControlStateNormal);
        setTitleShadowColorForState(UIColor::whiteColor(), UIControlStateNormal);
        titleLabel()->setShadowOffset({0, 1});
        from = armedGreen(), to = inertBody();
    } else if (selected_) {
        text = confirm_;
        from = tint_, to = armedGreen();
    } else {
        text = title_;
        from = armedGreen(), to = tint_;
    }
    setTitleForState(text, UIControlStateNormal);
    // delta is the new width less the old one, negative when the title shrinks.
    const CGFloat delta = titleWidth(text) - frame().size.width;
    const CGFloat shift = shiftFor(delta);

    rt::Ref<ConfirmButton> self(this);
    CATransaction::begin();
    CATransaction::setAnimationDuration(kToggleDuration);
    // When the colour animation ends, the view's frame takes the new size and the loose layers
    // move back by shift into the new coordinates. Worked example: x 100, width 60, delta 30,
    // shift 30. The layers first go to x -30 with width 90, then the frame becomes x 70 with width
    // 90 and the layers return to x 0.
    CATransaction::setCompletionBlock([self, delta, shift] {
        CGRect frame = self->frame();
        frame.size.width += delta;
        frame.origin.x -= shift;
        self->setFrame(frame);
        CATransaction::begin();
        // Actions are disabled so this move is instant rather than another implicit animation.
        // Interaction comes back only when this inner transaction completes.
        CATransaction::setDisableActions(true);
        CATransaction::setCompletionBlock([self] { self->setUserInteractionEnabled(true); });
        for (const auto& sublayer : self->layer()->sublayers()) {
            if (sublayer->delegate()) continue;
            CGRect f = sublayer->frame();
            f.origin.x += shift;
            sublayer->setFrame(f);
        }
        self->titleLabel()->setAlpha(1);
        self->setNeedsLayout();
        self->layoutIfNeeded();
        CATransaction::commit();
    });
    rt::Ref<CABasicAnimation> colour = CABasicAnimation::animationWithKeyPath("backgroundColor");
    colour->setFromValue(from->CGColor());
    colour->setToValue(to->CGColor());
    colour->setDuration(kToggleDuration);
    colour->setFillMode(kCAFillModeForwards);
    // The animation is kept after it finishes, because colorLayer_'s own background still holds
    // the original tint. Reusing the same key replaces any earlier colour animation.
    colour->setRemovedOnCompletion(false);
    colorLayer_->addAnimationForKey(colour.get(), "colorAnimation");
    for (const auto& sublayer : layer()->sublayers()) {
        // The views' layers (the title, hidden meanwhile) are laid out again with the new frame.
        if (sublayer->delegate()) continue;
        // Inside the outer transaction these frame changes animate over the same 0.25 s as the
        // colour.
        CGRect f = sublayer->frame();
        f.size.width += delta;
        f.origin.x -= shift;
        sublayer->setFrame(f);
    }
    setNeedsDisplay();
    CATransaction::commit();
}

void ConfirmButton::removeCatcher() {
    if (!cancelOverlay_) return;
    cancelOverlay_->removeFromSuperview();
    cancelOverlay_ = nullptr;
}

void ConfirmButton::cancel() {
    // Does nothing when the button is not armed or while a toggle runs; otherwise it drops the
    // overlay and disarms, which toggles back to the title.
    if (!cancelOverlay_ || !isUserInteractionEnabled()) return;
    removeCatcher();
    setSelected(false);
}

void ConfirmButton::touchesBeganWithEvent(NSSet* touches, UIEvent* event) {
    // Touches are ignored once disabled, once confirmed, or while animating; otherwise the button
    // darkens to show it is pressed.
    if (!disabled_.empty() || confirmed_ || !isUserInteractionEnabled()) return;
    darken();
    UIButton::touchesBeganWithEvent(touches, event);
}

void ConfirmButton::touchesEndedWithEvent(NSSet* touches, UIEvent* event) {
    if (!disabled_.empty() || confirmed_ || !isUserInteractionEnabled()) return;
    auto* touch = static_cast<UITouch*>(touches->anyObject());
    UIView* parent = superview();
    // The pressed look goes away whatever the outcome.
    lighten();
    // A touch lifted outside the frame (in superview coordinates), or with no superview, is
    // cancelled rather than counted.
    if (!touch || !parent || !CGRectContainsPoint(frame(), touch->locationInView(parent))) {
        UIButton::touchesCancelledWithEvent(touches, event);
        return;
    }
    if (!selected_) {
        // The first tap only arms: the control's tracking ends without an up-inside.
        UIButton::touchesCancelledWithEvent(touches, event);
        setSelected(true);
        if (!cancelOverlay_) {
            cancelOverlay_ = UIButton::buttonWithType(UIButtonTypeCustom);
            // At the superview's bounds origin, so that it covers what the superview shows.
            cancelOverlay_->setFrame(CGRectMake(parent->bounds().origin.x, parent->bounds().origin.y, 1024, 1024));
            // A touch down on the overlay sends cancel. The button is then raised above the new
            // overlay so the confirming tap still reaches it.
            cancelOverlay_->addTargetActionForControlEvents(this, kCancel, UIControlEventTouchDown);
            parent->addSubview(cancelOverlay_.get());
            parent->bringSubviewToFront(this);
        }
        return;
    }
    // From here on every touch is ignored. The overlay goes, and the base handler sees the touch
    // end inside, which can fire up-inside.
    confirmed_ = true;
    removeCatcher();
    UIButton::touchesEndedWithEvent(touches, event);
}
