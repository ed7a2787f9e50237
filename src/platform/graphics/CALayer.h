// A layer: a rectangle of content in a tree, with the platform's geometry (bounds, position,
// anchor point, transform), appearance (background, rounded corners, border, opacity, hiding,
// clipping to bounds, a mask layer, a shadow) and content (a bitmap, or drawing by the layer
// or its delegate into a backing store made on display). Layers are drawn into a context by
// renderInContext:, in the y-downwards space of the interface's contexts.
//
// Animations: a layer runs copies of the animations added to it (CAAnimation.h), played by the
// one animation engine on the program's clock; the model values (what the setters set) stay as
// set, while the presentation values answer what the animations show now. Changing an animatable
// property (position, bounds, opacity, transform, background colour; paths animate only when
// an animation is added for them, as on the platform)
// of a layer in a tree on screen runs its implicit action: unless the transaction turns actions
// off, the delegate's actionForLayer:forKey: answers it (NSNull: none; view-backing layers have
// none), else the default, an animation from the old value to the new over the transaction's
// duration.
//
// Used on the main thread. A layer retains its sublayers and its mask; its superlayer and its
// delegate are not retained.
#pragma once

#include "platform/graphics/CATransform3D.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CGPath.h"
#include "platform/runtime/Send.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAAnimation;
class CALayer;
class NSString;

namespace gfx::detail {
struct ShadowMask;
}

// Contents gravity names. As on the platform, they follow the contents' own y-up sense: "top"
// is the bounds' maximum-y edge, which is the bottom of the screen.
inline constexpr const char* kCAGravityCenter = "center";
inline constexpr const char* kCAGravityTop = "top";
inline constexpr const char* kCAGravityBottom = "bottom";
inline constexpr const char* kCAGravityLeft = "left";
inline constexpr const char* kCAGravityRight = "right";
inline constexpr const char* kCAGravityTopLeft = "topLeft";
inline constexpr const char* kCAGravityTopRight = "topRight";
inline constexpr const char* kCAGravityBottomLeft = "bottomLeft";
inline constexpr const char* kCAGravityBottomRight = "bottomRight";
inline constexpr const char* kCAGravityResize = "resize";
inline constexpr const char* kCAGravityResizeAspect = "resizeAspect";
inline constexpr const char* kCAGravityResizeAspectFill = "resizeAspectFill";

// What a layer asks of its delegate, each sent only when the delegate responds to it.
namespace CALayerDelegate {
extern const rt::Sel<void(CALayer*)> displayLayer;                   // "displayLayer:"
extern const rt::Sel<void(CALayer*, CGContext*)> drawLayerInContext;  // "drawLayer:inContext:"
extern const rt::Sel<void(CALayer*)> layoutSublayersOfLayer;         // "layoutSublayersOfLayer:"
extern const rt::Sel<NSObject*(CALayer*, NSString*)> actionForLayerForKey;  // "actionForLayer:forKey:"
}  // namespace CALayerDelegate

class CALayer : public NSObject {
    TN_DECLARE_CLASS(CALayer, NSObject)
public:
    static rt::Ref<CALayer> layer();

    // Geometry: the frame is derived from bounds, position, anchor point and transform.
    CGRect bounds() const noexcept { return bounds_; }
    void setBounds(CGRect bounds);
    CGPoint position() const noexcept { return position_; }
    void setPosition(CGPoint position);
    CGPoint anchorPoint() const noexcept { return anchorPoint_; }
    void setAnchorPoint(CGPoint anchorPoint);
    CGRect frame() const;
    void setFrame(CGRect frame);
    const CATransform3D& transform() const noexcept { return transform_; }
    void setTransform(const CATransform3D& transform);
    CGAffineTransform affineTransform() const { return CATransform3DGetAffineTransform(transform_); }
    void setAffineTransform(CGAffineTransform t) { setTransform(CATransform3DMakeAffineTransform(t)); }
    // From this layer's bounds space to its superlayer's.
    CGAffineTransform transformToSuperlayer() const;

    // The tree
    CALayer* superlayer() const noexcept { return superlayer_.lock().get(); }
    const std::vector<rt::Ref<CALayer>>& sublayers() const noexcept { return sublayers_; }
    void addSublayer(CALayer* layer);
    void insertSublayerAtIndex(CALayer* layer, unsigned index);
    void insertSublayerBelow(CALayer* layer, CALayer* sibling);
    void insertSublayerAbove(CALayer* layer, CALayer* sibling);
    void replaceSublayerWith(CALayer* oldLayer, CALayer* newLayer);
    void removeFromSuperlayer();

