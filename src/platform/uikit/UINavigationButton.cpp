/*
 * Builds the control a bar shows for a bar button item. forItem picks the content: an image view,
 * the drawn refresh glyph, or a bold white title label. It sizes the button to the content plus
 * padding and wires touch-up-inside to itemTapped, which forwards to the item's sendAction.
 * stateDidChange dims the content while pressed or disabled.
 */
#include "platform/uikit/UINavigationButton.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIDrawnView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

#include <algorithm>
#include <numbers>

namespace {

constexpr CGFloat kButtonPadding = 10;
constexpr CGFloat kGlyphSize = 20;
// Pressed buttons show their content at this opacity.
constexpr CGFloat kPressedAlpha = 0.5;

const rt::Sel<void(NSObject*)> itemTappedSel("_itemTapped:");

// The system refresh item's circular arrow, drawn in white.
void drawRefreshArrow(CGContext* ctx, CGRect b) {
    CGFloat cx = CGRectGetMidX(b), cy = CGRectGetMidY(b);
    // Leaves 4 points inside the smaller side: a 20-point glyph gets radius 6.
    CGFloat r = std::min(b.size.width, b.size.height) / 2 - 4;
    UIColor::whiteColor()->setStroke();
    UIColor::whiteColor()->setFill();
    ctx->setLineWidth(2.5);
    ctx->beginPath();
    // The ring runs from -π/3 to 3π/2, leaving an open gap between those angles.
    ctx->addArc(cx, cy, r, -std::numbers::pi / 3, 3 * std::numbers::pi / 2, 0);
    ctx->strokePath();
    // The arrow head at the open end of the circle, pointing along the turn.
    ctx->beginPath();
    // A 9-point-tall triangle at y = cy - r, where the arc ends, its tip 6 points right of centre.
    ctx->moveToPoint(cx + 1, cy - r - 4.5);
    ctx->addLineToPoint(cx + 6, cy - r);
    ctx->addLineToPoint(cx + 1, cy - r + 4.5);
    ctx->closePath();
    ctx->fillPath();
}

}  // namespace

TN_DEFINE_CLASS(UINavigationButton) { b.method<&UINavigationButton::itemTapped>(itemTappedSel); }

UINavigationButton::~UINavigationButton() = default;

rt::Ref<UINavigationButton> UINavigationButton::forItem(UIBarButtonItem* item, CGFloat height) {
    rt::Ref<UINavigationButton> b = make<UINavigationButton>();
    b->item_ = item;
    // Padding on both sides: 20 points before the content.
    CGFloat width = kButtonPadding * 2;
    if (UIImage* image = item->image()) {
        rt::Ref<UIImageView> imageView = UIImageView::alloc();
        imageView->initWithImage(image);
        imageView->setContentMode(UIViewContentModeCenter);
        width += image->size().width;
        b->content_ = imageView;
    } else if (item->isSystemItem() && item->systemItem() == UIBarButtonSystemItemRefresh) {
        b->content_ = UIDrawnView::withDrawing(CGRectMake(0, 0, kGlyphSize, kGlyphSize), drawRefreshArrow);
        width += kGlyphSize;
    } else {
        rt::Ref<UILabel> label = UIView::make<UILabel>();
        label->setFont(UIFont::boldSystemFontOfSize(12).get());
        label->setTextColor(UIColor::whiteColor());
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setText(item->title());
        width += label->sizeThatFits(CGSizeZero).width;
        b->content_ = label;
    }
    // A width the item gives is kept; a natural one is at least square.
    width = item->width() > 0 ? item->width() : std::max(width, height);
    b->addSubview(b->content_.get());
    b->setFrame(CGRectMake(0, 0, width, height));
    // The content fills the button and resizes with it.
    b->content_->setFrame(b->bounds());
    b->content_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    b->setEnabled(item->isEnabled());
    // The button is its own target.
    b->addTargetActionForControlEvents(b.get(), itemTappedSel, UIControlEventTouchUpInside);
    return b;
}

UINavigationButton* UINavigationButton::initWithCoder(NSCoder* coder) {
    return refuseArchive(coder, "a bar's button cannot come from an archive without its item");
}

void UINavigationButton::itemTapped(NSObject*) {
    // Does nothing without an item.
    if (item_) item_->sendAction();
}

void UINavigationButton::stateDidChange() {
    // Highlighted or disabled shows the content at half opacity; otherwise it is fully opaque.
    if (content_) content_->setAlpha(isHighlighted() || !isEnabled() ? kPressedAlpha : 1);
}
