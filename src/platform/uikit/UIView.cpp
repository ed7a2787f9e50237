/*
 * Implements the base view on a layer it owns, which holds its geometry, visibility and content
 * mode; each animatable change is reported to the animator with old and new values. The subview
 * list and the layer's sublayers are kept in the same order. Moving views in or out sends the
 * will/did superview and window calls, parents before children. Layout and redraw requests mark
 * the layer and, for a view in a window, schedule a display cycle. The layer calls back as
 * delegate to run layoutSubviews and drawRect:.
 */
#include "platform/uikit/UIView.h"

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSNull.h"
#include "platform/graphics/CAGradientLayer.h"
#include "platform/graphics/GraphicsSettings.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIGeometry.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIViewAnimator.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

using ui::detail::AnimatedProperty;
using ui::detail::AnimatedValue;
namespace Animator = ui::detail::Animator;

namespace UIViewSel {
// These are selectors the class sends through rt::send, so whichever implementation is registered
// with the runtime for the receiver's class is the one that runs.
const rt::Sel<void(CGRect)> drawRect("drawRect:");
const rt::Sel<void()> layoutSubviews("layoutSubviews");
const rt::Sel<CGSize(CGSize)> sizeThatFits("sizeThatFits:");
const rt::Sel<UIView*(CGPoint, UIEvent*)> hitTestWithEvent("hitTest:withEvent:");
const rt::Sel<bool(CGPoint, UIEvent*)> pointInsideWithEvent("pointInside:withEvent:");
const rt::Sel<void(UIView*)> willMoveToSuperview("willMoveToSuperview:");
const rt::Sel<void()> didMoveToSuperview("didMoveToSuperview");
const rt::Sel<void(UIWindow*)> willMoveToWindow("willMoveToWindow:");
const rt::Sel<void()> didMoveToWindow("didMoveToWindow");
const rt::Sel<void(UIView*)> didAddSubview("didAddSubview:");
const rt::Sel<void(UIView*)> willRemoveSubview("willRemoveSubview:");
const rt::Sel<void()> awakeFromNib("awakeFromNib");
}  // namespace UIViewSel

// drawRect: is deliberately not registered here, so drawsContent can tell whether a class supplies
// its own; UIToolbar, for one, registers its drawRect.
TN_DEFINE_CLASS(UIView) {
    using namespace UIViewSel;
    b.method<&UIView::layoutSubviews>(layoutSubviews);
    b.method<&UIView::gestureRecognizerShouldBegin>(UIGestureRecognizerDelegate::gestureRecognizerShouldBegin);
    b.method<&UIView::sizeThatFits>(sizeThatFits);
    b.method<&UIView::hitTestWithEvent>(hitTestWithEvent);
    b.method<&UIView::pointInsideWithEvent>(pointInsideWithEvent);
    b.method<&UIView::willMoveToSuperview>(willMoveToSuperview);
    b.method<&UIView::didMoveToSuperview>(didMoveToSuperview);
    b.method<&UIView::willMoveToWindow>(willMoveToWindow);
    b.method<&UIView::didMoveToWindow>(didMoveToWindow);
    b.method<&UIView::didAddSubview>(didAddSubview);
    b.method<&UIView::willRemoveSubview>(willRemoveSubview);
    b.method<&UIView::drawLayerInContext>(CALayerDelegate::drawLayerInContext);
    b.method<&UIView::layoutSublayersOfLayer>(CALayerDelegate::layoutSublayersOfLayer);
    b.method<&UIView::actionForLayerForKey>(CALayerDelegate::actionForLayerForKey);
    b.adopt(NSCoding::protocol());
    b.method<&UIView::initWithCoder_r>(NSCoding::initWithCoder);
    b.method<&UIView::encodeWithCoder>(NSCoding::encodeWithCoder);
    b.method<&UIView::awakeFromNib>(awakeFromNib);
}

