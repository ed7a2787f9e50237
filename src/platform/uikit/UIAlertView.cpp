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
const rt::Sel<void(UIAlertView*, NSInteger)> alertViewClickedButtonAtIndex("alertView:clickedButtonAtIndex:");
const rt::Sel<void(UIAlertView*, NSInteger)> alertViewWillDismissWithButtonIndex("alertView:willDismissWithButtonIndex:");
const rt::Sel<void(UIAlertView*, NSInteger)> alertViewDidDismissWithButtonIndex("alertView:didDismissWithButtonIndex:");
const rt::Sel<void(UIAlertView*)> willPresentAlertView("willPresentAlertView:");
const rt::Sel<void(UIAlertView*)> didPresentAlertView("didPresentAlertView:");
const rt::Sel<void(UIAlertView*)> alertViewCancel("alertViewCancel:");
const rt::Sel<bool(UIAlertView*)> alertViewShouldEnableFirstOtherButton("alertViewShouldEnableFirstOtherButton:");

rt::Protocol* protocol() {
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

const rt::Sel<NSObject*()> delegateSel("delegate");
const rt::Sel<void(NSObject*)> setDelegateSel("setDelegate:");
const rt::Sel<NSInteger()> firstOtherButtonSel("firstOtherButton");
const rt::Sel<void(NSInteger)> setFirstOtherButtonSel("setFirstOtherButton:");

// The platform's alert metrics, in points.
constexpr CGFloat kBoxWidth = 284;
constexpr CGFloat kEdgePadding = 16;
constexpr CGFloat kTextSide = 12;
constexpr CGFloat kTextGap = 8;
constexpr CGFloat kButtonsGap = 16;
constexpr CGFloat kButtonSide = 11;
constexpr CGFloat kButtonHeight = 43;
constexpr CGFloat kButtonGap = 8;
constexpr CGFloat kBoxRadius = 10;

rt::Ref<UIFont> titleFont() { return UIFont::boldSystemFontOfSize(18); }
rt::Ref<UIFont> messageFont() { return UIFont::systemFontOfSize(16); }
rt::Ref<UIFont> buttonFont() { return UIFont::boldSystemFontOfSize(18); }

CGFloat textHeight(const std::string& text, UIFont* font) {
    if (text.empty()) return 0;
    return std::ceil(
        UIStringDrawing::sizeWithFontConstrainedToSize(text, font, {kBoxWidth - 2 * kTextSide, 1000}).height);
}

std::vector<rt::Ref<UIAlertView>>& shownList() {
    static auto* const list = new std::vector<rt::Ref<UIAlertView>>;
    return *list;
}

}  // namespace

TN_DEFINE_CLASS(UIAlertView) {
    b.method<&UIAlertView::delegate_r>(delegateSel);
    b.method<&UIAlertView::setDelegate_r>(setDelegateSel);
    b.method<&UIAlertView::firstOtherButton_r>(firstOtherButtonSel);
    b.method<&UIAlertView::setFirstOtherButton_r>(setFirstOtherButtonSel);
    b.method<&UIAlertView::drawRect>(UIViewSel::drawRect);
    b.property("delegate", "T@\"<UIAlertViewDelegate>\",N");
}

UIAlertView::~UIAlertView() = default;

UIAlertView* UIAlertView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setOpaque(false);
    setContentMode(UIViewContentModeRedraw);
    // It stays in the middle of its window when the window changes size.
    setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                        UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    return this;
}

void UIAlertView::setTitle(const std::string& title) {
    title_ = title;
    contentChanged();
}

void UIAlertView::setMessage(const std::string& message) {
    message_ = message;
    contentChanged();
}

UIAlertView* UIAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
    const std::string& title, const std::string& message, NSObject* delegate, const std::string& cancelButtonTitle,
    const std::vector<std::string>& otherButtonTitles) {
    initWithFrame(CGRectZero);
    title_ = title;
    message_ = message;
    setDelegate(delegate);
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
    return static_cast<NSInteger>(buttons_.size()) - 1;
}

std::string UIAlertView::buttonTitleAtIndex(NSInteger index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<size_t>(index)];
}

