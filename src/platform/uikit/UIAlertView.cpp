#include "platform/uikit/UIAlertView.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"

#include <algorithm>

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
    b.property("delegate", "T@\"<UIAlertViewDelegate>\",N");
}

UIAlertView::~UIAlertView() = default;

UIAlertView* UIAlertView::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    return this;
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
    return static_cast<NSInteger>(buttons_.size()) - 1;
}

std::string UIAlertView::buttonTitleAtIndex(NSInteger index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<size_t>(index)];
}

void UIAlertView::setCancelButtonIndex(NSInteger index) {
    cancelButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
}

// The delegate

NSObject* UIAlertView::delegate() const { return rt::send(this, delegateSel); }

void UIAlertView::setDelegate(NSObject* delegate) { rt::send(this, setDelegateSel, delegate); }

NSObject* UIAlertView::delegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    return d ? rt::autorelease(std::move(d)) : nullptr;
}

void UIAlertView::setDelegate_r(NSObject* delegate) { delegate_ = delegate; }

// Showing and dismissing

void UIAlertView::show() {
    ui::detail::assertMainThread("-[UIAlertView show]");
    if (visible_) return;
    rt::Ref<UIAlertView> self(this);
    rt::AutoreleasePool pool;
    visible_ = true;
    shownList().push_back(self);
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIAlertViewDelegate::willPresentAlertView, this);
    firstOtherEnabled_ = true;
    if (firstOtherButtonIndex_ >= 0 && rt::respondsTo(d.get(), UIAlertViewDelegate::alertViewShouldEnableFirstOtherButton))
        firstOtherEnabled_ = rt::send(d.get(), UIAlertViewDelegate::alertViewShouldEnableFirstOtherButton, this);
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
