/*
 * Gives ActionLog its selectors and registers its methods with the runtime, so that a control's
 * target-action dispatch reaches them. Each one-argument selector is bound to on<I>, which records
 * the name nameOf(I) returns. record then appends that name, keeps the sender and notes whether
 * the sender was highlighted. The index given to on<I> in the class definition must equal the
 * position of the same name in nameOf's table.
 */
#include "UIKitTesting.h"

#include "platform/runtime/Runtime.h"

namespace tn_test {

const rt::Sel<void(NSObject*)> ActionLog::touchDown("touchDown:");
const rt::Sel<void(NSObject*)> ActionLog::dragInside("dragInside:");
const rt::Sel<void(NSObject*)> ActionLog::dragOutside("dragOutside:");
const rt::Sel<void(NSObject*)> ActionLog::dragEnter("dragEnter:");
const rt::Sel<void(NSObject*)> ActionLog::dragExit("dragExit:");
const rt::Sel<void(NSObject*)> ActionLog::upInside("upInside:");
const rt::Sel<void(NSObject*)> ActionLog::upOutside("upOutside:");
const rt::Sel<void(NSObject*)> ActionLog::cancel("cancel:");
const rt::Sel<void(NSObject*)> ActionLog::valueChanged("valueChanged:");
const rt::Sel<void(NSObject*, UIEvent*)> ActionLog::actionWithEvent("action:withEvent:");

// The template index is the only link between a selector and the name logged for it: on<5> logs
// names[5], "upInside:". Pairing a selector with the wrong index would log another action's name
// without any error.
TN_DEFINE_CLASS(ActionLog) {
    b.method<&ActionLog::on<0>>(ActionLog::touchDown);
    b.method<&ActionLog::on<1>>(ActionLog::dragInside);
    b.method<&ActionLog::on<2>>(ActionLog::dragOutside);
    b.method<&ActionLog::on<3>>(ActionLog::dragEnter);
    b.method<&ActionLog::on<4>>(ActionLog::dragExit);
    b.method<&ActionLog::on<5>>(ActionLog::upInside);
    b.method<&ActionLog::on<6>>(ActionLog::upOutside);
    b.method<&ActionLog::on<7>>(ActionLog::cancel);
    b.method<&ActionLog::on<8>>(ActionLog::valueChanged);
    b.method<&ActionLog::onWithEvent>(ActionLog::actionWithEvent);
}

const char* ActionLog::nameOf(size_t index) {
    static const char* const names[] = {"touchDown:", "dragInside:", "dragOutside:", "dragEnter:", "dragExit:",
                                        "upInside:",  "upOutside:",  "cancel:",      "valueChanged:"};
    // There is no bounds check: the index comes only from on<0> through on<8>, which match the
    // nine entries.
    return names[index];
}

void ActionLog::onWithEvent(NSObject* sender, UIEvent* event) {
    // The event is held strongly so a test can still inspect it after the dispatch returns.
    lastEvent = event;
    record("action:withEvent:", sender);
}

void ActionLog::watch(UIControl* control) {
    // Nine registrations, one per control event; action:withEvent: is not registered here and has
    // to be added by the test that wants it.
    control->addTargetActionForControlEvents(this, touchDown, UIControlEventTouchDown);
    control->addTargetActionForControlEvents(this, dragInside, UIControlEventTouchDragInside);
    control->addTargetActionForControlEvents(this, dragOutside, UIControlEventTouchDragOutside);
    control->addTargetActionForControlEvents(this, dragEnter, UIControlEventTouchDragEnter);
    control->addTargetActionForControlEvents(this, dragExit, UIControlEventTouchDragExit);
    control->addTargetActionForControlEvents(this, upInside, UIControlEventTouchUpInside);
    control->addTargetActionForControlEvents(this, upOutside, UIControlEventTouchUpOutside);
    control->addTargetActionForControlEvents(this, cancel, UIControlEventTouchCancel);
    control->addTargetActionForControlEvents(this, valueChanged, UIControlEventValueChanged);
}

void ActionLog::record(const char* name, NSObject* sender) {
    names.emplace_back(name);
    lastSender = sender;
    // False for a null sender or one that is not a control; the cast happens only after
    // isKindOfClass succeeds.
    bool highlighted = sender && sender->isKindOfClass(UIControl::staticClass()) &&
                       static_cast<UIControl*>(sender)->isHighlighted();
    // One entry per record call, so highlightedAtAction[i] always describes names[i].
    highlightedAtAction.push_back(highlighted);
}

}  // namespace tn_test
