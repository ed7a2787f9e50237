/*
 * Registers the proxy's forwarding pair and builds the one-shot capture. A message sent to the
 * grabber is described with the target's own signature, and the forwarded invocation is then
 * re-aimed at the target and stored rather than run.
 */
#include "support/blocks/BLInvocationGrabber.h"

#include "support/blocks/ParameterCheck.h"

TN_DEFINE_CLASS(BLInvocationGrabber) {
    b.method<&BLInvocationGrabber::methodSignatureForSelector_>(rt::sel::methodSignatureForSelector);
    b.method<&BLInvocationGrabber::forwardInvocation_>(rt::sel::forwardInvocation);
}

rt::Ref<BLInvocationGrabber> BLInvocationGrabber::grabberWithTarget(NSObject* target) {
    auto grabber = BLInvocationGrabber::alloc();
    grabber->target_ = target;
    return grabber;
}

NSMethodSignature* BLInvocationGrabber::methodSignatureForSelector_(rt::SEL selector) {
    // Asking the target makes the captured argument layout match the method that will later
    // receive it.
    return rt::send(target_.get(), rt::sel::methodSignatureForSelector, selector);
}

void BLInvocationGrabber::forwardInvocation_(NSInvocation* invocation) {
    invocation->setTarget(target_.get());
    invocation_ = invocation;
}

namespace BlockLib {

rt::Ref<NSInvocation> invocationWithTargetBlock(NSObject* target, const std::function<void(NSObject* proxy)>& block) {
    BL_CHECK_PARAMETER(block, "block != nil");
    auto grabber = BLInvocationGrabber::grabberWithTarget(target);
    block(grabber.get());
    return rt::Ref<NSInvocation>(grabber->invocation());
}

}  // namespace BlockLib
