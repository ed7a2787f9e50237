// UIView's transitions and its older begin/commit animation blocks, on the animation engine.
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/CAKeyframeAnimation.h"
#include "platform/graphics/CALayer.h"
#include "platform/graphics/CATransaction.h"
#include "platform/graphics/UIImage.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKitInternals.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewAnimator.h"

#include <memory>
#include <vector>

namespace Animator = ui::detail::Animator;

namespace {

// Ends a transition: the picture of the old state goes, and the completion runs once.
class UIViewTransitionEnd : public NSObject {
    TN_DECLARE_CLASS(UIViewTransitionEnd, NSObject)
public:
    // Runs as the delegate of the animation that carries the end: the turn in a flip, the fade in
    // a dissolve, or a queued block when there is nothing to fade. Each member is moved out before
    // use, so a second call finds both empty, and the picture goes and the completion runs at most
    // once.
    void animationDidStopFinished(CAAnimation*, bool finished) {
        if (rt::Ref<CALayer> picture = std::move(oldPicture)) {
            CATransaction::begin();
            // Actions are off so the picture leaves at once rather than through an implicit layer
            // action.
            CATransaction::setDisableActions(true);
            picture->removeFromSuperlayer();
            CATransaction::commit();
        }
        // The flag comes from the animation's stop; the queued calls in runTransition pass true.
        if (auto done = std::move(completion)) done(finished);
    }

    // The snapshot layer laid over the view's own layer; null when the view had no window at the
    // start.
    rt::Ref<CALayer> oldPicture;
    std::function<void(bool)> completion;
};

}  // namespace

// Registers the stop hook under the animation delegate selector, so animations that take this
// object as delegate reach it through the runtime.
TN_DEFINE_CLASS(UIViewTransitionEnd) {
    b.method<&UIViewTransitionEnd::animationDidStopFinished>(CAAnimationDelegate::animationDidStopFinished);
}

