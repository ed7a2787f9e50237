/*
 * Implements a navigation bar over a stack of navigation items whose last is shown. Changing the
 * items, the title attributes, or the top or back item goes through rebuild. rebuild removes the
 * old title, left and right views and makes new ones from the top item. The left view is the
 * item's left button, otherwise a generated back button named after the previous item.
 * layoutSubviews packs the buttons against the margins and centres the title between them.
 * drawRect paints the background image, else a colour chosen from tint and bar style.
 */
#include "platform/uikit/UINavigationBar.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationButton.h"
#include "platform/uikit/UINavigationItem.h"

#include <algorithm>

namespace {

// Room around the bar's buttons.
constexpr CGFloat kBarSideMargin = 5;
// The height viewForItem gives to generated buttons.
constexpr CGFloat kBarButtonHeight = 30;

const rt::Sel<void(UIImage*, UIBarMetrics)> setBackgroundImageForBarMetricsSel("setBackgroundImage:forBarMetrics:");
// Both a registered runtime method and the action of the generated back button.
const rt::Sel<void(NSObject*)> backButtonTappedSel("_backButtonTapped:");
const rt::Sel<void(NSDictionary*)> setTitleTextAttributesSel("setTitleTextAttributes:");

}  // namespace

// Registers the runtime-callable methods under their selectors.
TN_DEFINE_CLASS(UINavigationBar) {
    b.method<&UINavigationBar::drawRect>(UIViewSel::drawRect);
    b.method<&UINavigationBar::setBackgroundImageForBarMetrics>(setBackgroundImageForBarMetricsSel);
    b.method<&UINavigationBar::backButtonTapped>(backButtonTappedSel);
    b.method<&UINavigationBar::setTitleTextAttributes>(setTitleTextAttributesSel);
}

UINavigationBar::~UINavigationBar() = default;

void UINavigationBar::commonInit() {
    UIView::commonInit();
    // A change of bounds redraws, so the fill covers the new bounds.
    setContentMode(UIViewContentModeRedraw);
}

// Look

void UINavigationBar::setBarStyle(UIBarStyle style) {
    barStyle_ = style;
    setNeedsDisplay();
}

void UINavigationBar::setTintColor(UIColor* color) {
    tintColor_ = color;
    setNeedsDisplay();
}

void UINavigationBar::setBackgroundImageForBarMetrics(UIImage* image, UIBarMetrics metrics) {
    // Images for other metrics are ignored, and the getter returns null for them.
    if (metrics != UIBarMetricsDefault) return;
    backgroundImage_ = image;
    setNeedsDisplay();
}

UIImage* UINavigationBar::backgroundImageForBarMetrics(UIBarMetrics metrics) const {
    return metrics == UIBarMetricsDefault ? backgroundImage_.get() : nullptr;
}

void UINavigationBar::setTitleTextAttributes(NSDictionary* attributes) {
    // Keeps a copy made by copy(), then rebuilds so the title label picks up the new look.
    titleTextAttributes_ = attributes ? rt::static_ref_cast<NSDictionary>(attributes->copy()) : nullptr;
    rebuild();
}

void UINavigationBar::drawRect(CGRect) {
    CGRect b = bounds();
    // A background image wins over tint and style, and is drawn without checking for a context.
    if (backgroundImage_) {
        backgroundImage_->drawInRect(b);
        return;
    }
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // Tint first; with none, the default style has a fixed colour and every other style is black.
    if (tintColor_) tintColor_->setFill();
    else if (barStyle_ == UIBarStyleDefault) UIColor::colorWithRedGreenBlueAlpha(0.43, 0.52, 0.64, 1)->setFill();
    else UIColor::blackColor()->setFill();
    ctx->fillRect(b);
}

CGSize UINavigationBar::sizeThatFits(CGSize size) {
    // The height is always fixed; the width is the proposed one if positive, else the current one.
    return {size.width > 0 ? size.width : bounds().size.width, kUINavigationBarHeight};
}

// Items

UINavigationItem* UINavigationBar::topItem() const { return items_.empty() ? nullptr : items_.back().get(); }

UINavigationItem* UINavigationBar::backItem() const {
    // The item under the top one; null with fewer than two items.
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get();
}

void UINavigationBar::setItemsAnimated(std::vector<rt::Ref<UINavigationItem>> items, bool) {
    // Detaches the old items before replacing them, so none keeps pointing at this bar; the
    // animated flag is ignored.
    for (const auto& item : items_) item->setBar(nullptr);
    items_ = std::move(items);
    for (const auto& item : items_) item->setBar(this);
    rebuild();
}

void UINavigationBar::pushNavigationItemAnimated(UINavigationItem* item, bool) {
    if (!item) return;
    items_.emplace_back(item);
    item->setBar(this);
    rebuild();
}

