#include "platform/graphics/CALayer.h"

#include "platform/dispatch/NSThread.h"
#include "platform/foundation/NSNull.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/CAAnimationEngine.h"
#include "platform/graphics/CABasicAnimation.h"
#include "platform/graphics/CairoBridge.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/runtime/ClassBuilder.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

TN_DEFINE_CLASS(CALayer) {}

namespace CALayerDelegate {
const rt::Sel<void(CALayer*)> displayLayer("displayLayer:");
const rt::Sel<void(CALayer*, CGContext*)> drawLayerInContext("drawLayer:inContext:");
const rt::Sel<void(CALayer*)> layoutSublayersOfLayer("layoutSublayersOfLayer:");
const rt::Sel<NSObject*(CALayer*, NSString*)> actionForLayerForKey("actionForLayer:forKey:");
}  // namespace CALayerDelegate

namespace AnimationEngine = gfx::detail::AnimationEngine;
using gfx::detail::ContextAccess;

void CALayer::changeAnimatable(const char* keyPath, const std::function<void()>& apply) {
    // Where the layer painted, and below where it paints now. A move, a turn or a fade changes
    // where and how the tree is painted, not what it paints.
    std::string_view key(keyPath);
    bool ownPicture = key != "position" && key != "transform" && key != "opacity";
    noteChange(ownPicture);
    rt::Ref<NSObject> action = AnimationEngine::actionsEnabledFor(this) ? actionForKey(keyPath) : nullptr;
    if (!action) {
        apply();
        noteChange(ownPicture);
        return;
    }
    gfx::detail::AnimValue old =
        AnimationEngine::presentationValue(this, keyPath).value_or(gfx::detail::modelValue(this, keyPath));
    apply();
    noteChange(ownPicture);
    AnimationEngine::runAction(this, keyPath, action.get(), old);
}

// A blurred shadow kept with what it was made from.
struct CALayer::ShadowCache {
    std::shared_ptr<gfx::detail::ShadowMask> mask;
    // The tree's latest change when it was made (a tree's shadow).
    uint64_t stamp = 0;
    // The shadow path it was made from (the layer's kept copy, which nothing changes; a path set
    // later is compared by its contents).
    rt::Ref<CGPath> path;
};

CALayer::CALayer() {
    borderColor_ = CGColor::createGray(0, 1);
    shadowColor_ = borderColor_;
}

CALayer::~CALayer() {
    // Its animations stop with it (their delegates hear it), and nothing of it stays behind
    // for a layer made later in the same place.
    if (NSThread::isMainThread()) AnimationEngine::removeAll(this);
}

rt::Ref<CALayer> CALayer::layer() { return CALayer::alloc(); }

namespace {

// Where the contents go in the bounds for a gravity (y downwards on screen; the names keep the
// contents' y-up sense).
CGRect gravityRect(const std::string& gravity, CGRect b, CGSize s) {
    if (gravity == kCAGravityResize || s.width <= 0 || s.height <= 0) return b;
    if (gravity == kCAGravityResizeAspect || gravity == kCAGravityResizeAspectFill) {
        CGFloat kx = b.size.width / s.width, ky = b.size.height / s.height;
        CGFloat k = gravity == kCAGravityResizeAspect ? std::min(kx, ky) : std::max(kx, ky);
        CGSize z{s.width * k, s.height * k};
        return {{b.origin.x + (b.size.width - z.width) / 2, b.origin.y + (b.size.height - z.height) / 2}, z};
    }
    CGFloat x = b.origin.x + (b.size.width - s.width) / 2, y = b.origin.y + (b.size.height - s.height) / 2;
    if (gravity.find("Left") != std::string::npos || gravity == kCAGravityLeft) x = b.origin.x;
    if (gravity.find("Right") != std::string::npos || gravity == kCAGravityRight) x = CGRectGetMaxX(b) - s.width;
    if (gravity.rfind("top", 0) == 0) y = CGRectGetMaxY(b) - s.height;
    if (gravity.rfind("bottom", 0) == 0) y = b.origin.y;
    return {{x, y}, s};
}

// Draws an image upright into `r` of a y-downwards space.
void drawUpright(CGContext* ctx, CGImage* image, CGRect r) {
    ctx->saveGState();
    ctx->translateCTM(r.origin.x, r.origin.y + r.size.height);
    ctx->scaleCTM(1, -1);
    ctx->drawImage(CGRectMake(0, 0, r.size.width, r.size.height), image);
    ctx->restoreGState();
}

CGFloat deviceScale(CGContext* ctx) {
    CGAffineTransform t = ctx->getCTM();
    return std::max(CGFloat(1), std::sqrt(std::fabs(t.a * t.d - t.b * t.c)));
}

}  // namespace

