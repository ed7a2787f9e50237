#include "platform/uikit/UIActionSheet.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/ModalPanel.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>

namespace UIActionSheetDelegate {
const rt::Sel<void(UIActionSheet*, NSInteger)> actionSheetClickedButtonAtIndex("actionSheet:clickedButtonAtIndex:");
const rt::Sel<void(UIActionSheet*)> actionSheetCancel("actionSheetCancel:");
const rt::Sel<void(UIActionSheet*)> willPresentActionSheet("willPresentActionSheet:");
const rt::Sel<void(UIActionSheet*)> didPresentActionSheet("didPresentActionSheet:");
const rt::Sel<void(UIActionSheet*, NSInteger)> actionSheetWillDismissWithButtonIndex(
    "actionSheet:willDismissWithButtonIndex:");
const rt::Sel<void(UIActionSheet*, NSInteger)> actionSheetDidDismissWithButtonIndex(
    "actionSheet:didDismissWithButtonIndex:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UIActionSheetDelegate");
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(actionSheetClickedButtonAtIndex);
        add(actionSheetCancel);
        add(willPresentActionSheet);
        add(didPresentActionSheet);
        add(actionSheetWillDismissWithButtonIndex);
        add(actionSheetDidDismissWithButtonIndex);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UIActionSheetDelegate

namespace {

const rt::Sel<NSObject*()> actionSheetDelegateSel("delegate");
const rt::Sel<void(NSObject*)> setActionSheetDelegateSel("setDelegate:");

// The platform's sheet metrics, in points.
constexpr CGFloat kSheetSideMargin = 20;
constexpr CGFloat kSheetEdgePadding = 15;
constexpr CGFloat kSheetButtonHeight = 44;
constexpr CGFloat kSheetButtonGap = 8;
constexpr CGFloat kSheetCancelGap = 7;
constexpr CGFloat kSheetTitleGap = 10;
constexpr double kSheetSlideDuration = 0.3;

std::vector<rt::Ref<UIActionSheet>>& shownSheetList() {
    static auto* const list = new std::vector<rt::Ref<UIActionSheet>>;
    return *list;
}

rt::Ref<UIFont> sheetTitleFont() { return UIFont::systemFontOfSize(13); }
rt::Ref<UIFont> sheetButtonFont() { return UIFont::boldSystemFontOfSize(19); }

}  // namespace

TN_DEFINE_CLASS(UIActionSheet) {
    b.method<&UIActionSheet::delegate_r>(actionSheetDelegateSel);
    b.method<&UIActionSheet::setDelegate_r>(setActionSheetDelegateSel);
    b.method<&UIActionSheet::drawRect>(UIViewSel::drawRect);
    b.property("delegate", "T@\"<UIActionSheetDelegate>\",N");
}

UIActionSheet::~UIActionSheet() = default;

UIActionSheet* UIActionSheet::initWithFrame(CGRect frame) {
    UIView::initWithFrame(frame);
    setOpaque(false);
    setContentMode(UIViewContentModeRedraw);
    return this;
}

UIActionSheet* UIActionSheet::initWithTitleDelegateCancelButtonTitleDestructiveButtonTitleOtherButtonTitles(
    const std::string& title, NSObject* delegate, const std::string& cancelButtonTitle,
    const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles) {
    initWithFrame(CGRectZero);
    title_ = title;
    setDelegate(delegate);
    // The platform's order: destructive first, the others, cancel last.
    if (!destructiveButtonTitle.empty()) destructiveButtonIndex_ = addButtonWithTitle(destructiveButtonTitle);
    for (const std::string& other : otherButtonTitles) addButtonWithTitle(other);
    if (!cancelButtonTitle.empty()) cancelButtonIndex_ = addButtonWithTitle(cancelButtonTitle);
    return this;
}

void UIActionSheet::setTitle(const std::string& title) {
    title_ = title;
    setNeedsDisplay();
}

// Buttons

NSInteger UIActionSheet::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    setNeedsDisplay();
    return static_cast<NSInteger>(buttons_.size()) - 1;
}

