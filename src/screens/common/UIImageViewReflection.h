// The mirrored, fading reflection of what an image view shows (the UIImageViewReflection
// category): the player puts it under the cover. Holds no state; main thread like the view.
#pragma once

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/uikit/UIImageView.h"

namespace UIImageViewReflection {

// The lowest `height` points of the image as the view shows it (drawn into the view's bounds),
// mirrored: opaque at the reflection's top row, fading to transparent at its bottom row. Its
// width is the view's width truncated to whole points. Nil for a height of 0.
rt::Ref<UIImage> reflectedImageWithHeight(UIImageView* view, unsigned height);

// A bitmap context of 32-bit premultiplied ARGB in little-endian words (the drawing layer's own
// layout), rows of automatic length.
rt::Ref<CGContext> createBitmapContextRGB(size_t width, size_t height);
// A 1-pixel-wide grey mask, black at its last row rising to white at its first.
rt::Ref<CGImage> createGradientMask(size_t width, size_t height);

}  // namespace UIImageViewReflection
