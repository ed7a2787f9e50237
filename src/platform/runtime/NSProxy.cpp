#include "platform/runtime/NSProxy.h"

#include "platform/runtime/Bootstrap.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Send.h"

namespace {

using rt::Class;
using rt::SEL;

// The root operations a proxy answers itself; everything else is forwarded. Class objects reach
// them too, since a root metaclass inherits from its root class.
bool proxyRespondsToSelector(NSObject* self, SEL, SEL s) { return s && self->isa()->instancesRespondTo(s); }

bool proxyConformsToProtocol(NSObject* self, SEL, rt::Protocol* p) {
    Class* c = self->isa();
    if (c->isMetaClass()) c = c->instanceClass();
    return c->conformsTo(p);
}

NSMethodSignature* proxyMethodSignatureForSelector(NSObject* self, SEL, SEL s) {
    return static_cast<NSProxy*>(self)->methodSignatureForSelector(s);
}

void proxyForwardInvocation(NSObject* self, SEL, NSInvocation* inv) { static_cast<NSProxy*>(self)->forwardInvocation(inv); }

void proxyDoesNotRecognizeSelector(NSObject* self, SEL, SEL s) { rt::doesNotRecognize(self, s); }

NSObject* proxySelf(NSObject* self, SEL) { return self; }

Class* proxyClass(NSObject* self, SEL) {
    Class* c = self->isa();
    return c->isMetaClass() ? c->instanceClass() : c;
}

bool proxyIsKindOfClass(NSObject* self, SEL, Class* c) { return self->isKindOfClass(c); }
bool proxyIsEqual(NSObject* self, SEL, NSObject* other) { return self->isEqual(other); }
NSUInteger proxyHash(NSObject* self, SEL) { return self->hash(); }

NSObject* proxyAllocWithZone(NSObject* self, SEL, void*) { return static_cast<Class*>(self)->createInstance().leak(); }
NSObject* proxyAlloc(NSObject* self, SEL) { return rt::send(self, rt::sel::allocWithZone, nullptr); }

void setupProxy(Class* cls) {
    auto add = [](Class* c, SEL s, auto fn, const char* types) { c->replaceMethod(s, reinterpret_cast<rt::IMP>(fn), types); };
    namespace sel = rt::sel;
    add(cls, sel::respondsToSelector, &proxyRespondsToSelector, sel::respondsToSelector.types());
    add(cls, sel::conformsToProtocol, &proxyConformsToProtocol, sel::conformsToProtocol.types());
    add(cls, sel::methodSignatureForSelector, &proxyMethodSignatureForSelector, sel::methodSignatureForSelector.types());
    add(cls, sel::forwardInvocation, &proxyForwardInvocation, sel::forwardInvocation.types());
    add(cls, sel::doesNotRecognizeSelector, &proxyDoesNotRecognizeSelector, sel::doesNotRecognizeSelector.types());
    add(cls, sel::self, &proxySelf, sel::self.types());
    add(cls, sel::class_, &proxyClass, sel::class_.types());
    add(cls, sel::isKindOfClass, &proxyIsKindOfClass, sel::isKindOfClass.types());
    add(cls, sel::isEqual, &proxyIsEqual, sel::isEqual.types());
    add(cls, sel::hash, &proxyHash, sel::hash.types());
    Class* meta = cls->metaclass();
    add(meta, sel::allocWithZone, &proxyAllocWithZone, sel::allocWithZone.types());
    add(meta, sel::alloc, &proxyAlloc, sel::alloc.types());
}

}  // namespace

Class* NSProxy::staticClass() {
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
