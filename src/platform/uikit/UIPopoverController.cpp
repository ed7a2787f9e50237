/*
 * Registers the delegate protocol with its two methods, and the popover class with its delegate
 * accessors as runtime methods. The public delegate() and setDelegate() send those selectors, so a
 * runtime replacement is honoured, while delegate_r and setDelegate_r hold the weak reference.
 * Presenting and dismissing only flip the visible flag. raiseOutsideTap is the one path that
 * consults the delegate.
 */
#include "platform/uikit/UIPopoverController.h"

#include "platform/runtime/Runtime.h"

namespace UIPopoverControllerDelegate {
const rt::Sel<bool(UIPopoverController*)> popoverControllerShouldDismissPopover("popoverControllerShouldDismissPopover:");
const rt::Sel<void(UIPopoverController*)> popoverControllerDidDismissPopover("popoverControllerDidDismissPopover:");

rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("UIPopoverControllerDelegate");
        // The flags mark each method as optional and as an instance method.
        auto add = [&](const auto& sel) { proto->addMethodDescription(sel, sel.types(), false, true); };
        add(popoverControllerShouldDismissPopover);
        add(popoverControllerDidDismissPopover);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
// Hands protocol() to the runtime's registrar at static initialisation.
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace UIPopoverControllerDelegate

namespace {

const rt::Sel<NSObject*()> popoverDelegateSel("delegate");
const rt::Sel<void(NSObject*)> setPopoverDelegateSel("setDelegate:");

}  // namespace

TN_DEFINE_CLASS(UIPopoverController) {
    b.method<&UIPopoverController::delegate_r>(popoverDelegateSel);
    b.method<&UIPopoverController::setDelegate_r>(setPopoverDelegateSel);
    b.property("delegate", "T@\"<UIPopoverControllerDelegate>\",N");
}

UIPopoverController* UIPopoverController::initWithContentViewController(UIViewController* controller) {
    content_ = controller;
    return this;
}

NSObject* UIPopoverController::delegate() const { return rt::send(this, popoverDelegateSel); }

void UIPopoverController::setDelegate(NSObject* delegate) { rt::send(this, setPopoverDelegateSel, delegate); }

NSObject* UIPopoverController::delegate_r() {
    rt::Ref<NSObject> d = delegate_.lock();
    // Autoreleases a strong reference so the caller's raw pointer stays valid until the pool
    // drains. A delegate already gone reads as null.
    return d ? rt::autorelease(std::move(d)) : nullptr;
}

void UIPopoverController::setDelegate_r(NSObject* delegate) { delegate_ = delegate; }

void UIPopoverController::presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRect, UIView*,
                                                                                       UIPopoverArrowDirection, bool) {
    visible_ = true;
}

void UIPopoverController::presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(UIBarButtonItem*,
                                                                                          UIPopoverArrowDirection, bool) {
    visible_ = true;
}

void UIPopoverController::dismissPopoverAnimated(bool) { visible_ = false; }

void UIPopoverController::raiseOutsideTap() {
    if (!visible_) return;
    // The popover and the delegate are held and a pool is opened for the callbacks, so a delegate
    // that releases either does not destroy it mid-call.
    rt::Ref<UIPopoverController> self(this);
    rt::AutoreleasePool pool;
    rt::Ref<NSObject> d(delegate_.lock());
    // Without that method the answer counts as YES. A NO keeps the popover shown and skips the
    // did-dismiss call.
    if (rt::respondsTo(d.get(), UIPopoverControllerDelegate::popoverControllerShouldDismissPopover) &&
        !rt::send(d.get(), UIPopoverControllerDelegate::popoverControllerShouldDismissPopover, this))
        return;
    visible_ = false;
    rt::sendIfResponds(d.get(), UIPopoverControllerDelegate::popoverControllerDidDismissPopover, this);
}
