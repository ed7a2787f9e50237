// The two image effects of the cover: the reflection under an image view and the blurred
// backdrop. Main thread (they read views).
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIImageView.h"

namespace player_effects {

// The lower `height` rows of the image view's image, mirrored; nil for height 0 or no image.
rt::Ref<UIImage> reflectedImageWithHeight(UIImageView* imageView, unsigned height);
// The image blurred with the radius; the image itself for radius 0.
rt::Ref<UIImage> stackBlur(UIImage* image, int radius);

}  // namespace player_effects
