// The root of objects that stand in for another object. It is a runtime root class of its own
// (no superclass, so none of NSObject's runtime methods reach it), while its C++ type is still an
// object with a count, weak references and associated values. Every message it does not
// implement is forwarded: the runtime asks methodSignatureForSelector: and then sends
// forwardInvocation:, both of which a subclass overrides (the defaults raise). Thread rules and
// ownership are those of any object.
#pragma once

#include "platform/runtime/NSObject.h"

class NSInvocation;
class NSMethodSignature;

class NSProxy : public NSObject {
public:
    // No runtime superclass: subclasses defined with TN_DEFINE_CLASS start their chain here.
    using super = void;
    static rt::Class* staticClass();
    template <class S_ = NSProxy>
    static rt::Ref<S_> alloc() {
        return rt::adopt(new S_());
    }
    rt::Class* rtDefaultClass() const noexcept override { return staticClass(); }
    template <class S_ = NSProxy>
    static NSObject* rtCreate_() {
        if constexpr (requires { new S_(); }) return new S_();
        else return nullptr;
    }

    // The forwarding pair behind the root's runtime methods; the defaults raise
    // NSInvalidArgumentException. A subclass registers its own runtime methods for them.
    NSMethodSignature* methodSignatureForSelector(rt::SEL sel);
    void forwardInvocation(NSInvocation* invocation);

    NSProxy() noexcept = default;

protected:
    ~NSProxy() override = default;
};
