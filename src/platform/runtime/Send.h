// Message sending. `rt::send(receiver, sel, args...)` looks the selector up in the receiver's
// class (through the class's cache), checks that the method has the selector's shape and calls
// it. A nil receiver answers zero. A receiver without the method goes through forwarding:
// forwardingTargetForSelector:, then methodSignatureForSelector: and forwardInvocation: with an
// invocation, and last doesNotRecognizeSelector:, which raises NSInvalidArgumentException.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace rt {

namespace detail {

// Arguments: a Ref is passed as its raw pointer (borrowed for the call).
template <class A, class P>
A toArg(P&& p) {
    using D = std::remove_cvref_t<P>;
    if constexpr (IsRef<D>::value) return static_cast<A>(p.get());
    else return static_cast<A>(std::forward<P>(p));
}

template <class R>
R zero() {
    if constexpr (std::is_void_v<R>) return;
    else return R{};
}

[[noreturn]] void typeMismatch(const NSObject* receiver, SEL sel, const char* sent, const char* method);
NSObject* forwardingTarget(NSObject* receiver, SEL sel);
// The signature to forward with, or raises "unrecognized selector" when there is none.
NSMethodSignature* forwardingSignature(NSObject* receiver, SEL sel);
// The invocation to forward, or raises "unrecognized selector" when there is no signature.
Ref<NSInvocation> forwardingInvocation(NSObject* receiver, SEL sel);
void forwardInvocation(NSObject* receiver, NSInvocation* invocation);
[[noreturn]] void argumentSizeMismatch(const NSObject* receiver, SEL sel, NSInteger index);
// The operations every root class answers itself (NSObject, NSProxy): responding, conforming,
// identity, kind, equality and making instances; none of the forwarding hooks.
void addRootMethods(Class* root);

template <class R, class... A>
R forward(NSObject* self, const Sel<R(A...)>& s, A... args) {
    if (NSObject* target = forwardingTarget(self, s.sel()); target && target != self) {
        Method* m = target->isa()->lookup(s.sel());
        if (m && !isForwardingEntry(m->implementation())) {
            if (m->typeEncoding() != s.types() && !typesMatch(m->typeEncoding(), s.types()))
                typeMismatch(target, s.sel(), s.types(), m->typeEncoding());
            return reinterpret_cast<R (*)(NSObject*, SEL, A...)>(m->implementation())(target, s.sel(), args...);
        }
        return forward<R, A...>(target, s, args...);
    }
    Ref<NSInvocation> inv = forwardingInvocation(self, s.sel());
    NSMethodSignature* sig = inv->methodSignature();
    if (sig->numberOfArguments() != sizeof...(A) + 2) argumentSizeMismatch(self, s.sel(), -1);
    NSInteger index = 2;
    [[maybe_unused]] auto put = [&](auto& value) {
        if (sig->argumentSizeAtIndex(static_cast<NSUInteger>(index)) != sizeof(value))
            argumentSizeMismatch(self, s.sel(), index);
        inv->setArgument(&value, index++);
    };
    (put(args), ...);
    forwardInvocation(self, inv.get());
    if constexpr (std::is_void_v<R>) {
        return;
    } else {
        if (sig->methodReturnLength() != sizeof(R)) argumentSizeMismatch(self, s.sel(), -1);
        R result{};
        inv->getReturnValue(&result);
        return result;
    }
}

}  // namespace detail

template <class R, class... A, class... P>
R send(const NSObject* receiver, const Sel<R(A...)>& s, P&&... p) {
    static_assert(sizeof...(A) == sizeof...(P), "wrong number of arguments for this selector");
    NSObject* self = const_cast<NSObject*>(receiver);
    if (!self) return detail::zero<R>();
    Method* m = self->isa()->lookup(s.sel());
    if (m) {
        IMP imp = m->implementation();
        if (!isForwardingEntry(imp)) {
            if (m->typeEncoding() != s.types() && !typesMatch(m->typeEncoding(), s.types()))
                detail::typeMismatch(self, s.sel(), s.types(), m->typeEncoding());
            return reinterpret_cast<R (*)(NSObject*, SEL, A...)>(imp)(self, s.sel(), detail::toArg<A>(std::forward<P>(p))...);
        }
    }
    return detail::forward<R, A...>(self, s, detail::toArg<A>(std::forward<P>(p))...);
}

template <class T, class R, class... A, class... P>
R send(const Ref<T>& receiver, const Sel<R(A...)>& s, P&&... p) {
    return send(static_cast<const NSObject*>(receiver.get()), s, std::forward<P>(p)...);
}

// Sends to the implementation found from `cls`'s superclass up: the inherited behaviour of a
// method that `cls` overrides.
template <class R, class... A, class... P>
R sendSuper(NSObject* self, Class* cls, const Sel<R(A...)>& s, P&&... p) {
    if (!self) return detail::zero<R>();
    Class* start = cls ? cls->superclass() : nullptr;
    Method* m = start ? start->lookup(s.sel()) : nullptr;
    if (m && !isForwardingEntry(m->implementation())) {
        if (m->typeEncoding() != s.types() && !typesMatch(m->typeEncoding(), s.types()))
            detail::typeMismatch(self, s.sel(), s.types(), m->typeEncoding());
        return reinterpret_cast<R (*)(NSObject*, SEL, A...)>(m->implementation())(self, s.sel(), detail::toArg<A>(std::forward<P>(p))...);
    }
    return detail::forward<R, A...>(self, s, detail::toArg<A>(std::forward<P>(p))...);
}

// respondsToSelector: sent to the object (nil answers NO).
bool respondsTo(const NSObject* obj, SEL sel);

// Sends when the object responds to the selector; otherwise answers zero. The usual way to
// call an optional delegate method.
template <class R, class... A, class... P>
R sendIfResponds(const NSObject* receiver, const Sel<R(A...)>& s, P&&... p) {
    if (!respondsTo(receiver, s.sel())) return detail::zero<R>();
    return send(receiver, s, std::forward<P>(p)...);
}
template <class T, class R, class... A, class... P>
R sendIfResponds(const Ref<T>& receiver, const Sel<R(A...)>& s, P&&... p) {
    return sendIfResponds(static_cast<const NSObject*>(receiver.get()), s, std::forward<P>(p)...);
}

// Root selectors the runtime itself sends.
namespace sel {
extern const Sel<bool(SEL)> respondsToSelector;
extern const Sel<bool(SEL)> instancesRespondToSelector;
extern const Sel<bool(Protocol*)> conformsToProtocol;
extern const Sel<NSObject*(SEL)> forwardingTargetForSelector;
extern const Sel<NSMethodSignature*(SEL)> methodSignatureForSelector;
extern const Sel<NSMethodSignature*(SEL)> instanceMethodSignatureForSelector;
extern const Sel<void(NSInvocation*)> forwardInvocation;
extern const Sel<void(SEL)> doesNotRecognizeSelector;
extern const Sel<NSObject*(void*)> allocWithZone;
extern const Sel<NSObject*()> alloc;
extern const Sel<NSObject*()> init;
extern const Sel<NSObject*()> self;
extern const Sel<Class*()> class_;
extern const Sel<bool(Class*)> isKindOfClass;
extern const Sel<bool(NSObject*)> isEqual;
extern const Sel<NSUInteger()> hash;
}  // namespace sel

// The raised reason for a missing method: "-[Class sel]: unrecognized selector sent to instance 0x…".
[[noreturn]] void doesNotRecognize(const NSObject* receiver, SEL sel);

}  // namespace rt
