/*
 * Defines the shared test helpers. TouchLogView appends one line for each touch callback, with the
 * touch count on began, ended and cancelled. GestureLog is registered under "handle:", which watch
 * uses as its action when it becomes a recognizer's target. Each action then logs the name and
 * state, the location and, for pans, the translation and velocity. A recognizer that was never
 * watched is logged under an empty name. GestureDelegate adopts the delegate protocol and maps its
 * three answers onto the protocol's selectors.
 */
#include "GestureTesting.h"

#include "platform/foundation/NSSet.h"
#include "platform/runtime/Runtime.h"

namespace tn_test {

TN_DEFINE_CLASS(TouchLogView) {}

void TouchLogView::touchesBeganWithEvent(NSSet* touches, UIEvent*) {
    log.push_back("began " + std::to_string(touches->count()));
}
void TouchLogView::touchesMovedWithEvent(NSSet*, UIEvent*) { log.push_back("moved"); }
void TouchLogView::touchesEndedWithEvent(NSSet* touches, UIEvent*) {
    log.push_back("ended " + std::to_string(touches->count()));
}
void TouchLogView::touchesCancelledWithEvent(NSSet* touches, UIEvent*) {
    log.push_back("cancelled " + std::to_string(touches->count()));
}

const rt::Sel<void(UIGestureRecognizer*)> GestureLog::handle("handle:");

// Binding onAction to the selector is what lets the target-action dispatch reach it.
TN_DEFINE_CLASS(GestureLog) { b.method<&GestureLog::onAction>(GestureLog::handle); }

void GestureLog::watch(UIGestureRecognizer* recognizer, const std::string& name) {
    names_[recognizer] = name;
    recognizer->addTargetAction(this, handle);
}

void GestureLog::onAction(UIGestureRecognizer* recognizer) {
    log.push_back(names_[recognizer] + " " + std::to_string(recognizer->state()));
    locations.push_back(recognizer->locationInView(recognizer->view()));
    // isKindOfClass also matches subclasses of the pan recognizer, so their translations and
    // velocities are recorded too.
    if (recognizer->isKindOfClass(UIPanGestureRecognizer::staticClass())) {
        auto* pan = static_cast<UIPanGestureRecognizer*>(recognizer);
        translations.push_back(pan->translationInView(pan->view()));
        velocities.push_back(pan->velocityInView(pan->view()));
    }
}

TN_DEFINE_CLASS(GestureDelegate) {
    using namespace UIGestureRecognizerDelegate;
    b.adopt(UIGestureRecognizerDelegate::protocol());
    b.method<&GestureDelegate::shouldBegin>(gestureRecognizerShouldBegin);
    b.method<&GestureDelegate::shouldReceiveTouch>(gestureRecognizerShouldReceiveTouch);
    b.method<&GestureDelegate::shouldRecognizeSimultaneously>(gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer);
}

}  // namespace tn_test
