// A rectangle of the interface: geometry (frame, bounds, centre, transform), an ordered tree of
// subviews (back to front), appearance (background, alpha, hidden, clipping, content mode),
// layout (autoresizing masks, layoutSubviews), drawing (drawRect: into the view's own backing
// store), hit testing and touches (as a responder), and block animations on the program's clock.
//
// The view owns its layer and is the layer's delegate. Geometry and appearance live in the layer
// as model values: a setter changes them at once, inside an animation block too, while the
// values on screen (presentation*) move to them over the animation's time. A view draws only
// when its class implements drawRect: as a runtime method (a C++ subclass overrides drawRect and
// registers it: `b.method<&MyView::drawRect>(UIViewSel::drawRect)`), as a platform view draws
// only when its class implements the method; its drawing is made when the view is next
// displayed (the display cycle on the main run loop, or a snapshot).
//
// The hooks (layoutSubviews, sizeThatFits:, hitTest:withEvent:, the move hooks…) are C++
// virtuals that the layer sends through the runtime, as UIResponder explains. Main thread only.
// A view retains its subviews and its layer; its superview and its controller are weak.
#pragma once

#include "platform/graphics/CALayer.h"
#include "platform/graphics/CGAffineTransform.h"
#include "platform/graphics/UIColor.h"
#include "platform/uikit/UIResponder.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class NSCoder;
class NSString;
class UIColor;
class UIGestureRecognizer;
class UIImage;
class UIView;
class UIViewController;
class UIWindow;

// The view's runtime selectors.
namespace UIViewSel {
extern const rt::Sel<void(CGRect)> drawRect;                           // "drawRect:"
extern const rt::Sel<void()> layoutSubviews;                           // "layoutSubviews"
extern const rt::Sel<CGSize(CGSize)> sizeThatFits;                     // "sizeThatFits:"
extern const rt::Sel<UIView*(CGPoint, UIEvent*)> hitTestWithEvent;     // "hitTest:withEvent:"
extern const rt::Sel<bool(CGPoint, UIEvent*)> pointInsideWithEvent;    // "pointInside:withEvent:"
extern const rt::Sel<void(UIView*)> willMoveToSuperview;               // "willMoveToSuperview:"
extern const rt::Sel<void()> didMoveToSuperview;                       // "didMoveToSuperview"
extern const rt::Sel<void(UIWindow*)> willMoveToWindow;                // "willMoveToWindow:"
extern const rt::Sel<void()> didMoveToWindow;                          // "didMoveToWindow"
extern const rt::Sel<void(UIView*)> didAddSubview;                     // "didAddSubview:"
extern const rt::Sel<void(UIView*)> willRemoveSubview;                 // "willRemoveSubview:"
extern const rt::Sel<void()> awakeFromNib;                             // "awakeFromNib"
}  // namespace UIViewSel

class UIView : public UIResponder {
    TN_DECLARE_CLASS(UIView, UIResponder)
public:
    // Making. The initialisers answer the receiver (borrowed: the caller keeps the reference
    // that alloc() gave); subclasses override initWithFrame, which init() goes through.
    virtual UIView* initWithFrame(CGRect frame);
    UIView* init() { return initWithFrame(CGRectZero); }
    // alloc() and initWithFrame in one: `auto label = UIView::make<UILabel>(frame);`
    template <class V = UIView>
    static rt::Ref<V> make(CGRect frame = CGRectZero) {
        rt::Ref<V> v = V::alloc();
        v->initWithFrame(frame);
        return v;
    }

    // Coding (NSCoding, for interface files): the frame ("UIFrame", as its text), whether hidden
    // ("UIHidden"), the alpha ("UIAlpha", 1 when the archive has none), the background colour
    // ("UIBackgroundColor") and the tag ("UITag"); subviews are not archived.
    // initWithCoder answers the receiver (borrowed) or null when the coder failed. It makes the
    // view as initWithFrame does, with the archived frame (commonInit below runs in both), and
    // then gives it the archived values. A subclass whose making needs values of its own (a
    // style) reads them before calling its base's initWithCoder; one whose parts cannot come
    // from an archive refuses it (answers null), so that no view comes back half-made.
    virtual UIView* initWithCoder(NSCoder* coder);
    virtual void encodeWithCoder(NSCoder* coder);
    // Sent by the interface-file loader once every object of the file has been made (a runtime
    // method; empty by default).
    virtual void awakeFromNib();