// Watching for changes

namespace {

std::function<void()>& changeObserver() {
    static auto* const observer = new std::function<void()>;
    return *observer;
}

}  // namespace

void CALayer::setChangeObserver(std::function<void()> observer, CGRect screen) {
    changeObserver() = std::move(observer);
    changeArmed_ = static_cast<bool>(changeObserver());
    changeScreen_ = screen;
    damage_ = CGRectNull;
    damageWhole_ = changeTold_ = false;
}

CGRect CALayer::takeScreenDamage() {
    CGRect taken = damageWhole_ ? changeScreen_ : damage_;
    damage_ = CGRectNull;
    damageWhole_ = changeTold_ = false;
    return taken;
}

void CALayer::noteScreenChange() const {
    CGRect area = changeArea();
    if (CGRectIsNull(area)) return;
    if (CGRectIsInfinite(area) || CGRectIsNull(changeScreen_)) damageWhole_ = true;
    else damage_ = CGRectUnion(damage_, area);
    if (changeTold_) return;
    changeTold_ = true;
    if (const std::function<void()>& observer = changeObserver()) observer();
}

CGRect CALayer::changeArea() const {
    // A layer with sublayers it does not clip may paint anywhere through them: not followed.
    bool known = sublayers_.empty() || masksToBounds_;
    CGRect area = known ? paintedExtent() : CGRectInfinite;
    const CALayer* layer = this;
    rt::Ref<CALayer> keep;
    while (true) {
        if (layer->hidden_ || layer->opacity_ <= 0) return CGRectNull;
        // What an animation shows is not where the model values say.
        if (AnimationEngine::hasAnimations(layer)) area = CGRectInfinite;
        rt::Ref<CALayer> parent = layer->superlayer_.lock();
        if (!parent) {
            if (!layer->screenRoot_) return CGRectNull;
            if (CGRectIsInfinite(area)) return area;
            area = CGRectApplyAffineTransform(area, layer->transformToSuperlayer());
            if (!CGRectIsNull(changeScreen_)) area = CGRectIntersection(area, changeScreen_);
            return CGRectIsEmpty(area) ? CGRectNull : area;
        }
        if (parent->mask_.get() == layer) {
            // A mask changes what its layer shows within that layer's bounds.
            area = parent->sublayers_.empty() ? parent->paintedExtent() : CGRectInfinite;
        } else if (!CGRectIsInfinite(area)) {
            area = CGRectApplyAffineTransform(area, layer->transformToSuperlayer());
        }
        if (parent->masksToBounds_) {
            area = CGRectIsInfinite(area) ? parent->bounds_ : CGRectIntersection(area, parent->bounds_);
            if (CGRectIsEmpty(area)) return CGRectNull;
        }
        // A shadow cast by the parent's whole tree changes with anything in it, out to where the
        // blur and the offset take it; partial frames once left the old shadow there.
        if (!CGRectIsInfinite(area) && !parent->shadowPath_ && parent->castsShadow())
            area = CGRectUnion(area, parent->shadowReach(area));
        keep = std::move(parent);
        layer = keep.get();
    }
}

