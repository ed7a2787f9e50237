/*
 * Gives the root class its runtime methods and carries out message forwarding and the
 * unrecognized-selector error. setupRoot is passed to Class::defineCompiled for NSObject and
 * installs C functions as runtime methods on the class and its metaclass; most of them call
 * NSObject's C++ members or Class queries. The detail functions drive forwarding in order:
 * forwardingTargetForSelector:, then methodSignatureForSelector: (falling back to
 * doesNotRecognizeSelector:), then forwardInvocation:. Each hook is sent only when the receiver
 * has a real method for it. performSelector: calls an implementation directly when its encoding
 * has an object or void result and object arguments, and forwards otherwise.
 */
#include "platform/runtime/NSObject.h"

#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Bootstrap.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Invocation.h"
#include "platform/runtime/Send.h"

#include <cstdio>
#include <functional>

namespace rt {

namespace sel {
// Typed selectors; add() registers each root method under the encoding that its selector's types()
// gives.
const Sel<bool(SEL)> respondsToSelector("respondsToSelector:");
const Sel<bool(SEL)> instancesRespondToSelector("instancesRespondToSelector:");
const Sel<bool(Protocol*)> conformsToProtocol("conformsToProtocol:");
const Sel<NSObject*(SEL)> forwardingTargetForSelector("forwardingTargetForSelector:");
const Sel<NSMethodSignature*(SEL)> methodSignatureForSelector("methodSignatureForSelector:");
const Sel<NSMethodSignature*(SEL)> instanceMethodSignatureForSelector("instanceMethodSignatureForSelector:");
const Sel<void(NSInvocation*)> forwardInvocation("forwardInvocation:");
const Sel<void(SEL)> doesNotRecognizeSelector("doesNotRecognizeSelector:");
const Sel<NSObject*(void*)> allocWithZone("allocWithZone:");
const Sel<NSObject*()> alloc("alloc");
const Sel<NSObject*()> init("init");
const Sel<NSObject*()> self("self");
const Sel<Class*()> class_("class");
const Sel<bool(Class*)> isKindOfClass("isKindOfClass:");
const Sel<bool(NSObject*)> isEqual("isEqual:");
const Sel<NSUInteger()> hash("hash");
}  // namespace sel

namespace {

// The 32-byte buffer holds a formatted pointer with room to spare.
std::string hexAddress(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Root methods. Class objects reach the instance methods too (the root metaclass inherits from
// the root class), so these work on any receiver through its class.
bool rootRespondsToSelector(NSObject* self, SEL, SEL s) { return s && self->isa()->instancesRespondTo(s); }

// Instance receivers land here. Roots set up with addRootMethods alone get no metaclass override,
// so a class receiver lands here as well, and its metaclass is mapped back to the instance class
// whose protocols are asked.
bool rootConformsToProtocol(NSObject* self, SEL, Protocol* p) {
    Class* c = self->isa();
    if (c->isMetaClass()) c = c->instanceClass();
    return c->conformsTo(p);
}

// On the metaclass the receiver is the Class object itself.
bool classConformsToProtocol(NSObject* self, SEL, Protocol* p) { return static_cast<Class*>(self)->conformsTo(p); }

bool classInstancesRespondToSelector(NSObject* self, SEL, SEL s) {
    return s && static_cast<Class*>(self)->instancesRespondTo(s);
}

// For an instance receiver cls is its class; for a class receiver it is the metaclass, so class
// methods are found. A null selector or a missing method gives null, and the signature is
// autoreleased for the caller.
NSMethodSignature* signatureFor(Class* cls, SEL s) {
    Method* m = s ? cls->instanceMethod(s) : nullptr;
    if (!m) return nullptr;
    return autorelease(NSMethodSignature::signatureWithObjCTypes(m->typeEncoding()));
}

NSMethodSignature* rootMethodSignatureForSelector(NSObject* self, SEL, SEL s) { return signatureFor(self->isa(), s); }

NSMethodSignature* classInstanceMethodSignatureForSelector(NSObject* self, SEL, SEL s) {
    return signatureFor(static_cast<Class*>(self), s);
}

// The default names no other target, so forwarding moves on to the signature step.
NSObject* rootForwardingTargetForSelector(NSObject*, SEL, SEL) { return nullptr; }

// Sent through the runtime so that an overriding doesNotRecognizeSelector: takes part.
void rootForwardInvocation(NSObject* self, SEL, NSInvocation* inv) {
    send(self, sel::doesNotRecognizeSelector, inv ? inv->selector() : nullptr);
}

void rootDoesNotRecognizeSelector(NSObject* self, SEL, SEL s) { doesNotRecognize(self, s); }

// The zone argument is ignored.
NSObject* classAllocWithZone(NSObject* self, SEL, void*) {
    // An owned reference, as the platform's alloc answers.
    return static_cast<Class*>(self)->createInstance().leak();
}

// alloc goes through allocWithZone: with a null zone, so an override of allocWithZone: also
// governs alloc.
NSObject* classAlloc(NSObject* self, SEL) { return send(self, sel::allocWithZone, nullptr); }

// Also registered as init, so the root init returns the receiver unchanged.
NSObject* rootSelf(NSObject* self, SEL) { return self; }

// For a class receiver this answers the class itself rather than its metaclass.
Class* rootClass(NSObject* self, SEL) {
    Class* c = self->isa();
    return c->isMetaClass() ? c->instanceClass() : c;
}

// These bridge runtime messages to the C++ members; isEqual and hash are virtual, so subclass
// overrides answer through the runtime too.
bool rootIsKindOfClass(NSObject* self, SEL, Class* c) { return self->isKindOfClass(c); }
bool rootIsMemberOfClass(NSObject* self, SEL, Class* c) { return self->isMemberOfClass(c); }
bool rootIsEqual(NSObject* self, SEL, NSObject* other) { return self->isEqual(other); }
NSUInteger rootHash(NSObject* self, SEL) { return self->hash(); }

// Only setupRoot registers this selector, so roots built with addRootMethods alone lack
// isMemberOfClass:.
const Sel<bool(Class*)> isMemberOfClassSel("isMemberOfClass:");

// fn is cast to the generic IMP, so its parameters must match the encoding in types.
void add(Class* c, SEL s, auto fn, const char* types) { c->replaceMethod(s, reinterpret_cast<IMP>(fn), types); }

// NSObject gets the shared root set plus the forwarding hooks, init, isMemberOfClass: and the
// class-side protocol, respond and signature queries. Roots that lack these hooks are handled by
// implementsHook.
void setupRoot(Class* cls) {
    detail::addRootMethods(cls);
    add(cls, sel::forwardingTargetForSelector, &rootForwardingTargetForSelector, sel::forwardingTargetForSelector.types());
    add(cls, sel::methodSignatureForSelector, &rootMethodSignatureForSelector, sel::methodSignatureForSelector.types());
    add(cls, sel::forwardInvocation, &rootForwardInvocation, sel::forwardInvocation.types());
    add(cls, sel::init, &rootSelf, sel::init.types());
    add(cls, isMemberOfClassSel, &rootIsMemberOfClass, isMemberOfClassSel.types());

    // Methods on the metaclass answer when the receiver is the class object.
    Class* meta = cls->metaclass();
    add(meta, sel::conformsToProtocol, &classConformsToProtocol, sel::conformsToProtocol.types());
    add(meta, sel::instancesRespondToSelector, &classInstancesRespondToSelector, sel::instancesRespondToSelector.types());
    add(meta, sel::instanceMethodSignatureForSelector, &classInstanceMethodSignatureForSelector,
        sel::instanceMethodSignatureForSelector.types());
}

}  // namespace

// The smallest method set a root class needs; it is exported so other root classes can share it.
void detail::addRootMethods(Class* cls) {
    add(cls, sel::respondsToSelector, &rootRespondsToSelector, sel::respondsToSelector.types());
    add(cls, sel::conformsToProtocol, &rootConformsToProtocol, sel::conformsToProtocol.types());
    add(cls, sel::doesNotRecognizeSelector, &rootDoesNotRecognizeSelector, sel::doesNotRecognizeSelector.types());
    add(cls, sel::self, &rootSelf, sel::self.types());
    add(cls, sel::class_, &rootClass, sel::class_.types());
    add(cls, sel::isKindOfClass, &rootIsKindOfClass, sel::isKindOfClass.types());
    add(cls, sel::isEqual, &rootIsEqual, sel::isEqual.types());
    add(cls, sel::hash, &rootHash, sel::hash.types());
    Class* meta = cls->metaclass();
    add(meta, sel::allocWithZone, &classAllocWithZone, sel::allocWithZone.types());
    add(meta, sel::alloc, &classAlloc, sel::alloc.types());
}

// Builds a message such as "-[Foo bar:]: unrecognized selector sent to instance" followed by the
// address, using "+[" and "class" for class receivers and the name "nil" for a null receiver, then
// raises.
void doesNotRecognize(const NSObject* receiver, SEL s) {
    Class* c = receiver ? receiver->isa() : nullptr;
    bool isClass = c && c->isMetaClass();
    std::string name = c ? c->name() : "nil";
    raise(NSInvalidArgumentException, std::string(isClass ? "+[" : "-[") + name + " " + selGetName(s) +
                                          "]: unrecognized selector sent to " + (isClass ? "class " : "instance ") +
                                          hexAddress(receiver));
}

// A nil object or nil selector answers false without sending; otherwise respondsToSelector: is
// sent, so overrides decide.
bool respondsTo(const NSObject* obj, SEL s) {
    if (!obj || !s) return false;
    return send(obj, sel::respondsToSelector, s);
}

namespace detail {

// receiver must not be null, because its class is read directly.
void typeMismatch(const NSObject* receiver, SEL s, const char* sent, const char* method) {
    Class* c = receiver->isa();
    raise(NSInvalidArgumentException, std::string(c->isMetaClass() ? "+[" : "-[") + c->name() + " " + selGetName(s) +
                                          "]: sent with types \"" + sent + "\" to a method of types \"" + method + "\"");
}

// A negative index leaves out the "at argument" part of the message.
void argumentSizeMismatch(const NSObject* receiver, SEL s, NSInteger index) {
    raise(NSInvalidArgumentException, std::string("-[") + receiver->isa()->name() + " " + selGetName(s) +
                                          "]: the forwarding signature does not fit the message" +
                                          (index >= 0 ? " at argument " + std::to_string(index) : std::string()));
}

namespace {

// A root class other than NSObject (a proxy) may lack the forwarding hooks; sending one to it
// would forward again without end.
bool implementsHook(const NSObject* receiver, SEL hook) {
    // A forwarding entry counts as missing, because sending the hook would only forward again.
    Method* m = receiver->isa()->lookup(hook);
    return m && !isForwardingEntry(m->implementation());
}

}  // namespace

// Answers null when the receiver lacks the hook.
NSObject* forwardingTarget(NSObject* receiver, SEL s) {
    if (!implementsHook(receiver, sel::forwardingTargetForSelector)) return nullptr;
    return send(receiver, sel::forwardingTargetForSelector, s);
}

// Returns only a non-null signature. Without one, doesNotRecognizeSelector: is sent if
// implemented, and doesNotRecognize raises either way.
NSMethodSignature* forwardingSignature(NSObject* receiver, SEL s) {
    NSMethodSignature* sig = nullptr;
    if (implementsHook(receiver, sel::methodSignatureForSelector)) sig = send(receiver, sel::methodSignatureForSelector, s);
    if (!sig) {
        if (implementsHook(receiver, sel::doesNotRecognizeSelector)) send(receiver, sel::doesNotRecognizeSelector, s);
        doesNotRecognize(receiver, s);  // an override that returned still fails the send
    }
    return sig;
}

// Only the target and selector are set; every other argument starts as zero bytes.
Ref<NSInvocation> forwardingInvocation(NSObject* receiver, SEL s) {
    NSMethodSignature* sig = forwardingSignature(receiver, s);
    Ref<NSInvocation> inv = NSInvocation::invocationWithMethodSignature(sig);
    inv->setTarget(receiver);
    inv->setSelector(s);
    return inv;
}

void forwardInvocation(NSObject* receiver, NSInvocation* invocation) {
    // A receiver with no forwardInvocation: method fails as an unrecognized send of the original
    // selector.
    if (!implementsHook(receiver, sel::forwardInvocation)) doesNotRecognize(receiver, invocation->selector());
    send(receiver, sel::forwardInvocation, invocation);
}

}  // namespace detail

}  // namespace rt

using rt::Class;

// The static local is initialized once, thread-safely, defining NSObject with no superclass, its
// factory and setupRoot.
Class* NSObject::staticClass() {
    static Class* const cls = Class::defineCompiled("NSObject", nullptr, &NSObject::rtCreate_<NSObject>, &rt::setupRoot);
    return cls;
}

// Hands staticClass to a ClassRegistrar during static initialization.
static const rt::ClassRegistrar nsObjectRegistrar(&NSObject::staticClass);

// A null class answers false.
bool NSObject::isKindOfClass(const Class* cls) const noexcept {
    if (!cls) return false;
    return isa()->isSubclassOf(cls);
}

// Only an exact class match counts; subclasses do not.
bool NSObject::isMemberOfClass(const Class* cls) const noexcept { return isa() == cls; }

bool NSObject::respondsToSelector(rt::SEL s) { return rt::respondsTo(this, s); }

bool NSObject::conformsToProtocol(rt::Protocol* protocol) { return rt::send(this, rt::sel::conformsToProtocol, protocol); }

std::string NSObject::description() const {
    return "<" + isa()->name() + ": " + rt::hexAddress(this) + ">";
}

// By default an object equals only itself, which keeps hash, based on the address, consistent with
// isEqual.
bool NSObject::isEqual(const NSObject* other) const { return this == other; }

NSUInteger NSObject::hash() const { return std::hash<const void*>()(this); }

rt::Ref<NSObject> NSObject::copy() const {
    // Raises an unrecognized copyWithZone: error; a class that supports copying overrides this
    // member.
    rt::doesNotRecognize(this, rt::selRegisterName("copyWithZone:"));
}

rt::Ref<NSObject> NSObject::mutableCopy() const {
    rt::doesNotRecognize(this, rt::selRegisterName("mutableCopyWithZone:"));
}

namespace {

// The object-only shapes that performSelector: accepts.
template <class... A>
rt::Ref<NSObject> performWith(NSObject* self, rt::SEL s, A... args) {
    // Looks up a real method first, then compares its encoding with the object-returning shape and
    // then the void shape. Interned pointers are compared before falling back to typesMatch.
    rt::Method* m = self->isa()->lookup(s);
    if (m && !rt::isForwardingEntry(m->implementation())) {
        const char* types = m->typeEncoding();
        const char* want = rt::internTypes(rt::methodTypes<NSObject*, A...>());
        const char* wantVoid = rt::internTypes(rt::methodTypes<void, A...>());
        if (types == want || rt::typesMatch(types, want)) {
            return rt::Ref<NSObject>(reinterpret_cast<NSObject* (*)(NSObject*, rt::SEL, A...)>(m->implementation())(self, s, args...));
        }
        if (types == wantVoid || rt::typesMatch(types, wantVoid)) {
            reinterpret_cast<void (*)(NSObject*, rt::SEL, A...)>(m->implementation())(self, s, args...);
            // A void method answers a null Ref.
            return nullptr;
        }
        // Any other encoding raises a type mismatch.
        rt::detail::typeMismatch(self, s, want, types);
    }
    // With no real method, a selector typed as returning an object with A arguments is built from
    // the name, so the forwarding path knows the call's shape.
    rt::Sel<NSObject*(A...)> typed(rt::selGetName(s));
    return rt::Ref<NSObject>(rt::detail::forward<NSObject*, A...>(self, typed, args...));
}

}  // namespace

rt::Ref<NSObject> NSObject::performSelector(rt::SEL s) { return performWith(this, s); }

rt::Ref<NSObject> NSObject::performSelector(rt::SEL s, NSObject* object) { return performWith(this, s, object); }

rt::Ref<NSObject> NSObject::performSelector(rt::SEL s, NSObject* object1, NSObject* object2) {
    return performWith(this, s, object1, object2);
}