rt::Ref<UINavigationItem> UINavigationBar::popNavigationItemAnimated(bool) {
    // Popping an empty stack returns null without rebuilding.
    if (items_.empty()) return nullptr;
    rt::Ref<UINavigationItem> top = items_.back();
    items_.pop_back();
    // Detached and rebuilt before returning, so the caller's reference is what keeps the item
    // alive.
    top->setBar(nullptr);
    rebuild();
    return top;
}

void UINavigationBar::itemDidChange(UINavigationItem* item) {
    // Only the top item and the back item feed what is shown; the back item names the back button.
    if (item == topItem() || item == backItem()) rebuild();
}

void UINavigationBar::backButtonTapped(NSObject*) {
    if (backAction_) {
        // Calls a copy, so the closure keeps running even if the action calls setBackAction.
        auto action = backAction_;
        action();
    }
}

rt::Ref<UIView> UINavigationBar::viewForItem(UIBarButtonItem* item) {
    if (!item) return nullptr;
    // A custom view is shown as is, without the bar's sizing.
    if (UIView* custom = item->customView()) return rt::Ref<UIView>(custom);
    return UINavigationButton::forItem(item, kBarButtonHeight);
}

void UINavigationBar::rebuild() {
    // Only views still inside this bar are removed; a custom title view moved elsewhere stays
    // there.
    for (UIView* v : {titleView_.get(), leftView_.get(), rightView_.get()})
        if (v && v->superview() == this) v->removeFromSuperview();
    titleView_ = leftView_ = rightView_ = nullptr;
    // Drops the previous generated back item along with its view.
    backItem_ = nullptr;
    UINavigationItem* top = topItem();
    if (!top) return;
    if (UIView* custom = top->titleView()) {
        titleView_ = custom;
    } else {
        rt::Ref<UILabel> label = UIView::make<UILabel>();
        NSDictionary* look = titleTextAttributes_.get();
        auto* font = look ? rt::as<UIFont>(look->objectForKey(UITextAttributeFont)) : nullptr;
        auto* colour = look ? rt::as<UIColor>(look->objectForKey(UITextAttributeTextColor)) : nullptr;
        // Missing attributes fall back to bold 20 points and white.
        label->setFont(font ? font : UIFont::boldSystemFontOfSize(20).get());
        label->setTextColor(colour ? colour : UIColor::whiteColor());
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setText(top->title());
        CGSize size = label->sizeThatFits(CGSizeZero);
        // The title label gets its natural text width and the bar's full height; layoutSubviews
        // may narrow it.
        label->setFrame(CGRectMake(0, 0, size.width, kUINavigationBarHeight));
        titleView_ = label;
    }
    if (top->leftBarButtonItem()) {
        leftView_ = viewForItem(top->leftBarButtonItem());
    } else if (UINavigationItem* back = backItem(); back && !top->hidesBackButton()) {
        std::string title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        // Held here so the button's item stays alive; its target is this bar.
        backItem_ = UIBarButtonItem::alloc();
        backItem_->initWithTitleStyleTargetAction(title.empty() ? "Back" : title, UIBarButtonItemStyleBordered, this,
                                                  backButtonTappedSel);
        leftView_ = viewForItem(backItem_.get());
    }
    // A null right item gives a null view, leaving the right side empty.
    rightView_ = viewForItem(top->rightBarButtonItem());
    for (UIView* v : {titleView_.get(), leftView_.get(), rightView_.get()})
        if (v) addSubview(v);
    // Lays out at once so the new views are placed before the next display.
    layoutSubviews();
}

void UINavigationBar::layoutSubviews() {
    CGRect b = bounds();
    CGFloat midY = b.origin.y + b.size.height / 2;
    // For a bar 320 wide at x 0, the edges start at 5 and 315.
    CGFloat leftEdge = b.origin.x + kBarSideMargin, rightEdge = b.origin.x + b.size.width - kBarSideMargin;
    if (leftView_) {
        CGRect f = leftView_->frame();
        leftView_->setCenter({leftEdge + f.size.width / 2, midY});
        // After a left button 50 wide, the left edge moves to 5 + 50 + 5 = 60.
        leftEdge = leftView_->frame().origin.x + leftView_->frame().size.width + kBarSideMargin;
    }
    if (rightView_) {
        CGRect f = rightView_->frame();
        rightView_->setCenter({rightEdge - f.size.width / 2, midY});
        rightEdge = rightView_->frame().origin.x - kBarSideMargin;
    }
    if (titleView_) {
        // The title stays centred on the bar, narrowed to keep clear of the buttons.
        CGFloat half = std::min(b.size.width / 2 - (leftEdge - b.origin.x), b.size.width / 2 - (b.origin.x + b.size.width - rightEdge));
        CGRect f = titleView_->frame();
        // Only narrows, never widens, and leaves the width alone when the buttons leave no room.
        if (half > 0 && f.size.width > half * 2) f.size.width = half * 2;
        titleView_->setFrame(f);
        titleView_->setCenter({b.origin.x + b.size.width / 2, midY});
    }
}