CGRect CALayer::visibleAreaOnScreen(CGRect screen) const {
    CGRect area = paintedExtent();
    const CALayer* layer = this;
    rt::Ref<CALayer> keep;
    while (true) {
        if (layer->hidden_ || layer->opacity_ <= 0) return CGRectNull;
        rt::Ref<CALayer> parent = layer->superlayer_.lock();
        if (parent && parent->mask_.get() == layer) return CGRectNull;
        area = CGRectApplyAffineTransform(area, layer->transformToSuperlayer());
        if (!parent) {
            if (!layer->screenRoot_) return CGRectNull;
            area = CGRectIntersection(area, screen);
            return CGRectIsEmpty(area) ? CGRectNull : area;
        }
        if (parent->masksToBounds_) area = CGRectIntersection(area, parent->bounds_);
        if (CGRectIsEmpty(area)) return CGRectNull;
        keep = std::move(parent);
        layer = keep.get();
    }
}

bool CALayer::isShownInScreenTree() const {
    const CALayer* layer = this;
    rt::Ref<CALayer> keep;
    while (layer) {
        if (layer->hidden_) return false;
        if (layer->screenRoot_) return true;
        keep = layer->superlayer_.lock();
        layer = keep.get();
    }
    return false;
}

CGRect CALayer::contentExtent() const {
    CGRect extent = bounds_;
    if (contents_) {
        CGSize size{static_cast<CGFloat>(contents_->width()) / contentsScale_,
                    static_cast<CGFloat>(contents_->height()) / contentsScale_};
        extent = CGRectUnion(extent, gravityRect(contentsGravity_, bounds_, size));
    }
    return extent;
}

CGRect CALayer::paintedExtent() const {
    CGRect extent = contentExtent();
    const CGPath* path = shadowPath_.get();
    if (castsShadow()) extent = CGRectUnion(extent, shadowReach(path ? path->boundingBox() : extent));
    return extent;
}

bool CALayer::castsShadow() const {
    CGFloat rgba[4] = {0, 0, 0, 0};
    if (shadowColor_) shadowColor_->getRGBA(rgba);
    return shadowOpacity_ > 0 && rgba[3] > 0;
}

CGRect CALayer::shadowReach(CGRect caster) const {
    // The blur spreads three deviations (the radius) each way and a point more, moved by the
    // offset (either way: the contexts' senses of it differ).
    CGFloat spread = 3 * std::fabs(shadowRadius_) + 1;
    return CGRectInset(caster, -(spread + std::fabs(shadowOffset_.width)), -(spread + std::fabs(shadowOffset_.height)));
}

// Geometry

void CALayer::setBounds(CGRect bounds) {
    if (bounds == bounds_) return;
    bool resized = bounds.size != bounds_.size;
    changeAnimatable("bounds", [&] { bounds_ = bounds; });
    if (resized) {
        needsLayout_ = true;
        if (needsDisplayOnBoundsChange_) needsDisplay_ = true;
    }
}

void CALayer::setPosition(CGPoint position) {
    if (position == position_) return;
    changeAnimatable("position", [&] { position_ = position; });
}

void CALayer::setAnchorPoint(CGPoint anchorPoint) {
    changeExtent([&] { anchorPoint_ = anchorPoint; }, false);
}

void CALayer::setTransform(const CATransform3D& transform) {
    if (transform == transform_) return;
    changeAnimatable("transform", [&] { transform_ = transform; });
}

void CALayer::setOpacity(float opacity) {
    if (opacity == opacity_) return;
    changeAnimatable("opacity", [&] { opacity_ = opacity; });
}

void CALayer::setBackgroundColor(CGColor* color) {
    if (color == backgroundColor_.get()) return;
    changeAnimatable("backgroundColor", [&] { backgroundColor_ = color; });
}

void CALayer::setShadowPath(const CGPath* path) {
    // Paths animate only when asked: the platform runs no implicit action for a path property.
    changePath(shadowPath_, path, false);
}

void CALayer::changePath(rt::Ref<CGPath>& kept, const CGPath* path, bool ownPicture) {
    // The caller's path was once kept and drawn: changed in place afterwards, it showed in whole
    // frames and not in partial ones, and nothing asked for a frame. Drawing a copy, the screen
    // changes only here, where the change is noted where the copy was and where the new one is.
    if (path ? path->isEqual(kept.get()) : !kept) return;
    changeExtent([&] { kept = path ? path->createMutableCopy() : nullptr; }, ownPicture);
}