    // Appearance
    CGColor* backgroundColor() const noexcept { return backgroundColor_.get(); }
    void setBackgroundColor(CGColor* color);
    CGFloat cornerRadius() const noexcept { return cornerRadius_; }
    void setCornerRadius(CGFloat radius) { cornerRadius_ = radius; noteChange(); }
    CGFloat borderWidth() const noexcept { return borderWidth_; }
    void setBorderWidth(CGFloat width) { borderWidth_ = width; noteChange(); }
    CGColor* borderColor() const noexcept { return borderColor_.get(); }
    void setBorderColor(CGColor* color) { borderColor_ = color; noteChange(); }
    float opacity() const noexcept { return opacity_; }
    void setOpacity(float opacity);
    bool isHidden() const noexcept { return hidden_; }
    void setHidden(bool hidden) { changeExtent([&] { hidden_ = hidden; }, false); }
    bool masksToBounds() const noexcept { return masksToBounds_; }
    void setMasksToBounds(bool masks) { changeExtent([&] { masksToBounds_ = masks; }); }
    bool isOpaque() const noexcept { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; noteChange(); }
    // The mask's alpha, in this layer's bounds space, limits what the layer shows.
    CALayer* mask() const noexcept { return mask_.get(); }
    void setMask(CALayer* mask);

    // Shadow (offset in points, y downwards; radius as the platform's blur radius)
    CGColor* shadowColor() const noexcept { return shadowColor_.get(); }
    void setShadowColor(CGColor* color) { changeExtent([&] { shadowColor_ = color; }, false); }
    float shadowOpacity() const noexcept { return shadowOpacity_; }
    void setShadowOpacity(float opacity) { changeExtent([&] { shadowOpacity_ = opacity; }, false); }
    CGSize shadowOffset() const noexcept { return shadowOffset_; }
    void setShadowOffset(CGSize offset) { changeExtent([&] { shadowOffset_ = offset; }, false); }
    CGFloat shadowRadius() const noexcept { return shadowRadius_; }
    void setShadowRadius(CGFloat radius) { changeExtent([&] { shadowRadius_ = radius; }, false); }
    // The layer keeps the path as it was set and draws that, as the platform does: a change made
    // in place to the path afterwards shows once it is set again. The path read back is the one
    // kept (the model value that animations start from), not to be changed.
    const CGPath* shadowPath() const noexcept { return shadowPath_.get(); }
    void setShadowPath(const CGPath* path);

    // Content
    CGImage* contents() const noexcept { return contents_.get(); }
    void setContents(CGImage* image) { changeExtent([&] { contents_ = image; }); }
    const std::string& contentsGravity() const noexcept { return contentsGravity_; }
    void setContentsGravity(const std::string& gravity) { changeExtent([&] { contentsGravity_ = gravity; }); }
    CGFloat contentsScale() const noexcept { return contentsScale_; }
    void setContentsScale(CGFloat scale) { changeExtent([&] { contentsScale_ = scale > 0 ? scale : 1; }); }

    // Display: a layer that needs display makes its contents anew (through the delegate's
    // displayLayer:, or by drawing into a backing store with drawInContext:) before it is
    // next rendered.
    void setNeedsDisplay() { needsDisplay_ = true; noteChange(); }
    bool needsDisplay() const noexcept { return needsDisplay_; }
    void displayIfNeeded();
    virtual void display();
    // Drawing of the backing store, in bounds space; by default the delegate's drawLayer:inContext:.
    virtual void drawInContext(CGContext* ctx);
    bool needsDisplayOnBoundsChange() const noexcept { return needsDisplayOnBoundsChange_; }
    void setNeedsDisplayOnBoundsChange(bool on) { needsDisplayOnBoundsChange_ = on; }

    // Layout: a change of the bounds' size asks for layout; layoutSublayers by default asks the
    // delegate (layoutSublayersOfLayer:).
    void setNeedsLayout() { needsLayout_ = true; noteChange(); }
    bool needsLayout() const noexcept { return needsLayout_; }
    // Lays out this layer and then its sublayers, where needed.
    void layoutIfNeeded();
    virtual void layoutSublayers();

    // Delegate (not retained)
    rt::Ref<NSObject> delegate() const { return delegate_.lock(); }
    void setDelegate(NSObject* delegate) { delegate_ = delegate; }

    // Coordinates between layers of one tree (null: the root's superlayer space).
    CGPoint convertPointToLayer(CGPoint point, const CALayer* layer) const;
    CGPoint convertPointFromLayer(CGPoint point, const CALayer* layer) const;
    CGRect convertRectToLayer(CGRect rect, const CALayer* layer) const;
    CGRect convertRectFromLayer(CGRect rect, const CALayer* layer) const;
    bool containsPoint(CGPoint point) const { return CGRectContainsPoint(bounds_, point); }

