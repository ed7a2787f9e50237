/*
 * A bitmap drawing context built on cairo. It keeps a stack of graphics states (transform,
 * colours, line attributes, shadow, soft mask) and a current path whose points are stored already
 * transformed to cairo's device pixels. Bitmaps whose byte layout cairo can use directly are drawn
 * in place. Other layouts get a private ARGB32 surface that beginAccess refills from the caller's
 * bytes before each drawing operation and endAccess writes back afterwards. Painting calls hand a
 * cairo callback to ContextAccess::run, which either draws straight into the surface or, when
 * alpha, a mask or a shadow is in effect, renders offscreen and composites the result. Shadow
 * masks can be built once and repainted while the scale and blur still match.
 */
#include "platform/graphics/CGContext.h"

#include "platform/graphics/CairoBridge.h"
#include "platform/graphics/PixelLayout.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TN_DEFINE_CLASS(CGContext) {}

using gfx::detail::CairoPtr;
using gfx::detail::SurfacePtr;

namespace {

// The largest bitmap side accepted, and the largest side of any offscreen picture made for a
// shadow.
constexpr int kMaxDimension = 32767;

// Owns one reference to a cairo surface and drops it on destruction. It cannot be copied, so
// graphics-state levels share a clip mask through a shared_ptr.
struct SharedSurface {
    explicit SharedSurface(cairo_surface_t* s) : surface(s) {}
    ~SharedSurface() { cairo_surface_destroy(surface); }
    SharedSurface(const SharedSurface&) = delete;
    SharedSurface& operator=(const SharedSurface&) = delete;
    cairo_surface_t* surface;
};

// Drawing needs a non-zero, finite determinant and a finite translation. For example, after
// scaleCTM(0, 1) the determinant is 0, so painting and clearRect do nothing.
bool invertible(const CGAffineTransform& t) {
    CGFloat det = t.a * t.d - t.b * t.c;
    return det != 0 && std::isfinite(det) && std::isfinite(t.tx) && std::isfinite(t.ty);
}

// cairo_matrix_init takes a, b, c, d, tx, ty in the same order as the affine transform, so the
// fields map one to one.
void setCairoMatrix(cairo_t* cr, const CGAffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_set_matrix(cr, &m);
}

// Normal and any mode without a case fall back to OVER. Copy maps to SOURCE, PlusLighter to ADD
// and PlusDarker to SATURATE.
cairo_operator_t operatorFor(CGBlendMode mode) {
    switch (mode) {
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
    case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
    case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
    case kCGBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case kCGBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case kCGBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case kCGBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case kCGBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
    case kCGBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
    case kCGBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
    case kCGBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case kCGBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
    case kCGBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
    case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
    case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
    case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
    case kCGBlendModePlusDarker: return CAIRO_OPERATOR_SATURATE;
    case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
    default: return CAIRO_OPERATOR_OVER;
    }
}

// An image that opts out of interpolation is sampled nearest whatever the context's quality.
// Qualities other than None, Low and High use GOOD.
cairo_filter_t filterFor(CGInterpolationQuality q, const CGImage* image) {
    if (!image->shouldInterpolate() || q == kCGInterpolationNone) return CAIRO_FILTER_NEAREST;
    switch (q) {
    case kCGInterpolationLow: return CAIRO_FILTER_BILINEAR;
    case kCGInterpolationHigh: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_GOOD;
    }
}

// A null colour paints opaque black, because the defaults stay when getRGBA is not called.
void setSourceColor(cairo_t* cr, const CGColor* c) {
    CGFloat rgba[4] = {0, 0, 0, 1};
    if (c) c->getRGBA(rgba);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Replays a device-space path into a cairo context whose matrix is the identity.
void appendPath(cairo_t* cr, const CGPath& path) {
    // cur tracks the last end point because a quadratic must be raised to a cubic, and that needs
    // its start point.
    CGPoint cur{};
    for (const CGPathElement& e : path.elements()) {
        switch (e.type) {
        case kCGPathElementMoveToPoint:
            cairo_move_to(cr, e.points[0].x, e.points[0].y);
            cur = e.points[0];
            break;
        case kCGPathElementAddLineToPoint:
            cairo_line_to(cr, e.points[0].x, e.points[0].y);
            cur = e.points[0];
            break;
        case kCGPathElementAddQuadCurveToPoint: {
            CGPoint q = e.points[0], p = e.points[1];
            // The cubic's control points lie two thirds of the way from each end toward q. For
            // example, cur (0,0), q (3,3), p (6,0) gives controls (2,2) and (4,2).
            cairo_curve_to(cr, cur.x + 2.0 / 3 * (q.x - cur.x), cur.y + 2.0 / 3 * (q.y - cur.y),
                           p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y), p.x, p.y);
            cur = p;
            break;
        }
        case kCGPathElementAddCurveToPoint:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            cur = e.points[2];
            break;
        case kCGPathElementCloseSubpath: {
            cairo_close_path(cr);
            double x = 0, y = 0;
            // After a close, cairo's current point is the subpath's start, so a quadratic that
            // follows starts from there.
            cairo_get_current_point(cr, &x, &y);
            cur = {x, y};
            break;
        }
        }
    }
}

// Three box blurs approximate a Gaussian of standard deviation `sigma` (in pixels), on an A8
// surface in place.
void blurAlpha(cairo_surface_t* surface, double sigma) {
    // The box radius comes from sigma. For example, sigma 2 gives (sqrt(17) - 1) / 2 = 1.56, which
    // rounds to 2 for a window of 5. Tiny sigmas still blur with radius 1.
    if (sigma <= 0) return;
    int radius = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    if (radius < 1) radius = 1;
    // The flush makes cairo's pending drawing land in the bytes before they are read. The
    // mark_dirty at the end tells cairo they changed behind its back.
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    // Each row or column is copied out first, because the pass writes results into the same bytes
    // while the running sum still needs the original values.
    std::vector<uint8_t> line(static_cast<size_t>(std::max(w, h)));
    int window = 2 * radius + 1;
    auto pass = [&](uint8_t* base, int count, int step) {
        for (int i = 0; i < count; ++i) line[static_cast<size_t>(i)] = base[static_cast<ptrdiff_t>(i) * step];
        int sum = 0;
        // Pixels beyond the edge count as 0, so coverage fades out toward the picture's border.
        // The sum starts as the window centred on index 0.
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < count) ? line[static_cast<size_t>(i)] : 0;
        for (int i = 0; i < count; ++i) {
            // The mean is rounded by adding half the window before dividing. For example, sum 12
            // with window 5 gives (12 + 2) / 5 = 2.
            base[static_cast<ptrdiff_t>(i) * step] = static_cast<uint8_t>((sum + window / 2) / window);
            // The window slides by dropping index i - radius and adding index i + radius + 1, for
            // one addition and one subtraction per pixel.
            int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[static_cast<size_t>(out)];
            if (in < count) sum += line[static_cast<size_t>(in)];
        }
    };
    for (int round = 0; round < 3; ++round) {
        // Rows step by 1 byte and columns by the stride. Three rounds of both directions make the
        // box blur approach a Gaussian.
        for (int y = 0; y < h; ++y) pass(data + static_cast<ptrdiff_t>(y) * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(data + x, h, stride);
    }
    cairo_surface_mark_dirty(surface);
}

// A shadow's coverage: the alpha of an ARGB picture as an A8 picture of the same size and device
// offset, blurred by `sigma` pixels.
SurfacePtr blurredCoverage(cairo_surface_t* content, double sigma) {
    // The A8 copy has the same size and device offset as the ARGB picture, so painting the content
    // at 0,0 lines up pixel for pixel.
    SurfacePtr alpha(cairo_image_surface_create(CAIRO_FORMAT_A8, cairo_image_surface_get_width(content),
                                                cairo_image_surface_get_height(content)));
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(content, &ox, &oy);
    cairo_surface_set_device_offset(alpha.get(), ox, oy);
    {
        CairoPtr a(cairo_create(alpha.get()));
        // Painting ARGB into an A8 surface keeps only alpha, which is the shape's coverage.
        cairo_set_source_surface(a.get(), content, 0, 0);
        cairo_paint(a.get());
    }
    blurAlpha(alpha.get(), sigma);
    return alpha;
}

}  // namespace