namespace {

// Values and times pair by index, the times being fractions of the duration from 0 to 1.
rt::Ref<CAKeyframeAnimation> keyframes(const char* keyPath, std::vector<rt::Ref<NSObject>> values,
                                       std::vector<double> times, double duration) {
    rt::Ref<CAKeyframeAnimation> a = CAKeyframeAnimation::animationWithKeyPath(keyPath);
    a->setValues(std::move(values));
    a->setKeyTimes(std::move(times));
    a->setDuration(duration);
    return a;
}

// Boxes a 3D transform as an object so it can sit in a keyframe value list.
rt::Ref<NSObject> transform3DValue(const CATransform3D& t) { return CATransform3DAdditions::valueWithCATransform3D(t); }

// The old picture of `view` turning into the new over the duration; `changes` make the new.
void runTransition(UIView* view, double duration, UIViewAnimationOptions options,
                   const std::function<void()>& changes, std::function<void(bool)> completion) {
    ui::detail::assertMainThread("+[UIView transitionWithView:...]");
    // Holds the view for the call, so changes that detach it from its superview cannot free it
    // midway.
    rt::Ref<UIView> keep(view);
    // The kind sits in the four option bits from bit 20: options of 0x100000 give kind 1, and kind
    // 0 means no transition was asked for.
    unsigned kind = (NSUInteger(options) >> 20) & 0xF;
    // With no view, a duration that is not positive (NaN fails too), animations off, or kind 0,
    // the changes apply at once; the completion still runs later on the main run loop with true,
    // as in the animated paths.
    if (!view || !(duration > 0) || !UIView::areAnimationsEnabled() || kind == 0) {
        UIView::performWithoutAnimation(changes);
        if (completion) NSRunLoop::mainRunLoop()->performBlock([completion] { completion(true); });
        return;
    }
    // The old picture is taken before the changes and only from a view in a window; a view outside
    // one gets no picture to fade or swap.
    rt::Ref<UIImage> before = view->window() ? view->snapshotImage() : nullptr;
    // The new state is set without animation and is final at once; only the overlaid picture and
    // the layer's turn show the change.
    UIView::performWithoutAnimation(changes);
    CALayer* layer = view->layer();
    rt::Ref<UIViewTransitionEnd> end = UIViewTransitionEnd::alloc();
    end->completion = std::move(completion);
    if (before) {
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        // A plain layer with the snapshot's image and scale, covering the view's bounds, added as
        // a sublayer so it draws above the view's content.
        end->oldPicture = CALayer::layer();
        end->oldPicture->setContents(before->CGImage());
        end->oldPicture->setContentsScale(before->scale());
        end->oldPicture->setFrame(view->bounds());
        layer->addSublayer(end->oldPicture.get());
        CATransaction::commit();
    }
    rt::Ref<CAMediaTimingFunction> curve = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    // Kinds 1, 2, 6 and 7 are turns; every other nonzero kind takes the dissolve below.
    bool flip = kind == 1 || kind == 2 || kind == 6 || kind == 7;
    if (flip) {
        // Drawn flat, a turn about the middle narrows the view to a line and widens it again, the
        // old picture showing until the view is edge on.
        bool aboutVertical = kind == 1 || kind == 2;
        // Kinds 1 and 2 flatten x to 0, kinds 6 and 7 flatten y; the turn runs from the current
        // transform to the flattened one and back at key times 0, 0.5 and 1, so the view is edge
        // on halfway through.
        CATransform3D edgeOn = CATransform3DMakeScale(aboutVertical ? 0 : 1, aboutVertical ? 1 : 0, 1);
        CATransform3D shown = layer->transform();
        rt::Ref<CAKeyframeAnimation> turn = keyframes(
            "transform", {transform3DValue(shown), transform3DValue(CATransform3DConcat(edgeOn, shown)), transform3DValue(shown)},
            {0, 0.5, 1}, duration);
        turn->setTimingFunction(curve.get());
        // The turn, not the swap, carries the end, so the picture goes and the completion runs
        // when the turn stops.
        turn->setDelegate(end.get());
        if (end->oldPicture) {
            rt::Ref<CAKeyframeAnimation> swap = keyframes(
                "opacity", {NSNumber::numberWithDouble(1), NSNumber::numberWithDouble(0)}, {0, 0.5}, duration);
            // Discrete mode holds opacity 1 until key time 0.5 and then drops to 0, hiding the old
            // picture as the view goes edge on; the forwards fill and keeping the animation hold
            // it at 0 until the end removes the layer.
            swap->setCalculationMode(kCAAnimationDiscrete);
            swap->setTimingFunction(curve.get());
            swap->setFillMode(kCAFillModeForwards);
            swap->setRemovedOnCompletion(false);
            end->oldPicture->addAnimationForKey(swap.get(), "transition");
        }
        layer->addAnimationForKey(turn.get(), "transition");
        return;
    }
    // A dissolve (and, drawn flat, the curls): the old picture fades over the new.
    if (!end->oldPicture) {
        // With no picture there is nothing to fade, so the end runs on a later turn of the main
        // run loop with finished true.
        NSRunLoop::mainRunLoop()->performBlock([end] { end->animationDidStopFinished(nullptr, true); });
        return;
    }
    // The picture's opacity falls from 1 to 0 over the whole duration, uncovering the new state
    // beneath, and stays at 0 until the end removes it.
    rt::Ref<CAKeyframeAnimation> dissolve =
        keyframes("opacity", {NSNumber::numberWithDouble(1), NSNumber::numberWithDouble(0)}, {0, 1}, duration);
    dissolve->setTimingFunction(curve.get());
    dissolve->setFillMode(kCAFillModeForwards);
    dissolve->setRemovedOnCompletion(false);
    dissolve->setDelegate(end.get());
    end->oldPicture->addAnimationForKey(dissolve.get(), "transition");
}

}  // namespace

void UIView::transitionWithViewDurationOptionsAnimationsCompletion(UIView* view, double duration,
                                                                   UIViewAnimationOptions options,
                                                                   const std::function<void()>& animations,
                                                                   std::function<void(bool)> completion) {
    runTransition(view, duration, options, animations, std::move(completion));
}

// The transition runs on the from view's superview. With the show/hide option only the hidden
// flags swap; otherwise to goes into that superview above from, and from is removed. A null from
// view means no container, so runTransition takes its immediate path and to is not inserted.
void UIView::transitionFromViewToViewDurationOptionsCompletion(UIView* fromView, UIView* toView, double duration,
                                                               UIViewAnimationOptions options,
                                                               std::function<void(bool)> completion) {
    rt::Ref<UIView> from(fromView), to(toView);
    rt::Ref<UIView> container(from ? from->superview() : nullptr);
    bool showHide = options & UIViewAnimationOptionShowHideTransitionViews;
    auto changes = [from, to, container, showHide] {
        if (showHide) {
            if (from) from->setHidden(true);
            if (to) to->setHidden(false);
            return;
        }
        // Inserting above from before removing it leaves to where from stood among the container's
        // subviews.
        if (container && to && to->superview() != container.get()) container->insertSubviewAboveSubview(to.get(), from.get());
        if (from) from->removeFromSuperview();
    };
    runTransition(container.get(), duration, options, changes, std::move(completion));
}

// The older blocks