    // Rendering: the layer and its sublayers into `ctx`, whose user space is taken as this
    // layer's bounds space (y downwards). Layers that need display are displayed first.
    void renderInContext(CGContext* ctx);

    // Rendering of what lies in front of one layer, for a host that shows that layer by other
    // means (a page's native widget laid over the composed frame): while a scope lives, rendering
    // paints only what is painted after the layer's tree (the ancestors' geometry, clips and
    // opacity still apply) and leaves out the trees of the other layers shown by other means.
    // Main thread; one scope at a time.
    class InFrontRendering {
    public:
        InFrontRendering(const CALayer* layer, std::vector<const CALayer*> shownElsewhere);
        ~InFrontRendering();
        InFrontRendering(const InFrontRendering&) = delete;
        InFrontRendering& operator=(const InFrontRendering&) = delete;
        // Whether the layer was met (what followed it was painted).
        bool reached() const noexcept { return reached_; }

    private:
        friend class CALayer;
        const CALayer* layer_;
        std::vector<const CALayer*> shownElsewhere_;
        bool reached_ = false;
    };

    // Animations. The key names the animation (an empty key: one that nothing replaces); a
    // second animation under a key replaces the first, which stops unfinished.
    void addAnimationForKey(CAAnimation* animation, const std::string& key);
    // The running copy, or null.
    CAAnimation* animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    // Whether an animation has not yet reached its end.
    bool hasRunningAnimations() const;
    // The values on screen at the clock's time: the model values as the animations show them.
    CGPoint presentationPosition() const;
    CGRect presentationBounds() const;
    float presentationOpacity() const;
    CATransform3D presentationTransform() const;
    rt::Ref<CGColor> presentationBackgroundColor() const;
    rt::Ref<CGPath> presentationShadowPath() const;

    // Implicit actions: the action for a key (the delegate's answer, else the default); the
    // default is an animation of the key for the animatable properties, null otherwise.
    virtual rt::Ref<NSObject> actionForKey(const std::string& key);
    static rt::Ref<NSObject> defaultActionForKey(const std::string& key);
    // Whether the layer is in a tree on screen (its root is a screen root: a window's layer).
    bool isInScreenTree() const;
    void setScreenRoot(bool root) { screenRoot_ = root; }
    // Whether it is in a tree on screen with neither itself nor an ancestor hidden (the model
    // values: what an animation shows is not looked at).
    bool isShownInScreenTree() const;
    // The part of the screen (the root's superlayer space, points) where the layer's own
    // painting (bounds, contents, shape and shadow; not its sublayers) can show: within its
    // clipping ancestors and `screen`, while it and its ancestors are shown, not transparent,
    // in a tree on screen. Null when nothing of it can be seen.
    CGRect visibleAreaOnScreen(CGRect screen) const;

    // Watching for what a rendering would show, for a screen host. While armed, each change of
    // a layer (geometry, look, content, the tree, a need of display or layout) that can show
    // adds the part of `screen` it may repaint to the screen's damage (the whole screen when
    // that part is not known: a layer with sublayers it does not clip, a layer under an
    // animation), and the first such change since the damage was last taken tells the
    // observer, so that the host repaints once for a batch of changes. Changes of what cannot
    // be seen (detached, hidden, transparent, outside its clipping ancestors or the screen) are
    // neither told nor damage. The host disarms it while composing, whose own changes are in
    // that frame. One observer for the process (null: none; set: armed); main thread.
    static void setChangeObserver(std::function<void()> observer, CGRect screen = CGRectNull);
    static void setChangeObserverArmed(bool armed) noexcept { changeArmed_ = armed; }
    // The damage since it was last taken (screen points; null: none), now taken.
    static CGRect takeScreenDamage();
    // For tests and benchmarks: how many times a layer's shadow has been blurred so far.
    static uint64_t shadowBlurCount() noexcept { return shadowBlurs_; }

