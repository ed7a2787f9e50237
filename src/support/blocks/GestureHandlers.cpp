/*
 * Attaches closures to gesture recognizers and views, stored as copied associated objects under
 * the addresses of the keys below. A load hook installs one shared action method on
 * UIGestureRecognizer. It also replaces UIView's three touch methods with wrappers that run the
 * inherited handling and then the view's closure. A recognizer made with a handler targets itself
 * with that action, which calls the handler at once or, given a nonzero delay, schedules it and
 * keeps the cancellation so `cancel` can stop it. The tap helpers build tap recognizers from plain
 * closures and order them after existing taps with the same counts.
 */
#include "support/blocks/GestureHandlers.h"

#include "platform/foundation/NSNumber.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "support/blocks/DelayedBlocks.h"
#include "support/blocks/DelegateCalls.h"

namespace {

const char gestureHandlerKey = 0;
const char gestureDelayKey = 0;
const char gestureCancellationKey = 0;
const char touchDownKey = 0;
const char touchMoveKey = 0;
const char touchUpKey = 0;

const rt::Sel<void(NSObject*)> handleGestureActionSel("_handleAction:");

using HandlerShape = void(UIGestureRecognizer*, UIGestureRecognizerState, CGPoint);
using TouchesShape = void(NSSet*, UIEvent*);

rt::Block* associatedBlock(NSObject* owner, const void* key) {
    rt::Ref<NSObject> kept = rt::getAssociatedObject(owner, key);
    return static_cast<rt::Block*>(kept.get());  // the owner keeps it
}

void handleGestureAction(NSObject* self, rt::SEL, NSObject*) {
    auto* recognizer = static_cast<UIGestureRecognizer*>(self);
    // The Ref keeps the handler alive even if the handler replaces itself while running.
    rt::Ref<rt::Block> block(associatedBlock(recognizer, &gestureHandlerKey));
    if (!block) return;
    const NSTimeInterval delay = BlockLib::handlerDelay(recognizer);
    // The location is measured now, but the delayed call reads `state()` when it runs, so the
    // state may differ from the one at action time.
    const CGPoint location = recognizer->locationInView(recognizer->view());
    if (delay == 0) {
        block->call<void, UIGestureRecognizer*, UIGestureRecognizerState, CGPoint>(recognizer, recognizer->state(), location);
        return;
    }
    // The copied lambda retains the recognizer and the handler until the delayed call runs or is
    // cancelled.
    rt::Ref<UIGestureRecognizer> keep(recognizer);
    rt::Ref<rt::Block> cancellation = BlockLib::performBlockAfterDelay(
        [keep, block, location] {
            block->call<void, UIGestureRecognizer*, UIGestureRecognizerState, CGPoint>(keep.get(), keep->state(), location);
        },
        delay);
    // Each delayed action overwrites this key, so only the most recently scheduled call can be
    // cancelled.
    rt::setAssociatedObject(recognizer, &gestureCancellationKey, cancellation.get(), rt::AssociationPolicy::CopyNonatomic);
}

// Inherited handling first (the view's class's own, which passes the touches up the responder
// chain unless the class keeps them), then the view's closure.
template <const char* Key, void (UIResponder::*Inherited)(NSSet*, UIEvent*)>
void touchesThenClosure(NSObject* self, rt::SEL, NSSet* touches, UIEvent* event) {
    auto* view = static_cast<UIView*>(self);
    // The view is retained for the whole call, because the inherited handling or the closure could
    // otherwise release it.
    rt::Ref<UIView> keep(view);
    (view->*Inherited)(touches, event);
    if (rt::Ref<rt::Block> block{associatedBlock(view, Key)}) block->call<void, NSSet*, UIEvent*>(touches, event);
}

void installCategoryMethods() {
    // The C functions take the receiver and selector first, matching the method calling
    // convention, which is why they can be cast to IMP.
    UIGestureRecognizer::staticClass()->replaceMethod(handleGestureActionSel, reinterpret_cast<rt::IMP>(&handleGestureAction),
                                                      handleGestureActionSel.types());
    rt::Class* view = UIView::staticClass();
    // Each template instance pairs one association key with one inherited UIResponder method.
    // These three replacements apply to every UIView.
    view->replaceMethod(UIResponderSel::touchesBeganWithEvent,
                        reinterpret_cast<rt::IMP>(&touchesThenClosure<&touchDownKey, &UIResponder::touchesBeganWithEvent>),
                        UIResponderSel::touchesBeganWithEvent.types());
    view->replaceMethod(UIResponderSel::touchesMovedWithEvent,
                        reinterpret_cast<rt::IMP>(&touchesThenClosure<&touchMoveKey, &UIResponder::touchesMovedWithEvent>),
                        UIResponderSel::touchesMovedWithEvent.types());
    view->replaceMethod(UIResponderSel::touchesEndedWithEvent,
                        reinterpret_cast<rt::IMP>(&touchesThenClosure<&touchUpKey, &UIResponder::touchesEndedWithEvent>),
                        UIResponderSel::touchesEndedWithEvent.types());
}

const rt::LoadHook gestureHook(110, "BlockLib.UIGestureRecognizer.UIView", &installCategoryMethods);

void setTouchBlock(UIView* view, const void* key, BlockLib::TouchesHandler block) {
    rt::setAssociatedObject(view, key, BlockLibDetail::blockOf<TouchesShape>(std::move(block)).get(),
                            rt::AssociationPolicy::CopyNonatomic);
}

}  // namespace

