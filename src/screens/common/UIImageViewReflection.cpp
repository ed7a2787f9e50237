/*
 * Makes a reflection image for an image view. A bitmap of the view's width and the requested
 * height is clipped to a grey gradient mask and flipped vertically. The view's image is then drawn
 * at the view's bounds, so it appears mirrored and fading across the bitmap. A zero height, a
 * missing view, or a failed context or mask gives null.
 */
#include "screens/common/UIImageViewReflection.h"

#include "platform/graphics/CGColorSpace.h"
#include "platform/graphics/CGGradient.h"

namespace UIImageViewReflection {

rt::Ref<CGContext> createBitmapContextRGB(size_t width, size_t height) {
    rt::Ref<CGColorSpace> rgb = CGColorSpace::createDeviceRGB();
    // A row length of 0 lets the context choose its own. Pixels are 32-bit little-endian with
    // premultiplied alpha first.
    return CGContext::bitmapContextCreate(nullptr, width, height, 8, 0, rgb.get(),
                                          kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
}

rt::Ref<CGImage> createGradientMask(size_t width, size_t height) {
    rt::Ref<CGColorSpace> grey = CGColorSpace::createDeviceGray();
    rt::Ref<CGContext> context = CGContext::bitmapContextCreate(nullptr, width, height, 8, 0, grey.get(),
                                                                kCGImageAlphaNone);
    if (!context) return nullptr;
    // Two grey stops, black (component 0, alpha 1) and white (component 1, alpha 1). With no
    // locations given, they sit at the ends, so the mask runs from hiding to showing across the
    // height.
    rt::Ref<CGGradient> gradient = CGGradient::createWithColorComponents(grey.get(), {0, 1, 1, 1}, std::nullopt, 2);
    context->drawLinearGradient(gradient.get(), CGPointMake(0, 0), CGPointMake(0, static_cast<CGFloat>(height)),
                                kCGGradientDrawsAfterEndLocation);
    return context->bitmapCreateImage();
}

rt::Ref<UIImage> reflectedImageWithHeight(UIImageView* view, unsigned height) {
    if (height == 0 || !view) return nullptr;
    const CGRect bounds = view->bounds();
    const size_t width = static_cast<size_t>(bounds.size.width);
    rt::Ref<CGContext> context = createBitmapContextRGB(width, height);
    // A mask one pixel wide is enough, because clipping to it stretches it across the whole
    // rectangle's width.
    rt::Ref<CGImage> mask = createGradientMask(1, height);
    if (!context || !mask) return nullptr;
    context->clipToMask(CGRectMake(0, 0, bounds.size.width, height), mask.get());
    mask = nullptr;
    // Translating by the height and then scaling y by -1 flips the drawing, so the image lands
    // upside down.
    context->translateCTM(0, height);
    context->scaleCTM(1, -1);
    if (UIImage* image = view->image(); image && image->CGImage())
        context->drawImage(bounds, image->CGImage());
    // With no image to draw, the masked empty bitmap still becomes the result.
    rt::Ref<CGImage> reflected = context->bitmapCreateImage();
    return UIImage::imageWithCGImage(reflected.get());
}

}  // namespace UIImageViewReflection