namespace {

// Each helper fills a single member of an AnimatedValue. The presentation accessors read back the
// member that matches the property recorded with it.
AnimatedValue pointValue(CGPoint p) {
    AnimatedValue v;
    v.point = p;
    return v;
}
AnimatedValue rectValue(CGRect r) {
    AnimatedValue v;
    v.rect = r;
    return v;
}
AnimatedValue numberValue(double n) {
    AnimatedValue v;
    v.number = n;
    return v;
}
AnimatedValue affineTransformValue(CGAffineTransform t) {
    AnimatedValue v;
    v.transform = t;
    return v;
}
AnimatedValue colorValue(const UIColor* color) {
    AnimatedValue v;
    // A null colour is recorded as none, which presentationBackgroundColor turns back into null
    // rather than a colour.
    if (!color) {
        v.none = true;
        return v;
    }
    color->getRedGreenBlueAlpha(&v.rgba[0], &v.rgba[1], &v.rgba[2], &v.rgba[3]);
    return v;
}

// The layer's gravity for a content mode; the gravity names keep the y-up sense, so the top of
// the screen is "bottom".
const char* gravityFor(UIViewContentMode mode) {
    switch (mode) {
        case UIViewContentModeScaleAspectFit: return kCAGravityResizeAspect;
        case UIViewContentModeScaleAspectFill: return kCAGravityResizeAspectFill;
        case UIViewContentModeCenter: return kCAGravityCenter;
        case UIViewContentModeTop: return kCAGravityBottom;
        case UIViewContentModeBottom: return kCAGravityTop;
        case UIViewContentModeLeft: return kCAGravityLeft;
        case UIViewContentModeRight: return kCAGravityRight;
        case UIViewContentModeTopLeft: return kCAGravityBottomLeft;
        case UIViewContentModeTopRight: return kCAGravityBottomRight;
        case UIViewContentModeBottomLeft: return kCAGravityTopLeft;
        case UIViewContentModeBottomRight: return kCAGravityTopRight;
        // ScaleToFill and Redraw both fall through to the plain resize gravity, which stretches
        // the contents to the bounds.
        case UIViewContentModeScaleToFill:
        case UIViewContentModeRedraw: break;
    }
    return kCAGravityResize;
}

// One axis of autoresizing: the change of the superview's extent is shared among the flexible
// parts (leading margin, size, trailing margin) in proportion to their current extents, evenly
// when they are all empty.
void resizeAxis(CGFloat& pos, CGFloat& size, CGFloat oldParent, CGFloat delta, bool flexLead, bool flexSize,
                bool flexTrail) {
    // Example: the width grows by 60 in a 320 parent, for a frame at x 20 with width 100, flexible
    // left margin and flexible width. The lead of 20 plus the size of 100 makes a total of 120, so
    // x moves by 10 and the width grows by 50.
    int flexible = int(flexLead) + int(flexSize) + int(flexTrail);
    if (delta == 0 || flexible == 0) return;
    CGFloat lead = pos, trail = oldParent - pos - size;
    CGFloat total = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
    auto share = [&](bool flex, CGFloat part) -> CGFloat {
        if (!flex) return 0;
        // When every flexible part measures 0, for example a zero-width view at x 0 with only its
        // width flexible, each flexible part gets an equal share of the delta.
        return total != 0 ? delta * part / total : delta / flexible;
    };
    // The trailing margin is never moved directly; it simply takes whatever change remains after
    // the leading margin and the size have moved.
    pos += share(flexLead, lead);
    // When shrinking, the share can exceed the current size; the size then stops at 0 instead of
    // going negative.
    size = std::max(CGFloat(0), size + share(flexSize, size));
}

}  // namespace

// Making

UIView::UIView() {
    // The view is its layer's delegate, so the layer's layout and drawing callbacks come back to
    // layoutSublayersOfLayer and drawLayerInContext. Contents are rendered at the screen scale.
    layer_ = CALayer::alloc();
    layer_->setDelegate(this);
    layer_->setContentsScale(gfx::screenScale());
}

UIView::~UIView() {
    // Subviews kept alive elsewhere leave this tree with the view.
    for (const auto& sub : subviews_) sub->layer_->removeFromSuperlayer();
}

UIView* UIView::initWithFrame(CGRect frame) {
    ui::detail::assertMainThread("-[UIView initWithFrame:]");
    layer_->setFrame(frame);
    // Only classes with their own drawRect: get a first draw scheduled. commonInit runs after the
    // frame is set, so subclass set-up sees the final frame.
    if (drawsContent()) layer_->setNeedsDisplay();
    commonInit();
    return this;
}

void UIView::commonInit() {}

// Marks the coder as failed and returns null, so an initialiser can end with return
// refuseArchive(coder, why).
std::nullptr_t UIView::refuseArchive(NSCoder* coder, const std::string& why) {
    coder->failWithCode(NSCoderReadCorruptError, why);
    return nullptr;
}

// Coding

UIView* UIView::initWithCoder(NSCoder* coder) {
    // All values are decoded and checked before any state is set, so a failed decode leaves the
    // view untouched and returns null.
    const CGRect frame = UIGeometryKeyedCoding::decodeCGRectForKey(coder, "UIFrame"_ns);
    const bool hidden = coder->decodeBoolForKey("UIHidden"_ns);
    // An archive without the alpha key gives 1, the visible default.
    const CGFloat alpha = coder->containsValueForKey("UIAlpha"_ns) ? coder->decodeDoubleForKey("UIAlpha"_ns) : 1.0;
    rt::Ref<UIColor> background = coder->decodeObjectOfClassForKey<UIColor>("UIBackgroundColor"_ns);
    const NSInteger tag = coder->decodeIntegerForKey("UITag"_ns);
    // A NaN or infinite alpha fails the whole decode with a corrupt-data error.
    if (!std::isfinite(alpha)) coder->failWithCode(NSCoderReadCorruptError, "a view's alpha is not a number");
    if (coder->error()) return nullptr;
    // Every class's own set-up runs here too: a view read from an archive once skipped it and
    // came back without its parts (a switch without its knob, a cell without its content view).
    UIView::initWithFrame(frame);
    // The decoded values go through the normal setters, so alpha is clamped to 0–1 here and a null
    // background leaves the current one in place.
    setHidden(hidden);
    setAlpha(alpha);
    if (background) setBackgroundColor(background.get());
    setTag(tag);
    return this;
}

void UIView::encodeWithCoder(NSCoder* coder) {
    UIGeometryKeyedCoding::encodeCGRectForKey(coder, frame(), "UIFrame"_ns);
    coder->encodeBoolForKey(isHidden(), "UIHidden"_ns);
    coder->encodeDoubleForKey(alpha(), "UIAlpha"_ns);
    coder->encodeObjectForKey(backgroundColor_.get(), "UIBackgroundColor"_ns);
    coder->encodeIntegerForKey(tag_, "UITag"_ns);
}

