/*
 * Implements the button's content and layout. commonInit builds three hidden subviews (background
 * image view, image view, title label), and per-state maps hold titles, colours, images and
 * backgrounds, each looked up with a fallback to the normal state. Every setter and every
 * control-state change calls applyState, which pushes the current values into the subviews and
 * marks layout. layoutSubviews then places them through contentRectForBounds and placeContent. The
 * glow view is created only when touches are shown and the button is highlighted.
 */
#include "platform/uikit/UIButton.h"

#include "platform/graphics/CGColorSpace.h"
#include "platform/graphics/CGGradient.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIDrawnView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

#include <algorithm>
#include <cmath>

namespace {

// The glow under a finger on a button that shows touches.
constexpr CGFloat kGlowDiameter = 40;

// A soft white spot, brightest in the middle.
void drawGlow(CGContext* ctx, CGRect b) {
    // Fills the bounds with a radial gradient from nearly opaque white at the centre to clear
    // white at half the width; for the 40-point glow view the radius is 20.
    CGPoint centre{CGRectGetMidX(b), CGRectGetMidY(b)};
    rt::Ref<CGGradient> gradient = CGGradient::createWithColorComponents(
        CGColorSpace::createDeviceRGB().get(), {1, 1, 1, 0.9, 1, 1, 1, 0}, std::vector<CGFloat>{0, 1}, 2);
    ctx->drawRadialGradient(gradient.get(), centre, 0, centre, b.size.width / 2, 0);
}

}  // namespace

TN_DEFINE_CLASS(UIButton) {}

UIButton::~UIButton() = default;

rt::Ref<UIButton> UIButton::buttonWithType(UIButtonType type) {
    // Only records the type; any other setup comes from construction.
    rt::Ref<UIButton> button = make<UIButton>();
    button->type_ = type;
    return button;
}

void UIButton::commonInit() {
    UIControl::commonInit();
    backgroundView_ = make<UIImageView>();
    backgroundView_->setContentMode(UIViewContentModeScaleToFill);
    imageView_ = make<UIImageView>();
    imageView_->setContentMode(UIViewContentModeCenter);
    titleLabel_ = make<UILabel>();
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(15).get());
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    titleLabel_->setLineBreakMode(NSLineBreakByTruncatingMiddle);
    titleLabel_->setShadowOffset({0, 0});
    // Added in this order, so the title draws above the image and the image above the background.
    for (UIView* v : std::initializer_list<UIView*>{backgroundView_.get(), imageView_.get(), titleLabel_.get()}) {
        v->setHidden(true);
        addSubview(v);
    }
    // A custom button's title is white unless set otherwise.
    titleColors_[UIControlStateNormal] = UIColor::whiteColor();
    // Runs after the subviews exist, so the white normal title colour reaches the label at once.
    applyState();
}

// Per-state content

template <class V>
V UIButton::lookup(const PerState<V>& values, UIControlState state) {
    // Exact state first, then normal, then a default value (empty string, null reference).
    // Example: with only a normal title, the highlighted state shows the normal title.
    auto it = values.find(state);
    if (it == values.end()) it = values.find(UIControlStateNormal);
    return it == values.end() ? V{} : it->second;
}

void UIButton::setTitleForState(const std::string& title, UIControlState state) {
    // An empty title erases the state's entry, so that state falls back to the normal title rather
    // than showing nothing.
    if (title.empty()) titles_.erase(state);
    else titles_[state] = title;
    applyState();
}

std::string UIButton::titleForState(UIControlState state) const { return lookup(titles_, state); }

void UIButton::setTitleColorForState(UIColor* color, UIControlState state) {
    // A null colour likewise removes the entry and restores the fallback.
    if (color) titleColors_[state] = color;
    else titleColors_.erase(state);
    applyState();
}

UIColor* UIButton::titleColorForState(UIControlState state) const { return lookup(titleColors_, state).get(); }