    CALayer();
    ~CALayer() override;

protected:
    // Every change of what a rendering shows goes through here (subclasses' setters too);
    // `ownPicture`: a change of what the layer's tree paints, not only of where, how opaque or
    // with what shadow it is painted.
    void noteChange(bool ownPicture = true) {
        changeStamp_ = ++changeStamps_;
        if (ownPicture) pictureStamp_ = changeStamp_;
        if (changeArmed_ && !damageWhole_) noteScreenChange();
    }
    // What the layer's own content may paint, in bounds space: the bounds and where the
    // contents bitmap goes. Subclasses that paint beyond them say where.
    virtual CGRect contentExtent() const;
    // A change that may move what the layer paints (or whether it shows): noted where it was
    // and where it goes.
    template <class Apply>
    void changeExtent(Apply apply, bool ownPicture = true) {
        noteChange(ownPicture);
        apply();
        noteChange(ownPicture);
    }
    // Sets a path property, kept as a copy of `path` as it is now; a path equal to the one kept
    // is no change.
    void changePath(rt::Ref<CGPath>& kept, const CGPath* path, bool ownPicture);
    // A change of an animatable property: `apply` makes it, and the key path's implicit action
    // runs when actions apply, starting from the value that was on screen.
    void changeAnimatable(const char* keyPath, const std::function<void()>& apply);
    // The layer's own content over its background: by default the contents bitmap placed by
    // the gravity. Subclasses draw theirs.
    virtual void drawContent(CGContext* ctx);
    // Whether the content is drawn when the bounds are empty (a shape's path needs no bounds).
    virtual bool drawsWithoutBounds() const { return false; }
    // The bounds with the corner radius, in bounds space.
    rt::Ref<CGPath> roundedBoundsPath(CGFloat inset = 0) const;

private:
    struct ShadowCache;
    // The part of the screen a change of this layer may repaint: null for none, the infinite
    // rectangle for an extent that is not known.
    CGRect changeArea() const;
    void noteScreenChange() const;
    // What the layer's painting covers (content and shadow), in bounds space.
    CGRect paintedExtent() const;
    // Whether the layer casts a shadow (a colour that shows, at an opacity that does), and where
    // the shadow of what lies in `caster` (bounds space) may paint.
    bool castsShadow() const;
    CGRect shadowReach(CGRect caster) const;
    // What the layer and its shown sublayers paint, in bounds space.
    CGRect treeExtent() const;
    // The latest change in the layer's tree (of the layer's own picture, and of anything of its
    // sublayers and mask): the shadow the tree casts changes only when it does.
    uint64_t treePictureStamp() const;
    // The blurred coverage of the layer's shadow for `ctx`, kept while neither what casts it
    // (the shadow path, or the layer's tree) nor the shadow changes; null when the context's
    // transform does not allow keeping one (the shadow is then blurred as it is painted).
    const gfx::detail::ShadowMask* shadowMask(CGContext* ctx);
    static inline bool changeArmed_ = false;
    static inline bool damageWhole_ = false;
    static inline bool changeTold_ = false;
    static inline CGRect damage_ = CGRectNull;
    static inline CGRect changeScreen_ = CGRectNull;
    static inline uint64_t changeStamps_ = 0;
    static inline uint64_t shadowBlurs_ = 0;
    static inline InFrontRendering* inFront_ = nullptr;
    // Whether this rendering paints the layer's own pixels (not while an in-front pass has not
    // yet met its layer).
    static bool painting() noexcept { return !inFront_ || inFront_->reached_; }
    void strokeBorder(CGContext* ctx);

    void detach(CALayer* layer);
    CGAffineTransform transformToRoot() const;
    void renderBody(CGContext* ctx);

    CGRect bounds_ = CGRectZero;
    CGPoint position_ = CGPointZero;
    CGPoint anchorPoint_{0.5, 0.5};
    CATransform3D transform_ = CATransform3DIdentity;
    rt::Weak<CALayer> superlayer_;
    std::vector<rt::Ref<CALayer>> sublayers_;
    rt::Ref<CGColor> backgroundColor_, borderColor_, shadowColor_;
    CGFloat cornerRadius_ = 0, borderWidth_ = 0, shadowRadius_ = 3;
    float opacity_ = 1, shadowOpacity_ = 0;
    CGSize shadowOffset_{0, -3};
    rt::Ref<CGPath> shadowPath_;
    bool hidden_ = false, masksToBounds_ = false, opaque_ = false;
    rt::Ref<CALayer> mask_;
    rt::Ref<CGImage> contents_;
    std::string contentsGravity_ = kCAGravityResize;
    CGFloat contentsScale_ = 1;
    bool needsDisplay_ = false, needsDisplayOnBoundsChange_ = false, needsLayout_ = false;
    bool screenRoot_ = false;
    rt::Weak<NSObject> delegate_;
    // The latest change of the layer, and of its own picture.
    uint64_t changeStamp_ = 0, pictureStamp_ = 0;
    std::unique_ptr<ShadowCache> shadowCache_;
};