void UIView::awakeFromNib() {}

// Geometry

CGRect UIView::frame() const { return layer_->frame(); }

void UIView::setFrame(CGRect frame) {
    // The old bounds and position are captured before the layer changes. The animator records a
    // frame change as a bounds change plus a center change, never as a frame.
    CGRect oldBounds = layer_->bounds();
    CGPoint oldCenter = layer_->position();
    layer_->setFrame(frame);
    Animator::recordChange(this, AnimatedProperty::Bounds, rectValue(oldBounds), rectValue(layer_->bounds()));
    Animator::recordChange(this, AnimatedProperty::Center, pointValue(oldCenter), pointValue(layer_->position()));
    // Only a size change autoresizes subviews, requests layout and triggers Redraw mode; a pure
    // move does none of these.
    if (layer_->bounds().size != oldBounds.size) boundsSizeDidChange(oldBounds.size);
}

CGRect UIView::bounds() const { return layer_->bounds(); }

void UIView::setBounds(CGRect bounds) {
    CGRect old = layer_->bounds();
    layer_->setBounds(bounds);
    Animator::recordChange(this, AnimatedProperty::Bounds, rectValue(old), rectValue(layer_->bounds()));
    if (layer_->bounds().size != old.size) boundsSizeDidChange(old.size);
}

CGPoint UIView::center() const { return layer_->position(); }

void UIView::setCenter(CGPoint center) {
    CGRect f = frame();
    // The origin is rounded to whole points, so the resulting centre can differ from the one asked
    // for. For example, a centre x of 50.5 with width 20 gives origin 41 and an actual centre of
    // 51.
    f.origin = {std::round(center.x - f.size.width / 2), std::round(center.y - f.size.height / 2)};
    setFrame(CGRectIntegral(f));
}

CGAffineTransform UIView::transform() const { return layer_->affineTransform(); }

void UIView::setTransform(CGAffineTransform transform) {
    CGAffineTransform old = layer_->affineTransform();
    layer_->setAffineTransform(transform);
    Animator::recordChange(this, AnimatedProperty::Transform, affineTransformValue(old), affineTransformValue(transform));
}

void UIView::boundsSizeDidChange(CGSize oldSize) {
    CGSize newSize = layer_->bounds().size;
    if (autoresizesSubviews_) {
        // Iterating over a copy keeps the loop valid if the subview list changes while subviews
        // resize.
        auto children = subviews_;
        for (const auto& sub : children) sub->resizeWithOldSuperviewSize(oldSize, newSize);
    }
    setNeedsLayout();
    // Redraw mode makes any change of size redraw the view; UIToolbar sets it in commonInit.
    if (contentMode_ == UIViewContentModeRedraw) setNeedsDisplay();
}

void UIView::resizeWithOldSuperviewSize(CGSize oldSize, CGSize newSize) {
    UIViewAutoresizing m = autoresizingMask_;
    // With no autoresizing mask, the frame stays exactly as it is.
    if (m == UIViewAutoresizingNone) return;
    CGRect f = frame();
    CGRect old = f;
    resizeAxis(f.origin.x, f.size.width, oldSize.width, newSize.width - oldSize.width,
               m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
               m & UIViewAutoresizingFlexibleRightMargin);
    resizeAxis(f.origin.y, f.size.height, oldSize.height, newSize.height - oldSize.height,
               m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
               m & UIViewAutoresizingFlexibleBottomMargin);
    // setFrame is skipped when nothing moved, so no animator change and no relayout is recorded.
    if (f != old) setFrame(f);
}

// Frame helpers

void UIView::setFrameIntegral(CGRect frame) { setFrame(CGRectIntegral(frame)); }

CGFloat UIView::width() const { return frame().size.width; }
CGFloat UIView::height() const { return frame().size.height; }
// prefferedSize is just the current frame size. The stacking helpers below read it before resizing
// each view.
CGSize UIView::prefferedSize() const { return frame().size; }

void UIView::setWidth(CGFloat width) {
    CGRect f = frame();
    f.size.width = width;
    setFrameIntegral(f);
}
void UIView::addWidth(CGFloat delta) { setWidth(frame().size.width + delta); }

void UIView::setHeight(CGFloat height) {
    CGRect f = frame();
    f.size.height = height;
    setFrameIntegral(f);
}
void UIView::addHeight(CGFloat delta) { setHeight(frame().size.height + delta); }

void UIView::setOriginX(CGFloat x) {
    CGRect f = frame();
    f.origin.x = x;
    setFrameIntegral(f);
}
void UIView::addOriginX(CGFloat delta) { setOriginX(frame().origin.x + delta); }

void UIView::setOriginY(CGFloat y) {
    CGRect f = frame();
    f.origin.y = y;
    setFrameIntegral(f);
}
void UIView::addOriginY(CGFloat delta) { setOriginY(frame().origin.y + delta); }

void UIView::moveTo(CGPoint origin) {
    CGRect f = frame();
    f.origin = origin;
    setFrameIntegral(f);
}

// Stacks the visible subviews top to bottom at this view's width, each keeping its previous
// height, then sets this view's height to the total. Image views and hidden views are skipped and
// keep their frames.
void UIView::layoutAllSubviewsVertically() {
    CGFloat y = 0;
    auto children = subviews_;
    for (const auto& sub : children) {
        if (sub->isKindOfClass(UIImageView::staticClass()) || sub->isHidden()) continue;
        // The height is read before setWidth runs, so each step is the height the subview had
        // beforehand.
        CGFloat h = sub->prefferedSize().height;
        sub->setWidth(width());
        sub->moveTo({0, y});
        y += h;
    }
    setHeight(y);
}