CGAffineTransform CALayer::transformToSuperlayer() const {
    CGAffineTransform t = CGAffineTransformMakeTranslation(-(bounds_.origin.x + anchorPoint_.x * bounds_.size.width),
                                                           -(bounds_.origin.y + anchorPoint_.y * bounds_.size.height));
    t = CGAffineTransformConcat(t, affineTransform());
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(position_.x, position_.y));
}

CGRect CALayer::frame() const { return CGRectApplyAffineTransform(bounds_, transformToSuperlayer()); }

void CALayer::setFrame(CGRect frame) {
    CGRect f = CGRectStandardize(frame);
    CGSize size = f.size;
    // The platform's rule under a transform: the bounds take the size that the frame's size has
    // when turned back through the transform (a quarter turn swaps width and height), and the
    // position is the frame's anchor point, so a frame read and set again keeps a layer turned
    // by quarter turns where it was, while other turns grow it.
    if (!CATransform3DIsIdentity(transform_)) {
        CGAffineTransform back = CGAffineTransformInvert(affineTransform());
        size = CGRectApplyAffineTransform(CGRectMake(0, 0, f.size.width, f.size.height), back).size;
    }
    CGRect b = bounds_;
    b.size = size;
    setBounds(b);
    setPosition({f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height});
}

// The tree

void CALayer::detach(CALayer* layer) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const rt::Ref<CALayer>& l) { return l.get() == layer; });
    if (it != sublayers_.end()) sublayers_.erase(it);
}

void CALayer::addSublayer(CALayer* layer) { insertSublayerAtIndex(layer, static_cast<unsigned>(sublayers_.size())); }

void CALayer::insertSublayerAtIndex(CALayer* layer, unsigned index) {
    if (!layer || layer == this) return;
    rt::Ref<CALayer> keep(layer);
    layer->removeFromSuperlayer();
    size_t at = std::min<size_t>(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<ptrdiff_t>(at), keep);
    layer->superlayer_ = this;
    // What the layer paints where it now is; its tree now casts this layer's shadow too.
    changeStamp_ = pictureStamp_ = ++changeStamps_;
    layer->noteChange();
}

void CALayer::insertSublayerBelow(CALayer* layer, CALayer* sibling) {
    if (!layer) return;
    rt::Ref<CALayer> keep(layer);
    layer->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const rt::Ref<CALayer>& l) { return l.get() == sibling; });
    insertSublayerAtIndex(layer, it == sublayers_.end() ? 0u : static_cast<unsigned>(it - sublayers_.begin()));
}

void CALayer::insertSublayerAbove(CALayer* layer, CALayer* sibling) {
    if (!layer) return;
    rt::Ref<CALayer> keep(layer);
    layer->removeFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const rt::Ref<CALayer>& l) { return l.get() == sibling; });
    insertSublayerAtIndex(layer, it == sublayers_.end() ? static_cast<unsigned>(sublayers_.size())
                                                        : static_cast<unsigned>(it - sublayers_.begin() + 1));
}

void CALayer::replaceSublayerWith(CALayer* oldLayer, CALayer* newLayer) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](const rt::Ref<CALayer>& l) { return l.get() == oldLayer; });
    if (it == sublayers_.end()) return;
    unsigned index = static_cast<unsigned>(it - sublayers_.begin());
    rt::Ref<CALayer> keep(oldLayer);
    oldLayer->removeFromSuperlayer();
    if (newLayer) insertSublayerAtIndex(newLayer, index);
}

void CALayer::removeFromSuperlayer() {
    rt::Ref<CALayer> parent = superlayer_.lock();
    if (!parent) return;
    // What the layer painted where it was.
    noteChange();
    superlayer_ = nullptr;
    parent->changeStamp_ = parent->pictureStamp_ = ++changeStamps_;
    if (parent->mask_.get() == this) {
        parent->mask_ = nullptr;
        return;
    }
    parent->detach(this);
}

