/*
 * A sheet of buttons that slides up from the bottom over a dimmed window. On a tablet it can
 * instead fade in as a popover beside a bar button. Titles live in one list whose positions are
 * the button indices. `buttonFrameAtIndex` serves both drawing and touch hit-testing, so the two
 * agree. Showing goes through `present` (willPresent, then didPresent). A tap goes through
 * `choose` to clickedButtonAtIndex, then the will/didDismiss pair, ending in `finishDismissal`.
 * `visible_` and `dismissing_` turn away calls that arrive mid-transition. A process-wide list
 * holds each shown sheet strongly until its dismissal ends. The delegate is held weakly and read
 * through the runtime methods "delegate" and "setDelegate:".
 */
#include "platform/uikit/UIActionSheet.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIStringDrawing.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/ModalPanel.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationButton.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>

namespace UIActionSheetDelegate {
// Each of these is registered below as an optional instance method.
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

// `delegate()` and `setDelegate()` send these, so the call reaches whatever the runtime binds to
// them; the class definition binds `delegate_r` and `setDelegate_r`.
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
// The popover of the tablet: its width, its distance from the button's view and the window's
// edges, and how long it takes to fade in or out.
constexpr CGFloat kPopoverWidth = 272;
constexpr CGFloat kPopoverGap = 10;
constexpr double kPopoverFadeDuration = 0.2;

// Entries are added in `present` and removed at the end of `finishDismissal`, so a shown sheet
// stays alive even when its creator drops it.
std::vector<rt::Ref<UIActionSheet>>& shownSheetList() {
    static auto* const list = new std::vector<rt::Ref<UIActionSheet>>;
    return *list;
}

rt::Ref<UIFont> sheetTitleFont() { return UIFont::systemFontOfSize(13); }
rt::Ref<UIFont> sheetButtonFont() { return UIFont::boldSystemFontOfSize(19); }

// The view that stands for a bar button in the key window: its custom view, or the button a bar
// made for it.
UIView* viewStandingForItem(UIBarButtonItem* item) {
    // A custom view that is in no window counts as nothing, and the caller then falls back to the
    // bottom sheet.
    if (UIView* custom = item->customView()) return custom->window() ? custom : nullptr;
    UIWindow* key = UIApplication::sharedApplication()->keyWindow();
    if (!key) return nullptr;
    // The first navigation button in the key window whose item is this one is taken.
    for (const rt::Ref<UIView>& view : key->allSubViews())
        if (auto* button = rt::as<UINavigationButton>(view.get()); button && button->item() == item) return button;
    return nullptr;
}

// The bar (a navigation bar or a toolbar) that holds a view, if any.
UIView* barHolding(UIView* view) {
    // The nearest enclosing bar, found by walking up the superview chain.
    for (UIView* v = view; v; v = v->superview())
        if (v->isKindOfClass(UINavigationBar::staticClass()) || v->isKindOfClass(UIToolbar::staticClass())) return v;
    return nullptr;
}

// Behind a popover: takes every tap outside the sheet, but lets the touches on the bar of the
// sheet's button through to the bar.
class UIActionSheetOutside : public UIView {
    TN_DECLARE_CLASS(UIActionSheetOutside, UIView)
public:
    // Answering false on the bar makes hit-testing pass over this view there, so the bar stays
    // usable while the popover is up. The bar counts only while it is in this view's window.
    bool pointInsideWithEvent(CGPoint point, UIEvent* event) override {
        if (rt::Ref<UIView> bar = passthrough.lock(); bar && bar->window() == window()) {
            if (CGRectContainsPoint(bar->bounds(), bar->convertPointFromView(point, this))) return false;
        }
        return UIView::pointInsideWithEvent(point, event);
    }
    // Overridden with nothing, so these touches stop here instead of going on as the base class
    // would.
    void touchesBeganWithEvent(NSSet*, UIEvent*) override {}
    void touchesMovedWithEvent(NSSet*, UIEvent*) override {}
    void touchesCancelledWithEvent(NSSet*, UIEvent*) override {}
    // A touch that ends anywhere outside the sheet cancels it.
    void touchesEndedWithEvent(NSSet*, UIEvent*) override {
        if (rt::Ref<UIActionSheet> s = sheet.lock()) s->raiseOutsideTap();
    }