// Stacks upward from the bottom edge, with the first subview lowest. This view's height is kept,
// and only hidden views are skipped here.
void UIView::layoutAllSubviewsVerticallyFromBottom() {
    CGFloat y = height();
    auto children = subviews_;
    for (const auto& sub : children) {
        if (sub->isHidden()) continue;
        CGFloat h = sub->prefferedSize().height;
        sub->setWidth(width());
        y -= h;
        sub->moveTo({0, y});
    }
}

// Lays the subviews in a row with 6 points after each one, changing only x. This view's width
// becomes the sum; for example, widths 40 and 30 give 82, which includes the trailing 6.
void UIView::layoutAllSubviewsHorrizontally() {
    CGFloat x = 0;
    auto children = subviews_;
    for (const auto& sub : children) {
        CGFloat w = sub->prefferedSize().width;
        sub->setOriginX(x);
        x += w + 6;
    }
    setWidth(x);
}

void UIView::removeAllSubviews() {
    auto children = subviews_;
    for (const auto& sub : children) sub->removeFromSuperview();
}

std::vector<rt::Ref<UIView>> UIView::allSubViews() {
    // Pre-order: this view first, then each subtree in subview order, back to front.
    std::vector<rt::Ref<UIView>> out{rt::Ref<UIView>(this)};
    for (const auto& sub : subviews_) {
        auto below = sub->allSubViews();
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

// Searches depth-first and stops at the first first responder found. It returns true once
// resignFirstResponder has been sent, whatever that call answers.
bool UIView::findAndResignFirstResponder() {
    if (isFirstResponder()) {
        rt::send(this, UIResponderSel::resignFirstResponder);
        return true;
    }
    auto children = subviews_;
    for (const auto& sub : children)
        if (sub->findAndResignFirstResponder()) return true;
    return false;
}

// Rounds and borders this view's layer and appends a gradient sublayer sized to the current
// bounds. The gradient does not follow later size changes, and each call adds another one.
void UIView::addGradient() {
    layer_->setCornerRadius(10);
    layer_->setMasksToBounds(true);
    layer_->setBorderWidth(1);
    layer_->setBorderColor(CGColor::createGray(0.5, 0.2).get());
    rt::Ref<CAGradientLayer> gradient = CAGradientLayer::layer();
    gradient->setFrame(layer_->bounds());
    gradient->setColors({CGColor::createGray(1.0, 0.4), CGColor::createGray(1.0, 0.2), CGColor::createGray(0.75, 0.2),
                         CGColor::createGray(0.4, 0.2), CGColor::createGray(1.0, 0.4)});
    // The repeated 0.5 makes a hard edge at mid-height between the second and third colours.
    gradient->setLocations(std::vector<CGFloat>{0, 0.5, 0.5, 0.8, 1.0});
    layer_->addSublayer(gradient.get());
}

// The tree

UIView* UIView::superview() const { return superview_.lock().get(); }

// Walks up to the root. Only a root that is a UIWindow counts, so a tree not attached to a window
// gives null.
UIWindow* UIView::window() const {
    const UIView* v = this;
    while (UIView* up = v->superview()) v = up;
    if (!v->isKindOfClass(UIWindow::staticClass())) return nullptr;
    return static_cast<UIWindow*>(const_cast<UIView*>(v));
}

// Returns subviews_.size() when the view is not a direct subview, and callers test for exactly
// that value.
size_t UIView::indexOfSubview(const UIView* view) const {
    for (size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == view) return i;
    return subviews_.size();
}

void UIView::moveWindow(UIView* view, UIWindow* from, UIWindow* to, bool before) {
    // Parents hear first, then their subviews.
    if (before) rt::send(view, UIViewSel::willMoveToWindow, to);
    else rt::send(view, UIViewSel::didMoveToWindow);
    auto children = view->subviews_;
    for (const auto& sub : children) moveWindow(sub.get(), from, to, before);
}

namespace {

// A responder that is no longer in its window stops being that window's first responder.
void dropStrandedFirstResponder(UIWindow* window) {
    if (!window) return;
    UIResponder* first = window->firstResponder();
    // firstResponderWindow is where the responder is now. A responder that was moved out reports
    // another window or null and is cleared here.
    if (first && first->firstResponderWindow() != window) window->setFirstResponder(nullptr);
}

}  // namespace

void UIView::attachSubview(UIView* view, size_t index) {
    ui::detail::assertMainThread("-[UIView addSubview:]");
    // Refuses null, the view itself, and any ancestor of this view, since any of these would make
    // a cycle in the tree.
    if (!view || view == this || isDescendantOfView(view)) return;
    // The two strong references keep both views alive while callbacks run and while the old
    // superview lets go.
    rt::Ref<UIView> keep(view);
    rt::Ref<UIView> self(this);
    if (view->superview() == this) {
        // A move within the same superview: only the order changes.
        size_t at = indexOfSubview(view);
        subviews_.erase(subviews_.begin() + static_cast<ptrdiff_t>(at));
        // Removing the view first shifts later slots down by one. Moving A to index 3 in A,B,C,D
        // gives B,C,A,D, so A lands just before the view that was at 3.
        if (at < index) --index;
        index = std::min(index, subviews_.size());
        // The layer goes just below the layer of the subview now at that slot. Layer order
        // therefore matches subviews_ even when the layer holds other sublayers.
        if (index < subviews_.size()) layer_->insertSublayerBelow(view->layer_.get(), subviews_[index]->layer_.get());
        else layer_->addSublayer(view->layer_.get());
        subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), keep);
        return;
    }
    rt::Ref<UIView> oldSuperview(view->superview());
    rt::Ref<UIWindow> oldWindow(view->window());
    rt::Ref<UIWindow> newWindow(window());
    // Window calls go out only when the window really changes. A move between two views of the
    // same window sends only the superview calls.
    bool windowChanges = oldWindow != newWindow;

    // Order: willMoveToSuperview, then willMoveToWindow down the subtree, then willRemoveSubview
    // to the old parent. The move comes next, followed by didMoveToWindow, didMoveToSuperview and
    // didAddSubview.
    rt::send(view, UIViewSel::willMoveToSuperview, this);
    if (windowChanges) moveWindow(view, oldWindow.get(), newWindow.get(), true);
    if (oldSuperview) {
        rt::send(oldSuperview.get(), UIViewSel::willRemoveSubview, view);
        oldSuperview->subviews_.erase(oldSuperview->subviews_.begin() +
                                      static_cast<ptrdiff_t>(oldSuperview->indexOfSubview(view)));
        view->layer_->removeFromSuperlayer();
        oldSuperview->setNeedsLayout();
    }
    index = std::min(index, subviews_.size());
    if (index < subviews_.size()) layer_->insertSublayerBelow(view->layer_.get(), subviews_[index]->layer_.get());
    else layer_->addSublayer(view->layer_.get());
    subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), keep);
    // superview_ is a weak link, read with lock. The parent owns the child only through subviews_.
    view->superview_ = this;
    if (windowChanges) {
        moveWindow(view, oldWindow.get(), newWindow.get(), false);
        // The old window's first responder is checked after didMoveToWindow, with the view already
        // in its new place.
        dropStrandedFirstResponder(oldWindow.get());
    }
    rt::send(view, UIViewSel::didMoveToSuperview);
    rt::send(this, UIViewSel::didAddSubview, view);
    setNeedsLayout();
    if (newWindow) ui::detail::scheduleDisplayCycle();
}

