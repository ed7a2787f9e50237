/*
 * Keeps a per-thread stack of current drawing contexts and builds the flipped, scaled bitmap
 * contexts that image contexts use. Pushing a context or beginning an image context adds an entry,
 * and popping or ending removes one. The fill, frame and clip helpers act on whichever context is
 * on top. Every bitmap context here comes from interfaceContext, which sizes the bitmap in pixels
 * and sets its transform so that drawing is in points with a top-left origin.
 */
#include "platform/graphics/UIGraphics.h"

#include "platform/graphics/CairoBridge.h"
#include "platform/graphics/GraphicsSettings.h"
#include "platform/graphics/UIImage.h"

#include <cmath>
#include <vector>

namespace {

// One stack entry. `image` marks entries made by the begin-image calls, which are the only ones
// the snapshot and end calls act on, and `scale` becomes the snapshot's scale.
struct ContextEntry {
    rt::Ref<CGContext> context;
    bool image = false;
    CGFloat scale = 1;
};

std::vector<ContextEntry>& stack() {
    // thread_local, so a context pushed on one thread is never current on another.
    thread_local std::vector<ContextEntry> entries;
    return entries;
}

}  // namespace

CGContext* UIGraphicsGetCurrentContext() {
    auto& s = stack();
    return s.empty() ? nullptr : s.back().context.get();
}

// Not marked as an image entry, so UIGraphicsEndImageContext leaves it in place and only
// UIGraphicsPopContext removes it.
void UIGraphicsPushContext(CGContext* context) { stack().push_back({context, false, gfx::interfaceContextScale(context)}); }

// Removes the top entry whichever call made it; an empty stack is left as it is.
void UIGraphicsPopContext() {
    auto& s = stack();
    if (!s.empty()) s.pop_back();
}

// Passes scale 1 rather than 0, so this form never takes the screen's scale.
void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1.0); }

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    if (scale <= 0) scale = gfx::screenScale();
    // The entry is pushed even when the context is null (a size with no area), so begin and end
    // calls stay paired.
    stack().push_back({gfx::createInterfaceBitmapContext(size, opaque, scale), true, scale});
}

rt::Ref<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    auto& s = stack();
    // Null when the top entry was pushed rather than begun, or when it holds no context.
    if (s.empty() || !s.back().image || !s.back().context) return nullptr;
    rt::Ref<CGImage> image = s.back().context->bitmapCreateImage();
    if (!image) return nullptr;
    return UIImage::imageWithCGImageScaleOrientation(image.get(), s.back().scale, UIImageOrientationUp);
}

void UIGraphicsEndImageContext() {
    auto& s = stack();
    if (!s.empty() && s.back().image) s.pop_back();
}

void UIRectFill(CGRect rect) { UIRectFillUsingBlendMode(rect, kCGBlendModeNormal); }

void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    ctx->saveGState();
    ctx->setBlendMode(mode);
    ctx->fillRect(rect);
    ctx->restoreGState();
}

void UIRectFrame(CGRect rect) {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    // A one-point frame inside the rectangle, in the fill colour.
    CGRect r = CGRectStandardize(rect);
    // The top and bottom strips span the full width, and the side strips leave out the first and
    // last rows, so no point is filled twice. For a 10 by 10 rectangle at the origin the sides are
    // (0,1,1,8) and (9,1,1,8).
    ctx->fillRects({CGRectMake(r.origin.x, r.origin.y, r.size.width, 1),
                    CGRectMake(r.origin.x, r.origin.y + r.size.height - 1, r.size.width, 1),
                    CGRectMake(r.origin.x, r.origin.y + 1, 1, r.size.height - 2),
                    CGRectMake(r.origin.x + r.size.width - 1, r.origin.y + 1, 1, r.size.height - 2)});
}

void UIRectClip(CGRect rect) {
    // The clip stays in the context's state until the caller restores it.
    if (CGContext* ctx = UIGraphicsGetCurrentContext()) ctx->clipToRect(rect);
}

namespace gfx {

namespace {

rt::Ref<CGContext> interfaceContext(void* data, CGSize size, bool opaque, CGFloat scale, size_t bytesPerRow) {
    if (scale <= 0) scale = screenScale();
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    // The epsilon stops rounding noise from adding a pixel. 100 points at scale 2 stay 200 pixels
    // even if the product lands a hair above 200, while 10.3 points at scale 2 give 21 pixels.
    size_t w = static_cast<size_t>(std::ceil(size.width * scale - 1e-9));
    size_t h = static_cast<size_t>(std::ceil(size.height * scale - 1e-9));
    CGBitmapInfo info = (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) |
                        kCGBitmapByteOrder32Little;
    rt::Ref<CGContext> ctx =
        CGContext::bitmapContextCreate(data, w, h, 8, bytesPerRow, CGColorSpace::createDeviceRGB().get(), info);
    if (!ctx) return nullptr;
    // Moving the origin to the bottom pixel row and then scaling y by -scale puts point (0,0) at
    // the top-left pixel and makes one point equal `scale` pixels.
    ctx->translateCTM(0, static_cast<CGFloat>(h));
    ctx->scaleCTM(scale, -scale);
    // Recording the transform and scale on the context is what lets interfaceContextScale report
    // the scale later.
    detail::ContextAccess::setBaseTransform(ctx.get(), ctx->getCTM());
    detail::ContextAccess::setInterfaceScale(ctx.get(), scale);
    return ctx;
}

}  // namespace

rt::Ref<CGContext> createInterfaceBitmapContext(CGSize size, bool opaque, CGFloat scale) {
    return interfaceContext(nullptr, size, opaque, scale, 0);
}

rt::Ref<CGContext> createInterfaceBitmapContextWithData(void* data, CGSize size, CGFloat scale, size_t bytesPerRow) {
    if (!data) return nullptr;
    // Over caller pixels the bitmap always uses premultiplied alpha, never the opaque layout.
    return interfaceContext(data, size, false, scale, bytesPerRow);
}

CGFloat interfaceContextScale(CGContext* context) {
    return context ? detail::ContextAccess::interfaceScale(context) : 1.0;
}

}  // namespace gfx
