// Capture of one message as an invocation (the BlockLib category of NSInvocation): a closure
// sends a message to a proxy standing in for the target; the proxy keeps the message as an
// invocation aimed at the real target, which is answered without being run. Use on one thread.
#pragma once

#include "platform/runtime/Runtime.h"

#include <functional>

// The proxy: answers with the target's method signatures and keeps the last message sent to it
// (a later one replaces it). It retains the target and the invocation.
class BLInvocationGrabber : public NSProxy {
    TN_DECLARE_CLASS(BLInvocationGrabber, NSProxy)
public:
    static rt::Ref<BLInvocationGrabber> grabberWithTarget(NSObject* target);

    NSObject* target() const noexcept { return target_.get(); }
    NSInvocation* invocation() const noexcept { return invocation_.get(); }

    // Runtime methods: the forwarding pair.
    NSMethodSignature* methodSignatureForSelector_(rt::SEL selector);
    void forwardInvocation_(NSInvocation* invocation);

    BLInvocationGrabber() noexcept = default;

private:
    rt::Ref<NSObject> target_;
    rt::Ref<NSInvocation> invocation_;
};

namespace BlockLib {

// Runs `block` with a proxy for the target and answers the invocation of the one message it sent
// (null when it sent none). The invocation is not run and does not retain its arguments.
rt::Ref<NSInvocation> invocationWithTargetBlock(NSObject* target, const std::function<void(NSObject* proxy)>& block);

}  // namespace BlockLib