void UIAlertView::setCancelButtonIndex(NSInteger index) {
    cancelButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    contentChanged();
}

// The delegate

NSObject* UIAlertView::delegate() const { return rt::send(this, delegateSel); }

void UIAlertView::setDelegate(NSObject* delegate) { rt::send(this, setDelegateSel, delegate); }

NSObject* UIAlertView::delegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    return d ? rt::autorelease(std::move(d)) : nullptr;
}

void UIAlertView::setDelegate_r(NSObject* delegate) { delegate_ = delegate; }

// Layout

CGFloat UIAlertView::boxHeight() const {
    CGFloat bottom = 0;
    for (NSInteger i = 0; i < numberOfButtons(); ++i) bottom = std::max(bottom, CGRectGetMaxY(buttonFrameAtIndex(i)));
    if (numberOfButtons() == 0) {
        CGFloat t = textHeight(title_, titleFont().get()), m = textHeight(message_, messageFont().get());
        bottom = kEdgePadding + t + (t > 0 && m > 0 ? kTextGap : 0) + m;
    }
    return bottom + kEdgePadding;
}

CGRect UIAlertView::buttonFrameAtIndex(NSInteger index) const {
    NSInteger n = numberOfButtons();
    if (index < 0 || index >= n) return CGRectZero;
    CGFloat t = textHeight(title_, titleFont().get()), m = textHeight(message_, messageFont().get());
    CGFloat top = kEdgePadding + t + (t > 0 && m > 0 ? kTextGap : 0) + m + (t > 0 || m > 0 ? kButtonsGap : 0);
    CGFloat fullWidth = kBoxWidth - 2 * kButtonSide;
    if (n == 2) {
        // Side by side, the cancel button on the left.
        NSInteger slot = cancelButtonIndex_ >= 0 ? (index == cancelButtonIndex_ ? 0 : 1) : index;
        CGFloat width = (fullWidth - kButtonGap) / 2;
        return CGRectMake(kButtonSide + slot * (width + kButtonGap), top, width, kButtonHeight);
    }
    // One under another, the cancel button last.
    NSInteger slot = index;
    if (cancelButtonIndex_ >= 0) slot = index == cancelButtonIndex_ ? n - 1 : (index > cancelButtonIndex_ ? index - 1 : index);
    return CGRectMake(kButtonSide, top + slot * (kButtonHeight + kButtonGap), fullWidth, kButtonHeight);
}

CGRect UIAlertView::boxFrame() const {
    UIView* container = superview();
    CGRect b = container ? container->bounds() : UIScreen::mainScreen()->bounds();
    CGFloat h = boxHeight();
    return CGRectMake(std::floor(CGRectGetMidX(b) - kBoxWidth / 2), std::floor(CGRectGetMidY(b) - h / 2), kBoxWidth, h);
}

void UIAlertView::contentChanged() {
    if (!superview()) return;
    UIView::performWithoutAnimation([&] { setFrame(boxFrame()); });
    setNeedsDisplay();
}

// Drawing

void UIAlertView::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    // A deep blue box with a light rim.
    rt::Ref<CGPath> box = CGPath::createWithRoundedRect(CGRectInset(b, 1, 1), kBoxRadius, kBoxRadius);
    ctx->setRGBFillColor(0.05, 0.12, 0.3, 0.92);
    ctx->addPath(box.get());
    ctx->fillPath();
    ctx->setGrayStrokeColor(0.9, 1);
    ctx->setLineWidth(2);
    ctx->addPath(box.get());
    ctx->strokePath();

    UIColor::colorWithWhiteAlpha(1, 1)->setFill();
    CGFloat y = kEdgePadding;
    CGFloat textWidth = kBoxWidth - 2 * kTextSide;
    if (!title_.empty()) {
        rt::Ref<UIFont> font = titleFont();
        UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(
            title_, CGRectMake(kTextSide, y, textWidth, 1000), font.get(), NSLineBreakByWordWrapping, NSTextAlignmentCenter);
        y += textHeight(title_, font.get()) + kTextGap;
    }
    if (!message_.empty()) {
        UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(message_, CGRectMake(kTextSide, y, textWidth, 1000),
                                                                 messageFont().get(), NSLineBreakByWordWrapping,
                                                                 NSTextAlignmentCenter);
    }
    rt::Ref<UIFont> font = buttonFont();
    for (NSInteger i = 0; i < numberOfButtons(); ++i) {
        ui::detail::ModalButtonLook look{0.4, 0.47, 0.64, 1, 5};
        if (i == cancelButtonIndex_) look = {0.2, 0.25, 0.4, 1, 5};
        if (i == firstOtherButtonIndex_ && !firstOtherEnabled_) look.textWhite = 0.6;
        ui::detail::drawModalButton(ctx, buttonFrameAtIndex(i), buttons_[static_cast<size_t>(i)], font.get(), look);
    }
}

