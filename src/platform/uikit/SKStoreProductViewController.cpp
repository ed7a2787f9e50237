/*
 * Defines the delegate protocol, registered with the runtime when the program starts. It also
 * gives a product load that can only fail. A load's completion is deferred to the main run loop
 * with a store error. `raiseFinish` tells the weakly held delegate that Done was pressed.
 */
#include "platform/uikit/SKStoreProductViewController.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSError.h"
#include "platform/runtime/Runtime.h"

namespace SKStoreProductViewControllerDelegate {
const rt::Sel<void(SKStoreProductViewController*)> productViewControllerDidFinish("productViewControllerDidFinish:");

// Built and registered only on the first call; the method is optional and an instance method.
rt::Protocol* protocol() {
    static rt::Protocol* const p = [] {
        rt::Protocol* proto = rt::Protocol::allocate("SKStoreProductViewControllerDelegate");
        proto->addMethodDescription(productViewControllerDidFinish, productViewControllerDidFinish.types(), false, true);
        rt::Protocol::registerProtocol(proto);
        return proto;
    }();
    return p;
}
static const rt::ProtocolRegistrar registrar(&protocol);
}  // namespace SKStoreProductViewControllerDelegate

TN_DEFINE_CLASS(SKStoreProductViewController) {}

void SKStoreProductViewController::loadProductWithParametersCompletionBlock(
    NSDictionary*, std::function<void(bool, NSError*)> completion) {
    // With no completion there is nothing to tell, so nothing is scheduled.
    if (!completion) return;
    // The block holds the controller, so it stays alive until the completion has run.
    rt::Ref<SKStoreProductViewController> self(this);
    NSRunLoop::mainRunLoop()->performBlock([self, completion = std::move(completion)] {
        rt::Ref<NSError> error = NSError::errorWithDomain(SKErrorDomain.get()->utf8(), SKErrorStoreProductNotAvailable,
                                                          "There is no store on this system");
        completion(false, error.get());
    });
}

void SKStoreProductViewController::raiseFinish() {
    // Held strongly so that neither the controller nor the delegate goes away while the delegate
    // runs.
    rt::Ref<SKStoreProductViewController> self(this);
    rt::Ref<NSObject> d = delegate_.lock();
    rt::sendIfResponds(d.get(), SKStoreProductViewControllerDelegate::productViewControllerDidFinish, this);
}