namespace BlockLib {

UIGestureRecognizer* initWithHandlerDelay(UIGestureRecognizer* recognizer, GestureHandler handler, NSTimeInterval delay) {
    // The recognizer is its own target, so each action goes to handleGestureAction. Handler and
    // delay are stored after init.
    recognizer->initWithTargetAction(recognizer, handleGestureActionSel);
    setHandler(recognizer, std::move(handler));
    setHandlerDelay(recognizer, delay);
    return recognizer;
}

UIGestureRecognizer* initWithHandler(UIGestureRecognizer* recognizer, GestureHandler handler) {
    return initWithHandlerDelay(recognizer, std::move(handler), 0);
}

rt::Block* handler(UIGestureRecognizer* recognizer) { return associatedBlock(recognizer, &gestureHandlerKey); }

void setHandler(UIGestureRecognizer* recognizer, GestureHandler handler) {
    rt::setAssociatedObject(recognizer, &gestureHandlerKey, BlockLibDetail::blockOf<HandlerShape>(std::move(handler)).get(),
                            rt::AssociationPolicy::CopyNonatomic);
}

NSTimeInterval handlerDelay(UIGestureRecognizer* recognizer) {
    rt::Ref<NSObject> kept = rt::getAssociatedObject(recognizer, &gestureDelayKey);
    // With no stored number, the delay is 0, which means the handler runs immediately.
    return kept ? static_cast<NSNumber*>(kept.get())->doubleValue() : 0;
}

void setHandlerDelay(UIGestureRecognizer* recognizer, NSTimeInterval delay) {
    // A delay of 0 removes the stored number instead of keeping one. 0.5 is stored as an NSNumber
    // and read back as 0.5.
    rt::Ref<NSNumber> value = delay != 0 ? NSNumber::numberWithDouble(delay) : nullptr;
    rt::setAssociatedObject(recognizer, &gestureDelayKey, value.get(), rt::AssociationPolicy::RetainNonatomic);
}

void cancel(UIGestureRecognizer* recognizer) {
    // Nothing happens when no delayed call was ever scheduled.
    if (rt::Ref<rt::Block> cancellation{associatedBlock(recognizer, &gestureCancellationKey)})
        BlockLib::cancelBlock(cancellation.get());
}

void whenTouchesTappedHandler(UIView* view, NSUInteger numberOfTouches, NSUInteger numberOfTaps, std::function<void()> block) {
    // An empty std::function adds no recognizer.
    if (!block) return;
    rt::Ref<UITapGestureRecognizer> tap = recognizerWithHandler<UITapGestureRecognizer>(
        [block = std::move(block)](UIGestureRecognizer*, UIGestureRecognizerState state, CGPoint) {
            // Only the Recognized state triggers the closure, so other state changes call nothing.
            if (state == UIGestureRecognizerStateRecognized) block();
        });
    tap->setNumberOfTouchesRequired(numberOfTouches);
    tap->setNumberOfTapsRequired(numberOfTaps);
    // The list is copied first, so adding to it cannot disturb the loop. The new tap waits for
    // each existing tap with the same touch and tap counts to fail.
    for (const rt::Ref<UIGestureRecognizer>& other : std::vector<rt::Ref<UIGestureRecognizer>>(view->gestureRecognizers())) {
        if (!other->isKindOfClass(UITapGestureRecognizer::staticClass())) continue;
        auto* otherTap = static_cast<UITapGestureRecognizer*>(other.get());
        if (otherTap->numberOfTouchesRequired() == numberOfTouches && otherTap->numberOfTapsRequired() == numberOfTaps)
            tap->requireGestureRecognizerToFail(otherTap);
    }
    view->addGestureRecognizer(tap.get());
}

void whenTapped(UIView* view, std::function<void()> block) { whenTouchesTappedHandler(view, 1, 1, std::move(block)); }

// This passes 2 touches and 1 tap, so it fires on one tap made with two fingers.
void whenDoubleTapped(UIView* view, std::function<void()> block) { whenTouchesTappedHandler(view, 2, 1, std::move(block)); }

void eachSubview(UIView* view, const std::function<void(UIView*)>& block) {
    // The block receives each view from a copied snapshot, so it may change the subviews safely.
    for (const rt::Ref<UIView>& subview : std::vector<rt::Ref<UIView>>(view->subviews())) block(subview.get());
}

void setOnTouchDownBlock(UIView* view, TouchesHandler block) { setTouchBlock(view, &touchDownKey, std::move(block)); }
void setOnTouchMoveBlock(UIView* view, TouchesHandler block) { setTouchBlock(view, &touchMoveKey, std::move(block)); }
void setOnTouchUpBlock(UIView* view, TouchesHandler block) { setTouchBlock(view, &touchUpKey, std::move(block)); }
// These return borrowed pointers, which the view keeps alive.
rt::Block* onTouchDownBlock(UIView* view) { return associatedBlock(view, &touchDownKey); }
rt::Block* onTouchMoveBlock(UIView* view) { return associatedBlock(view, &touchMoveKey); }
rt::Block* onTouchUpBlock(UIView* view) { return associatedBlock(view, &touchUpKey); }

}  // namespace BlockLib
