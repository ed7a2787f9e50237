/*
 * Builds UIImage values from resource names, files, encoded bytes or bitmaps, derives resizable
 * copies, and draws them into the current graphics context. Named loads go through a process-wide
 * cache guarded by a mutex and are cleared whenever the resource generation or screen scale
 * changes. Every loading path ends in initWithCGImageScaleOrientation, which sets the bitmap,
 * scale and orientation. Resizable copies share the bitmap and differ only in cap insets and mode.
 * drawInto then cuts the bitmap into nine parts and stretches or tiles each one through drawPart.
 */
#include "platform/graphics/UIImage.h"

#include "platform/graphics/GraphicsSettings.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/runtime/ClassBuilder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

TN_DEFINE_CLASS(UIImage) {}

namespace {

// `generation` and `scale` record the resource generation and screen scale the cached images were
// loaded under.
struct NamedCache {
    std::mutex mutex;
    std::map<std::string, rt::Ref<UIImage>> images;
    unsigned generation = 0;
    CGFloat scale = 0;
};

NamedCache& namedCache() {
    // Allocated once and never deleted, so the cache stays usable for the whole life of the
    // process.
    static auto* cache = new NamedCache;
    return *cache;
}

bool endsWith2x(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    return stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0;
}

rt::Ref<UIImage> loadFile(const std::string& path, CGFloat scale) {
    bool ok = false;
    std::vector<uint8_t> bytes = gfx::readFileBytes(path, &ok);
    if (!ok) return nullptr;
    return UIImage::imageWithDataScale(bytes, scale);
}

}  // namespace

rt::Ref<UIImage> UIImage::imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    NamedCache& cache = namedCache();
    CGFloat screen = gfx::screenScale();
    {
        std::lock_guard lock(cache.mutex);
        // A change of resource generation or screen scale drops every cached image, because a name
        // may now resolve to a different file or scale.
        if (cache.generation != gfx::resourceGeneration() || cache.scale != screen) {
            cache.images.clear();
            cache.generation = gfx::resourceGeneration();
            cache.scale = screen;
        }
        if (auto it = cache.images.find(name); it != cache.images.end()) return it->second;
    }
    // The lookup holds the lock, but loading happens outside it. Two first requests for one name
    // may each load the file, and the later assignment replaces the earlier entry.
    std::filesystem::path p(name);
    std::string ext = p.has_extension() ? p.extension().string() : ".png";
    // "button" gives base "button" and ext ".png", and "icons/a.jpg" gives base "icons/a" and ext
    // ".jpg".
    std::string base = p.has_extension() ? (p.parent_path() / p.stem()).string() : name;
    rt::Ref<UIImage> image;
    if (screen >= 2 && !endsWith2x(base)) {
        std::string path = gfx::resourcePath(base + "@2x" + ext);
        // An empty resource path skips the load and leaves the next candidate to try.
        if (!path.empty()) image = loadFile(path, 2);
    }
    if (!image) {
        std::string path = gfx::resourcePath(base + ext);
        if (!path.empty()) image = loadFile(path, endsWith2x(base) ? 2 : 1);
    }
    // Failed loads are not cached, so a later call tries the files again.
    if (!image) return nullptr;
    std::lock_guard lock(cache.mutex);
    cache.images[name] = image;
    return image;
}

rt::Ref<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
    return UIImage::alloc()->initWithContentsOfFile(path);
}

rt::Ref<UIImage> UIImage::imageWithData(std::span<const uint8_t> data) { return UIImage::alloc()->initWithData(data); }

rt::Ref<UIImage> UIImage::imageWithDataScale(std::span<const uint8_t> data, CGFloat scale) {
    return UIImage::alloc()->initWithDataScale(data, scale);
}

rt::Ref<UIImage> UIImage::imageWithCGImage(::CGImage* image) { return UIImage::alloc()->initWithCGImage(image); }

rt::Ref<UIImage> UIImage::imageWithCGImageScaleOrientation(::CGImage* image, CGFloat scale,
                                                           UIImageOrientation orientation) {
    return UIImage::alloc()->initWithCGImageScaleOrientation(image, scale, orientation);
}

rt::Ref<UIImage> UIImage::initWithContentsOfFile(const std::string& path) {
    bool ok = false;
    std::vector<uint8_t> bytes = gfx::readFileBytes(path, &ok);
    if (!ok) return nullptr;
    return initWithDataScale(bytes, endsWith2x(path) ? 2 : 1);
}

rt::Ref<UIImage> UIImage::initWithData(std::span<const uint8_t> data) { return initWithDataScale(data, 1); }