void UIView::addSubview(UIView* view) { attachSubview(view, subviews_.size()); }

void UIView::insertSubviewAtIndex(UIView* view, NSInteger index) {
    // Negative indices become 0, and indices past the end are clamped inside attachSubview.
    attachSubview(view, index < 0 ? 0 : static_cast<size_t>(index));
}

void UIView::insertSubviewAboveSubview(UIView* view, UIView* sibling) {
    size_t at = indexOfSubview(sibling);
    // An unknown sibling gives the end index, so the view is placed on top.
    attachSubview(view, at == subviews_.size() ? at : at + 1);
}

void UIView::insertSubviewBelowSubview(UIView* view, UIView* sibling) {
    // Here too an unknown sibling gives the end index, so the view goes on top.
    attachSubview(view, indexOfSubview(sibling));
}

void UIView::exchangeSubviewAtIndexWithSubviewAtIndex(NSInteger index1, NSInteger index2) {
    // Equal, negative or out-of-range indices leave everything unchanged.
    if (index1 < 0 || index2 < 0 || index1 == index2) return;
    size_t i = static_cast<size_t>(index1), j = static_cast<size_t>(index2);
    if (i >= subviews_.size() || j >= subviews_.size()) return;
    if (i > j) std::swap(i, j);
    std::swap(subviews_[i], subviews_[j]);
    // The two layers trade places among the layer's sublayers (which may hold other layers).
    rt::Ref<CALayer> front = subviews_[j]->layer_, back = subviews_[i]->layer_;
    auto indexIn = [&](const CALayer* l) {
        const auto& list = layer_->sublayers();
        auto it = std::find_if(list.begin(), list.end(), [&](const rt::Ref<CALayer>& x) { return x.get() == l; });
        return static_cast<unsigned>(it - list.begin());
    };
    // The positions are looked up in the layer's actual sublayers, not taken from i and j, because
    // those lists may differ in length.
    unsigned low = indexIn(front.get()), high = indexIn(back.get());
    layer_->insertSublayerAtIndex(back.get(), low);
    layer_->insertSublayerAtIndex(front.get(), high);
}

void UIView::bringSubviewToFront(UIView* view) {
    size_t at = indexOfSubview(view);
    // A view that is not a subview is ignored.
    if (at == subviews_.size()) return;
    rt::Ref<UIView> keep(view);
    subviews_.erase(subviews_.begin() + static_cast<ptrdiff_t>(at));
    subviews_.push_back(keep);
    // The list and the layer move together. No superview or window calls are sent, because the
    // view keeps its parent.
    layer_->addSublayer(view->layer_.get());
}

void UIView::sendSubviewToBack(UIView* view) {
    size_t at = indexOfSubview(view);
    if (at == subviews_.size()) return;
    rt::Ref<UIView> keep(view);
    subviews_.erase(subviews_.begin() + static_cast<ptrdiff_t>(at));
    subviews_.insert(subviews_.begin(), keep);
    layer_->insertSublayerAtIndex(view->layer_.get(), 0);
}

