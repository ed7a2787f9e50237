/*
 * Defines the responder selectors and binds each virtual handler to its selector when the class is
 * registered, so runtime sends reach the C++ overrides. First-responder status lives in the window
 * that firstResponderWindow returns. Becoming and resigning ask through the runtime selectors, so
 * overrides and runtime replacements decide. Touch and remote-control handlers forward the same
 * event to nextResponder through the runtime.
 */
#include "platform/uikit/UIResponder.h"

#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIWindow.h"

namespace UIResponderSel {
const rt::Sel<UIResponder*()> nextResponder("nextResponder");
const rt::Sel<bool()> canBecomeFirstResponder("canBecomeFirstResponder");
const rt::Sel<bool()> becomeFirstResponder("becomeFirstResponder");
const rt::Sel<bool()> canResignFirstResponder("canResignFirstResponder");
const rt::Sel<bool()> resignFirstResponder("resignFirstResponder");
const rt::Sel<bool()> isFirstResponder("isFirstResponder");
const rt::Sel<void(NSSet*, UIEvent*)> touchesBeganWithEvent("touchesBegan:withEvent:");
const rt::Sel<void(NSSet*, UIEvent*)> touchesMovedWithEvent("touchesMoved:withEvent:");
const rt::Sel<void(NSSet*, UIEvent*)> touchesEndedWithEvent("touchesEnded:withEvent:");
const rt::Sel<void(NSSet*, UIEvent*)> touchesCancelledWithEvent("touchesCancelled:withEvent:");
const rt::Sel<void(UIEvent*)> remoteControlReceivedWithEvent("remoteControlReceivedWithEvent:");
}  // namespace UIResponderSel

TN_DEFINE_CLASS(UIResponder) {
    using namespace UIResponderSel;
    b.method<&UIResponder::nextResponder>(nextResponder);
    b.method<&UIResponder::canBecomeFirstResponder>(canBecomeFirstResponder);
    b.method<&UIResponder::becomeFirstResponder>(becomeFirstResponder);
    b.method<&UIResponder::canResignFirstResponder>(canResignFirstResponder);
    b.method<&UIResponder::resignFirstResponder>(resignFirstResponder);
    b.method<&UIResponder::isFirstResponder>(isFirstResponder);
    b.method<&UIResponder::touchesBeganWithEvent>(touchesBeganWithEvent);
    b.method<&UIResponder::touchesMovedWithEvent>(touchesMovedWithEvent);
    b.method<&UIResponder::touchesEndedWithEvent>(touchesEndedWithEvent);
    b.method<&UIResponder::touchesCancelledWithEvent>(touchesCancelledWithEvent);
    b.method<&UIResponder::remoteControlReceivedWithEvent>(remoteControlReceivedWithEvent);
}

// The base responder ends the chain and has no window, so it can never become first responder.
// Subclasses supply both.
UIResponder* UIResponder::nextResponder() const { return nullptr; }

UIWindow* UIResponder::firstResponderWindow() const { return nullptr; }

bool UIResponder::canBecomeFirstResponder() { return false; }

bool UIResponder::canResignFirstResponder() { return true; }

bool UIResponder::isFirstResponder() const {
    UIWindow* window = firstResponderWindow();
    // True only when the window's recorded first responder is this very object.
    return window && window->firstResponder() == this;
}

bool UIResponder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    UIWindow* window = firstResponderWindow();
    // Asked through the runtime so that a replaced canBecomeFirstResponder decides.
    if (!window || !rt::send(this, UIResponderSel::canBecomeFirstResponder)) return false;
    // The window and the current responder are retained across the resign call, which may run code
    // that releases them.
    rt::Ref<UIWindow> keep(window);
    if (UIResponder* current = window->firstResponder()) {
        rt::Ref<UIResponder> hold(current);
        // A current responder that refuses to resign keeps the status, and this call fails.
        if (!rt::send(current, UIResponderSel::resignFirstResponder)) return false;
        // The resigning responder may have handed the status on; ours wins, as asked last.
    }
    window->setFirstResponder(this);
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (!rt::send(this, UIResponderSel::canResignFirstResponder)) return false;
    UIWindow* window = firstResponderWindow();
    // Returns true even when this was not the first responder. The window is changed only when it
    // was.
    if (window && window->firstResponder() == this) window->setFirstResponder(nullptr);
    return true;
}

void UIResponder::touchesBeganWithEvent(NSSet* touches, UIEvent* event) {
    // Sent through the runtime so that the next responder's override or runtime replacement
    // handles it. Subclasses reach this forwarding with a base call.
    rt::send(nextResponder(), UIResponderSel::touchesBeganWithEvent, touches, event);
}

void UIResponder::touchesMovedWithEvent(NSSet* touches, UIEvent* event) {
    rt::send(nextResponder(), UIResponderSel::touchesMovedWithEvent, touches, event);
}

void UIResponder::touchesEndedWithEvent(NSSet* touches, UIEvent* event) {
    rt::send(nextResponder(), UIResponderSel::touchesEndedWithEvent, touches, event);
}

void UIResponder::touchesCancelledWithEvent(NSSet* touches, UIEvent* event) {
    rt::send(nextResponder(), UIResponderSel::touchesCancelledWithEvent, touches, event);
}

void UIResponder::remoteControlReceivedWithEvent(UIEvent* event) {
    rt::send(nextResponder(), UIResponderSel::remoteControlReceivedWithEvent, event);
}