// One level of graphics state. saveGState copies a whole level, so colours and the mask are shared
// by reference between levels.
struct CGContext::State {
    CGAffineTransform ctm = CGAffineTransformIdentity;
    rt::Ref<CGColor> fill, stroke;
    CGFloat lineWidth = 1, miterLimit = 10, dashPhase = 0;
    CGLineCap cap = kCGLineCapButt;
    CGLineJoin join = kCGLineJoinMiter;
    std::vector<CGFloat> dash;
    CGFloat alpha = 1;
    CGBlendMode blend = kCGBlendModeNormal;
    bool antialias = true;
    CGInterpolationQuality interpolation = kCGInterpolationDefault;
    bool shadow = false;
    CGSize shadowOffset{0, 0};
    CGFloat shadowBlur = 0;
    rt::Ref<CGColor> shadowColor;
    // clipToMask stores a new surface rather than changing the old one, so levels saved earlier
    // keep their own mask.
    std::shared_ptr<SharedSurface> mask;  // A8, device size
    bool transparencyLayer = false;       // this level was pushed by beginTransparencyLayer
};

struct CGContext::Impl {
    std::vector<State> stack;
    // Points are transformed by the CTM as they are added, so later CTM changes do not move a path
    // that is already built.
    rt::Ref<CGPath> path = CGPath::createMutable();  // device space
    uint8_t* data = nullptr;
    // Backing store used when the caller passes no bytes. It is zero-filled at creation.
    std::vector<uint8_t> owned;
    // True when cairo draws straight into the caller's bytes, so no row conversion is needed.
    bool native = false;
    SurfacePtr surface;
    CairoPtr cr;
    // Shadow offsets and blur are measured in this transform, set through
    // ContextAccess::setBaseTransform, not in the current CTM.
    CGAffineTransform base = CGAffineTransformIdentity;
    CGFloat interfaceScale = 1;
    int width = 0, height = 0;

    // From user space to cairo's device rows (counted from the top).
    CGAffineTransform deviceMatrix(const CGAffineTransform& ctm) const {
        // The CTM is applied first, then y is flipped against the height. For example, with height
        // 100 the user point (10, 0) lands at device (10, 100), the bottom edge.
        return CGAffineTransformConcat(ctm, CGAffineTransformMake(1, 0, 0, -1, 0, height));
    }
    void beginAccess() {
        // For a native layout the bytes are cairo's own, so cairo only needs to be told they may
        // have changed.
        if (native) {
            cairo_surface_mark_dirty(surface.get());
            return;
        }
        // The caller's bytes are the truth: the caller may have written them since.
        cairo_surface_flush(surface.get());
        uint8_t* dst = cairo_image_surface_get_data(surface.get());
        int stride = cairo_image_surface_get_stride(surface.get());
        // readRow converts each row from the caller's layout into cairo's 32-bit pixels, one row
        // of width pixels at a time.
        for (int y = 0; y < height; ++y) {
            const CGBitmapLayout* l = layout;
            gfx::detail::readRow(*l, data + static_cast<size_t>(y) * l->bytesPerRow,
                                 reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * stride), l->width);
        }
        cairo_surface_mark_dirty(surface.get());
    }
    void endAccess() {
        // The flush makes cairo's pending drawing land in the surface. A native layout then
        // already holds it in the caller's bytes.
        cairo_surface_flush(surface.get());
        if (native) return;
        const uint8_t* src = cairo_image_surface_get_data(surface.get());
        int stride = cairo_image_surface_get_stride(surface.get());
        for (int y = 0; y < height; ++y)
            gfx::detail::writeRow(*layout, reinterpret_cast<const uint32_t*>(src + static_cast<ptrdiff_t>(y) * stride),
                                  data + static_cast<size_t>(y) * layout->bytesPerRow, layout->width);
    }
    // Points at the owning CGContext's layout_, which is set at creation before any access.
    const CGBitmapLayout* layout = nullptr;
};

// The stack starts with one level. Fill and stroke share one opaque black grey colour.
CGContext::CGContext() : impl_(std::make_unique<Impl>()) {
    impl_->stack.emplace_back();
    impl_->stack.back().fill = CGColor::createGray(0, 1);
    impl_->stack.back().stroke = impl_->stack.back().fill;
}

CGContext::~CGContext() {
    // A native surface already holds its drawing in the caller's bytes, so only the converted
    // layout needs the final write-back.
    if (impl_->cr && !impl_->native) {
        // Hands the last drawing to the caller's bytes.
        impl_->endAccess();
    }
    // The cairo context is released explicitly here, before Impl's surface and owned bytes are
    // destroyed.
    impl_->cr.reset();
}

// The stack is not emptied by restoreGState, which keeps the bottom level, so back() has a level
// to return.
CGContext::State& CGContext::state() { return impl_->stack.back(); }
const CGContext::State& CGContext::state() const { return impl_->stack.back(); }

