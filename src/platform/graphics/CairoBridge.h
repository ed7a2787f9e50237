// The drawing layer's access to cairo behind the public classes: the cairo forms of images
// and the drawing operations of contexts, shared by the images, text and layer code of this
// library. Internal to the graphics library; the public headers never include it.
#pragma once

#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"

#include <cairo.h>

#include <functional>
#include <memory>

namespace gfx::detail {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct CairoDeleter {
    void operator()(cairo_t* c) const noexcept { cairo_destroy(c); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;

struct ImageAccess {
    // The image's pixels as an ARGB32 (or RGB24 for opaque layouts) surface; borrowed, lives
    // as long as the image.
    static cairo_surface_t* surface(const CGImage* image);
    // The image's mask values as an A8 surface; borrowed, lives as long as the image.
    static cairo_surface_t* maskSurface(const CGImage* image);
    // An image holding a copy of a native surface's pixels.
    static rt::Ref<CGImage> imageFromSurface(cairo_surface_t* surface);
};

// A shadow's blurred coverage kept to be painted again (ContextAccess::makeShadowMask).
struct ShadowMask;

struct ContextAccess {
    // Runs one drawing operation with the context's alpha, blend mode, shadow and mask
    // applied. `draw` paints on the cairo context it is given, whose matrix is the user space
    // (flipped into device rows) and whose source is unset.
    static void perform(CGContext* ctx, const std::function<void(cairo_t*)>& draw);
    // Fills the current path (consuming it) so that only its shadow is painted.
    static void fillPathShadowOnly(CGContext* ctx);
    // The context's cairo context with the user-space matrix set (for measurements).
    static cairo_t* cairo(CGContext* ctx);
    // The base space: set when the interface layer makes a context whose user space is flipped
    // to a top-left origin, so that shadows keep the interface's sense.
    static void setBaseTransform(CGContext* ctx, const CGAffineTransform& base);
    // Pixels per point of an interface context (1 for others).
    static void setInterfaceScale(CGContext* ctx, CGFloat scale);
    static CGFloat interfaceScale(CGContext* ctx);
    static CGColor* fillColor(CGContext* ctx);
    // The current fill colour set as the cairo source.
    static void setFillSource(CGContext* ctx, cairo_t* cr);

    // Shadows blurred once and painted again. The coverage of what `draw` paints over `extent`
    // (user space of `ctx`; `draw` gets a context of that same user space), blurred for a shadow
    // of `blur` as `ctx` would blur it, in `ctx`'s device pixels. Null when the context's user
    // space is not an upright scale and move of its pixels, or the area is too large.
    static std::shared_ptr<ShadowMask> makeShadowMask(CGContext* ctx, CGRect extent, CGFloat blur,
                                                      const std::function<void(CGContext*)>& draw);
    // Whether a mask made earlier serves `ctx` for a shadow of `blur` now (the same scale and blur;
    // the user space may have moved).
    static bool shadowMaskFits(CGContext* ctx, const ShadowMask& mask, CGFloat blur);
    // Paints the mask in `color`, moved by `offset` as `ctx` moves shadows, with the context's
    // alpha, blend mode and mask (not its shadow).
    static void paintShadowMask(CGContext* ctx, const ShadowMask& mask, CGSize offset, CGColor* color);

private:
    static void run(CGContext* ctx, const std::function<void(cairo_t*)>& draw, bool shadowOnly);
    // The deviation, in pixels, of the blur a context gives a shadow of `blur`.
    static double shadowSigma(CGContext* ctx, CGFloat blur);
};

}  // namespace gfx::detail