void CALayer::setMask(CALayer* mask) {
    if (mask_.get() == mask) return;
    if (mask) mask->removeFromSuperlayer();
    changeExtent([&] {
        if (mask_) mask_->superlayer_ = nullptr;
        mask_ = mask;
        if (mask_) mask_->superlayer_ = this;
    });
}

// Display and layout

void CALayer::displayIfNeeded() {
    if (!needsDisplay_) return;
    needsDisplay_ = false;
    display();
}

void CALayer::display() {
    rt::Ref<NSObject> d = delegate();
    if (d && d->respondsToSelector(CALayerDelegate::displayLayer)) {
        rt::send(d.get(), CALayerDelegate::displayLayer, this);
        return;
    }
    rt::Ref<CGContext> ctx = gfx::createInterfaceBitmapContext(bounds_.size, opaque_, contentsScale_);
    if (!ctx) {
        contents_ = nullptr;
        return;
    }
    ctx->translateCTM(-bounds_.origin.x, -bounds_.origin.y);
    drawInContext(ctx.get());
    contents_ = ctx->bitmapCreateImage();
}

void CALayer::drawInContext(CGContext* ctx) {
    rt::Ref<NSObject> d = delegate();
    if (d) rt::sendIfResponds(d.get(), CALayerDelegate::drawLayerInContext, this, ctx);
}

void CALayer::layoutIfNeeded() {
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSublayers();
    }
    auto children = sublayers_;  // layout may change the tree
    for (const auto& child : children) child->layoutIfNeeded();
}

void CALayer::layoutSublayers() {
    rt::Ref<NSObject> d = delegate();
    if (d) rt::sendIfResponds(d.get(), CALayerDelegate::layoutSublayersOfLayer, this);
}

// Coordinates

CGAffineTransform CALayer::transformToRoot() const {
    CGAffineTransform t = transformToSuperlayer();
    for (rt::Ref<CALayer> p = superlayer_.lock(); p; p = p->superlayer_.lock()) t = CGAffineTransformConcat(t, p->transformToSuperlayer());
    return t;
}

CGPoint CALayer::convertPointToLayer(CGPoint point, const CALayer* layer) const {
    CGPoint p = CGPointApplyAffineTransform(point, transformToRoot());
    return layer ? CGPointApplyAffineTransform(p, CGAffineTransformInvert(layer->transformToRoot())) : p;
}

CGPoint CALayer::convertPointFromLayer(CGPoint point, const CALayer* layer) const {
    CGPoint p = layer ? CGPointApplyAffineTransform(point, layer->transformToRoot()) : point;
    return CGPointApplyAffineTransform(p, CGAffineTransformInvert(transformToRoot()));
}

CGRect CALayer::convertRectToLayer(CGRect rect, const CALayer* layer) const {
    CGAffineTransform t = transformToRoot();
    if (layer) t = CGAffineTransformConcat(t, CGAffineTransformInvert(layer->transformToRoot()));
    return CGRectApplyAffineTransform(rect, t);
}

CGRect CALayer::convertRectFromLayer(CGRect rect, const CALayer* layer) const {
    CGAffineTransform t = layer ? layer->transformToRoot() : CGAffineTransformIdentity;
    t = CGAffineTransformConcat(t, CGAffineTransformInvert(transformToRoot()));
    return CGRectApplyAffineTransform(rect, t);
}

// Rendering

rt::Ref<CGPath> CALayer::roundedBoundsPath(CGFloat inset) const {
    CGRect r = CGRectInset(bounds_, inset, inset);
    auto path = CGPath::createMutable();
    if (CGRectIsNull(r)) return path;
    CGFloat radius = std::max(CGFloat(0), cornerRadius_ - inset);
    if (radius > 0) path->addRoundedRect(r, radius, radius);
    else path->addRect(r);
    return path;
}


void CALayer::drawContent(CGContext* ctx) {
    if (!contents_) return;
    CGSize size{static_cast<CGFloat>(contents_->width()) / contentsScale_,
                static_cast<CGFloat>(contents_->height()) / contentsScale_};
    drawUpright(ctx, contents_.get(), gravityRect(contentsGravity_, bounds_, size));
}