    // Weak references, so the outside view keeps neither the sheet nor the bar alive.
    rt::Weak<UIActionSheet> sheet;
    rt::Weak<UIView> passthrough;
    UIActionSheetOutside() = default;
};

}  // namespace

TN_DEFINE_CLASS(UIActionSheetOutside) {}

TN_DEFINE_CLASS(UIActionSheet) {
    // The accessors and drawing go through the runtime, and the property is declared nonatomic.
    b.method<&UIActionSheet::delegate_r>(actionSheetDelegateSel);
    b.method<&UIActionSheet::setDelegate_r>(setActionSheetDelegateSel);
    b.method<&UIActionSheet::drawRect>(UIViewSel::drawRect);
    b.property("delegate", "T@\"<UIActionSheetDelegate>\",N");
}

UIActionSheet::~UIActionSheet() = default;

void UIActionSheet::commonInit() {
    UIView::commonInit();
    // The panel draws its own background with alpha. Redraw mode makes a size change call drawRect
    // again.
    setOpaque(false);
    setContentMode(UIViewContentModeRedraw);
}

UIActionSheet* UIActionSheet::initWithTitleDelegateCancelButtonTitleDestructiveButtonTitleOtherButtonTitles(
    const std::string& title, NSObject* delegate, const std::string& cancelButtonTitle,
    const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles) {
    // The frame stays zero until `present` sets it from `panelFrame`.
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
    // Returns the new index; a button added after init comes after any cancel button.
    return static_cast<NSInteger>(buttons_.size()) - 1;
}

std::string UIActionSheet::buttonTitleAtIndex(NSInteger index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<size_t>(index)];
}

void UIActionSheet::setCancelButtonIndex(NSInteger index) {
    // An index out of range clears the role to -1 rather than keeping an index that has no button.
    cancelButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    setNeedsDisplay();
}

void UIActionSheet::setDestructiveButtonIndex(NSInteger index) {
    destructiveButtonIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    setNeedsDisplay();
}

NSInteger UIActionSheet::firstOtherButtonIndex() const {
    // In the init example this gives 1; it gives -1 when every button is cancel or destructive.
    for (NSInteger i = 0; i < numberOfButtons(); ++i)
        if (i != cancelButtonIndex_ && i != destructiveButtonIndex_) return i;
    return -1;
}

// The delegate

NSObject* UIActionSheet::delegate() const { return rt::send(this, actionSheetDelegateSel); }

void UIActionSheet::setDelegate(NSObject* delegate) { rt::send(this, setActionSheetDelegateSel, delegate); }

NSObject* UIActionSheet::delegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    // The weak delegate is autoreleased so the raw pointer stays valid until the pool drains; it
    // is null once the delegate is gone.
    return d ? rt::autorelease(std::move(d)) : nullptr;
}

void UIActionSheet::setDelegate_r(NSObject* delegate) { delegate_ = delegate; }

// Layout

CGFloat UIActionSheet::panelWidth() const {
    return inPopover_ ? kPopoverWidth : UIScreen::mainScreen()->bounds().size.width;
}

CGFloat UIActionSheet::panelHeight() const {
    CGFloat width = panelWidth() - 2 * kSheetSideMargin;
    CGFloat h = kSheetEdgePadding;
    // The title is measured at the panel width less both margins, with its height capped at 1000.
    if (!title_.empty())
        h += UIStringDrawing::sizeWithFontConstrainedToSize(title_, sheetTitleFont().get(), {width, 1000}).height + kSheetTitleGap;
    // A popover shows no cancel button: a tap outside it is the cancel.
    bool hidesCancel = inPopover_ && cancelButtonIndex_ >= 0;
    NSInteger n = numberOfButtons() - (hidesCancel ? 1 : 0);
    // On a phone with no title and 3 buttons including cancel: 15 + 3×44 + 2×8 + 7 + 15 = 185. As
    // a popover with that cancel hidden: 15 + 2×44 + 8 + 15 = 126.
    h += n * kSheetButtonHeight + std::max<NSInteger>(0, n - 1) * kSheetButtonGap;
    // The cancel gap is added only when some other button sits above the cancel button.
    if (!inPopover_ && cancelButtonIndex_ >= 0 && n > 1) h += kSheetCancelGap;
    return h + kSheetEdgePadding;
}

