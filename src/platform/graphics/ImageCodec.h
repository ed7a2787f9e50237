// Reading PNG and JPEG files into bitmap images and writing images as PNG. Input from outside
// (downloaded artwork, files) never crashes: broken or oversized data gives null. Any thread.
#pragma once

#include "platform/graphics/CGImage.h"

#include <span>
#include <string>
#include <vector>

namespace gfx {

// The largest image accepted from encoded data, in pixels per side and in total.
inline constexpr size_t kMaxDecodedSide = 16384;
inline constexpr size_t kMaxDecodedPixels = size_t(40) * 1000 * 1000;

// PNG or JPEG by content (not by name); null when neither or broken.
rt::Ref<CGImage> decodeImage(std::span<const uint8_t> bytes);
// The image as PNG bytes (8-bit RGBA or RGB); empty on failure.
std::vector<uint8_t> encodePNG(const CGImage* image);
// Writes the PNG form to a file; false on failure.
bool writePNGFile(const CGImage* image, const std::string& path);
// The whole file, or nothing when it cannot be read (or is larger than `limit` bytes).
std::vector<uint8_t> readFileBytes(const std::string& path, bool* ok, size_t limit = size_t(256) << 20);

}  // namespace gfx