CALayer::InFrontRendering::InFrontRendering(const CALayer* layer, std::vector<const CALayer*> shownElsewhere)
    : layer_(layer), shownElsewhere_(std::move(shownElsewhere)) {
    inFront_ = this;
}

CALayer::InFrontRendering::~InFrontRendering() {
    if (inFront_ == this) inFront_ = nullptr;
}

void CALayer::renderInContext(CGContext* ctx) {
    if (!ctx || hidden_ || opacity_ <= 0) return;
    if (inFront_) {
        if (this == inFront_->layer_) {
            // The layer's own place is shown by its host: from here on is what lies in front of it.
            inFront_->reached_ = true;
            return;
        }
        const auto& elsewhere = inFront_->shownElsewhere_;
        if (std::find(elsewhere.begin(), elsewhere.end(), this) != elsewhere.end()) return;
    }
    // A layer whose painting lies wholly outside the clip (scrolled away, outside the part of a
    // frame being composed) is passed over, its display too until it shows.
    if ((sublayers_.empty() || masksToBounds_) && !CGRectIntersectsRect(paintedExtent(), ctx->getClipBoundingBox())) return;
    ctx->saveGState();
    CGFloat shadowRGBA[4] = {0, 0, 0, 0};
    if (shadowColor_) shadowColor_->getRGBA(shadowRGBA);
    bool shadow = castsShadow();
    rt::Ref<CGColor> shadowColor =
        shadow ? CGColor::createRGB(shadowRGBA[0], shadowRGBA[1], shadowRGBA[2], shadowRGBA[3] * shadowOpacity_) : nullptr;
    const CGPath* shadowPath = shadowPath_.get();
    if (shadow && shadowPath && painting()) {
        // A given shadow path casts the shadow; the layer's own pixels do not.
        ctx->saveGState();
        ctx->setAlpha(opacity_);
        if (const gfx::detail::ShadowMask* kept = shadowMask(ctx)) {
            ContextAccess::paintShadowMask(ctx, *kept, shadowOffset_, shadowColor.get());
        } else {
            ++shadowBlurs_;
            ctx->setShadowWithColor(shadowOffset_, shadowRadius_ * 2, shadowColor.get());
            ctx->addPath(shadowPath);
            gfx::detail::ContextAccess::fillPathShadowOnly(ctx);
        }
        ctx->restoreGState();
    }
    if (mask_) {
        rt::Ref<CGContext> off = gfx::createInterfaceBitmapContext(bounds_.size, false, deviceScale(ctx));
        if (!off) {
            ctx->restoreGState();
            return;
        }
        off->translateCTM(-bounds_.origin.x, -bounds_.origin.y);
        off->concatCTM(mask_->transformToSuperlayer());
        {
            // The mask is a whole picture of its own, whatever part of the tree is being painted.
            InFrontRendering* pass = std::exchange(inFront_, nullptr);
            mask_->renderInContext(off.get());
            inFront_ = pass;
        }
        rt::Ref<CGImage> maskImage = off->bitmapCreateImage();
        // The mask bitmap's first row is the top of the bounds: flip for the y-up rule of masks.
        CGRect b = bounds_;
        ctx->translateCTM(b.origin.x, b.origin.y + b.size.height);
        ctx->scaleCTM(1, -1);
        ctx->clipToMask(CGRectMake(0, 0, b.size.width, b.size.height), maskImage.get());
        ctx->scaleCTM(1, -1);
        ctx->translateCTM(-b.origin.x, -(b.origin.y + b.size.height));
    }
    bool treeShadow = shadow && !shadowPath;
    bool group = opacity_ < 1 || treeShadow;
    if (group) ctx->setAlpha(opacity_);
    // The shadow the tree casts: blurred once while neither the tree nor the shadow changes, and
    // painted under the tree (grouped with it when the layer is translucent). An in-front pass
    // paints part of a tree: it blurs what it paints.
    const gfx::detail::ShadowMask* kept = treeShadow && !inFront_ ? shadowMask(ctx) : nullptr;
    if (kept) {
        group = opacity_ < 1;
        if (group) ctx->beginTransparencyLayer();
        ContextAccess::paintShadowMask(ctx, *kept, shadowOffset_, shadowColor.get());
    } else if (group) {
        if (treeShadow) {
            ++shadowBlurs_;
            ctx->setShadowWithColor(shadowOffset_, shadowRadius_ * 2, shadowColor.get());
        }
        ctx->beginTransparencyLayer();
    }
    renderBody(ctx);
    if (group) ctx->endTransparencyLayer();
    ctx->restoreGState();
}