rt::Ref<CGContext> CGContext::bitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                                  size_t bytesPerRow, CGColorSpace* space, CGBitmapInfo bitmapInfo) {
    CGBitmapLayout l;
    l.width = width;
    l.height = height;
    l.bitsPerComponent = bitsPerComponent;
    l.model = space ? space->model() : kCGColorSpaceModelUnknown;
    l.bitmapInfo = bitmapInfo;
    // RGB pixels take 32 bits, and any other model 8.
    l.bitsPerPixel = l.model == kCGColorSpaceModelRGB ? 32 : 8;
    // A zero row size is computed and rounded up to 4 bytes. For example, RGB width 10 gives 40,
    // and grey width 10 gives 10, rounded to 12.
    if (bytesPerRow == 0) bytesPerRow = (width * l.bitsPerPixel / 8 + 3) / 4 * 4;
    l.bytesPerRow = bytesPerRow;
    CGImageAlphaInfo alpha = l.alphaInfo();
    // Layouts the layout object rejects, and non-premultiplied First or Last alpha, give no
    // context.
    if (!l.isValid() || alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaLast) return nullptr;
    if (width > kMaxDimension || height > kMaxDimension) return nullptr;

    auto ctx = CGContext::alloc();
    Impl& d = *ctx->impl_;
    ctx->layout_ = l;
    ctx->space_ = space;
    d.layout = &ctx->layout_;
    d.width = static_cast<int>(width);
    d.height = static_cast<int>(height);
    if (data) {
        d.data = static_cast<uint8_t*>(data);
    } else {
        d.owned.assign(bytesPerRow * height, 0);
        d.data = d.owned.data();
    }
    d.native = l.isNative();
    if (d.native) {
        // NoneSkipFirst uses RGB24, where cairo ignores the spare byte. Other native layouts use
        // premultiplied ARGB32.
        cairo_format_t fmt = alpha == kCGImageAlphaNoneSkipFirst ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
        d.surface.reset(cairo_image_surface_create_for_data(d.data, fmt, d.width, d.height, static_cast<int>(bytesPerRow)));
    } else {
        d.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d.width, d.height));
    }
    // On a cairo failure the new context is returned as null; the Ref releases it.
    if (cairo_surface_status(d.surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    d.cr.reset(cairo_create(d.surface.get()));
    return ctx;
}

void* CGContext::bitmapData() {
    // The flush makes drawing still queued in cairo reach the bytes before the caller reads them.
    if (impl_->surface) cairo_surface_flush(impl_->surface.get());
    return impl_->data;
}

rt::Ref<CGImage> CGContext::bitmapCreateImage() {
    if (!impl_->cr) return nullptr;
    cairo_surface_flush(impl_->surface.get());
    // The image copies the current bytes.
    std::vector<uint8_t> bytes(impl_->data, impl_->data + layout_.bytesPerRow * layout_.height);
    // For skip-first layouts, every fourth byte from index 3 is set to 255, so the spare byte
    // cairo leaves in RGB24 reads as opaque.
    if (layout_.isNative() && layout_.alphaInfo() == kCGImageAlphaNoneSkipFirst)
        for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    return CGImage::create(layout_, std::move(bytes));
}

// Graphics state

void CGContext::saveGState() {
    // The copy is an ordinary level even inside a layer, so restoreGState can pop it. cairo_save
    // runs alongside, so clips are undone by the matching restore.
    State copy = state();
    copy.transparencyLayer = false;
    impl_->stack.push_back(std::move(copy));
    if (impl_->cr) cairo_save(impl_->cr.get());
}

void CGContext::restoreGState() {
    // The bottom level and a level pushed by beginTransparencyLayer are not popped here. A layer
    // must be closed by endTransparencyLayer.
    if (impl_->stack.size() <= 1 || state().transparencyLayer) return;
    impl_->stack.pop_back();
    if (impl_->cr) cairo_restore(impl_->cr.get());
}

void CGContext::scaleCTM(CGFloat sx, CGFloat sy) { state().ctm = CGAffineTransformScale(state().ctm, sx, sy); }
void CGContext::translateCTM(CGFloat tx, CGFloat ty) { state().ctm = CGAffineTransformTranslate(state().ctm, tx, ty); }
void CGContext::rotateCTM(CGFloat angle) { state().ctm = CGAffineTransformRotate(state().ctm, angle); }
// t is applied to points before the existing CTM.
void CGContext::concatCTM(CGAffineTransform t) { state().ctm = CGAffineTransformConcat(t, state().ctm); }
CGAffineTransform CGContext::getCTM() const { return state().ctm; }

void CGContext::applyMatrix() const {
    // Loads the current CTM, flipped to device rows, into cairo for code that draws through
    // ContextAccess::cairo.
    if (impl_->cr) setCairoMatrix(impl_->cr.get(), impl_->deviceMatrix(state().ctm));
}

// Attributes

void CGContext::setLineWidth(CGFloat width) { state().lineWidth = std::max(CGFloat(0), width); }
void CGContext::setLineCap(CGLineCap cap) { state().cap = cap; }
void CGContext::setLineJoin(CGLineJoin join) { state().join = join; }
void CGContext::setMiterLimit(CGFloat limit) { state().miterLimit = limit; }
void CGContext::setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths) {
    state().dashPhase = phase;
    state().dash = lengths;
}
// A null colour leaves the current fill unchanged. The stroke setter below does the same.
void CGContext::setFillColorWithColor(CGColor* color) {
    if (color) state().fill = color;
}
void CGContext::setStrokeColorWithColor(CGColor* color) {
    if (color) state().stroke = color;
}
void CGContext::setRGBFillColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { state().fill = CGColor::createRGB(r, g, b, a); }
void CGContext::setRGBStrokeColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    state().stroke = CGColor::createRGB(r, g, b, a);
}
void CGContext::setGrayFillColor(CGFloat gray, CGFloat a) { state().fill = CGColor::createGray(gray, a); }
void CGContext::setGrayStrokeColor(CGFloat gray, CGFloat a) { state().stroke = CGColor::createGray(gray, a); }
// Alpha is clamped to [0, 1]. For example, 1.5 becomes 1, and an alpha of 0 makes run skip all
// painting.
void CGContext::setAlpha(CGFloat alpha) { state().alpha = std::clamp(alpha, CGFloat(0), CGFloat(1)); }
void CGContext::setBlendMode(CGBlendMode mode) { state().blend = mode; }
void CGContext::setShouldAntialias(bool on) { state().antialias = on; }
void CGContext::setInterpolationQuality(CGInterpolationQuality quality) { state().interpolation = quality; }
CGInterpolationQuality CGContext::interpolationQuality() const { return state().interpolation; }

void CGContext::setShadow(CGSize offset, CGFloat blur) {
    // The default shadow colour is black at one third alpha.
    setShadowWithColor(offset, blur, CGColor::createGray(0, 1.0 / 3.0).get());
}

void CGContext::setShadowWithColor(CGSize offset, CGFloat blur, CGColor* color) {
    State& s = state();
    // A null colour turns the shadow off and still records the offset and blur.
    s.shadow = color != nullptr;
    s.shadowOffset = offset;
    s.shadowBlur = std::max(CGFloat(0), blur);
    s.shadowColor = color;
}

// The current path

void CGContext::beginPath() { impl_->path = CGPath::createMutable(); }

