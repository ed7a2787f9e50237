/*
 * Shows a modal alert box centred in the key window above a dimming view: title, message and
 * buttons are laid out from fixed metrics, and buttonFrameAtIndex serves both drawRect and touch
 * hit-testing. show puts the alert in a static list that keeps it alive, sends willPresent, asks
 * whether the first other button is enabled, and sends didPresent on a later pass of the main run
 * loop. A tap, by touch or raiseButtonTap, sends clickedButtonAtIndex and then dismisses.
 * Dismissal sends willDismiss and clears visible_; finishDismissal then removes the views, sends
 * didDismiss and drops the list's reference. The delegate is held weakly and reached through
 * runtime accessor methods.
 */
#include "platform/uikit/UIAlertView.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/graphics/CGPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/ModalPanel.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace UIAlertViewDelegate {
// Delegate selectors; each is sent only when the delegate responds to it.
const rt::Sel<void(UIAlertView*, NSInteger)> alertViewClickedButtonAtIndex("alertView:clickedButtonAtIndex:");
const rt::Sel<void(UIAlertView*, NSInteger)> alertViewWillDismissWithButtonIndex("alertView:willDismissWithButtonIndex:");
const rt::Sel<void(UIAlertView*, NSInteger)> alertViewDidDismissWithButtonIndex("alertView:didDismissWithButtonIndex:");
const rt::Sel<void(UIAlertView*)> willPresentAlertView("willPresentAlertView:");
const rt::Sel<void(UIAlertView*)> didPresentAlertView("didPresentAlertView:");
const rt::Sel<void(UIAlertView*)> alertViewCancel("alertViewCancel:");
const rt::Sel<bool(UIAlertView*)> alertViewShouldEnableFirstOtherButton("alertViewShouldEnableFirstOtherButton:");

rt::Protocol* protocol() {
    // Built and registered once, on the first call, from the seven delegate selectors and their
    // type strings.
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UIAlertViewDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(alertViewClickedButtonAtIndex);
        add(alertViewCancel);
        add(willPresentAlertView);
        add(didPresentAlertView);
        add(alertViewWillDismissWithButtonIndex);
        add(alertViewDidDismissWithButtonIndex);
        add(alertViewShouldEnableFirstOtherButton);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UIAlertViewDelegate

namespace {

// Selectors for the accessors bound below; the public accessors send through them, so a
// replacement implementation on the class takes effect.
const rt::Sel<NSObject*()> delegateSel("delegate");
const rt::Sel<void(NSObject*)> setDelegateSel("setDelegate:");
const rt::Sel<NSInteger()> firstOtherButtonSel("firstOtherButton");
const rt::Sel<void(NSInteger)> setFirstOtherButtonSel("setFirstOtherButton:");

// The platform's alert metrics, in points.
constexpr CGFloat kAlertWidth = 284;
// Every layout value is derived from these, so drawing and hit-testing stay in step.
constexpr CGFloat kAlertEdgePadding = 16;
constexpr CGFloat kAlertTextSide = 12;
constexpr CGFloat kAlertTextGap = 8;
constexpr CGFloat kAlertButtonsGap = 16;
constexpr CGFloat kAlertButtonSide = 11;
constexpr CGFloat kAlertButtonHeight = 43;
constexpr CGFloat kAlertButtonGap = 8;
constexpr CGFloat kAlertRadius = 10;

rt::Ref<UIFont> alertTitleFont() { return UIFont::boldSystemFontOfSize(18); }
rt::Ref<UIFont> alertMessageFont() { return UIFont::systemFontOfSize(16); }
rt::Ref<UIFont> alertButtonFont() { return UIFont::boldSystemFontOfSize(18); }

CGFloat textHeight(const std::string& text, UIFont* font) {
    // Empty text measures 0, which lets boxHeight and buttonFrameAtIndex drop the gaps around a
    // missing title or message. Otherwise the text wraps at 284 - 2 * 12 = 260 points, is capped
    // at 1000 high, and is rounded up to a whole point.
    if (text.empty()) return 0;
    return std::ceil(
        UIStringDrawing::sizeWithFontConstrainedToSize(text, font, {kAlertWidth - 2 * kAlertTextSide, 1000}).height);
}

std::vector<rt::Ref<UIAlertView>>& shownAlertList() {
    // Allocated once and never deleted, so it is not destroyed at exit while alerts are still
    // held.
    static auto* const list = new std::vector<rt::Ref<UIAlertView>>;
    return *list;
}

}  // namespace

TN_DEFINE_CLASS(UIAlertView) {
    // The delegate and firstOtherButton accessors become runtime methods on the class, and
    // drawRect is bound to the view's draw selector.
    b.method<&UIAlertView::delegate_r>(delegateSel);
    b.method<&UIAlertView::setDelegate_r>(setDelegateSel);
    b.method<&UIAlertView::firstOtherButton_r>(firstOtherButtonSel);
    b.method<&UIAlertView::setFirstOtherButton_r>(setFirstOtherButtonSel);
    b.method<&UIAlertView::drawRect>(UIViewSel::drawRect);
    b.property("delegate", "T@\"<UIAlertViewDelegate>\",N");
}

UIAlertView::~UIAlertView() = default;

void UIAlertView::commonInit() {
    UIView::commonInit();
    setOpaque(false);
    // Redraws rather than stretches when resized.
    setContentMode(UIViewContentModeRedraw);
    // It stays in the middle of its window when the window changes size.
    setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                        UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
}

void UIAlertView::setTitle(const std::string& title) {
    title_ = title;
    // contentChanged re-centres and redraws only when the alert is in a superview.
    contentChanged();
}

void UIAlertView::setMessage(const std::string& message) {
    message_ = message;
    contentChanged();
}

UIAlertView* UIAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
    const std::string& title, const std::string& message, NSObject* delegate, const std::string& cancelButtonTitle,
    const std::vector<std::string>& otherButtonTitles) {
    // The zero frame is replaced by boxFrame when the alert is shown.
    initWithFrame(CGRectZero);
    title_ = title;
    message_ = message;
    // Goes through the runtime setter, so a substituted implementation sees the delegate.
    setDelegate(delegate);
    // The cancel button, if any, is added first and gets index 0; the others follow. Example:
    // cancel "No" with others "Yes" and "Maybe" gives cancel 0 and first other 1.
    if (!cancelButtonTitle.empty()) cancelButtonIndex_ = addButtonWithTitle(cancelButtonTitle);
    for (const std::string& other : otherButtonTitles) {
        NSInteger index = addButtonWithTitle(other);
        if (firstOtherButtonIndex_ < 0) firstOtherButtonIndex_ = index;
    }
    return this;
}