    // Geometry (model values). Setting a frame or bounds of another size resizes the subviews
    // by their autoresizing masks and asks for layout.
    CGRect frame() const;
    virtual void setFrame(CGRect frame);
    CGRect bounds() const;
    virtual void setBounds(CGRect bounds);
    CGPoint center() const;
    // The program's centre setter, for every view: the frame's origin becomes
    // (round(x − width/2), round(y − height/2)), halves rounded away from zero, with the frame's
    // size, and the frame is made integral and set through setFrame.
    void setCenter(CGPoint center);
    CGAffineTransform transform() const;
    void setTransform(CGAffineTransform transform);

    // Frame helpers on whole points, used everywhere: each setter changes one value of the
    // frame, makes the frame integral (origin down, far edges up) and sets it.
    CGFloat width() const;
    CGFloat height() const;
    CGSize prefferedSize() const;
    void setWidth(CGFloat width);
    void addWidth(CGFloat delta);
    void setHeight(CGFloat height);
    void addHeight(CGFloat delta);
    void setOriginX(CGFloat x);
    void addOriginX(CGFloat delta);
    void setOriginY(CGFloat y);
    void addOriginY(CGFloat delta);
    void moveTo(CGPoint origin);
    // Stacking of the subviews: top to bottom skipping image views and hidden views (the
    // receiver takes the total height); bottom up skipping hidden views; left to right with a
    // gap of 6 after each (the receiver takes the total width).
    void layoutAllSubviewsVertically();
    void layoutAllSubviewsVerticallyFromBottom();
    void layoutAllSubviewsHorrizontally();
    void removeAllSubviews();
    // The receiver, then each subview's allSubViews in order (depth first).
    std::vector<rt::Ref<UIView>> allSubViews();
    // Resigns the first responder found in the receiver or, depth first, its subviews.
    bool findAndResignFirstResponder();
    // A glossy rounded look: corner radius 10, a faint white border and a white gradient layer.
    void addGradient();

    // The tree
    UIView* superview() const;
    const std::vector<rt::Ref<UIView>>& subviews() const noexcept { return subviews_; }
    UIWindow* window() const;
    void addSubview(UIView* view);
    void insertSubviewAtIndex(UIView* view, NSInteger index);
    void insertSubviewAboveSubview(UIView* view, UIView* sibling);
    void insertSubviewBelowSubview(UIView* view, UIView* sibling);
    void exchangeSubviewAtIndexWithSubviewAtIndex(NSInteger index1, NSInteger index2);
    void bringSubviewToFront(UIView* view);
    void sendSubviewToBack(UIView* view);
    void removeFromSuperview();
    bool isDescendantOfView(const UIView* view) const;
    // The receiver or the first of its descendants (depth first) with the tag; null for none.
    UIView* viewWithTag(NSInteger tag);
    NSInteger tag() const noexcept { return tag_; }
    void setTag(NSInteger tag) { tag_ = tag; }

    // Accessibility: the name the view is read out by (empty: none; views that show a text
    // answer that text unless a name was set). An element is read out as one piece: a view
    // with a name set, and views that show a text (labels, buttons); what lies inside an
    // element is not read out separately.
    virtual std::string accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(const std::string& label) { accessibilityLabel_ = label; }
    virtual bool isAccessibilityElement() const { return !accessibilityLabel_.empty(); }
    // The receiver or the first of its visible descendants, front subviews first (the order
    // touches find them), that is an element named `label`; null for none. The lookup of the
    // headless test API and the desktop bridge.
    UIView* viewWithAccessibilityLabel(const std::string& label);

    // Hooks of the tree (runtime methods; empty by default)
    virtual void willMoveToSuperview(UIView* newSuperview);
    virtual void didMoveToSuperview();
    virtual void willMoveToWindow(UIWindow* newWindow);
    virtual void didMoveToWindow();
    virtual void didAddSubview(UIView* subview);
    virtual void willRemoveSubview(UIView* subview);