void UIButton::setTitleShadowColorForState(UIColor* color, UIControlState state) {
    if (color) shadowColors_[state] = color;
    else shadowColors_.erase(state);
    applyState();
}

UIColor* UIButton::titleShadowColorForState(UIControlState state) const { return lookup(shadowColors_, state).get(); }

void UIButton::setImageForState(UIImage* image, UIControlState state) {
    if (image) images_[state] = image;
    else images_.erase(state);
    applyState();
}

UIImage* UIButton::imageForState(UIControlState state) const { return lookup(images_, state).get(); }

void UIButton::setBackgroundImageForState(UIImage* image, UIControlState state) {
    if (image) backgrounds_[state] = image;
    else backgrounds_.erase(state);
    applyState();
}

UIImage* UIButton::backgroundImageForState(UIControlState state) const { return lookup(backgrounds_, state).get(); }

// Look

void UIButton::setShowsTouchWhenHighlighted(bool on) {
    showsTouch_ = on;
    applyState();
}

void UIButton::setReversesTitleShadowWhenHighlighted(bool on) {
    reversesShadow_ = on;
    applyState();
}

void UIButton::setContentEdgeInsets(UIEdgeInsets insets) {
    contentInsets_ = insets;
    setNeedsLayout();
}

void UIButton::setTitleEdgeInsets(UIEdgeInsets insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void UIButton::setImageEdgeInsets(UIEdgeInsets insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void UIButton::stateDidChange() { applyState(); }

void UIButton::applyState() {
    // applyState can be reached before commonInit has made the subviews; it then does nothing.
    if (!titleLabel_) return;
    std::string title = currentTitle();
    titleLabel_->setText(title);
    titleLabel_->setHidden(title.empty());
    UIColor* color = currentTitleColor();
    // White when neither the current state nor normal has a colour.
    titleLabel_->setTextColor(color ? color : UIColor::whiteColor());
    titleLabel_->setShadowColor(currentTitleShadowColor());
    if (reversesShadow_) {
        // The shadow falls the other way while the button is held.
        CGSize offset = titleLabel_->shadowOffset();
        // A positive height counts as flipped; the offset is negated whenever that disagrees with
        // highlighting. Example: (0,-1) becomes (0,1) on highlight and (0,-1) again on release; a
        // zero offset stays zero.
        bool flipped = offset.height > 0;
        if (flipped != isHighlighted()) titleLabel_->setShadowOffset({-offset.width, -offset.height});
    }
    imageView_->setImage(currentImage());
    imageView_->setHidden(currentImage() == nullptr);
    backgroundView_->setImage(currentBackgroundImage());
    backgroundView_->setHidden(currentBackgroundImage() == nullptr);
    bool glowing = showsTouch_ && isHighlighted();
    // The glow is made once, on the first highlight that shows touches, and afterwards only hidden
    // or shown.
    if (glowing && !glow_) {
        glow_ = UIDrawnView::withDrawing(CGRectMake(0, 0, kGlowDiameter, kGlowDiameter), drawGlow);
        addSubview(glow_.get());
    }
    if (glow_) glow_->setHidden(!glowing);
    // Title and image sizes may have changed, so their frames must be recomputed.
    setNeedsLayout();
}

// Geometry

CGSize UIButton::titleSize() const {
    // No text gives a zero size; otherwise the label's fitting size is rounded up, e.g. 52.3 ×
    // 17.6 becomes 53 × 18.
    if (titleLabel_->text().empty()) return CGSizeZero;
    CGSize size = titleLabel_->sizeThatFits(CGSizeZero);
    return {std::ceil(size.width), std::ceil(size.height)};
}

CGSize UIButton::imageSize() const {
    UIImage* image = currentImage();
    return image ? image->size() : CGSizeZero;
}

CGRect UIButton::contentRectForBounds(CGRect bounds) const { return UIEdgeInsetsInsetRect(bounds, contentInsets_); }

namespace {

// Where the image and, after it, the title go in the content rectangle by the alignments.
void placeContent(CGRect content, CGSize image, CGSize title, UIControlContentHorizontalAlignment h,
                  UIControlContentVerticalAlignment v, CGRect* imageRect, CGRect* titleRect) {
    // When image and title together overflow, or alignment is fill, the title takes the leftover
    // width, never below 0. Example: width 100, image 30, title 90 gives a title of 70.
    if (image.width + title.width > content.size.width || h == UIControlContentHorizontalAlignmentFill)
        title.width = std::max(CGFloat(0), content.size.width - image.width);
    CGFloat total = image.width + title.width;
    CGFloat x = content.origin.x;
    // Centring floors the spare space: width 100, image 20, title 40 gives x offset 20, image at
    // 20, title at 40; right alignment would give 40; left adds nothing.
    if (h == UIControlContentHorizontalAlignmentCenter) x += std::floor((content.size.width - total) / 2);
    else if (h == UIControlContentHorizontalAlignmentRight) x += content.size.width - total;
    // Fill alignment also stretches the height it is given to the content's height, which is why
    // the height is passed by reference.
    auto y = [&](CGFloat& height) {
        switch (v) {
            case UIControlContentVerticalAlignmentTop: return content.origin.y;
            case UIControlContentVerticalAlignmentBottom: return content.origin.y + content.size.height - height;
            case UIControlContentVerticalAlignmentFill: height = content.size.height; return content.origin.y;
            case UIControlContentVerticalAlignmentCenter: break;
        }
        return content.origin.y + std::floor((content.size.height - height) / 2);
    };
    CGFloat ih = image.height, th = title.height;
    CGFloat iy = y(ih), ty = y(th);
    *imageRect = {{x, iy}, {image.width, ih}};
    *titleRect = {{x + image.width, ty}, {title.width, th}};
}

}  // namespace

CGRect UIButton::titleRectForContentRect(CGRect contentRect) const {
    CGRect image, title;
    placeContent(contentRect, imageSize(), titleSize(), contentHorizontalAlignment(), contentVerticalAlignment(), &image,
                 &title);
    // Title insets apply after placement, so they move or shrink only the title, not the image.
    return UIEdgeInsetsInsetRect(title, titleInsets_);
}

CGRect UIButton::imageRectForContentRect(CGRect contentRect) const {
    CGRect image, title;
    placeContent(contentRect, imageSize(), titleSize(), contentHorizontalAlignment(), contentVerticalAlignment(), &image,
                 &title);
    return UIEdgeInsetsInsetRect(image, imageInsets_);
}

// The proposed size is ignored. Example: image 20×20, title 40×18, content insets of 5 on each
// side give 70×30, raised to the background image's size if that is larger.
CGSize UIButton::sizeThatFits(CGSize) {
    CGSize image = imageSize(), title = titleSize();
    CGSize size{image.width + title.width + contentInsets_.left + contentInsets_.right,
                std::max(image.height, title.height) + contentInsets_.top + contentInsets_.bottom};
    if (UIImage* background = currentBackgroundImage()) {
        size.width = std::max(size.width, background->size().width);
        size.height = std::max(size.height, background->size().height);
    }
    return size;
}

void UIButton::layoutSubviews() {
    CGRect b = bounds();
    backgroundView_->setFrame(backgroundRectForBounds(b));
    CGRect content = contentRectForBounds(b);
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
    if (glow_) {
        // The glow is a 40-point square centred on the content rectangle and brought to the front
        // so it covers the image and the title.
        glow_->setFrame(CGRectMake(CGRectGetMidX(content) - kGlowDiameter / 2, CGRectGetMidY(content) - kGlowDiameter / 2,
                                   kGlowDiameter, kGlowDiameter));
        bringSubviewToFront(glow_.get());
    }
}