// Buttons

NSInteger UIAlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    contentChanged();
    // Answers the new button's index; buttons added this way never become the first other button.
    return static_cast<NSInteger>(buttons_.size()) - 1;
}

std::string UIAlertView::buttonTitleAtIndex(NSInteger index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<size_t>(index)];
}

void UIAlertView::setCancelButtonIndex(NSInteger index) {
    // An index outside the buttons becomes -1, meaning no cancel button.
    cancelButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    contentChanged();
}

// The delegate

NSObject* UIAlertView::delegate() const { return rt::send(this, delegateSel); }

// Both accessors send through the runtime, so they answer whatever the class's current "delegate"
// and "setDelegate:" implementations do, and these may differ from delegate_.
void UIAlertView::setDelegate(NSObject* delegate) { rt::send(this, setDelegateSel, delegate); }

NSObject* UIAlertView::delegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    // The locked strong reference is handed to autorelease so the returned pointer stays valid
    // until the current pool drains; the result is null once the delegate has gone.
    return d ? rt::autorelease(std::move(d)) : nullptr;
}

void UIAlertView::setDelegate_r(NSObject* delegate) { delegate_ = delegate; }

// Layout

CGFloat UIAlertView::boxHeight() const {
    CGFloat bottom = 0;
    // Height is the lowest button's bottom plus padding.
    for (NSInteger i = 0; i < numberOfButtons(); ++i) bottom = std::max(bottom, CGRectGetMaxY(buttonFrameAtIndex(i)));
    if (numberOfButtons() == 0) {
        CGFloat t = textHeight(title_, alertTitleFont().get()), m = textHeight(message_, alertMessageFont().get());
        // Without buttons, the text block sets the height. Example: a 22-point title and no
        // message give 16 + 22 = 38, so a box of 54.
        bottom = kAlertEdgePadding + t + (t > 0 && m > 0 ? kAlertTextGap : 0) + m;
    }
    return bottom + kAlertEdgePadding;
}