CGRect CALayer::treeExtent() const {
    CGRect extent = paintedExtent();
    if (masksToBounds_) return extent;
    for (const rt::Ref<CALayer>& child : sublayers_)
        if (!child->hidden_)
            extent = CGRectUnion(extent, CGRectApplyAffineTransform(child->treeExtent(), child->transformToSuperlayer()));
    return extent;
}

const gfx::detail::ShadowMask* CALayer::shadowMask(CGContext* ctx) {
    CGFloat blur = shadowRadius_ * 2;
    const CGPath* shadowPath = shadowPath_.get();
    uint64_t stamp = shadowPath ? 0 : treePictureStamp();
    if (ShadowCache* kept = shadowCache_.get()) {
        bool samePath = shadowPath ? kept->path && kept->path->isEqual(shadowPath) : !kept->path;
        if (samePath && kept->stamp == stamp && ContextAccess::shadowMaskFits(ctx, *kept->mask, blur))
            return kept->mask.get();
    }
    std::shared_ptr<gfx::detail::ShadowMask> made;
    rt::Ref<CGPath> path = shadowPath_;
    if (path) {
        made = ContextAccess::makeShadowMask(ctx, path->boundingBox(), blur, [&](CGContext* off) {
            off->setGrayFillColor(0, 1);
            off->addPath(path.get());
            off->fillPath();
        });
    } else {
        made = ContextAccess::makeShadowMask(ctx, treeExtent(), blur, [&](CGContext* off) { renderBody(off); });
    }
    if (!made) {
        shadowCache_.reset();
        return nullptr;
    }
    ++shadowBlurs_;
    if (!shadowCache_) shadowCache_ = std::make_unique<ShadowCache>();
    shadowCache_->mask = std::move(made);
    shadowCache_->stamp = stamp;
    shadowCache_->path = std::move(path);
    return shadowCache_->mask.get();
}

uint64_t CALayer::treePictureStamp() const {
    uint64_t stamp = pictureStamp_;
    auto within = [&](const CALayer* layer, const auto& self) -> void {
        stamp = std::max(stamp, layer->changeStamp_);
        if (layer->mask_) self(layer->mask_.get(), self);
        for (const rt::Ref<CALayer>& child : layer->sublayers_) self(child.get(), self);
    };
    if (mask_) within(mask_.get(), within);
    for (const rt::Ref<CALayer>& child : sublayers_) within(child.get(), within);
    return stamp;
}

void CALayer::renderBody(CGContext* ctx) {
    CGFloat bg[4] = {0, 0, 0, 0};
    if (backgroundColor_) backgroundColor_->getRGBA(bg);
    bool border = borderWidth_ > 0 && borderColor_ && !CGRectIsEmpty(bounds_);
    // Behind the layer an in-front pass looks for, only the geometry on the way to it counts.
    bool paintOwn = painting();
    if (paintOwn && bg[3] > 0 && !CGRectIsEmpty(bounds_)) {
        ctx->setFillColorWithColor(backgroundColor_.get());
        ctx->addPath(roundedBoundsPath().get());
        ctx->fillPath();
    }
    ctx->saveGState();
    if (masksToBounds_) {
        ctx->addPath(roundedBoundsPath().get());
        ctx->clip();
    }
    displayIfNeeded();
    if (paintOwn && (!CGRectIsEmpty(bounds_) || drawsWithoutBounds())) drawContent(ctx);
    auto children = sublayers_;
    for (const auto& child : children) {
        ctx->saveGState();
        ctx->concatCTM(child->transformToSuperlayer());
        child->renderInContext(ctx);
        ctx->restoreGState();
    }
    ctx->restoreGState();
    // A border is painted after the sublayers: in front of a layer among them.
    if (border && painting()) strokeBorder(ctx);
}