CGRect UIActionSheet::buttonFrameAtIndex(NSInteger index) const {
    // Out of range, or the popover's hidden cancel, gives a zero rect; drawRect skips zero rects.
    if (index < 0 || index >= numberOfButtons()) return CGRectZero;
    if (inPopover_ && index == cancelButtonIndex_) return CGRectZero;
    // Before the first layout the bounds are empty, so the width comes from `panelWidth` instead.
    CGFloat width = bounds().size.width > 0 ? bounds().size.width : panelWidth();
    CGFloat y = kSheetEdgePadding;
    if (!title_.empty())
        y += UIStringDrawing::sizeWithFontConstrainedToSize(title_, sheetTitleFont().get(), {width - 2 * kSheetSideMargin, 1000})
                 .height +
             kSheetTitleGap;
    // A popover's hidden cancel takes no row. On a phone with no title, cancel at index 2 gets y =
    // 15 + 2×52 + 7 = 126, and its bottom at 170 plus 15 of padding matches the height of 185.
    for (NSInteger i = 0; i < index; ++i)
        if (!(inPopover_ && i == cancelButtonIndex_)) y += kSheetButtonHeight + kSheetButtonGap;
    // The cancel button stands a little apart from the rest.
    if (index == cancelButtonIndex_ && index > 0) y += kSheetCancelGap;
    return CGRectMake(kSheetSideMargin, y, width - 2 * kSheetSideMargin, kSheetButtonHeight);
}

CGRect UIActionSheet::panelFrame() const {
    UIView* container = superview();
    CGRect b = container ? container->bounds() : UIScreen::mainScreen()->bounds();
    CGFloat h = panelHeight();
    // Not a popover: full width, flush with the container's bottom edge.
    if (!inPopover_) return CGRectMake(b.origin.x, CGRectGetMaxY(b) - h, b.size.width, h);
    // Next to the button: below it when there is room, else above; within the window's edges.
    CGFloat w = panelWidth();
    // x is centred on the anchor, then clamped inside the edges. In a 768-wide window an anchor at
    // midX 740 gives min(604, 486) = 486.
    CGFloat x = std::max(b.origin.x + kPopoverGap,
                         std::min(CGRectGetMidX(anchor_) - w / 2, CGRectGetMaxX(b) - kPopoverGap - w));
    CGFloat y = CGRectGetMaxY(anchor_) + kPopoverGap;
    // If there is no room below, the popover goes above the anchor, but never past the top edge.
    if (y + h > CGRectGetMaxY(b) - kPopoverGap)
        y = std::max(b.origin.y + kPopoverGap, CGRectGetMinY(anchor_) - kPopoverGap - h);
    return CGRectMake(x, y, w, h);
}

// Drawing

void UIActionSheet::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    // No current context means nothing is drawn.
    if (!ctx) return;
    CGRect b = bounds();
    // The black opaque style is fully opaque; other styles keep some transparency.
    ctx->setGrayFillColor(0.1, style_ == UIActionSheetStyleBlackOpaque ? 1 : 0.85);
    ctx->fillRect(b);
    ctx->setGrayFillColor(0.45, 1);
    // A one-point lighter line along the top edge.
    ctx->fillRect(CGRectMake(b.origin.x, b.origin.y, b.size.width, 1));
    if (!title_.empty()) {
        UIColor::colorWithWhiteAlpha(0.85, 1)->setFill();
        // The 1000-point height lets the title wrap; it starts at the same padding
        // `buttonFrameAtIndex` assumes.
        CGRect t = CGRectMake(kSheetSideMargin, kSheetEdgePadding, b.size.width - 2 * kSheetSideMargin, 1000);
        UIStringDrawing::drawInRectWithFontLineBreakModeAlignment(title_, t, sheetTitleFont().get(), NSLineBreakByWordWrapping,
                                                                 NSTextAlignmentCenter);
    }
    rt::Ref<UIFont> font = sheetButtonFont();
    for (NSInteger i = 0; i < numberOfButtons(); ++i) {
        // The default is light buttons with dark text; destructive is red and cancel is dark grey,
        // both with white text.
        ui::detail::ModalButtonLook look{0.97, 0.97, 0.97, 0.1, 6};
        if (i == destructiveButtonIndex_) look = {0.85, 0.1, 0.1, 1, 6};
        else if (i == cancelButtonIndex_) look = {0.25, 0.25, 0.25, 1, 6};
        CGRect button = buttonFrameAtIndex(i);
        if (CGRectIsEmpty(button)) continue;
        ui::detail::drawModalButton(ctx, button, buttons_[static_cast<size_t>(i)], font.get(), look);
    }
}