CGRect UIAlertView::buttonFrameAtIndex(NSInteger index) const {
    NSInteger n = numberOfButtons();
    if (index < 0 || index >= n) return CGRectZero;
    CGFloat t = textHeight(title_, alertTitleFont().get()), m = textHeight(message_, alertMessageFont().get());
    // Example: a 22-point title and a 40-point message give a button top of 16 + 22 + 8 + 40 + 16
    // = 102; with neither, the top is 16.
    CGFloat top = kAlertEdgePadding + t + (t > 0 && m > 0 ? kAlertTextGap : 0) + m + (t > 0 || m > 0 ? kAlertButtonsGap : 0);
    CGFloat fullWidth = kAlertWidth - 2 * kAlertButtonSide;
    if (n == 2) {
        // Side by side, the cancel button on the left.
        NSInteger slot = cancelButtonIndex_ >= 0 ? (index == cancelButtonIndex_ ? 0 : 1) : index;
        // Without a cancel button, slots follow the indices. Each width is (284 - 22 - 8) / 2 =
        // 127, so slot 1 starts at 11 + 135 = 146.
        CGFloat width = (fullWidth - kAlertButtonGap) / 2;
        return CGRectMake(kAlertButtonSide + slot * (width + kAlertButtonGap), top, width, kAlertButtonHeight);
    }
    // One under another, the cancel button last.
    NSInteger slot = index;
    // Example with three buttons and cancel at 0: button 1 takes slot 0, button 2 takes slot 1,
    // and the cancel button takes slot 2, at the bottom.
    if (cancelButtonIndex_ >= 0) slot = index == cancelButtonIndex_ ? n - 1 : (index > cancelButtonIndex_ ? index - 1 : index);
    return CGRectMake(kAlertButtonSide, top + slot * (kAlertButtonHeight + kAlertButtonGap), fullWidth, kAlertButtonHeight);
}

CGRect UIAlertView::boxFrame() const {
    UIView* container = superview();
    // Before it has a superview, the screen's bounds are used; the origin is floored to whole
    // points.
    CGRect b = container ? container->bounds() : UIScreen::mainScreen()->bounds();
    CGFloat h = boxHeight();
    return CGRectMake(std::floor(CGRectGetMidX(b) - kAlertWidth / 2), std::floor(CGRectGetMidY(b) - h / 2), kAlertWidth, h);
}

void UIAlertView::contentChanged() {
    if (!superview()) return;
    // Set without animation so a text change does not animate the box.
    UIView::performWithoutAnimation([&] { setFrame(boxFrame()); });
    setNeedsDisplay();
}

// Drawing

void UIAlertView::drawRect(CGRect) {
    // Without a current context nothing is drawn.
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    // A deep blue box with a light rim.
    rt::Ref<CGPath> box = CGPath::createWithRoundedRect(CGRectInset(b, 1, 1), kAlertRadius, kAlertRadius);
    ctx->setRGBFillColor(0.05, 0.12, 0.3, 0.92);
    ctx->addPath(box.get());
    ctx->fillPath();
    ctx->setGrayStrokeColor(0.9, 1);
    ctx->setLineWidth(2);
    ctx->addPath(box.get());
    ctx->strokePath();

    UIColor::colorWithWhiteAlpha(1, 1)->setFill();
    CGFloat y = kAlertEdgePadding;
    CGFloat textWidth = kAlertWidth - 2 * kAlertTextSide;
    if (!title_.empty()) {
        rt::Ref<UIFont> font = alertTitleFont();
        UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(
            title_, CGRectMake(kAlertTextSide, y, textWidth, 1000), font.get(), NSLineBreakByWordWrapping, NSTextAlignmentCenter);
        // The message starts below the title's measured height and the gap.
        y += textHeight(title_, font.get()) + kAlertTextGap;
    }
    if (!message_.empty()) {
        UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(message_, CGRectMake(kAlertTextSide, y, textWidth, 1000),
                                                                 alertMessageFont().get(), NSLineBreakByWordWrapping,
                                                                 NSTextAlignmentCenter);
    }
    rt::Ref<UIFont> font = alertButtonFont();
    for (NSInteger i = 0; i < numberOfButtons(); ++i) {
        ui::detail::ModalButtonLook look{0.4, 0.47, 0.64, 1, 5};
        // The cancel button gets its own look; a first other button that the delegate disabled
        // keeps its look but with dimmer text.
        if (i == cancelButtonIndex_) look = {0.2, 0.25, 0.4, 1, 5};
        if (i == firstOtherButtonIndex_ && !firstOtherEnabled_) look.textWhite = 0.6;
        ui::detail::drawModalButton(ctx, buttonFrameAtIndex(i), buttons_[static_cast<size_t>(i)], font.get(), look);
    }
}

// Showing and dismissing