void CGContext::moveToPoint(CGFloat x, CGFloat y) {
    // Every point-adding call converts its input through the current CTM to device pixels at the
    // time of the call.
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->moveToPoint(x, y, &m);
}
void CGContext::addLineToPoint(CGFloat x, CGFloat y) {
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->addLineToPoint(x, y, &m);
}
void CGContext::addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->addCurveToPoint(cp1x, cp1y, cp2x, cp2y, x, y, &m);
}
void CGContext::addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->addQuadCurveToPoint(cpx, cpy, x, y, &m);
}
void CGContext::closePath() { impl_->path->closeSubpath(); }
void CGContext::addRect(CGRect rect) {
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->addRect(rect, &m);
}
void CGContext::addRects(const std::vector<CGRect>& rects) {
    for (const CGRect& r : rects) addRect(r);
}
void CGContext::addLines(const std::vector<CGPoint>& points) {
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->addLines(points, &m);
}
void CGContext::addEllipseInRect(CGRect rect) {
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->addEllipseInRect(rect, &m);
}
void CGContext::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, int clockwise) {
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->addArc(x, y, radius, startAngle, endAngle, clockwise != 0, &m);
}
void CGContext::addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->addArcToPoint(x1, y1, x2, y2, radius, &m);
}
void CGContext::addPath(const CGPath* path) {
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    impl_->path->addPath(path, &m);
}
bool CGContext::isPathEmpty() const { return impl_->path->isEmpty(); }
CGPoint CGContext::getPathCurrentPoint() const {
    if (!impl_->path->hasCurrentPoint()) return CGPointZero;
    // The stored device point is turned back through the inverse of the current CTM. If the CTM
    // has changed since, the point comes back in the new user space.
    return CGPointApplyAffineTransform(impl_->path->currentPoint(),
                                       CGAffineTransformInvert(impl_->deviceMatrix(state().ctm)));
}
rt::Ref<CGPath> CGContext::copyPath() const {
    CGAffineTransform inv = CGAffineTransformInvert(impl_->deviceMatrix(state().ctm));
    // The copy is expressed in the current user space, and getPathBoundingBox measures that copy.
    return impl_->path->createCopyByTransformingPath(&inv);
}
CGRect CGContext::getPathBoundingBox() const { return copyPath()->boundingBox(); }

// Painting