    // Appearance (kept in the layer)
    UIColor* backgroundColor() const noexcept { return backgroundColor_.get(); }
    virtual void setBackgroundColor(UIColor* color);
    CGFloat alpha() const;
    virtual void setAlpha(CGFloat alpha);
    bool isHidden() const;
    virtual void setHidden(bool hidden);
    bool isOpaque() const noexcept { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    UIViewContentMode contentMode() const noexcept { return contentMode_; }
    virtual void setContentMode(UIViewContentMode mode);
    CALayer* layer() const noexcept { return layer_.get(); }

    // Layout
    UIViewAutoresizing autoresizingMask() const noexcept { return autoresizingMask_; }
    void setAutoresizingMask(UIViewAutoresizing mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const noexcept { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    void setNeedsLayout();
    // Lays out the receiver and its subviews where asked for, now.
    void layoutIfNeeded();
    virtual void layoutSubviews();
    // The size that fits within `size`; the current size by default.
    virtual CGSize sizeThatFits(CGSize size);
    // Resizes to sizeThatFits: of the current size, keeping the origin.
    void sizeToFit();

    // Drawing
    void setNeedsDisplay();
    void setNeedsDisplayInRect(CGRect rect);
    // Draws the view's content in its bounds space into the current context. Implemented by
    // subclasses that draw (and registered, see above).
    virtual void drawRect(CGRect rect);
    // Whether the class implements drawRect: (so the view has a backing store).
    bool drawsContent() const;

    // Coordinates between views (null: the window's, or the top view's when out of a window).
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(CGRect rect, const UIView* view) const;
    CGRect convertRectFromView(CGRect rect, const UIView* view) const;

    // Hit testing: the deepest visible, interactive view at the point (bounds space), front
    // subviews first; points outside the receiver's bounds find nothing, whatever its subviews.
    virtual UIView* hitTestWithEvent(CGPoint point, UIEvent* event);
    virtual bool pointInsideWithEvent(CGPoint point, UIEvent* event);
    bool isUserInteractionEnabled() const noexcept { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool on) { userInteractionEnabled_ = on; }
    bool isMultipleTouchEnabled() const noexcept { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool on) { multipleTouchEnabled_ = on; }
    bool isExclusiveTouch() const noexcept { return exclusiveTouch_; }
    void setExclusiveTouch(bool on) { exclusiveTouch_ = on; }

    // Gesture recognizers (UIGestureRecognizer.h): retained, in the order added; they see the
    // touches on the view and inside it before the view does.
    void addGestureRecognizer(UIGestureRecognizer* recognizer);
    void removeGestureRecognizer(UIGestureRecognizer* recognizer);
    const std::vector<rt::Ref<UIGestureRecognizer>>& gestureRecognizers() const noexcept { return gestureRecognizers_; }
    // Asked (a runtime method) before one of its recognizers begins: YES. A control answers NO
    // to a recognizer of a view around it whose gesture is the control's own action.
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer);

    // The responder chain: the view's controller when it is a controller's view, else its
    // superview.
    UIResponder* nextResponder() const override;
    UIWindow* firstResponderWindow() const override;

    // Block animations. The animation block runs at once; each frame, bounds, centre, alpha,
    // transform and background colour it sets is animated from its model value (or, with
    // BeginFromCurrentState, from what is on screen) to the new one over the duration after the
    // delay, paced by the options' curve (ease in-out by default). A new animation of the same
    // property of a view replaces the running one. The completion runs once on the main run
    // loop: YES when every animation of the block ran to its end, NO when one was replaced or
    // removed; a block that animates nothing completes on the next turn with YES. Durations of
    // zero or less and disabled animations set the values without animating. While a view has an
    // animation whose block did not allow user interaction (waiting or running), hit testing
    // passes over it and its subviews.
    static void animateWithDurationDelayOptionsAnimationsCompletion(double duration, double delay,
                                                                   UIViewAnimationOptions options,
                                                                   const std::function<void()>& animations,
                                                                   std::function<void(bool finished)> completion);
    static void animateWithDurationAnimationsCompletion(double duration, const std::function<void()>& animations,
                                                        std::function<void(bool finished)> completion);
    static void animateWithDurationAnimations(double duration, const std::function<void()>& animations);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static void performWithoutAnimation(const std::function<void()>& actions);
    // The layer's removeAllAnimations: the view's animations stop (the model values show) and
    // their blocks complete with NO.
    void removeAllAnimations();

    // Transitions: the changes (the animations block; or `from` leaving its superview and `to`
    // taking its place, or with ShowHideTransitionViews, `from` hidden and `to` shown) are made at
    // once, while the view (the superview of `from`) shows the old picture turning into the new one
    // over the duration: a flip (drawn flat, as a turn about the vertical or horizontal middle) or a
    // cross dissolve (the curls dissolve too). The completion runs once, YES at the end.
    static void transitionWithViewDurationOptionsAnimationsCompletion(UIView* view, double duration,
                                                                      UIViewAnimationOptions options,
                                                                      const std::function<void()>& animations,
                                                                      std::function<void(bool finished)> completion);
    static void transitionFromViewToViewDurationOptionsCompletion(UIView* fromView, UIView* toView, double duration,
                                                                  UIViewAnimationOptions options,
                                                                  std::function<void(bool finished)> completion);

    // The older animation blocks: changes between begin and commit animate with the settings
    // made in between (0.2 s, no delay, ease in-out by default); at the end the delegate (not
    // retained) gets the did-stop selector with the block's name, whether it finished (NSNumber)
    // and the context, as many of them as the method takes ("animationDidStop:finished:context:").
    static void beginAnimationsContext(const std::string& animationID, void* context);
    static void commitAnimations();
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    static void setAnimationBeginsFromCurrentState(bool fromCurrentState);
    static void setAnimationDelegate(NSObject* delegate);
    static void setAnimationDidStopSelector(rt::SEL selector);

    // The values on screen now: the model values, or where running animations have them.
    CGRect presentationFrame() const;
    CGRect presentationBounds() const;
    CGPoint presentationCenter() const;
    CGFloat presentationAlpha() const;
    CGAffineTransform presentationTransform() const;
    rt::Ref<UIColor> presentationBackgroundColor() const;
    bool hasRunningAnimations() const;

    // Snapshots (the desktop bridge and tests): the view and its subviews as on screen now, at
    // the screen's scale, after layout and display.
    rt::Ref<UIImage> snapshotImage();
    std::vector<uint8_t> snapshotPNG();
    bool writeSnapshotPNG(const std::string& path);

    // The controller whose view this is (set by the controller; weak).
    UIViewController* owningViewController() const;
    void setOwningViewController(UIViewController* controller);

    // Runtime methods: the layer's delegate. A view-backing layer runs no implicit actions: its
    // changes animate only inside animation blocks.
    void drawLayerInContext(CALayer* layer, CGContext* ctx);
    void layoutSublayersOfLayer(CALayer* layer);
    NSObject* actionForLayerForKey(CALayer* layer, NSString* key);
    // initWithCoder: in the selector's exact shape.
    NSObject* initWithCoder_r(NSCoder* coder) { return initWithCoder(coder); }

    UIView();
    ~UIView() override;

protected:
    // The class's own set-up (its parts, its look), shared by initWithFrame and initWithCoder: run
    // once the frame is in place, before an archive's values are given. An override runs its
    // base's first. Nothing by default.
    virtual void commonInit();
    // The initWithCoder of a class that cannot come back whole from an archive (its making needs
    // what no archive holds): fails the coder saying why, and answers null.
    static std::nullptr_t refuseArchive(NSCoder* coder, const std::string& why);
    // Changes the bounds' size of the receiver's backing store and subviews after a resize.
    virtual void boundsSizeDidChange(CGSize oldSize);
    // Views whose picture comes from elsewhere (a web page) bring it up to date here, before a
    // snapshot of a tree holding them renders (it may run the main loop); nothing by default.
    virtual void prepareForSnapshot();

private:
    void setFrameIntegral(CGRect frame);
    // prepareForSnapshot over the receiver and its shown descendants.
    void prepareTreeForSnapshot();
    void resizeWithOldSuperviewSize(CGSize oldSize, CGSize newSize);
    void attachSubview(UIView* view, size_t index);
    void detachFromSuperview();
    static void moveWindow(UIView* view, UIWindow* from, UIWindow* to, bool before);
    size_t indexOfSubview(const UIView* view) const;

    rt::Ref<CALayer> layer_;
    rt::Weak<UIView> superview_;
    std::vector<rt::Ref<UIView>> subviews_;
    rt::Weak<UIViewController> controller_;
    std::vector<rt::Ref<UIGestureRecognizer>> gestureRecognizers_;
    rt::Ref<UIColor> backgroundColor_;
    CGFloat alpha_ = 1;
    NSInteger tag_ = 0;
    std::string accessibilityLabel_;
    UIViewAutoresizing autoresizingMask_ = UIViewAutoresizingNone;
    UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
    bool autoresizesSubviews_ = true;
    bool userInteractionEnabled_ = true;
    bool opaque_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
};
