// Closures for gesture recognizers and views (the UIGestureRecognizer(BlockLib) and
// UIView(BlockLib) categories). A recognizer made with a handler is its own target
// ("_handleAction:"); with a delay the handler runs on the main queue that many seconds (of the
// program's clock) after the action, unless `cancel` came first. Views get taps by closure and
// closures for their raw touches: the touch methods are defined on UIView itself at start-up, so
// every view runs its inherited handling (its class's own, then up the responder chain) first and
// then its touch closure. Main thread only; an empty std::function stands for nil.
#pragma once

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"

#include <functional>

namespace BlockLib {

// --- Gesture recognizers

using GestureHandler = std::function<void(UIGestureRecognizer* sender, UIGestureRecognizerState state, CGPoint location)>;

UIGestureRecognizer* initWithHandlerDelay(UIGestureRecognizer* recognizer, GestureHandler handler, NSTimeInterval delay);
UIGestureRecognizer* initWithHandler(UIGestureRecognizer* recognizer, GestureHandler handler);
// A new recognizer of the class `T` with the handler.
template <class T = UIGestureRecognizer>
rt::Ref<T> recognizerWithHandlerDelay(GestureHandler handler, NSTimeInterval delay) {
    rt::Ref<T> made = T::alloc();
    initWithHandlerDelay(made.get(), std::move(handler), delay);
    return made;
}
template <class T = UIGestureRecognizer>
rt::Ref<T> recognizerWithHandler(GestureHandler handler) {
    return recognizerWithHandlerDelay<T>(std::move(handler), 0);
}

rt::Block* handler(UIGestureRecognizer* recognizer);
void setHandler(UIGestureRecognizer* recognizer, GestureHandler handler);
// Seconds between the action and the handler; 0 (the default) runs it at once.
NSTimeInterval handlerDelay(UIGestureRecognizer* recognizer);
void setHandlerDelay(UIGestureRecognizer* recognizer, NSTimeInterval delay);
inline NSTimeInterval delay(UIGestureRecognizer* recognizer) { return handlerDelay(recognizer); }
inline void setDelay(UIGestureRecognizer* recognizer, NSTimeInterval delay) { setHandlerDelay(recognizer, delay); }
// Keeps a pending delayed handler from running.
void cancel(UIGestureRecognizer* recognizer);

// --- Views

// A tap recognizer for the numbers of fingers and taps running the closure once recognised; it
// waits for the failure of the view's tap recognizers of the same numbers.
void whenTouchesTappedHandler(UIView* view, NSUInteger numberOfTouches, NSUInteger numberOfTaps, std::function<void()> block);
void whenTapped(UIView* view, std::function<void()> block);
// One tap of two fingers.
void whenDoubleTapped(UIView* view, std::function<void()> block);
void eachSubview(UIView* view, const std::function<void(UIView*)>& block);

using TouchesHandler = std::function<void(NSSet* touches, UIEvent* event)>;
void setOnTouchDownBlock(UIView* view, TouchesHandler block);
void setOnTouchMoveBlock(UIView* view, TouchesHandler block);
void setOnTouchUpBlock(UIView* view, TouchesHandler block);
rt::Block* onTouchDownBlock(UIView* view);
rt::Block* onTouchMoveBlock(UIView* view);
rt::Block* onTouchUpBlock(UIView* view);

}  // namespace BlockLib
