/*
 * Two image effects, each drawn into a temporary bitmap context that is opened and closed within
 * the call. One mirrors an image view's picture into a short, translucent strip; the other blurs
 * by shrinking and re-enlarging.
 */
#include "screens/player/PlayerImageEffects.h"

#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"

#include <algorithm>
#include <cmath>

namespace player_effects {

// The context is only `height` rows tall. Moving the origin down by the view's height and flipping
// y draws the image upside down, so its bottom rows land first. A 300 x 300 view with height 60,
// for instance, gives a 300 x 60 strip at 35% alpha. Scale 0 means the main screen's scale.
rt::Ref<UIImage> reflectedImageWithHeight(UIImageView* imageView, unsigned height) {
    if (height == 0 || !imageView || !imageView->image()) return nullptr;
    const CGSize size = imageView->bounds().size;
    if (size.width <= 0 || size.height <= 0) return nullptr;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(size.width, height), false, 0);
    CGContext* context = UIGraphicsGetCurrentContext();
    // Upside down, the image's bottom rows first, fading as a reflection does.
    context->translateCTM(0, size.height);
    context->scaleCTM(1, -1);
    imageView->image()->drawInRectBlendModeAlpha(CGRectMake(0, 0, size.width, size.height), kCGBlendModeNormal, 0.35);
    rt::Ref<UIImage> reflection = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return reflection;
}

rt::Ref<UIImage> stackBlur(UIImage* image, int radius) {
    // A nil image, a radius of zero or less, or an empty size returns the input unchanged.
    if (!image || radius <= 0) return rt::Ref<UIImage>(image);
    const CGSize size = image->size();
    if (size.width <= 0 || size.height <= 0) return rt::Ref<UIImage>(image);
    // Drawn small and drawn back large: the resampling spreads each pixel over the radius.
    const CGSize small = CGSizeMake(std::max<CGFloat>(1, std::round(size.width / radius)),
                                    std::max<CGFloat>(1, std::round(size.height / radius)));
    UIGraphicsBeginImageContextWithOptions(small, false, 1);
    image->drawInRect(CGRectMake(0, 0, small.width, small.height));
    rt::Ref<UIImage> reduced = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    UIGraphicsBeginImageContextWithOptions(size, false, image->scale());
    reduced->drawInRect(CGRectMake(0, 0, size.width, size.height));
    rt::Ref<UIImage> blurred = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return blurred;
}

}  // namespace player_effects
