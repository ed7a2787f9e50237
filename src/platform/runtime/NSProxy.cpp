/*
 * Builds the runtime class for the proxy root. It has no superclass, receives the root methods,
 * and then has methodSignatureForSelector: and forwardInvocation: replaced by thunks that call the
 * matching C++ members on the receiver. The class is made once, on the first call to staticClass,
 * and the default members raise NSInvalidArgumentException.
 */
#include "platform/runtime/NSProxy.h"

#include "platform/runtime/Bootstrap.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Send.h"

namespace {

using rt::Class;
using rt::SEL;

// The unnamed SEL is the selector of the message itself; `s` is the selector being asked about.
NSMethodSignature* proxyMethodSignatureForSelector(NSObject* self, SEL, SEL s) {
    return static_cast<NSProxy*>(self)->methodSignatureForSelector(s);
}

void proxyForwardInvocation(NSObject* self, SEL, NSInvocation* inv) { static_cast<NSProxy*>(self)->forwardInvocation(inv); }

void setupProxy(Class* cls) {
    // Root methods go in first, so the two replacements below take the place of the root's entries
    // for these selectors.
    rt::detail::addRootMethods(cls);
    cls->replaceMethod(rt::sel::methodSignatureForSelector, reinterpret_cast<rt::IMP>(&proxyMethodSignatureForSelector),
                       rt::sel::methodSignatureForSelector.types());
    cls->replaceMethod(rt::sel::forwardInvocation, reinterpret_cast<rt::IMP>(&proxyForwardInvocation),
                       rt::sel::forwardInvocation.types());
}

}  // namespace

Class* NSProxy::staticClass() {
    // A function-local static, so the class is defined once even when several threads call this
    // together; nullptr is the missing superclass.
    static Class* const cls = Class::defineCompiled("NSProxy", nullptr, &NSProxy::rtCreate_<NSProxy>, &setupProxy);
    return cls;
}

static const rt::ClassRegistrar nsProxyRegistrar(&NSProxy::staticClass);

NSMethodSignature* NSProxy::methodSignatureForSelector(rt::SEL) {
    rt::raise(rt::NSInvalidArgumentException, "-[NSProxy methodSignatureForSelector:] called!");
}

void NSProxy::forwardInvocation(NSInvocation*) {
    rt::raise(rt::NSInvalidArgumentException, "-[NSProxy forwardInvocation:] called!");
}