namespace {

// One open begin/commit block: what the stop call is made with, read when the animator reports the
// block's end.
struct OldStyleBlock {
    std::string animationID;
    void* context = nullptr;
    rt::Weak<NSObject> delegate;
    rt::SEL didStop = nullptr;
};

// The stack of open blocks, innermost last, made on first use and never destroyed.
std::vector<std::shared_ptr<OldStyleBlock>>& openBlocks() {
    static auto* const blocks = new std::vector<std::shared_ptr<OldStyleBlock>>;
    return *blocks;
}

// The platform's default for these blocks.
constexpr double kOldStyleDuration = 0.2;

// Calls the stop selector with as many arguments as the delegate's method takes, counting receiver
// and selector: two or fewer get none, three the identifier, four also the finished flag as a
// number, more also the context. Nothing is sent when the delegate is gone, no selector was set,
// or the class has only a forwarding entry for it.
void tellDidStop(const OldStyleBlock& block, bool finished) {
    rt::Ref<NSObject> delegate = block.delegate.lock();
    if (!delegate || !block.didStop) return;
    rt::Method* m = delegate->isa()->lookup(block.didStop);
    if (!m || rt::isForwardingEntry(m->implementation())) return;
    // Collects the autoreleased objects made while building and sending the call.
    rt::AutoreleasePool pool;
    NSUInteger arguments = NSMethodSignature::signatureWithObjCTypes(m->typeEncoding())->numberOfArguments();
    rt::Ref<NSString> name = NSString::with(block.animationID);
    rt::Ref<NSNumber> done = NSNumber::numberWithBool(finished);
    const char* selName = rt::selGetName(block.didStop);
    if (arguments <= 2) rt::send(delegate.get(), rt::Sel<void()>(selName));
    else if (arguments == 3) rt::send(delegate.get(), rt::Sel<void(NSString*)>(selName), name.get());
    else if (arguments == 4) rt::send(delegate.get(), rt::Sel<void(NSString*, NSNumber*)>(selName), name.get(), done.get());
    else rt::send(delegate.get(), rt::Sel<void(NSString*, NSNumber*, void*)>(selName), name.get(), done.get(), block.context);
}

}  // namespace

// Opens a block with the 0.2 s default and an ease-in-out curve, which the setters below change
// until commit. The completion shares the block, so a delegate and selector set after begin are
// the ones read at the end, even after commit has popped it.
void UIView::beginAnimationsContext(const std::string& animationID, void* context) {
    ui::detail::assertMainThread("+[UIView beginAnimations:context:]");
    auto block = std::make_shared<OldStyleBlock>();
    block->animationID = animationID;
    block->context = context;
    openBlocks().push_back(block);
    Animator::begin(kOldStyleDuration, 0, UIViewAnimationOptionCurveEaseInOut,
                    [block](bool finished) { tellDidStop(*block, finished); });
}

// Closes the innermost block; a commit with none open does nothing and leaves the animator alone.
void UIView::commitAnimations() {
    auto& blocks = openBlocks();
    if (blocks.empty()) return;
    blocks.pop_back();
    Animator::commit();
}

// Each setter acts on the animator's open animation and only while a block is open.
void UIView::setAnimationDuration(double duration) {
    if (!openBlocks().empty()) Animator::setOpenDuration(duration);
}

void UIView::setAnimationDelay(double delay) {
    if (!openBlocks().empty()) Animator::setOpenDelay(delay);
}

void UIView::setAnimationCurve(UIViewAnimationCurve curve) {
    if (openBlocks().empty()) return;
    // The curve takes the four option bits from bit 16: they are cleared, then set, so curve 2
    // gives 0x20000 and replaces any earlier curve.
    NSUInteger options = Animator::openOptions() & ~(NSUInteger(0xF) << 16);
    Animator::setOpenOptions(UIViewAnimationOptions(options | (NSUInteger(curve) << 16)));
}

void UIView::setAnimationBeginsFromCurrentState(bool fromCurrentState) {
    if (openBlocks().empty()) return;
    NSUInteger options = Animator::openOptions() & ~NSUInteger(UIViewAnimationOptionBeginFromCurrentState);
    if (fromCurrentState) options |= UIViewAnimationOptionBeginFromCurrentState;
    Animator::setOpenOptions(UIViewAnimationOptions(options));
}

// Kept weak: a delegate gone by the end gets no stop call.
void UIView::setAnimationDelegate(NSObject* delegate) {
    if (!openBlocks().empty()) openBlocks().back()->delegate = delegate;
}

void UIView::setAnimationDidStopSelector(rt::SEL selector) {
    if (!openBlocks().empty()) openBlocks().back()->didStop = selector;
}
