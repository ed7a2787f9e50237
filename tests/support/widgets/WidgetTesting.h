// Shared pieces of the widget tests: PNGs of what was drawn, for people to look at.
#pragma once

#include "platform/foundation/NSMutableArray.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitTesting.h"

#include <string>

namespace tn_test {

// Writes the image to the test output folder as `name`.png; true when written.
inline bool writePNG(UIImage* image, const std::string& name) {
    return image && gfx::writePNGFile(image->CGImage(), outputDirectory() + "/" + name + ".png");
}

}  // namespace tn_test