std::string UIActionSheet::buttonTitleAtIndex(NSInteger index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<size_t>(index)];
}

void UIActionSheet::setCancelButtonIndex(NSInteger index) {
    cancelButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    setNeedsDisplay();
}

void UIActionSheet::setDestructiveButtonIndex(NSInteger index) {
    destructiveButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    setNeedsDisplay();
}

NSInteger UIActionSheet::firstOtherButtonIndex() const {
    for (NSInteger i = 0; i < numberOfButtons(); ++i)
        if (i != cancelButtonIndex_ && i != destructiveButtonIndex_) return i;
    return -1;
}

// The delegate

NSObject* UIActionSheet::delegate() const { return rt::send(this, actionSheetDelegateSel); }

void UIActionSheet::setDelegate(NSObject* delegate) { rt::send(this, setActionSheetDelegateSel, delegate); }

NSObject* UIActionSheet::delegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    return d ? rt::autorelease(std::move(d)) : nullptr;
}

void UIActionSheet::setDelegate_r(NSObject* delegate) { delegate_ = delegate; }

// Layout

CGFloat UIActionSheet::panelHeight() const {
    CGFloat width = UIScreen::mainScreen()->bounds().size.width - 2 * kSheetSideMargin;
    CGFloat h = kSheetEdgePadding;
    if (!title_.empty())
        h += UIStringDrawing::sizeWithFontConstrainedToSize(title_, sheetTitleFont().get(), {width, 1000}).height + kSheetTitleGap;
    NSInteger n = numberOfButtons();
    h += n * kSheetButtonHeight + std::max<NSInteger>(0, n - 1) * kSheetButtonGap;
    if (cancelButtonIndex_ >= 0 && n > 1) h += kSheetCancelGap;
    return h + kSheetEdgePadding;
}

CGRect UIActionSheet::buttonFrameAtIndex(NSInteger index) const {
    if (index < 0 || index >= numberOfButtons()) return CGRectZero;
    CGFloat width = bounds().size.width > 0 ? bounds().size.width : UIScreen::mainScreen()->bounds().size.width;
    CGFloat y = kSheetEdgePadding;
    if (!title_.empty())
        y += UIStringDrawing::sizeWithFontConstrainedToSize(title_, sheetTitleFont().get(), {width - 2 * kSheetSideMargin, 1000})
                 .height +
             kSheetTitleGap;
    for (NSInteger i = 0; i < index; ++i) y += kSheetButtonHeight + kSheetButtonGap;
    // The cancel button stands a little apart from the rest.
    if (index == cancelButtonIndex_ && index > 0) y += kSheetCancelGap;
    return CGRectMake(kSheetSideMargin, y, width - 2 * kSheetSideMargin, kSheetButtonHeight);
}

CGRect UIActionSheet::panelFrame() const {
    UIView* container = superview();
    CGRect b = container ? container->bounds() : UIScreen::mainScreen()->bounds();
    CGFloat h = panelHeight();
    return CGRectMake(b.origin.x, CGRectGetMaxY(b) - h, b.size.width, h);
}

// Drawing

void UIActionSheet::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    ctx->setGrayFillColor(0.1, style_ == UIActionSheetStyleBlackOpaque ? 1 : 0.85);
    ctx->fillRect(b);
    ctx->setGrayFillColor(0.45, 1);
    ctx->fillRect(CGRectMake(b.origin.x, b.origin.y, b.size.width, 1));
    if (!title_.empty()) {
        UIColor::colorWithWhiteAlpha(0.85, 1)->setFill();
        CGRect t = CGRectMake(kSheetSideMargin, kSheetEdgePadding, b.size.width - 2 * kSheetSideMargin, 1000);
        UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(title_, t, sheetTitleFont().get(), NSLineBreakByWordWrapping,
                                                                 NSTextAlignmentCenter);
    }
    rt::Ref<UIFont> font = sheetButtonFont();
    for (NSInteger i = 0; i < numberOfButtons(); ++i) {
        ui::detail::ModalButtonLook look{0.97, 0.97, 0.97, 0.1, 6};
        if (i == destructiveButtonIndex_) look = {0.85, 0.1, 0.1, 1, 6};
        else if (i == cancelButtonIndex_) look = {0.25, 0.25, 0.25, 1, 6};
        ui::detail::drawModalButton(ctx, buttonFrameAtIndex(i), buttons_[static_cast<size_t>(i)], font.get(), look);
    }
}