void UIView::removeFromSuperview() {
    rt::Ref<UIView> parent(superview());
    // A view with no superview returns here, before the main-thread check.
    if (!parent) return;
    ui::detail::assertMainThread("-[UIView removeFromSuperview]");
    // Holding self keeps this view alive after the parent erases its reference from subviews_.
    rt::Ref<UIView> self(this);
    rt::Ref<UIWindow> oldWindow(window());
    // The order matches attachSubview: willRemoveSubview to the parent, willMoveToSuperview with
    // null, and willMoveToWindow with null down the subtree. Then comes the removal, then the did
    // calls.
    rt::send(parent.get(), UIViewSel::willRemoveSubview, this);
    rt::send(this, UIViewSel::willMoveToSuperview, static_cast<UIView*>(nullptr));
    if (oldWindow) moveWindow(this, oldWindow.get(), nullptr, true);
    parent->subviews_.erase(parent->subviews_.begin() + static_cast<ptrdiff_t>(parent->indexOfSubview(this)));
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    if (oldWindow) {
        moveWindow(this, oldWindow.get(), nullptr, false);
        dropStrandedFirstResponder(oldWindow.get());
    }
    rt::send(this, UIViewSel::didMoveToSuperview);
    // The former parent relayouts once it has lost the subview.
    parent->setNeedsLayout();
}

bool UIView::isDescendantOfView(const UIView* view) const {
    if (!view) return false;
    // A view counts as its own descendant; the walk starts at this view and goes up.
    for (const UIView* v = this; v; v = v->superview())
        if (v == view) return true;
    return false;
}

