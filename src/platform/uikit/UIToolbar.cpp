/*
 * Keeps a toolbar's items together with one view per item. setItems builds those views (an item's
 * custom view as given, a bar button for any other non-space item, nothing for a space) and lays
 * them out at once. layoutSubviews then places the views left to right, and flexible spaces split
 * whatever width the other items leave. drawRect fills the bar with a vertical gradient from a
 * lightened base colour down to the base colour itself. Style and tint changes only ask for a
 * redraw.
 */
#include "platform/uikit/UIToolbar.h"

#include "platform/graphics/CGColorSpace.h"
#include "platform/graphics/CGGradient.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UINavigationButton.h"

#include <algorithm>
#include <cmath>

namespace {

// This is the height sizeThatFits reports. Buttons made for items are 30 high and are centred on
// the bar's mid-line by layoutSubviews.
constexpr CGFloat kToolbarHeight = 44;
constexpr CGFloat kToolbarButtonHeight = 30;
// kEdgeMargin is left before the first item and is counted again on the right when measuring.
// kItemGap separates every neighbouring pair of items, spaces included.
constexpr CGFloat kEdgeMargin = 6;
constexpr CGFloat kItemGap = 10;

// Only a system item can be a space; any other item goes down the custom-view or button path.
bool isFlexible(const UIBarButtonItem* item) {
    return item->isSystemItem() && item->systemItem() == UIBarButtonSystemItemFlexibleSpace;
}
bool isFixed(const UIBarButtonItem* item) {
    return item->isSystemItem() && item->systemItem() == UIBarButtonSystemItemFixedSpace;
}

}  // namespace

TN_DEFINE_CLASS(UIToolbar) { b.method<&UIToolbar::drawRect>(UIViewSel::drawRect); }

UIToolbar::~UIToolbar() = default;

void UIToolbar::commonInit() {
    UIView::commonInit();
    setContentMode(UIViewContentModeRedraw);
}

void UIToolbar::setItems(std::vector<rt::Ref<UIBarButtonItem>> items) { setItemsAnimated(std::move(items), false); }

// The animated argument is not read, so the new items are laid out immediately.
void UIToolbar::setItemsAnimated(std::vector<rt::Ref<UIBarButtonItem>> items, bool) {
    // Only views still inside this toolbar are removed. A custom view that has since been put
    // elsewhere is left where it is.
    for (const auto& view : views_)
        if (view && view->superview() == this) view->removeFromSuperview();
    items_ = std::move(items);
    views_.clear();
    for (const auto& item : items_) {
        rt::Ref<UIView> view;
        if (UIView* custom = item->customView()) view = custom;
        else if (!isFlexible(item.get()) && !isFixed(item.get())) view = UINavigationButton::forItem(item.get(), kToolbarButtonHeight);
        if (view) addSubview(view.get());
        // A null entry is pushed for each space too, so views_[i] always pairs with items_[i].
        // viewForItem and layoutSubviews index both vectors together.
        views_.push_back(view);
    }
    setNeedsLayout();
    // Layout runs before returning, so the new views already have their positions when setItems
    // returns.
    layoutIfNeeded();
}

UIView* UIToolbar::viewForItem(const UIBarButtonItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return views_[i].get();
    return nullptr;
}

void UIToolbar::setBarStyle(UIBarStyle style) {
    barStyle_ = style;
    setNeedsDisplay();
}

void UIToolbar::setTintColor(UIColor* color) {
    tintColor_ = color;
    setNeedsDisplay();
}

CGSize UIToolbar::sizeThatFits(CGSize size) { return {size.width > 0 ? size.width : bounds().size.width, kToolbarHeight}; }

void UIToolbar::layoutSubviews() {
    CGRect b = bounds();
    // Widths first; flexible spaces share what is left.
    std::vector<CGFloat> widths(items_.size(), 0);
    // Example: three items in a 320-point bar use 12 for the two margins and 20 for the two gaps.
    // If the two non-flexible items are 60 and 40 wide, used is 132 and a single flexible space
    // gets 188.
    CGFloat used = 2 * kEdgeMargin + kItemGap * CGFloat(items_.empty() ? 0 : items_.size() - 1);
    size_t flexible = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        const UIBarButtonItem* item = items_[i].get();
        if (isFlexible(item)) {
            ++flexible;
            continue;
        }
        // A fixed space takes its declared width, an item with a view takes the view's current
        // frame width, and anything else takes 0.
        widths[i] = isFixed(item) ? item->width() : views_[i] ? views_[i]->frame().size.width : 0;
        used += widths[i];
    }
    // A negative remainder is clamped to 0. When the items overflow, the spaces collapse and the
    // items run past the right edge; they do not shrink.
    CGFloat share = flexible ? std::max(CGFloat(0), (b.size.width - used) / CGFloat(flexible)) : 0;
    CGFloat x = b.origin.x + kEdgeMargin;
    CGFloat midY = b.origin.y + b.size.height / 2;
    for (size_t i = 0; i < items_.size(); ++i) {
        CGFloat w = isFlexible(items_[i].get()) ? share : widths[i];
        if (UIView* view = views_[i].get()) {
            CGRect f = view->frame();
            // Only origins change. Each view keeps its own size, and its position is floored to
            // whole points, vertically centred on the bar.
            view->setFrame(CGRectMake(std::floor(x), std::floor(midY - f.size.height / 2), f.size.width, f.size.height));
        }
        x += w + kItemGap;
    }
}

void UIToolbar::drawRect(CGRect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGRect b = bounds();
    // The tint colour wins when set. Otherwise the default style uses a blue-grey and every other
    // style uses black.
    rt::Ref<UIColor> base = tintColor_ ? tintColor_
                                       : barStyle_ == UIBarStyleDefault ? UIColor::colorWithRedGreenBlueAlpha(0.43, 0.52, 0.64, 1)
                                                                        : rt::Ref<UIColor>(UIColor::blackColor());
    CGFloat r = 0, g = 0, bl = 0, a = 1;
    base->getRedGreenBlueAlpha(&r, &g, &bl, &a);
    // A little light at the top, as the platform's bars have.
    auto lift = [](CGFloat c) { return std::min(CGFloat(1), c + 0.15); };
    // There are two stops, at 0 and 1: the lightened colour at the bounds' origin edge, fading to
    // the base colour at the opposite edge, with alpha unchanged in both.
    rt::Ref<CGGradient> gradient = CGGradient::createWithColorComponents(
        CGColorSpace::createDeviceRGB().get(), {lift(r), lift(g), lift(bl), a, r, g, bl, a}, std::vector<CGFloat>{0, 1}, 2);
    // The clip is applied inside a saved graphics state, so it is undone by restoreGState and does
    // not outlast this draw.
    ctx->saveGState();
    ctx->clipToRect(b);
    ctx->drawLinearGradient(gradient.get(), b.origin, {b.origin.x, b.origin.y + b.size.height}, 0);
    ctx->restoreGState();
}