rt::Ref<UIImage> UIImage::initWithDataScale(std::span<const uint8_t> data, CGFloat scale) {
    rt::Ref<::CGImage> image = gfx::decodeImage(data);
    if (!image) return nullptr;
    return initWithCGImageScaleOrientation(image.get(), scale, UIImageOrientationUp);
}

rt::Ref<UIImage> UIImage::initWithCGImage(::CGImage* image) {
    return initWithCGImageScaleOrientation(image, 1, UIImageOrientationUp);
}

rt::Ref<UIImage> UIImage::initWithCGImageScaleOrientation(::CGImage* image, CGFloat scale,
                                                          UIImageOrientation orientation) {
    if (!image) return nullptr;
    cg_ = image;
    // A zero or negative scale becomes 1, which keeps size() from dividing by zero.
    scale_ = scale > 0 ? scale : 1;
    orientation_ = orientation;
    return this;
}

CGSize UIImage::size() const {
    if (!cg_) return CGSizeZero;
    // The bitmap's pixels divided by the scale: 200 by 100 pixels at scale 2 is 100 by 50 points,
    // and the Left orientation turns that into 50 by 100.
    CGSize s{static_cast<CGFloat>(cg_->width()) / scale_, static_cast<CGFloat>(cg_->height()) / scale_};
    bool sideways = orientation_ == UIImageOrientationLeft || orientation_ == UIImageOrientationRight ||
                    orientation_ == UIImageOrientationLeftMirrored || orientation_ == UIImageOrientationRightMirrored;
    return sideways ? CGSize{s.height, s.width} : s;
}

// Copies only the bitmap, scale and orientation. The callers set the caps and mode on the copy,
// and the original image is never changed.
rt::Ref<UIImage> UIImage::derived() const {
    auto copy = UIImage::alloc();
    copy->cg_ = cg_;
    copy->scale_ = scale_;
    copy->orientation_ = orientation_;
    return copy;
}

rt::Ref<UIImage> UIImage::stretchableImageWithLeftCapWidthTopCapHeight(NSInteger leftCapWidth,
                                                                       NSInteger topCapHeight) const {
    auto img = derived();
    CGSize s = size();
    // Negative caps become 0.
    img->leftCap_ = std::max<NSInteger>(0, leftCapWidth);
    img->topCap_ = std::max<NSInteger>(0, topCapHeight);
    CGFloat left = static_cast<CGFloat>(img->leftCap_), top = static_cast<CGFloat>(img->topCap_);
    // The right cap is what remains after the left cap and one stretching column. For a
    // 21-point-wide image with left cap 10, the right cap is 21 - 10 - 1 = 10. A left cap of 0
    // also makes the right cap 0.
    CGFloat right = left > 0 ? std::max(CGFloat(0), s.width - left - 1) : 0;
    CGFloat bottom = top > 0 ? std::max(CGFloat(0), s.height - top - 1) : 0;
    // With both caps 0 the insets equal UIEdgeInsetsZero, and drawInto stretches the whole image
    // as one part.
    img->capInsets_ = {top, left, bottom, right};
    img->mode_ = UIImageResizingModeStretch;
    return img;
}

rt::Ref<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets capInsets) const {
    return resizableImageWithCapInsetsResizingMode(capInsets, UIImageResizingModeTile);
}

rt::Ref<UIImage> UIImage::resizableImageWithCapInsetsResizingMode(UIEdgeInsets capInsets,
                                                                  UIImageResizingMode mode) const {
    auto img = derived();
    img->capInsets_ = capInsets;
    img->mode_ = mode;
    // The inset values are truncated toward zero here, so a left inset of 10.7 reports
    // leftCapWidth 10.
    img->leftCap_ = static_cast<NSInteger>(capInsets.left);
    img->topCap_ = static_cast<NSInteger>(capInsets.top);
    return img;
}

void UIImage::drawAtPoint(CGPoint point) const { drawInRect({point, size()}); }

void UIImage::drawAtPointBlendModeAlpha(CGPoint point, CGBlendMode mode, CGFloat alpha) const {
    drawInRectBlendModeAlpha({point, size()}, mode, alpha);
}

void UIImage::drawInRect(CGRect rect) const { drawInRectBlendModeAlpha(rect, kCGBlendModeNormal, 1); }

void UIImage::drawInRectBlendModeAlpha(CGRect rect, CGBlendMode mode, CGFloat alpha) const {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (!ctx || !cg_) return;
    // Saving and restoring the state keeps the blend mode and alpha from leaking into later
    // drawing. The rect is standardized first, so a negative width or height still draws.
    ctx->saveGState();
    ctx->setBlendMode(mode);
    ctx->setAlpha(alpha);
    drawInto(ctx, CGRectStandardize(rect));
    ctx->restoreGState();
}