// Showing and dismissing

void UIActionSheet::showInView(UIView* view) {
    ui::detail::assertMainThread("-[UIActionSheet showInView:]");
    // A second show while visible, or a null view, is ignored.
    if (visible_ || !view) return;
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    // The sheet covers the whole window when the view is in one; the dimming starts at alpha 0 and
    // darkens in `present`.
    UIView* container = view->window() ? static_cast<UIView*>(view->window()) : view;
    inPopover_ = false;
    dimming_ = ui::detail::addDimmingView(container, 0);
    present(container, true);
}

void UIActionSheet::showFromBarButtonItemAnimated(UIBarButtonItem* item, bool animated) {
    ui::detail::assertMainThread("-[UIActionSheet showFromBarButtonItem:animated:]");
    if (visible_ || !item) return;
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    // Only the tablet idiom looks for an anchor. With no key window, the fallback shows nothing.
    UIView* anchor = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad
                         ? viewStandingForItem(item)
                         : nullptr;
    if (!anchor) {
        // The phone's form (and a tablet's button that is on no bar on screen): from the bottom.
        if (UIWindow* key = UIApplication::sharedApplication()->keyWindow()) showInView(key);
        return;
    }
    UIWindow* window = anchor->window();
    inPopover_ = true;
    // The anchor is kept in window coordinates because the window becomes the superview that
    // `panelFrame` measures against.
    anchor_ = anchor->convertRectToView(anchor->bounds(), window);
    rt::Ref<UIActionSheetOutside> outside = UIView::make<UIActionSheetOutside>(window->bounds());
    outside->sheet = self;
    outside->passthrough = barHolding(anchor);
    outside->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    UIView::performWithoutAnimation([&] { window->addSubview(outside.get()); });
    // Stored as the dimming view, so `finishDismissal` removes the outside view too.
    dimming_ = outside;
    present(window, animated);
}

void UIActionSheet::present(UIView* container, bool animated) {
    rt::Ref<UIActionSheet> self(this);
    // `visible_` is set before any delegate call, so a show from inside willPresent is ignored.
    visible_ = true;
    shownSheetList().push_back(self);
    rt::Ref<UIView> dim = dimming_;
    UIView::performWithoutAnimation([&] {
        container->addSubview(this);
        CGRect shown = panelFrame();
        // The start state is set without animation: a popover at its final place, transparent when
        // animated; a bottom sheet one height below its final place.
        setAlpha(inPopover_ && animated ? 0 : 1);
        setFrame(inPopover_ ? shown : CGRectOffset(shown, 0, shown.size.height));
    });
    setNeedsDisplay();
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::willPresentActionSheet, this);
    rt::Weak<UIActionSheet> weak(self);
    auto appear = [&] {
        if (inPopover_) {
            setAlpha(1);
            return;
        }
        setFrame(panelFrame());
        dim->setAlpha(ui::detail::kModalDimmingAlpha);
    };
    // No didPresent is sent if the sheet was dismissed before the animation ended.
    auto presented = [weak](bool) {
        rt::Ref<UIActionSheet> sheet = weak.lock();
        if (!sheet || !sheet->visible_) return;
        rt::AutoreleasePool inner;
        rt::Ref<NSObject> presentedTo(sheet->delegate_.lock());
        rt::sendIfResponds(presentedTo.get(), UIActionSheetDelegate::didPresentActionSheet, sheet.get());
    };
    if (!animated) {
        UIView::performWithoutAnimation(appear);
        presented(true);
        return;
    }
    UIView::animateWithDurationAnimationsCompletion(inPopover_ ? kPopoverFadeDuration : kSheetSlideDuration, appear,
                                                    presented);
}

