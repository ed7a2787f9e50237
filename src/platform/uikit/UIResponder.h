// The base of everything that takes part in event handling: views, view controllers, windows
// and the application. A responder passes what it does not handle to its next responder, so
// touches and remote-control events climb the chain view → its controller → superview → … →
// window → application → application delegate (when that is a responder).
//
// The handlers are C++ virtuals and also runtime methods under the platform's selectors; the
// interface layer always sends them through the runtime, so a method added or replaced at run
// time (a library's category) takes part, and `respondsToSelector:` answers for them. Override
// the virtual; call the inherited behaviour with the C++ base call (never sendSuper, which would
// come back into the override). Main thread only.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"
#include "platform/uikit/UIKitTypes.h"

class NSSet;
class UIEvent;
class UIWindow;

class UIResponder;

// The responder's runtime selectors.
namespace UIResponderSel {
extern const rt::Sel<UIResponder*()> nextResponder;
extern const rt::Sel<bool()> canBecomeFirstResponder;
extern const rt::Sel<bool()> becomeFirstResponder;
extern const rt::Sel<bool()> canResignFirstResponder;
extern const rt::Sel<bool()> resignFirstResponder;
extern const rt::Sel<bool()> isFirstResponder;
extern const rt::Sel<void(NSSet*, UIEvent*)> touchesBeganWithEvent;      // "touchesBegan:withEvent:"
extern const rt::Sel<void(NSSet*, UIEvent*)> touchesMovedWithEvent;      // "touchesMoved:withEvent:"
extern const rt::Sel<void(NSSet*, UIEvent*)> touchesEndedWithEvent;      // "touchesEnded:withEvent:"
extern const rt::Sel<void(NSSet*, UIEvent*)> touchesCancelledWithEvent;  // "touchesCancelled:withEvent:"
extern const rt::Sel<void(UIEvent*)> remoteControlReceivedWithEvent;    // "remoteControlReceivedWithEvent:"
}  // namespace UIResponderSel

class UIResponder : public NSObject {
    TN_DECLARE_CLASS(UIResponder, NSObject)
public:
    // The chain: null at its end.
    virtual UIResponder* nextResponder() const;

    // First responder: one per window. Becoming asks canBecomeFirstResponder and makes the
    // current one resign first; a responder outside any window cannot become it.
    virtual bool canBecomeFirstResponder();
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // Touches: by default passed on to the next responder.
    virtual void touchesBeganWithEvent(NSSet* touches, UIEvent* event);
    virtual void touchesMovedWithEvent(NSSet* touches, UIEvent* event);
    virtual void touchesEndedWithEvent(NSSet* touches, UIEvent* event);
    virtual void touchesCancelledWithEvent(NSSet* touches, UIEvent* event);

    // Remote-control events (play, pause, next track…): by default passed on.
    virtual void remoteControlReceivedWithEvent(UIEvent* event);

    // The window whose first responder this responder may be (its own window for a view, its
    // view's window for a controller); null for none.
    virtual UIWindow* firstResponderWindow() const;

    UIResponder() = default;
};