void UIAlertView::show() {
    ui::detail::assertMainThread("-[UIAlertView show]");
    // Showing an alert that is already visible does nothing.
    if (visible_) return;
    // The local reference keeps the alert alive through the delegate calls below, and objects
    // autoreleased during them are released when the pool ends.
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    visible_ = true;
    // The list's reference keeps the alert alive until finishDismissal removes it.
    shownAlertList().push_back(self);
    // Without a key window (a program not on screen yet) the alert is only in the list.
    if (UIWindow* key = UIApplication::sharedApplication()->keyWindow()) {
        // The dimming view is added before the alert, so the alert lies above it.
        dimming_ = ui::detail::addDimmingView(key, ui::detail::kModalDimmingAlpha);
        UIView::performWithoutAnimation([&] {
            key->addSubview(this);
            setFrame(boxFrame());
        });
        setNeedsDisplay();
    }
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIAlertViewDelegate::willPresentAlertView, this);
    // Reset on each show, and asked only when there is a first other button and the delegate
    // implements the query.
    firstOtherEnabled_ = true;
    if (firstOtherButtonIndex_ >= 0 && rt::respondsTo(d.get(), UIAlertViewDelegate::alertViewShouldEnableFirstOtherButton))
        firstOtherEnabled_ = rt::send(d.get(), UIAlertViewDelegate::alertViewShouldEnableFirstOtherButton, this);
    if (!firstOtherEnabled_) setNeedsDisplay();
    rt::Weak<UIAlertView> weak(self);
    // didPresent comes on a later pass of the run loop. The block holds the alert weakly and skips
    // the call if the alert was dismissed in between; it uses the delegate current at that time.
    NSRunLoop::mainRunLoop()->performBlock([weak] {
        rt::Ref<UIAlertView> alert = weak.lock();
        if (!alert || !alert->visible_) return;
        rt::AutoreleasePool inner;
        rt::Ref<NSObject> presentedTo(alert->delegate_.lock());
        rt::sendIfResponds(presentedTo.get(), UIAlertViewDelegate::didPresentAlertView, alert.get());
    });
}

void UIAlertView::dismissWithClickedButtonIndexAnimated(NSInteger buttonIndex, bool animated) {
    // A second dismissal while one is pending is ignored; dismissing_ stays set until
    // finishDismissal has run.
    if (!visible_ || dismissing_) return;
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    dismissing_ = true;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIAlertViewDelegate::alertViewWillDismissWithButtonIndex, this, buttonIndex);
    // isVisible answers false from willDismiss onward, even while an animated dismissal is still
    // pending.
    visible_ = false;
    // When animated, the block's strong reference keeps the alert alive until finishDismissal runs
    // on a later pass.
    if (animated) NSRunLoop::mainRunLoop()->performBlock([self, buttonIndex] { self->finishDismissal(buttonIndex); });
    else finishDismissal(buttonIndex);
}

void UIAlertView::finishDismissal(NSInteger buttonIndex) {
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    // Moving the dimming view out of the member clears it before it is removed.
    if (rt::Ref<UIView> dim = std::move(dimming_)) dim->removeFromSuperview();
    removeFromSuperview();
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIAlertViewDelegate::alertViewDidDismissWithButtonIndex, this, buttonIndex);
    // Cleared only after didDismiss, so taps and cancels during that call return early.
    dismissing_ = false;
    auto& list = shownAlertList();
    // The list's reference is dropped last; the local reference keeps this alive to the end of the
    // method.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& a) { return a.get() == this; }), list.end());
}

// Answers a copy, so callers can dismiss alerts while walking it.
std::vector<rt::Ref<UIAlertView>> UIAlertView::shownAlerts() { return shownAlertList(); }

bool UIAlertView::raiseButtonTap(NSInteger buttonIndex) {
    if (!visible_ || dismissing_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return false;
    // A first other button that the delegate disabled refuses taps.
    if (buttonIndex == firstOtherButtonIndex_ && !firstOtherEnabled_) return false;
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIAlertViewDelegate::alertViewClickedButtonAtIndex, this, buttonIndex);
    // The click reaches the delegate before willDismiss, and the dismissal is animated.
    dismissWithClickedButtonIndexAnimated(buttonIndex, true);
    return true;
}

void UIAlertView::raiseCancel() {
    if (!visible_ || dismissing_) return;
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
    // If the delegate implements cancel, it is told and the alert is dismissed at once with the
    // cancel index (-1 without one), with no click. Otherwise a cancel button counts as a tap, and
    // without one the alert is dismissed at once with -1.
    if (rt::respondsTo(d.get(), UIAlertViewDelegate::alertViewCancel)) {
        rt::send(d.get(), UIAlertViewDelegate::alertViewCancel, this);
        dismissWithClickedButtonIndexAnimated(cancelButtonIndex_, false);
    } else if (cancelButtonIndex_ >= 0) {
        raiseButtonTap(cancelButtonIndex_);
    } else {
        dismissWithClickedButtonIndexAnimated(-1, false);
    }
}

// Touches

void UIAlertView::touchesBeganWithEvent(NSSet*, UIEvent*) {}

void UIAlertView::touchesEndedWithEvent(NSSet* touches, UIEvent*) {
    // Uses the same frames drawRect uses; a negative answer means the touch ended on no button,
    // and then nothing happens.
    NSInteger i = ui::detail::modalButtonUnderTouch(touches, this, numberOfButtons(),
                                                    [this](NSInteger b) { return buttonFrameAtIndex(b); });
    if (i >= 0) raiseButtonTap(i);
}