// Showing and dismissing

void UIAlertView::show() {
    ui::detail::assertMainThread("-[UIAlertView show]");
    if (visible_) return;
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    visible_ = true;
    shownList().push_back(self);
    // Without a key window (a program not on screen yet) the alert is only in the list.
    if (UIWindow* key = UIApplication::sharedApplication()->keyWindow()) {
        dimming_ = ui::detail::addDimmingView(key, ui::detail::kModalDimmingAlpha);
        UIView::performWithoutAnimation([&] {
            key->addSubview(this);
            setFrame(boxFrame());
        });
        setNeedsDisplay();
    }
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIAlertViewDelegate::willPresentAlertView, this);
    firstOtherEnabled_ = true;
    if (firstOtherButtonIndex_ >= 0 && rt::respondsTo(d.get(), UIAlertViewDelegate::alertViewShouldEnableFirstOtherButton))
        firstOtherEnabled_ = rt::send(d.get(), UIAlertViewDelegate::alertViewShouldEnableFirstOtherButton, this);
    if (!firstOtherEnabled_) setNeedsDisplay();
    rt::Weak<UIAlertView> weak(self);
    NSRunLoop::mainRunLoop()->performBlock([weak] {
        rt::Ref<UIAlertView> alert = weak.lock();
        if (!alert || !alert->visible_) return;
        rt::AutoreleasePool inner;
        rt::Ref<NSObject> presentedTo(alert->delegate_.lock());
        rt::sendIfResponds(presentedTo.get(), UIAlertViewDelegate::didPresentAlertView, alert.get());
    });
}

void UIAlertView::dismissWithClickedButtonIndexAnimated(NSInteger buttonIndex, bool animated) {
    if (!visible_ || dismissing_) return;
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    dismissing_ = true;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIAlertViewDelegate::alertViewWillDismissWithButtonIndex, this, buttonIndex);
    visible_ = false;
    if (animated) NSRunLoop::mainRunLoop()->performBlock([self, buttonIndex] { self->finishDismissal(buttonIndex); });
    else finishDismissal(buttonIndex);
}

void UIAlertView::finishDismissal(NSInteger buttonIndex) {
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    if (rt::Ref<UIView> dim = std::move(dimming_)) dim->removeFromSuperview();
    removeFromSuperview();
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIAlertViewDelegate::alertViewDidDismissWithButtonIndex, this, buttonIndex);
    dismissing_ = false;
    auto& list = shownList();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& a) { return a.get() == this; }), list.end());
}

std::vector<rt::Ref<UIAlertView>> UIAlertView::shownAlerts() { return shownList(); }

bool UIAlertView::raiseButtonTap(NSInteger buttonIndex) {
    if (!visible_ || dismissing_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return false;
    if (buttonIndex == firstOtherButtonIndex_ && !firstOtherEnabled_) return false;
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIAlertViewDelegate::alertViewClickedButtonAtIndex, this, buttonIndex);
    dismissWithClickedButtonIndexAnimated(buttonIndex, true);
    return true;
}

void UIAlertView::raiseCancel() {
    if (!visible_ || dismissing_) return;
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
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
    NSInteger i = ui::detail::modalButtonUnderTouch(touches, this, numberOfButtons(),
                                                    [this](NSInteger b) { return buttonFrameAtIndex(b); });
    if (i >= 0) raiseButtonTap(i);
}
