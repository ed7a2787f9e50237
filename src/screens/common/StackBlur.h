// The Stack Blur of an image (the UIImage(StackBlur) category): the player's backdrop is its
// cover blurred at radius 5. Integer arithmetic with a division table, in time proportional to
// the pixel count whatever the radius. Holds no state; any thread.
#pragma once

#include "platform/graphics/UIImage.h"

#include <cstddef>
#include <cstdint>

namespace StackBlur {

// A new image, the receiver blurred; the receiver itself for a radius below 1 or an empty image.
// Each 4-byte pixel unit has its first three bytes blurred and its fourth (alpha or padding) kept.
rt::Ref<UIImage> stackBlur(UIImage* image, int radius);
// The receiver redrawn into a new 32-bit RGB image (premultiplied alpha last, packed rows).
rt::Ref<UIImage> normalize(UIImage* image);

// The blur itself over `height` rows of `width` 4-byte units, each row starting `bytesPerRow`
// bytes after the one before.
void blurPixels(uint8_t* pixels, size_t width, size_t height, size_t bytesPerRow, int radius);

}  // namespace StackBlur