UIView* UIView::viewWithTag(NSInteger tag) {
    // Pre-order search, so when several views share a tag, the first one in that order wins,
    // starting with this view.
    if (tag_ == tag) return this;
    for (const auto& sub : subviews_)
        if (UIView* found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

UIView* UIView::viewWithAccessibilityLabel(const std::string& label) {
    // A hidden subtree never matches, and neither does an empty label.
    if (isHidden() || label.empty()) return nullptr;
    // An accessibility element ends the search at itself, so its subviews are never examined.
    if (isAccessibilityElement()) return accessibilityLabel() == label ? this : nullptr;
    // Subviews are searched front-most first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (UIView* found = (*it)->viewWithAccessibilityLabel(label)) return found;
    return nullptr;
}

void UIView::willMoveToSuperview(UIView*) {}
void UIView::didMoveToSuperview() {}
void UIView::willMoveToWindow(UIWindow*) {}
void UIView::didMoveToWindow() {}
void UIView::didAddSubview(UIView*) {}
void UIView::willRemoveSubview(UIView*) {}

// Appearance

void UIView::setBackgroundColor(UIColor* color) {
    // The old colour is taken before the field is replaced, so the animator can start from it.
    // Null clears the layer's background.
    AnimatedValue old = colorValue(backgroundColor_.get());
    backgroundColor_ = color;
    layer_->setBackgroundColor(color ? color->CGColor() : nullptr);
    Animator::recordChange(this, AnimatedProperty::BackgroundColor, old, colorValue(color));
}

CGFloat UIView::alpha() const { return alpha_; }

void UIView::setAlpha(CGFloat alpha) {
    CGFloat old = alpha_;
    // Alpha is clamped to 0..1 before it reaches the layer and the animator; for example, 1.5 is
    // stored as 1 and recorded as 1.
    alpha_ = std::clamp(alpha, CGFloat(0), CGFloat(1));
    layer_->setOpacity(static_cast<float>(alpha_));
    Animator::recordChange(this, AnimatedProperty::Alpha, numberValue(old), numberValue(alpha_));
}

bool UIView::isHidden() const { return layer_->isHidden(); }

void UIView::setHidden(bool hidden) {
    // Does nothing when the value is unchanged. Only showing a view that is in a window schedules
    // a display cycle.
    if (hidden == layer_->isHidden()) return;
    layer_->setHidden(hidden);
    if (!hidden && window()) ui::detail::scheduleDisplayCycle();
}

bool UIView::clipsToBounds() const { return layer_->masksToBounds(); }

void UIView::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

void UIView::setContentMode(UIViewContentMode mode) {
    contentMode_ = mode;
    // The layer's gravity is set from gravityFor, and the mode itself is kept for
    // boundsSizeDidChange.
    layer_->setContentsGravity(gravityFor(mode));
}

// Layout

void UIView::setNeedsLayout() {
    // The layer marks itself for layout. A display cycle is scheduled only for a view in a window,
    // so a view outside one waits until it is added.
    layer_->setNeedsLayout();
    if (window()) ui::detail::scheduleDisplayCycle();
}

void UIView::layoutIfNeeded() { layer_->layoutIfNeeded(); }

void UIView::layoutSubviews() {}

// Every key gets NSNull as its action. View animation comes from the changes recorded with the
// animator.
NSObject* UIView::actionForLayerForKey(CALayer*, NSString*) { return NSNull::null(); }

void UIView::layoutSublayersOfLayer(CALayer* layer) {
    // Only this view's own layer triggers layoutSubviews, and it goes through the runtime so
    // overrides run.
    if (layer == layer_.get()) rt::send(this, UIViewSel::layoutSubviews);
}

// By default a view answers its current size, whatever size it is offered.
CGSize UIView::sizeThatFits(CGSize) { return bounds().size; }

void UIView::sizeToFit() {
    // Only the size changes and the origin is kept. sizeThatFits is offered the current bounds
    // size.
    CGSize size = rt::send(this, UIViewSel::sizeThatFits, bounds().size);
    CGRect f = frame();
    f.size = size;
    setFrame(f);
}

// Drawing

bool UIView::drawsContent() const {
    // A class draws only when drawRect: resolves to a real implementation rather than a forwarding
    // entry. The lookup is repeated on every call.
    rt::Method* m = getClass()->instanceMethod(UIViewSel::drawRect);
    return m && !rt::isForwardingEntry(m->implementation());
}

void UIView::setNeedsDisplay() {
    // A view without a drawRect: ignores the request entirely.
    if (!drawsContent()) return;
    layer_->setNeedsDisplay();
    if (window()) ui::detail::scheduleDisplayCycle();
}

// The rect is ignored, and the whole view is redrawn.
void UIView::setNeedsDisplayInRect(CGRect) { setNeedsDisplay(); }

void UIView::drawRect(CGRect) {}

void UIView::drawLayerInContext(CALayer* layer, CGContext* ctx) {
    // Other layers and non-drawing views are ignored. The context is pushed so that
    // UIGraphicsGetCurrentContext returns it inside drawRect:, and the full bounds are passed as
    // the rect.
    if (layer != layer_.get() || !drawsContent()) return;
    UIGraphicsPushContext(ctx);
    rt::send(this, UIViewSel::drawRect, bounds());
    UIGraphicsPopContext();
}

// Coordinates

namespace {

// The layer that stands for "no view": the window's, or the top view's out of a window.
const CALayer* baseLayer(const UIView* view) {
    const UIView* v = view;
    while (UIView* up = v->superview()) v = up;
    return v->layer();
}

}  // namespace

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    return layer_->convertPointToLayer(point, view ? view->layer() : baseLayer(this));
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    return layer_->convertPointFromLayer(point, view ? view->layer() : baseLayer(this));
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
    return layer_->convertRectToLayer(rect, view ? view->layer() : baseLayer(this));
}

CGRect UIView::convertRectFromView(CGRect rect, const UIView* view) const {
    return layer_->convertRectFromLayer(rect, view ? view->layer() : baseLayer(this));
}

// Hit testing

UIView* UIView::hitTestWithEvent(CGPoint point, UIEvent* event) {
    // Hidden views, views with interaction off and views with alpha under 0.01 take no touches,
    // and neither do their subviews.
    if (isHidden() || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    // A view on its way somewhere takes no touches unless its animation allows them: a sheet
    // leaving the screen must not take a second press of its buttons.
    if (Animator::refusesTouches(this)) return nullptr;
    // A point outside this view rejects the whole subtree, so a subview that sticks out past its
    // parent cannot be hit in the part that sticks out.
    if (!rt::send(this, UIViewSel::pointInsideWithEvent, point, event)) return nullptr;
    auto children = subviews_;
    // The front-most subview is tried first. The point is mapped through the inverse of the
    // subview layer's transform to its superlayer, which puts it in the subview's own coordinates.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        UIView* sub = it->get();
        CGPoint inSub = CGPointApplyAffineTransform(point, CGAffineTransformInvert(sub->layer_->transformToSuperlayer()));
        if (UIView* hit = rt::send(sub, UIViewSel::hitTestWithEvent, inSub, event)) return hit;
    }
    // No subview took the point, so this view does.
    return this;
}

bool UIView::pointInsideWithEvent(CGPoint point, UIEvent*) { return CGRectContainsPoint(bounds(), point); }

// Gesture recognizers

void UIView::addGestureRecognizer(UIGestureRecognizer* recognizer) {
    if (!recognizer) return;
    rt::Ref<UIGestureRecognizer> keep(recognizer);
    // A recognizer belongs to one view, so adding it here first takes it off its previous view.
    if (UIView* owner = recognizer->view(); owner && owner != this) owner->removeGestureRecognizer(recognizer);
    // Adding the same recognizer twice to this view does nothing.
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), keep) != gestureRecognizers_.end()) return;
    gestureRecognizers_.push_back(keep);
    recognizer->attachToView(this);
}

void UIView::removeGestureRecognizer(UIGestureRecognizer* recognizer) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                           [&](const rt::Ref<UIGestureRecognizer>& r) { return r.get() == recognizer; });
    if (it == gestureRecognizers_.end()) return;
    // The reference is held so the recognizer stays alive while it is erased from the list and
    // detached.
    rt::Ref<UIGestureRecognizer> keep = *it;
    gestureRecognizers_.erase(it);
    keep->detachFromView();
}

bool UIView::gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }

// The responder chain

UIViewController* UIView::owningViewController() const { return controller_.lock().get(); }

// Held weakly, so owningViewController gives null once the controller is gone.
void UIView::setOwningViewController(UIViewController* controller) { controller_ = controller; }

UIResponder* UIView::nextResponder() const {
    // A view with a controller sends events to the controller next; otherwise they go to the
    // superview.
    if (UIViewController* c = owningViewController()) return c;
    return superview();
}

UIWindow* UIView::firstResponderWindow() const { return window(); }

// Animations

void UIView::animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                UIViewAnimationOptions options,
                                                                const std::function<void()>& animations,
                                                                std::function<void(bool)> completion) {
    ui::detail::assertMainThread("+[UIView animateWithDuration:...]");
    Animator::begin(duration, delay, options, std::move(completion));
    // If the block throws, the animation is still committed before the exception goes on, so every
    // begin is paired with a commit.
    try {
        if (animations) animations();
    } catch (...) {
        Animator::commit();
        throw;
    }
    Animator::commit();
}