void CALayer::strokeBorder(CGContext* ctx) {
    // The border lies inside the bounds.
    ctx->setStrokeColorWithColor(borderColor_.get());
    ctx->setLineWidth(borderWidth_);
    ctx->addPath(roundedBoundsPath(borderWidth_ / 2).get());
    ctx->strokePath();
}

// Animations

void CALayer::addAnimationForKey(CAAnimation* animation, const std::string& key) {
    if (!animation) return;
    rt::Ref<NSObject> copied = animation->copy();
    // An animation added to a layer on screen with nothing else changed must still ask for the
    // frames that show it; it once waited for the next unrelated change.
    changeExtent([&] { AnimationEngine::add(this, key, static_cast<CAAnimation*>(copied.get())); }, false);
}

CAAnimation* CALayer::animationForKey(const std::string& key) const { return AnimationEngine::animationForKey(this, key); }

// An animation kept after its end by its fill goes with its picture: the layer shows its model
// values again, which once asked for no frame and left the animation's last picture on screen.
void CALayer::removeAnimationForKey(const std::string& key) {
    if (AnimationEngine::hasAnimations(this)) noteChange(false);
    AnimationEngine::remove(this, key);
}

void CALayer::removeAllAnimations() {
    if (AnimationEngine::hasAnimations(this)) noteChange(false);
    AnimationEngine::removeAll(this);
}

std::vector<std::string> CALayer::animationKeys() const { return AnimationEngine::keys(this); }

bool CALayer::hasRunningAnimations() const { return AnimationEngine::isAnimating(this); }

CGPoint CALayer::presentationPosition() const {
    auto v = AnimationEngine::presentationValue(this, "position");
    return v ? v->point : position_;
}

CGRect CALayer::presentationBounds() const {
    auto v = AnimationEngine::presentationValue(this, "bounds");
    return v ? v->rect : bounds_;
}

float CALayer::presentationOpacity() const {
    auto v = AnimationEngine::presentationValue(this, "opacity");
    return v ? static_cast<float>(v->number) : opacity_;
}

CATransform3D CALayer::presentationTransform() const {
    auto v = AnimationEngine::presentationValue(this, "transform");
    return v ? v->transform : transform_;
}

rt::Ref<CGColor> CALayer::presentationBackgroundColor() const {
    auto v = AnimationEngine::presentationValue(this, "backgroundColor");
    if (!v) return backgroundColor_;
    return v->absent ? nullptr : CGColor::createRGB(v->rgba[0], v->rgba[1], v->rgba[2], v->rgba[3]);
}

rt::Ref<CGPath> CALayer::presentationShadowPath() const {
    auto v = AnimationEngine::presentationValue(this, "shadowPath");
    if (!v) return shadowPath_;
    return v->absent ? nullptr : v->path;
}

// Implicit actions

rt::Ref<NSObject> CALayer::actionForKey(const std::string& key) {
    rt::Ref<NSObject> d = delegate();
    if (d && d->respondsToSelector(CALayerDelegate::actionForLayerForKey)) {
        rt::Ref<NSObject> answer(rt::send(d.get(), CALayerDelegate::actionForLayerForKey, this, NSString::with(key).get()));
        if (answer) return answer->isKindOfClass(NSNull::staticClass()) ? nullptr : answer;
    }
    return defaultActionForKey(key);
}

rt::Ref<NSObject> CALayer::defaultActionForKey(const std::string& key) {
    if (gfx::detail::kindOfKeyPath(key) == gfx::detail::ValueKind::None) return nullptr;
    return CABasicAnimation::animationWithKeyPath(key);
}

bool CALayer::isInScreenTree() const {
    if (screenRoot_) return true;
    for (rt::Ref<CALayer> up = superlayer_.lock(); up; up = up->superlayer_.lock())
        if (up->screenRoot_) return true;
    return false;
}