void CGContext::fillOrStroke(CGPathDrawingMode mode) {
    // Filling or stroking consumes the current path, even when it is empty or nothing is drawn.
    rt::Ref<CGPath> path = std::move(impl_->path);
    impl_->path = CGPath::createMutable();
    if (path->isEmpty()) return;
    const State& s = state();
    // Stroke applies to kCGPathStroke and every mode ordered after it. Fill applies to every mode
    // but stroke. For example, kCGPathEOFillStroke fills with even-odd, then strokes.
    bool fill = mode != kCGPathStroke, stroke = mode >= kCGPathStroke;
    bool eo = mode == kCGPathEOFill || mode == kCGPathEOFillStroke;
    rt::Ref<CGColor> fillColor = s.fill, strokeColor = s.stroke;
    CGAffineTransform user = impl_->deviceMatrix(s.ctm);
    // Colours and attributes are copied now, because the callback runs inside run, which reads the
    // state again.
    State attrs = s;
    gfx::detail::ContextAccess::perform(this, [&](cairo_t* cr) {
        cairo_matrix_t saved;
        cairo_get_matrix(cr, &saved);
        // The path is already in device pixels, so it is appended under the identity matrix rather
        // than the matrix run sets.
        cairo_identity_matrix(cr);
        if (fill) {
            appendPath(cr, *path);
            cairo_set_fill_rule(cr, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            setSourceColor(cr, fillColor.get());
            cairo_fill(cr);
        }
        if (stroke && attrs.lineWidth > 0) {
            appendPath(cr, *path);
            setCairoMatrix(cr, user);
            cairo_set_line_width(cr, attrs.lineWidth);
            cairo_set_line_cap(cr, attrs.cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                                   : attrs.cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                                   : CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(cr, attrs.join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                    : attrs.join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                     : CAIRO_LINE_JOIN_MITER);
            // A miter limit below 1 is raised to 1.
            cairo_set_miter_limit(cr, std::max(CGFloat(1), attrs.miterLimit));
            // Dashes apply only when no length is negative and at least one is positive. For
            // example, {0, 0} or {-1, 2} stroke solid.
            bool dashed = !attrs.dash.empty() &&
                          std::all_of(attrs.dash.begin(), attrs.dash.end(), [](CGFloat v) { return v >= 0; }) &&
                          std::any_of(attrs.dash.begin(), attrs.dash.end(), [](CGFloat v) { return v > 0; });
            if (dashed) cairo_set_dash(cr, attrs.dash.data(), static_cast<int>(attrs.dash.size()), attrs.dashPhase);
            else cairo_set_dash(cr, nullptr, 0, 0);
            setSourceColor(cr, strokeColor.get());
            cairo_stroke(cr);
        }
        cairo_set_matrix(cr, &saved);
    });
}

void CGContext::drawPath(CGPathDrawingMode mode) { fillOrStroke(mode); }
void CGContext::fillPath() { fillOrStroke(kCGPathFill); }
void CGContext::eoFillPath() { fillOrStroke(kCGPathEOFill); }
void CGContext::strokePath() { fillOrStroke(kCGPathStroke); }

// The shape is built in a fresh path, drawn, and then the caller's path is put back.
void CGContext::paintShape(CGPathDrawingMode mode, const std::function<void()>& build) {
    // Shapes painted by these calls leave the current path as it was.
    rt::Ref<CGPath> saved = std::move(impl_->path);
    impl_->path = CGPath::createMutable();
    build();
    fillOrStroke(mode);
    impl_->path = std::move(saved);
}

void CGContext::fillRect(CGRect rect) { fillRects({rect}); }
void CGContext::fillRects(const std::vector<CGRect>& rects) { paintShape(kCGPathFill, [&] { addRects(rects); }); }
void CGContext::strokeRect(CGRect rect) { paintShape(kCGPathStroke, [&] { addRect(rect); }); }

void CGContext::strokeRectWithWidth(CGRect rect, CGFloat width) {
    // The save and restore confine the width change to this one stroke.
    saveGState();
    setLineWidth(width);
    strokeRect(rect);
    restoreGState();
}

void CGContext::fillEllipseInRect(CGRect rect) { paintShape(kCGPathFill, [&] { addEllipseInRect(rect); }); }
void CGContext::strokeEllipseInRect(CGRect rect) { paintShape(kCGPathStroke, [&] { addEllipseInRect(rect); }); }

void CGContext::strokeLineSegments(const std::vector<CGPoint>& points) {
    paintShape(kCGPathStroke, [&] {
        // Points are taken in pairs as separate segments. An odd last point is ignored.
        for (size_t i = 0; i + 1 < points.size(); i += 2) {
            moveToPoint(points[i].x, points[i].y);
            addLineToPoint(points[i + 1].x, points[i + 1].y);
        }
    });
}

void CGContext::clearRect(CGRect rect) {
    // clearRect skips run, so alpha, blend, shadow and mask do not affect it. Only the cairo clip
    // limits what it clears.
    if (!impl_->cr || !invertible(state().ctm)) return;
    cairo_t* cr = impl_->cr.get();
    impl_->beginAccess();
    cairo_save(cr);
    auto path = CGPath::createMutable();
    CGAffineTransform m = impl_->deviceMatrix(state().ctm);
    path->addRect(rect, &m);
    cairo_identity_matrix(cr);
    appendPath(cr, *path);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_restore(cr);
    impl_->endAccess();
}

// Clipping

void CGContext::clipWithRule(bool eo) {
    // The path is consumed. cairo_clip intersects with the existing clip, which only restoreGState
    // can widen, through cairo_restore.
    rt::Ref<CGPath> path = std::move(impl_->path);
    impl_->path = CGPath::createMutable();
    if (!impl_->cr) return;
    cairo_t* cr = impl_->cr.get();
    // The identity matrix is left set on cr. Later drawing through run or ContextAccess::cairo
    // sets its own matrix.
    cairo_identity_matrix(cr);
    appendPath(cr, *path);
    cairo_set_fill_rule(cr, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
}

void CGContext::clip() { clipWithRule(false); }
void CGContext::eoClip() { clipWithRule(true); }

void CGContext::clipToRect(CGRect rect) { clipToRects({rect}); }

void CGContext::clipToRects(const std::vector<CGRect>& rects) {
    // Leaves the current path as it was.
    rt::Ref<CGPath> saved = std::move(impl_->path);
    impl_->path = CGPath::createMutable();
    addRects(rects);
    clipWithRule(false);
    impl_->path = std::move(saved);
}

void CGContext::clipToMask(CGRect rect, CGImage* mask) {
    if (!impl_->cr) return;
    // The rectangle clips first. The mask then shapes coverage inside it.
    clipToRect(rect);
    CGRect r = CGRectStandardize(rect);
    if (!mask || CGRectIsEmpty(r) || !invertible(state().ctm)) return;
    // A full-bitmap A8 surface holds the mask, so run can apply it at offset 0,0 in device pixels.
    cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_A8, impl_->width, impl_->height);
    auto shared = std::make_shared<SharedSurface>(m);
    {
        CairoPtr mc(cairo_create(m));
        setCairoMatrix(mc.get(), impl_->deviceMatrix(state().ctm));
        // The mask's first row goes to the rectangle's maximum y, as with drawImage.
        cairo_translate(mc.get(), r.origin.x, r.origin.y + r.size.height);
        cairo_scale(mc.get(), r.size.width / static_cast<double>(mask->width()),
                    -r.size.height / static_cast<double>(mask->height()));
        cairo_set_source_surface(mc.get(), gfx::detail::ImageAccess::maskSurface(mask), 0, 0);
        // PAD keeps edge pixels from fading to zero where the filter samples past the image.
        cairo_pattern_set_extend(cairo_get_source(mc.get()), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(mc.get()), CAIRO_FILTER_GOOD);
        cairo_rectangle(mc.get(), 0, 0, static_cast<double>(mask->width()), static_cast<double>(mask->height()));
        cairo_fill(mc.get());
        // An earlier mask is combined with IN, so the new coverage is the product of both. For
        // example, 50% times 50% gives 25%.
        if (state().mask) {
            cairo_identity_matrix(mc.get());
            cairo_set_operator(mc.get(), CAIRO_OPERATOR_IN);
            cairo_set_source_surface(mc.get(), state().mask->surface, 0, 0);
            cairo_paint(mc.get());
        }
    }
    cairo_surface_flush(m);
    state().mask = std::move(shared);
}

CGRect CGContext::getClipBoundingBox() const {
    if (!impl_->cr) return CGRectZero;
    cairo_t* cr = impl_->cr.get();
    // The clip's extents in device pixels are mapped back through the inverse CTM. A rotated clip
    // therefore gives the bounds of the turned box.
    cairo_identity_matrix(cr);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    if (!invertible(state().ctm)) return CGRectNull;
    CGAffineTransform inv = CGAffineTransformInvert(impl_->deviceMatrix(state().ctm));
    return CGRectApplyAffineTransform(CGRectMake(x0, y0, x1 - x0, y1 - y0), inv);
}

// Gradients

namespace {

// Whether the gradient paints before its start and after its end.
struct Extension {
    bool before, after;
};

// Stop locations in [0, 1] are mapped into [from, from + span] of the pattern's own range.
void addStops(cairo_pattern_t* p, const CGGradient& g, double from, double span) {
    for (const auto& s : g.stops())
        cairo_pattern_add_color_stop_rgba(p, from + s.location * span, s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]);
}

// Builds a pattern for the parameter range [t0, t1] of the gradient (t0 ≤ 0 ≤ 1 ≤ t1), its own
// stops inside [0, 1] and transparency outside, so that one-sided extension can be drawn with
// padding on both sides.
cairo_pattern_t* makeGradient(const CGGradient& g, Extension ext, double t0, double t1,
                              const std::function<cairo_pattern_t*(double, double)>& geometry) {
    cairo_pattern_t* p = geometry(t0, t1);
    double span = t1 - t0;
    // For example, t0 = -1 and t1 = 1 give span 2, start 0.5 and width 0.5. The gradient fills the
    // pattern's upper half, and transparent stops fill the lower half.
    double start = -t0 / span, width = 1 / span;
    if (!ext.before && t0 < 0) {
        cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgba(p, start, 0, 0, 0, 0);
    }
    addStops(p, g, start, width);
    if (!ext.after && t1 > 1) {
        cairo_pattern_add_color_stop_rgba(p, start + width, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    }
    // Padding is needed when either side extends. The transparent stops added above keep the other
    // side empty, even with padding.
    bool pad = ext.before || ext.after;
    cairo_pattern_set_extend(p, pad ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    return p;
}

}  // namespace

void CGContext::drawLinearGradient(CGGradient* gradient, CGPoint startPoint, CGPoint endPoint, uint32_t options) {
    if (!gradient || gradient->stops().empty()) return;
    Extension ext{(options & kCGGradientDrawsBeforeStartLocation) != 0,
                  (options & kCGGradientDrawsAfterEndLocation) != 0};
    // Only one-sided extension widens the range. With after-only, t0 = -1, so the before side
    // falls inside the pattern as transparency while padding carries the end colour. Before-only
    // mirrors this with t1 = 2.
    double t0 = (ext.after && !ext.before) ? -1 : 0, t1 = (ext.before && !ext.after) ? 2 : 1;
    CGFloat dx = endPoint.x - startPoint.x, dy = endPoint.y - startPoint.y;
    // A zero-length axis draws nothing.
    if (dx == 0 && dy == 0) return;
    gfx::detail::ContextAccess::perform(this, [&](cairo_t* cr) {
        cairo_pattern_t* p = makeGradient(*gradient, ext, t0, t1, [&](double a, double b) {
            return cairo_pattern_create_linear(startPoint.x + a * dx, startPoint.y + a * dy, startPoint.x + b * dx,
                                               startPoint.y + b * dy);
        });
        cairo_set_source(cr, p);
        // cairo_paint covers the whole clip, so callers bound a gradient by clipping first.
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    });
}

void CGContext::drawRadialGradient(CGGradient* gradient, CGPoint startCenter, CGFloat startRadius, CGPoint endCenter,
                                   CGFloat endRadius, uint32_t options) {
    // A null or stopless gradient, or a negative radius, draws nothing.
    if (!gradient || gradient->stops().empty() || startRadius < 0 || endRadius < 0) return;
    Extension ext{(options & kCGGradientDrawsBeforeStartLocation) != 0,
                  (options & kCGGradientDrawsAfterEndLocation) != 0};
    CGFloat dr = endRadius - startRadius;
    double t0 = 0, t1 = 1;
    if (ext.after && !ext.before) {
        // Back as far as the radius stays positive; with a start radius of 0 nothing lies before.
        t0 = dr > 0 ? -std::min(1.0, startRadius / dr) : -1.0;
        if (t0 > -1e-6) ext.before = true, t0 = 0;
    } else if (ext.before && !ext.after) {
        // Mirrors the case above for shrinking circles. For example, radii 30 to 10 give dr = -20
        // and t1 = 1.5, where the end radius reaches 0.
        t1 = dr < 0 ? 1 + std::min(1.0, endRadius / -dr) : 2.0;
        if (t1 < 1 + 1e-6) ext.after = true, t1 = 1;
    }
    gfx::detail::ContextAccess::perform(this, [&](cairo_t* cr) {
        cairo_pattern_t* p = makeGradient(*gradient, ext, t0, t1, [&](double a, double b) {
            return cairo_pattern_create_radial(
                startCenter.x + a * (endCenter.x - startCenter.x), startCenter.y + a * (endCenter.y - startCenter.y),
                std::max(0.0, startRadius + a * dr), startCenter.x + b * (endCenter.x - startCenter.x),
                startCenter.y + b * (endCenter.y - startCenter.y), std::max(0.0, startRadius + b * dr));
        });
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    });
}

// Images

void CGContext::paintImage(CGRect rect, CGImage* image, bool tiled) {
    // A zero size, a null rect or a null image draws nothing. Negative sizes are allowed and
    // mirror the image.
    if (!image || rect.size.width == 0 || rect.size.height == 0 || CGRectIsNull(rect)) return;
    cairo_filter_t filter = filterFor(state().interpolation, image);
    gfx::detail::ContextAccess::perform(this, [&](cairo_t* cr) {
        double w = static_cast<double>(image->width()), h = static_cast<double>(image->height());
        // The image's first row goes to the rectangle's maximum y.
        cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
        // For example, rect (0, 0, 100, 50) with a 200x100 image scales by 0.5 and -0.5, so image
        // row 0 lands at y 50.
        cairo_scale(cr, rect.size.width / w, -rect.size.height / h);
        cairo_set_source_surface(cr, gfx::detail::ImageAccess::surface(image), 0, 0);
        // Tiling repeats the image across the whole clip. A single image pads its edges and is
        // filled only over its own rectangle.
        cairo_pattern_set_extend(cairo_get_source(cr), tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        if (tiled) {
            cairo_paint(cr);
        } else {
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_fill(cr);
        }
    });
}

void CGContext::drawImage(CGRect rect, CGImage* image) { paintImage(rect, image, false); }
void CGContext::drawTiledImage(CGRect rect, CGImage* image) { paintImage(rect, image, true); }

// Transparency layers

void CGContext::beginTransparencyLayer() {
    if (!impl_->cr) return;
    // The layer level keeps the CTM, colours and line attributes. Alpha, blend, shadow and mask
    // are reset because they apply once, when the layer is composited at its end.
    State inner = state();
    inner.alpha = 1;
    inner.blend = kCGBlendModeNormal;
    inner.shadow = false;
    inner.shadowColor = nullptr;
    inner.mask = nullptr;
    inner.transparencyLayer = true;
    impl_->stack.push_back(std::move(inner));
    cairo_save(impl_->cr.get());
    // Drawing now goes into a temporary group surface until endTransparencyLayer pops it.
    cairo_push_group(impl_->cr.get());
}

void CGContext::endTransparencyLayer() {
    // Nothing happens unless the top level is a layer. A saveGState left unbalanced inside the
    // layer therefore blocks its end.
    if (!impl_->cr || !state().transparencyLayer) return;
    cairo_t* cr = impl_->cr.get();
    // The group is popped before the restore, reversing the save-then-push order of
    // beginTransparencyLayer.
    cairo_pattern_t* group = cairo_pop_group(cr);
    cairo_restore(cr);
    // After the pop, state() is the outer level, so the composite below uses its alpha, blend,
    // shadow and mask through run.
    impl_->stack.pop_back();
    // The group is sampled in device space (its surface carries its own offset).
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_pattern_set_matrix(group, &identity);
    gfx::detail::ContextAccess::perform(this, [&](cairo_t* target) {
        cairo_identity_matrix(target);
        cairo_set_source(target, group);
        cairo_paint(target);
    });
    cairo_pattern_destroy(group);
}

namespace gfx::detail {

void ContextAccess::perform(CGContext* ctx, const std::function<void(cairo_t*)>& draw) { run(ctx, draw, false); }

void ContextAccess::fillPathShadowOnly(CGContext* ctx) {
    // The current path is consumed. Only its shadow is drawn, and nothing is drawn when no visible
    // shadow is set.
    rt::Ref<CGPath> path = std::move(ctx->impl_->path);
    ctx->impl_->path = CGPath::createMutable();
    if (path->isEmpty()) return;
    run(
        ctx,
        [&](cairo_t* cr) {
            cairo_identity_matrix(cr);
            appendPath(cr, *path);
            // Opaque black is used because only the shape's coverage feeds the shadow. The shape
            // itself is never composited.
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_fill(cr);
        },
        true);
}

void ContextAccess::run(CGContext* ctx, const std::function<void(cairo_t*)>& draw, bool shadowOnly) {
    CGContext::Impl& d = *ctx->impl_;
    if (!d.cr) return;
    const CGContext::State& s = ctx->state();
    // A non-invertible CTM or zero alpha skips the callback entirely.
    if (!invertible(s.ctm) || s.alpha <= 0) return;
    CGAffineTransform user = d.deviceMatrix(s.ctm);
    CGFloat shadowRGBA[4] = {0, 0, 0, 0};
    if (s.shadow && s.shadowColor) s.shadowColor->getRGBA(shadowRGBA);
    // A shadow counts only when enabled with a colour whose alpha is positive.
    bool shadow = s.shadow && shadowRGBA[3] > 0;
    if (shadowOnly && !shadow) return;
    // Any of these effects needs an offscreen picture. Without them, drawing goes straight into
    // the bitmap under the state's blend mode.
    bool layered = shadow || s.mask || s.alpha < 1;
    cairo_t* cr = d.cr.get();
    if (!layered) {
        d.beginAccess();
        cairo_save(cr);
        setCairoMatrix(cr, user);
        cairo_set_operator(cr, operatorFor(s.blend));
        cairo_set_antialias(cr, s.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        draw(cr);
        cairo_restore(cr);
        d.endAccess();
        return;
    }
    // Only the clip's part of the bitmap can change: the intermediate pictures cover that part
    // (and, for a shadow, what casts into it), so that a small clip costs little.
    int vx0 = 0, vy0 = 0, vx1 = d.width, vy1 = d.height;
    {
        double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        // The clip extents are taken in device pixels and widened to whole pixels. For example,
        // 10.5 to 20.2 becomes 10 to 21, intersected with the bitmap.
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        cairo_restore(cr);
        vx0 = std::max(vx0, static_cast<int>(std::floor(cx0)));
        vy0 = std::max(vy0, static_cast<int>(std::floor(cy0)));
        vx1 = std::min(vx1, static_cast<int>(std::ceil(cx1)));
        vy1 = std::min(vy1, static_cast<int>(std::ceil(cy1)));
        // An empty visible area returns before beginAccess, so the caller's bytes are neither read
        // nor written.
        if (vx1 <= vx0 || vy1 <= vy0) return;
    }
    d.beginAccess();
    // Offsets and blur live in the base space; rows run downwards in cairo's device space.
    double dx = 0, dy = 0, sigma = 0;
    int ux = vx0, uy = vy0, uw = vx1 - vx0, uh = vy1 - vy0;
    if (shadow) {
        // The offset is mapped through the flipped base without translation. For example, with an
        // identity base an offset of (0, 5) becomes (0, -5), moving the shadow up the rows.
        CGSize offset = CGSizeApplyAffineTransform(s.shadowOffset, d.deviceMatrix(d.base));
        dx = offset.width;
        dy = offset.height;
        sigma = shadowSigma(ctx, s.shadowBlur);
        // What casts a shadow into the bitmap may lie outside it (the inner-shadow trick draws
        // the shape far away and moves only its shadow back): draw over that area too.
        double margin = std::ceil(3 * sigma) + 1;
        // For example, visible columns 0 to 100, dx = 200 and sigma 2 (margin 7) give x0 = -207
        // and x1 = 100. Shapes drawn 200 pixels to the left are rendered so their shadow can land
        // in view.
        double x0 = std::min(double(vx0), std::floor(vx0 - dx - margin));
        double y0 = std::min(double(vy0), std::floor(vy0 - dy - margin));
        double x1 = std::max(double(vx1), std::ceil(vx1 - dx + margin));
        double y1 = std::max(double(vy1), std::ceil(vy1 - dy + margin));
        // A picture that would be too large drops the shadow, and the content is drawn over the
        // visible area only.
        if (x1 - x0 > kMaxDimension || y1 - y0 > kMaxDimension) {
            shadow = false;
        } else {
            ux = static_cast<int>(x0);
            uy = static_cast<int>(y0);
            uw = static_cast<int>(x1 - x0);
            uh = static_cast<int>(y1 - y0);
        }
    }
    SurfacePtr content(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, uw, uh));
    // The negative device offset makes device coordinates in the picture match the bitmap's.
    // Callbacks that reset to the identity still land correctly.
    cairo_surface_set_device_offset(content.get(), -ux, -uy);
    {
        CairoPtr t(cairo_create(content.get()));
        setCairoMatrix(t.get(), user);
        cairo_set_antialias(t.get(), s.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        // The picture draws with cairo's default operator. The state's blend mode is applied once,
        // when the composite meets the bitmap.
        draw(t.get());
    }
    cairo_surface_flush(content.get());
    SurfacePtr composite;
    if (shadow) {
        // The blurred coverage is painted in the shadow colour, moved by the device offset, over
        // the visible area only. The content is then laid on top unless only the shadow is wanted.
        SurfacePtr alpha = blurredCoverage(content.get(), sigma);
        composite.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, vx1 - vx0, vy1 - vy0));
        cairo_surface_set_device_offset(composite.get(), -vx0, -vy0);
        CairoPtr c(cairo_create(composite.get()));
        cairo_set_source_rgba(c.get(), shadowRGBA[0], shadowRGBA[1], shadowRGBA[2], shadowRGBA[3]);
        cairo_mask_surface(c.get(), alpha.get(), dx, dy);
        if (!shadowOnly) {
            cairo_set_source_surface(c.get(), content.get(), 0, 0);
            cairo_paint(c.get());
        }
    } else {
        composite = std::move(content);
    }
    cairo_surface_flush(composite.get());
    SurfacePtr mask;
    if (s.mask) {
        // The extra reference balances the one SurfacePtr releases, because the state's
        // SharedSurface keeps its own.
        cairo_surface_reference(s.mask->surface);
        mask.reset(s.mask->surface);
        // Partial alpha is folded into a scaled copy of the mask. For example, mask value 200 at
        // alpha 0.5 becomes 100.
        if (s.alpha < 1) {
            SurfacePtr scaled(cairo_image_surface_create(CAIRO_FORMAT_A8, d.width, d.height));
            CairoPtr m(cairo_create(scaled.get()));
            cairo_set_source_surface(m.get(), s.mask->surface, 0, 0);
            cairo_paint_with_alpha(m.get(), s.alpha);
            mask = std::move(scaled);
        }
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, operatorFor(s.blend));
    // For Clear, the composite is painted into a group that is popped as a pattern, and that
    // pattern becomes the mask of a CLEAR operation on the bitmap.
    if (s.blend == kCGBlendModeClear) {
        cairo_push_group(cr);
        cairo_set_source_surface(cr, composite.get(), 0, 0);
        if (mask) cairo_mask_surface(cr, mask.get(), 0, 0);
        else cairo_paint_with_alpha(cr, s.alpha);
        cairo_pattern_t* coverage = cairo_pop_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_mask(cr, coverage);
        cairo_pattern_destroy(coverage);
    } else {
        // The composite is placed at 0,0 because its own device offset already positions it over
        // its area.
        cairo_set_source_surface(cr, composite.get(), 0, 0);
        if (mask) cairo_mask_surface(cr, mask.get(), 0, 0);
        else cairo_paint_with_alpha(cr, s.alpha);
    }
    cairo_restore(cr);
    // Writes the result back to the caller's bytes when the layout is not native.
    d.endAccess();
}

// Cached shadows

}  // namespace gfx::detail

namespace {

// The scale of a user space that is an upright scale and move of the device's pixels; 0 for
// any other (turned, skewed, flipped).
double uprightScale(const CGAffineTransform& m) {
    // For example, a CTM of scale(2, -2) plus a move gives device a = d = 2, so the scale is 2.
    // The identity CTM comes out flipped (d = -1) and gives 0.
    if (std::fabs(m.b) > 1e-9 || std::fabs(m.c) > 1e-9 || !(m.a > 0) || std::fabs(m.a - m.d) > 1e-9) return 0;
    return m.a;
}

// The largest coverage kept for a shadow, in pixels: beyond it the shadow is blurred as painted.
constexpr double kMaxShadowMaskPixels = 2048.0 * 2048.0;

}  // namespace

namespace gfx::detail {

// A shadow's blurred coverage, built once by makeShadowMask and repainted by paintShadowMask.
struct ShadowMask {
    SurfacePtr alpha;  // A8, blurred; null when nothing casts a shadow
    // Scale and sigma are recorded so shadowMaskFits can tell whether the coverage still matches
    // the context.
    double scale = 0;
    double sigma = 0;
    // Where the coverage's first pixel lies, from the device position of the user space's origin.
    double x = 0, y = 0;
};

double ContextAccess::shadowSigma(CGContext* ctx, CGFloat blur) {
    CGAffineTransform base = ctx->impl_->deviceMatrix(ctx->impl_->base);
    // Blur is halved and scaled by the base's linear scale, sqrt of the determinant. For example,
    // a base scale of 2 turns blur 10 into sigma 10 pixels.
    return blur * std::sqrt(std::fabs(base.a * base.d - base.b * base.c)) / 2;
}

std::shared_ptr<ShadowMask> ContextAccess::makeShadowMask(CGContext* ctx, CGRect extent, CGFloat blur,
                                                          const std::function<void(CGContext*)>& draw) {
    CGContext::Impl& d = *ctx->impl_;
    if (!d.cr) return nullptr;
    CGAffineTransform m = d.deviceMatrix(ctx->state().ctm);
    double scale = uprightScale(m);
    // Turned, skewed or flipped spaces, or a non-finite translation, give no mask.
    if (scale <= 0 || !std::isfinite(m.tx) || !std::isfinite(m.ty)) return nullptr;
    auto mask = std::make_shared<ShadowMask>();
    mask->scale = scale;
    mask->sigma = shadowSigma(ctx, blur);
    // An empty extent gives a mask with no coverage, meaning nothing casts a shadow. An infinite
    // extent gives null.
    if (CGRectIsEmpty(extent) || CGRectIsInfinite(extent)) return CGRectIsInfinite(extent) ? nullptr : mask;
    double margin = std::ceil(3 * mask->sigma) + 1;
    CGRect device = CGRectApplyAffineTransform(extent, m);
    double x0 = std::floor(CGRectGetMinX(device)) - margin, y0 = std::floor(CGRectGetMinY(device)) - margin;
    double x1 = std::ceil(CGRectGetMaxX(device)) + margin, y1 = std::ceil(CGRectGetMaxY(device)) + margin;
    double w = x1 - x0, h = y1 - y0;
    // For example, an extent of 3000 by 3000 device pixels exceeds 2048 squared, so null is
    // returned.
    if (!(w > 0) || !(h > 0) || w > kMaxDimension || h > kMaxDimension || w * h > kMaxShadowMaskPixels) return nullptr;
    SurfacePtr content(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h)));
    if (cairo_surface_status(content.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(content.get());
    {
        // A context of the same user space over the coverage's pixels.
        rt::Ref<CGContext> off = gfx::createInterfaceBitmapContextWithData(
            cairo_image_surface_get_data(content.get()), CGSizeMake(w / scale, h / scale), scale,
            static_cast<size_t>(cairo_image_surface_get_stride(content.get())));
        if (!off) return nullptr;
        // The user origin is moved to its device position minus the picture's corner. For example,
        // origin x 50 and x0 = 30 gives 20 pixels, or 20 / scale units.
        off->translateCTM((m.tx - x0) / scale, (m.ty - y0) / scale);
        draw(off.get());
    }
    // The bytes were written by another context, so cairo is told they changed before
    // blurredCoverage reads them.
    cairo_surface_mark_dirty(content.get());
    mask->alpha = blurredCoverage(content.get(), mask->sigma);
    // The corner is stored relative to the user origin's device position, so the mask can be
    // repainted after the CTM moves. paintShadowMask adds the current translation back.
    mask->x = x0 - m.tx;
    mask->y = y0 - m.ty;
    return mask;
}

bool ContextAccess::shadowMaskFits(CGContext* ctx, const ShadowMask& mask, CGFloat blur) {
    const CGContext::Impl& d = *ctx->impl_;
    if (!d.cr) return false;
    // Scale and sigma must match exactly as doubles. Any change of CTM scale, base transform or
    // blur means the mask has to be rebuilt.
    return uprightScale(d.deviceMatrix(ctx->state().ctm)) == mask.scale && shadowSigma(ctx, blur) == mask.sigma;
}

void ContextAccess::paintShadowMask(CGContext* ctx, const ShadowMask& mask, CGSize offset, CGColor* color) {
    CGContext::Impl& d = *ctx->impl_;
    if (!d.cr || !mask.alpha || !color) return;
    CGFloat rgba[4] = {0, 0, 0, 0};
    color->getRGBA(rgba);
    if (rgba[3] <= 0) return;
    CGAffineTransform m = d.deviceMatrix(ctx->state().ctm);
    CGSize moved = CGSizeApplyAffineTransform(offset, d.deviceMatrix(d.base));
    // The mask lands at the current origin, plus its stored corner, plus the shadow offset in
    // device pixels.
    double x = m.tx + mask.x + moved.width;
    double y = m.ty + mask.y + moved.height;
    ctx->saveGState();
    // The shadow is turned off so run does not cast a shadow of the shadow. Alpha, mask and blend
    // still apply, and the save and restore keep the caller's shadow.
    ctx->setShadowWithColor(CGSizeZero, 0, nullptr);
    run(
        ctx,
        [&](cairo_t* cr) {
            cairo_identity_matrix(cr);
            cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
            cairo_mask_surface(cr, mask.alpha.get(), x, y);
        },
        false);
    ctx->restoreGState();
}

cairo_t* ContextAccess::cairo(CGContext* ctx) {
    if (!ctx->impl_->cr) return nullptr;
    // The returned context carries the current CTM flipped to device rows, so outside code can
    // draw in user space.
    ctx->applyMatrix();
    return ctx->impl_->cr.get();
}

// The base feeds the shadow offsets in run and paintShadowMask, and the blur in shadowSigma.
void ContextAccess::setBaseTransform(CGContext* ctx, const CGAffineTransform& base) { ctx->impl_->base = base; }

void ContextAccess::setInterfaceScale(CGContext* ctx, CGFloat scale) { ctx->impl_->interfaceScale = scale; }

CGFloat ContextAccess::interfaceScale(CGContext* ctx) { return ctx->impl_->interfaceScale; }

CGColor* ContextAccess::fillColor(CGContext* ctx) { return ctx->state().fill.get(); }

void ContextAccess::setFillSource(CGContext* ctx, cairo_t* cr) { setSourceColor(cr, ctx->state().fill.get()); }

}  // namespace gfx::detail