void UIView::animateWithDurationAnimationsCompletion(double duration, const std::function<void()>& animations,
                                                     std::function<void(bool)> completion) {
    // The convenience forms use no delay and an ease-in-out curve.
    animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, UIViewAnimationOptionCurveEaseInOut, animations,
                                                        std::move(completion));
}

void UIView::animateWithDurationAnimations(double duration, const std::function<void()>& animations) {
    animateWithDurationDelayOptionsAnimationsCompletion(duration, 0, UIViewAnimationOptionCurveEaseInOut, animations,
                                                        nullptr);
}

void UIView::setAnimationsEnabled(bool enabled) { Animator::setEnabled(enabled); }

bool UIView::areAnimationsEnabled() { return Animator::isEnabled(); }

void UIView::performWithoutAnimation(const std::function<void()>& actions) { Animator::withoutAnimation(actions); }

void UIView::removeAllAnimations() { Animator::removeAll(this); }

bool UIView::hasRunningAnimations() const { return Animator::hasAnimations(this); }

CGRect UIView::presentationBounds() const {
    // Each presentation accessor returns the animator's in-flight value for its property when
    // there is one, and the model value otherwise.
    auto v = Animator::presentationValue(this, AnimatedProperty::Bounds);
    return v ? v->rect : bounds();
}

CGPoint UIView::presentationCenter() const {
    auto v = Animator::presentationValue(this, AnimatedProperty::Center);
    return v ? v->point : center();
}

CGFloat UIView::presentationAlpha() const {
    auto v = Animator::presentationValue(this, AnimatedProperty::Alpha);
    return v ? v->number : alpha_;
}

CGAffineTransform UIView::presentationTransform() const {
    auto v = Animator::presentationValue(this, AnimatedProperty::Transform);
    return v ? v->transform : transform();
}

rt::Ref<UIColor> UIView::presentationBackgroundColor() const {
    auto v = Animator::presentationValue(this, AnimatedProperty::BackgroundColor);
    if (!v) return backgroundColor_;
    // A recorded none stands for no colour and comes back as null.
    if (v->none) return nullptr;
    return UIColor::colorWithRedGreenBlueAlpha(v->rgba[0], v->rgba[1], v->rgba[2], v->rgba[3]);
}

CGRect UIView::presentationFrame() const {
    // Bounds are shifted so the anchor point sits at the origin, then the presentation transform
    // is applied, then the result is moved to the centre. With identity, anchor (0.5, 0.5), bounds
    // 0,0,100,50 and centre 60,40, the shift is by (-50,-25) and then (60,40), giving
    // 10,15,100,50.
    CGRect b = presentationBounds();
    CGPoint c = presentationCenter();
    CGPoint anchor = layer_->anchorPoint();
    CGAffineTransform t = CGAffineTransformMakeTranslation(-(b.origin.x + anchor.x * b.size.width),
                                                           -(b.origin.y + anchor.y * b.size.height));
    t = CGAffineTransformConcat(t, presentationTransform());
    t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(c.x, c.y));
    return CGRectApplyAffineTransform(b, t);
}

// Snapshots

void UIView::prepareForSnapshot() {}

// A hidden view and its whole subtree are skipped.
void UIView::prepareTreeForSnapshot() {
    if (isHidden()) return;
    prepareForSnapshot();
    // A copy: what a view does to prepare may change the tree.
    std::vector<rt::Ref<UIView>> children = subviews_;
    for (const rt::Ref<UIView>& child : children) child->prepareTreeForSnapshot();
}

rt::Ref<UIImage> UIView::snapshotImage() {
    ui::detail::assertMainThread("snapshotImage");
    rt::Ref<UIView> self(this);
    // Layout runs both before and after the preparation, so changes made while preparing are laid
    // out before rendering.
    layoutIfNeeded();
    prepareTreeForSnapshot();
    layoutIfNeeded();
    CGFloat scale = gfx::screenScale();
    CGRect b = bounds();
    // The bitmap is the bounds size at screen scale. If it cannot be made, the snapshot is null.
    rt::Ref<CGContext> ctx = gfx::createInterfaceBitmapContext(b.size, false, scale);
    if (!ctx) return nullptr;
    // Translating by the bounds origin puts that point at the bitmap's corner, so a view with a
    // shifted bounds origin renders what it shows.
    ctx->translateCTM(-b.origin.x, -b.origin.y);
    {
        Animator::PresentationScope onScreen;
        layer_->renderInContext(ctx.get());
    }
    rt::Ref<CGImage> image = ctx->bitmapCreateImage();
    // The image carries the screen scale, so its size in points equals the bounds size.
    return UIImage::imageWithCGImageScaleOrientation(image.get(), scale, UIImageOrientationUp);
}

std::vector<uint8_t> UIView::snapshotPNG() {
    rt::Ref<UIImage> image = snapshotImage();
    // An empty vector means no snapshot could be made.
    return image ? UIImagePNGRepresentation(image.get()) : std::vector<uint8_t>{};
}

bool UIView::writeSnapshotPNG(const std::string& path) {
    rt::Ref<UIImage> image = snapshotImage();
    // False when either the snapshot or the file write fails.
    return image && gfx::writePNGFile(image->CGImage(), path);
}
