// The interface layer's current graphics context: a per-thread stack of contexts that view
// drawing and image contexts push. Image contexts have a top-left origin, y growing downwards,
// one point being `scale` pixels; scale 0 means the main screen's scale.
#pragma once

#include "platform/graphics/CGContext.h"

class UIImage;

// The stack
CGContext* UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContext* context);
void UIGraphicsPopContext();

// Image contexts. A size with no area pushes an empty entry (the current context is then
// null) that the matching end removes.
void UIGraphicsBeginImageContext(CGSize size);
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
// The drawing so far as an image of the context's scale; null unless the current context is
// an image context.
rt::Ref<UIImage> UIGraphicsGetImageFromCurrentImageContext();
// Removes the current context when it is an image context.
void UIGraphicsEndImageContext();

// Filling and framing rectangles in the current context with its fill colour.
void UIRectFill(CGRect rect);
void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode);
void UIRectFrame(CGRect rect);
void UIRectClip(CGRect rect);

namespace gfx {
// A bitmap context set up as the interface layer's image contexts are (flipped user space at
// `scale`, shadows in points), without pushing it; null for a size with no area. Views' and
// layers' backing stores draw into these.
rt::Ref<CGContext> createInterfaceBitmapContext(CGSize size, bool opaque, CGFloat scale);
// The same over the caller's pixels (a screen host's frame buffer): 32 bits each, premultiplied
// alpha first in a little-endian word (cairo's ARGB32 on this machine), rows `bytesPerRow`
// apart from the top, as many as `size` takes at `scale`. The bytes must outlive the context.
rt::Ref<CGContext> createInterfaceBitmapContextWithData(void* data, CGSize size, CGFloat scale, size_t bytesPerRow);
// The scale of a context made by createInterfaceBitmapContext (1 for other contexts).
CGFloat interfaceContextScale(CGContext* context);
}  // namespace gfx
