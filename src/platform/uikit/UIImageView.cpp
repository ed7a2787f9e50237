/*
 * Shows one image in a view by handing it to the view's layer, either as the image's own bitmap or
 * as a bitmap drawn for the view. Every setter stores its value and calls updateContents, which
 * picks the highlighted image only while highlighted and one is set, and otherwise the normal
 * image. An upright image without caps becomes the layer's contents directly and is placed by the
 * layer's gravity. A turned or resizable image is drawn through placement into a bitmap of the
 * view's size, so it is redrawn when the bounds size changes.
 */
#include "platform/uikit/UIImageView.h"

#include "platform/graphics/GraphicsSettings.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>

TN_DEFINE_CLASS(UIImageView) {}

namespace {

// Where an image of `size` goes in `b` for a content mode (y downwards: top is the top).
CGRect placement(UIViewContentMode mode, CGRect b, CGSize size) {
    // An empty or negative image size answers the whole bounds, which also keeps kx and ky below
    // from dividing by zero.
    if (size.width <= 0 || size.height <= 0) return b;
    switch (mode) {
        case UIViewContentModeScaleToFill:
        case UIViewContentModeRedraw: return b;
        case UIViewContentModeScaleAspectFit:
        case UIViewContentModeScaleAspectFill: {
            // Bounds 100x50 and image 20x20 give kx 5 and ky 2.5: fit takes 2.5, a 50x50 rect at x
            // 25, y 0; fill takes 5, a 100x100 rect at x 0, y -25 that overflows top and bottom.
            CGFloat kx = b.size.width / size.width, ky = b.size.height / size.height;
            CGFloat k = mode == UIViewContentModeScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            CGSize z{size.width * k, size.height * k};
            return {{b.origin.x + (b.size.width - z.width) / 2, b.origin.y + (b.size.height - z.height) / 2}, z};
        }
        default: break;
    }
    // The image keeps its size, centred first; the side and corner modes then pin one or both
    // axes. With Right, bounds width 100 and image width 30, x is 70. Unknown mode values fall to
    // here and stay centred.
    CGFloat x = b.origin.x + (b.size.width - size.width) / 2, y = b.origin.y + (b.size.height - size.height) / 2;
    if (mode == UIViewContentModeLeft || mode == UIViewContentModeTopLeft || mode == UIViewContentModeBottomLeft)
        x = b.origin.x;
    if (mode == UIViewContentModeRight || mode == UIViewContentModeTopRight || mode == UIViewContentModeBottomRight)
        x = b.origin.x + b.size.width - size.width;
    if (mode == UIViewContentModeTop || mode == UIViewContentModeTopLeft || mode == UIViewContentModeTopRight)
        y = b.origin.y;
    if (mode == UIViewContentModeBottom || mode == UIViewContentModeBottomLeft || mode == UIViewContentModeBottomRight)
        y = b.origin.y + b.size.height - size.height;
    return {{x, y}, size};
}

// An image the layer can show as it is: upright and not resizable.
bool isPlain(const UIImage* image) {
    // All four must hold; any orientation, cap inset or legacy cap makes the image go through the
    // drawn path.
    return image->imageOrientation() == UIImageOrientationUp && image->capInsets() == UIEdgeInsetsZero &&
           image->leftCapWidth() == 0 && image->topCapHeight() == 0;
}

}  // namespace

UIImageView::~UIImageView() = default;

void UIImageView::commonInit() {
    UIView::commonInit();
    // Touches pass through to the views behind.
    setUserInteractionEnabled(false);
    // Fit and the size-keeping modes can leave parts of the bounds uncovered, and the image may
    // have transparency.
    setOpaque(false);
}

UIImageView* UIImageView::initWithImage(UIImage* image) {
    // A null image gives a zero frame, and setImage still runs so the layer's contents are
    // cleared.
    initWithFrame(image ? CGRect{{0, 0}, image->size()} : CGRectZero);
    setImage(image);
    return this;
}

UIImageView* UIImageView::initWithImageHighlightedImage(UIImage* image, UIImage* highlightedImage) {
    // The frame comes from the normal image only; the highlighted one does not size the view.
    initWithImage(image);
    setHighlightedImage(highlightedImage);
    return this;
}

void UIImageView::setImage(UIImage* image) {
    image_ = image;
    updateContents();
}

void UIImageView::setHighlightedImage(UIImage* image) {
    highlightedImage_ = image;
    updateContents();
}

void UIImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    updateContents();
}

void UIImageView::setContentMode(UIViewContentMode mode) {
    // The base runs first so that contentMode(), read in updateContents, already answers the new
    // mode.
    UIView::setContentMode(mode);
    updateContents();
}

void UIImageView::boundsSizeDidChange(CGSize oldSize) {
    UIView::boundsSizeDidChange(oldSize);
    // A plain image is scaled by the layer itself, so only a drawn bitmap, made at the old size,
    // needs redrawing.
    UIImage* shown = highlighted_ && highlightedImage_ ? highlightedImage_.get() : image_.get();
    if (shown && !isPlain(shown)) updateContents();
}

// The proposed size is ignored.
CGSize UIImageView::sizeThatFits(CGSize) { return image_ ? image_->size() : bounds().size; }

void UIImageView::updateContents() {
    CALayer* l = layer();
    // While highlighted without a highlighted image, the normal image is shown.
    UIImage* shown = highlighted_ && highlightedImage_ ? highlightedImage_.get() : image_.get();
    if (!shown) {
        l->setContents(nullptr);
        return;
    }
    if (isPlain(shown)) {
        // The layer places the bitmap by the content mode's gravity.
        UIView::setContentMode(contentMode());
        l->setContents(shown->CGImage());
        // The image's scale lets a high-resolution bitmap show at the image's point size.
        l->setContentsScale(shown->scale());
        return;
    }
    // Turned and resizable images are drawn by the image itself into a bitmap of the view.
    CGRect b = bounds();
    CGFloat scale = gfx::screenScale();
    rt::Ref<CGContext> ctx = gfx::createInterfaceBitmapContext(b.size, false, scale);
    // Without a context the view shows nothing rather than an older bitmap.
    if (!ctx) {
        l->setContents(nullptr);
        return;
    }
    // The push makes drawInRect draw into this bitmap; the pop restores the previous context.
    UIGraphicsPushContext(ctx.get());
    // The rect is in the bitmap's own space, from the origin, not from the bounds origin.
    shown->drawInRect(placement(contentMode(), {{0, 0}, b.size}, shown->size()));
    UIGraphicsPopContext();
    // The bitmap already has the view's size, so resize maps it one to one onto the layer.
    l->setContentsGravity(kCAGravityResize);
    l->setContents(ctx->bitmapCreateImage().get());
    l->setContentsScale(scale);
}