// Showing and dismissing

void UIActionSheet::showInView(UIView* view) {
    ui::detail::assertMainThread("-[UIActionSheet showInView:]");
    if (visible_ || !view) return;
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    UIView* container = view->window() ? static_cast<UIView*>(view->window()) : view;
    visible_ = true;
    shownSheetList().push_back(self);
    dimming_ = ui::detail::addDimmingView(container, 0);
    rt::Ref<UIView> dim = dimming_;
    UIView::performWithoutAnimation([&] {
        container->addSubview(this);
        CGRect shown = panelFrame();
        setFrame(CGRectOffset(shown, 0, shown.size.height));
    });
    setNeedsDisplay();
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::willPresentActionSheet, this);
    rt::Weak<UIActionSheet> weak(self);
    UIView::animateWithDurationAnimationsCompletion(
        kSheetSlideDuration,
        [&] {
            setFrame(panelFrame());
            dim->setAlpha(ui::detail::kModalDimmingAlpha);
        },
        [weak](bool) {
            rt::Ref<UIActionSheet> sheet = weak.lock();
            if (!sheet || !sheet->visible_) return;
            rt::AutoreleasePool inner;
            rt::Ref<NSObject> presentedTo(sheet->delegate_.lock());
            rt::sendIfResponds(presentedTo.get(), UIActionSheetDelegate::didPresentActionSheet, sheet.get());
        });
}

void UIActionSheet::dismissWithClickedButtonIndexAnimated(NSInteger buttonIndex, bool animated) {
    if (!visible_ || dismissing_) return;
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    dismissing_ = true;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::actionSheetWillDismissWithButtonIndex, this, buttonIndex);
    visible_ = false;
    if (!animated) {
        finishDismissal(buttonIndex);
        return;
    }
    rt::Ref<UIView> dim = dimming_;
    UIView::animateWithDurationAnimationsCompletion(
        kSheetSlideDuration,
        [&] {
            setFrame(CGRectOffset(frame(), 0, frame().size.height));
            if (dim) dim->setAlpha(0);
        },
        [self, buttonIndex](bool) { self->finishDismissal(buttonIndex); });
}

void UIActionSheet::finishDismissal(NSInteger buttonIndex) {
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    if (rt::Ref<UIView> dim = std::move(dimming_)) dim->removeFromSuperview();
    removeFromSuperview();
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::actionSheetDidDismissWithButtonIndex, this, buttonIndex);
    dismissing_ = false;
    auto& list = shownSheetList();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == this; }), list.end());
}

std::vector<rt::Ref<UIActionSheet>> UIActionSheet::shownActionSheets() { return shownSheetList(); }

bool UIActionSheet::raiseButtonTap(NSInteger buttonIndex) {
    if (!visible_ || dismissing_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return false;
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::actionSheetClickedButtonAtIndex, this, buttonIndex);
    dismissWithClickedButtonIndexAnimated(buttonIndex, true);
    return true;
}

void UIActionSheet::raiseCancel() {
    if (!visible_ || dismissing_) return;
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::actionSheetCancel, this);
    dismissWithClickedButtonIndexAnimated(cancelButtonIndex_, false);
}

// Touches

void UIActionSheet::touchesBeganWithEvent(NSSet*, UIEvent*) {}

void UIActionSheet::touchesEndedWithEvent(NSSet* touches, UIEvent*) {
    NSInteger i = ui::detail::modalButtonUnderTouch(touches, this, numberOfButtons(),
                                                    [this](NSInteger b) { return buttonFrameAtIndex(b); });
    if (i >= 0) raiseButtonTap(i);
}