void UIActionSheet::dismissWithClickedButtonIndexAnimated(NSInteger buttonIndex, bool animated) {
    // This keeps a second dismissal, or one during another, from running twice.
    if (!visible_ || dismissing_) return;
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    dismissing_ = true;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::actionSheetWillDismissWithButtonIndex, this, buttonIndex);
    // Cleared after willDismiss, so during that call the sheet still reports itself as visible.
    visible_ = false;
    if (!animated) {
        finishDismissal(buttonIndex);
        return;
    }
    rt::Ref<UIView> dim = dimming_;
    UIView::animateWithDurationAnimationsCompletion(
        inPopover_ ? kPopoverFadeDuration : kSheetSlideDuration,
        [&] {
            if (inPopover_) {
                setAlpha(0);
                return;
            }
            // The bottom sheet slides down by its own height while the dimming fades; a popover
            // only fades.
            setFrame(CGRectOffset(frame(), 0, frame().size.height));
            if (dim) dim->setAlpha(0);
        },
        [self, buttonIndex](bool) { self->finishDismissal(buttonIndex); });
}

void UIActionSheet::finishDismissal(NSInteger buttonIndex) {
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    // Removes the dimming or outside view as well as the sheet, and leaves `dimming_` empty.
    if (rt::Ref<UIView> dim = std::move(dimming_)) dim->removeFromSuperview();
    removeFromSuperview();
    inPopover_ = false;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::actionSheetDidDismissWithButtonIndex, this, buttonIndex);
    // `dismissing_` is cleared before the list removal, which may drop the last outside reference;
    // `self` keeps the sheet alive to the end of this call.
    dismissing_ = false;
    auto& list = shownSheetList();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == this; }), list.end());
}

std::vector<rt::Ref<UIActionSheet>> UIActionSheet::shownActionSheets() { return shownSheetList(); }

bool UIActionSheet::raiseButtonTap(NSInteger buttonIndex) {
    if (!visible_ || dismissing_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return false;
    // A popover's cancel has no frame, so it cannot be tapped.
    if (inPopover_ && buttonIndex == cancelButtonIndex_) return false;
    choose(buttonIndex);
    return true;
}

void UIActionSheet::raiseOutsideTap() {
    if (!visible_ || dismissing_ || !inPopover_) return;
    // With no cancel button the delegate hears index -1.
    choose(cancelButtonIndex_);
}

void UIActionSheet::choose(NSInteger buttonIndex) {
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
    // clickedButtonAtIndex comes first, then the animated willDismiss and didDismiss with the same
    // index.
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::actionSheetClickedButtonAtIndex, this, buttonIndex);
    dismissWithClickedButtonIndexAnimated(buttonIndex, true);
}

void UIActionSheet::raiseCancel() {
    if (!visible_ || dismissing_) return;
    rt::Ref<UIActionSheet> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
    rt::sendIfResponds(d.get(), UIActionSheetDelegate::actionSheetCancel, this);
    // actionSheetCancel replaces clickedButtonAtIndex here, and the dismissal is not animated.
    dismissWithClickedButtonIndexAnimated(cancelButtonIndex_, false);
}

// Touches

void UIActionSheet::touchesBeganWithEvent(NSSet*, UIEvent*) {}

void UIActionSheet::touchesEndedWithEvent(NSSet* touches, UIEvent*) {
    NSInteger i = ui::detail::modalButtonUnderTouch(touches, this, numberOfButtons(),
                                                    [this](NSInteger b) { return buttonFrameAtIndex(b); });
    // A touch that ends on the panel but on no button does nothing.
    if (i >= 0) raiseButtonTap(i);
}