namespace {

// One part of the image drawn upright into `dest` of a flipped context: stretched, or repeated
// from the part's top-left corner at its own size in points.
void drawPart(CGContext* ctx, ::CGImage* part, CGRect dest, bool tile, CGFloat scale) {
    // Parts or destinations with no area draw nothing.
    if (!part || dest.size.width <= 0 || dest.size.height <= 0) return;
    ctx->saveGState();
    ctx->clipToRect(dest);
    // Flips y inside the destination, so the image, which draws bottom-up, appears upright in the
    // flipped interface space.
    ctx->translateCTM(dest.origin.x, dest.origin.y + dest.size.height);
    ctx->scaleCTM(1, -1);
    if (tile) {
        CGFloat tw = static_cast<CGFloat>(part->width()) / scale, th = static_cast<CGFloat>(part->height()) / scale;
        // The tile rectangle sits at the top of the destination in flipped space and is the part's
        // size in points (pixels divided by scale), so the repeats start at the top-left corner.
        ctx->drawTiledImage(CGRectMake(0, dest.size.height - th, tw, th), part);
    } else {
        ctx->drawImage(CGRectMake(0, 0, dest.size.width, dest.size.height), part);
    }
    ctx->restoreGState();
}

}  // namespace

void UIImage::drawInto(CGContext* ctx, CGRect rect) const {
    if (capInsets_ == UIEdgeInsetsZero) {
        drawPart(ctx, cg_.get(), rect, false, scale_);
        return;
    }
    CGSize s = size();
    // Each inset is clamped to [0, side] and the opposite one to what is left, so left + right
    // never exceeds the width and the std::clamp bounds stay ordered.
    CGFloat left = std::clamp(capInsets_.left, CGFloat(0), s.width);
    CGFloat right = std::clamp(capInsets_.right, CGFloat(0), s.width - left);
    CGFloat top = std::clamp(capInsets_.top, CGFloat(0), s.height);
    CGFloat bottom = std::clamp(capInsets_.bottom, CGFloat(0), s.height - top);
    // Caps wider than the destination shrink in proportion.
    CGFloat dl = left, dr = right, dt = top, db = bottom;
    // A 30-point-wide image with insets of 10 drawn 15 wide gives k = 0.75, dl = 7.5 and dr = 7.5.
    // dr is taken as the remainder so the two caps fill the width exactly.
    if (dl + dr > rect.size.width && dl + dr > 0) {
        CGFloat k = rect.size.width / (dl + dr);
        dl *= k;
        dr = rect.size.width - dl;
    }
    if (dt + db > rect.size.height && dt + db > 0) {
        CGFloat k = rect.size.height / (dt + db);
        dt *= k;
        db = rect.size.height - dt;
    }
    // The source edges are in pixels and are rounded below, so neighbouring parts share an edge
    // without a gap or an overlap.
    const CGFloat srcX[4] = {0, left * scale_, (s.width - right) * scale_, s.width * scale_};
    const CGFloat srcY[4] = {0, top * scale_, (s.height - bottom) * scale_, s.height * scale_};
    const CGFloat dstX[4] = {rect.origin.x, rect.origin.x + dl, rect.origin.x + rect.size.width - dr,
                             rect.origin.x + rect.size.width};
    const CGFloat dstY[4] = {rect.origin.y, rect.origin.y + dt, rect.origin.y + rect.size.height - db,
                             rect.origin.y + rect.size.height};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            CGRect src = CGRectMake(std::round(srcX[col]), std::round(srcY[row]),
                                    std::round(srcX[col + 1]) - std::round(srcX[col]),
                                    std::round(srcY[row + 1]) - std::round(srcY[row]));
            CGRect dst = CGRectMake(dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row]);
            // Parts with no area are skipped, for example the middle column when the left and
            // right caps cover the whole image.
            if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0) continue;
            rt::Ref<::CGImage> part = cg_->createWithImageInRect(src);
            // Corner parts are always stretched, and only edge and centre parts tile, and then
            // only in tile mode.
            bool middle = row == 1 || col == 1;
            drawPart(ctx, part.get(), dst, middle && mode_ == UIImageResizingModeTile, scale_);
        }
    }
}

std::string UIImage::description() const {
    char buf[96];
    CGSize s = size();
    // snprintf cuts the text to fit the 96-byte buffer.
    std::snprintf(buf, sizeof buf, "<UIImage: %p> size {%g, %g}", static_cast<const void*>(this), s.width, s.height);
    return buf;
}

std::vector<uint8_t> UIImagePNGRepresentation(const UIImage* image) {
    // A null image and an image with no bitmap both give empty bytes.
    if (!image || !image->CGImage()) return {};
    return gfx::encodePNG(image->CGImage());
}
