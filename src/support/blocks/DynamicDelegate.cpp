/*
 * Gives one object, per protocol, a dynamic delegate whose protocol methods run closures installed
 * at run time, while every other message goes on to the real delegate.
 * `dynamicDelegateForProtocol` finds or makes, on the serial background queue, a cluster class for
 * the protocol and then a uniquely named subclass with a single instance, which the object keeps
 * through an association keyed by the protocol pointer. `implementMethodClassMethodWithBlock`
 * either installs a closure directly as a method of that per-instance class, or keeps it in the
 * class's block map when the cluster already implements the selector. The runtime overrides then
 * report installed and mapped closures as implemented. The destructor clears the per-instance
 * class's closures and disposes of the class on the same queue.
 */
#include "support/blocks/DynamicDelegate.h"

#include "platform/foundation/NSUUID.h"
#include "support/blocks/BlockClosure.h"

#include <cstdio>
#include <cstring>

TN_DEFINE_CLASS(DynamicDelegate) {
    b.method<&DynamicDelegate::respondsToSelector_>(rt::sel::respondsToSelector);
    b.method<&DynamicDelegate::forwardingTargetForSelector_>(rt::sel::forwardingTargetForSelector);
    b.classMethod<&DynamicDelegate::allocWithZone_>(rt::sel::allocWithZone);
    b.classMethod<&DynamicDelegate::instancesRespondToSelector_>(rt::sel::instancesRespondToSelector);
    // The metaclass gets its own respondsToSelector:, so asking a class whether it responds also
    // counts closures installed as class methods.
    b.classMethod<&DynamicDelegate::classRespondsToSelector_>(rt::sel::respondsToSelector);
    b.classMethod<&DynamicDelegate::conformsToProtocol_>(rt::sel::conformsToProtocol);
}

namespace {

// Only the addresses of these three serve as association keys; each names a different map or value
// kept on a class.
const char protocolKey = 0;
const char blockMapKey = 0;
const char implementationMapKey = 0;

[[noreturn]] void fail(const char* operation, const std::string& message) {
    rt::raise(rt::NSInternalInconsistencyException, std::string(operation) + ": " + message);
}

const char* const kImplementOperation = "+[DynamicDelegate implementMethod:classMethod:withBlock:]";

// The prefix keeps an instance method and a class method with the same selector apart; instance
// `foo:` maps to "-foo:", class `foo:` to "+foo:".
rt::Ref<NSString> methodKey(rt::SEL selector, bool classMethod) {
    return NSString::with(std::string(1, classMethod ? '+' : '-') + rt::selGetName(selector));
}

// The cluster class: the one whose superclass is DynamicDelegate, from `cls` up.
rt::Class* clusterOf(rt::Class* cls) {
    rt::Class* base = DynamicDelegate::staticClass();
    for (rt::Class* c = cls; c; c = c->superclass()) {
        if (c->superclass() == base) return c;
    }
    // Null for DynamicDelegate itself and for any class not under it.
    return nullptr;
}

// A map kept by the class, or null when it has none yet.
NSMutableDictionary* existingMap(rt::Class* cls, const void* key) {
    rt::Ref<NSObject> map = rt::getAssociatedObject(cls, key);
    // The pointer stays valid after the Ref goes only because the association still retains the
    // dictionary.
    return static_cast<NSMutableDictionary*>(map.get());  // the class keeps it
}

// Like existingMap, but on first use it creates an empty dictionary and has the class retain it,
// so the pointer returned outlives `fresh`.
NSMutableDictionary* mapOf(rt::Class* cls, const void* key) {
    if (NSMutableDictionary* map = existingMap(cls, key)) return map;
    auto fresh = NSMutableDictionary::dictionary();
    rt::setAssociatedObject(cls, key, fresh.get(), rt::AssociationPolicy::RetainNonatomic);
    return fresh.get();
}

// The closure's result and parameters (after the closure itself) against the method's (after
// the receiver and the selector). Fewer parameters pass; more than the method has do not.
bool isCompatibleClosure(const NSMethodSignature* method, const NSMethodSignature* closure) {
    if (!method || !closure) return false;
    if (std::strcmp(method->methodReturnType(), closure->methodReturnType()) != 0) return false;
    // Closure argument i lines up with method argument i+1. Example: a method `v@:@q` has 4
    // arguments. A closure `v@?@` (2 arguments) checks only index 1 against method index 2 and
    // passes. A closure with 4 arguments reaches i = 3, where i + 1 = 4 is not below 4, so it
    // fails.
    for (NSUInteger i = 1; i < closure->numberOfArguments(); ++i) {
        if (i + 1 >= method->numberOfArguments()) return false;
        if (std::strcmp(closure->getArgumentTypeAtIndex(i), method->getArgumentTypeAtIndex(i + 1)) != 0) return false;
    }
    return true;
}

// An existing class of that name is reused only if it sits directly under DynamicDelegate.
// Otherwise the class is made and registered. setProtocol ignores a cluster that already has a
// protocol.
rt::Class* clusterSubclassForProtocol(rt::Protocol* protocol) {
    const char* operation = "Class dd_clusterSubclassForProtocol(Protocol *)";
    std::string name = "Dynamic" + protocol->name();
    rt::Class* cls = rt::Class::named(name);
    if (cls) {
        if (cls->superclass() != DynamicDelegate::staticClass()) {
            fail(operation, "Dynamic delegate cluster subclass " + name + " must be subclass of DynamicDelegate");
        }
    } else {
        cls = rt::Class::allocateClassPair(DynamicDelegate::staticClass(), name);
        if (!cls) fail(operation, "Could not allocate DynamicDelegate cluster subclass for protocol <" + protocol->name() + ">");
        rt::Class::registerClassPair(cls);
    }
    DynamicDelegate::setProtocol(cls, protocol);
    return cls;
}

// For a class named Picker and suffix "Delegate", only <PickerDelegate> is looked up. When no such
// protocol exists, this raises instead of returning null.
rt::Protocol* namedProtocol(rt::Class* cls, const char* suffix, const char* operation, const char* role) {
    std::string tried = cls->name() + suffix;
    rt::Protocol* protocol = rt::Protocol::named(tried);
    if (!protocol) {
        fail(operation, std::string("Specify protocol explicitly: could not determine ") + role + " protocol for class " +
                            cls->name() + " (tried <" + tried + ">)");
    }
    return protocol;
}

std::string hexAddress(const void* p) {
    char buf[32];
    // `%p` fits easily in 32 bytes, and snprintf truncates and terminates the string anyway.
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

}  // namespace

// --- Every object's dynamic delegates

DynamicDelegate* DynamicDelegate::dynamicDelegateForProtocol(NSObject* object, rt::Protocol* protocol) {
    // A null object never reaches the queue, so no delegate or class is made for it.
    if (!object) return nullptr;
    DynamicDelegate* found = nullptr;
    // The serial queue makes lookup and creation one step, so two threads asking for the same
    // object and protocol get the same instance. The lambda writes `found` by reference, which
    // works because dispatch_sync waits for it.
    dispatch_sync(dynamicDelegateBackgroundQueue(), [&] {
        if (rt::Ref<NSObject> existing = rt::getAssociatedObject(object, protocol)) {
            found = static_cast<DynamicDelegate*>(existing.get());  // the object keeps it
            return;
        }
        rt::Class* cluster = clusterSubclassForProtocol(protocol);
        // A UUID in the name makes each per-instance class new, so closures installed on one
        // delegate never reach another delegate of the same protocol.
        std::string name = cluster->name() + "/" + NSUUID::UUID()->UUIDString()->utf8();
        rt::Class* cls = rt::Class::allocateClassPair(cluster, name);
        if (!cls) {
            fail("-[NSObject(DynamicDelegate) dynamicDelegateForProtocol:]",
                 "Could not allocate DynamicDelegate subclass for protocol <" + protocol->name() + ">");
        }
        rt::Class::registerClassPair(cls);
        // alloc answers an owned reference, which adopt takes over. Once `made` ends, the object's
        // retaining association is the only owner.
        auto made = rt::adopt(static_cast<DynamicDelegate*>(rt::send(cls, rt::sel::alloc)));
        made->setDelegatingObject(object);
        rt::setAssociatedObject(object, protocol, made.get(), rt::AssociationPolicy::RetainNonatomic);
        found = made.get();
    });
    return found;
}

DynamicDelegate* DynamicDelegate::dynamicDelegate(NSObject* object) {
    if (!object) return nullptr;
    // The protocol is looked up before the queue is entered, so an unnamed protocol raises on the
    // caller's thread.
    return dynamicDelegateForProtocol(object, delegateProtocol(object->isa()));
}

DynamicDelegate* DynamicDelegate::dynamicDataSource(NSObject* object) {
    if (!object) return nullptr;
    return dynamicDelegateForProtocol(object, dataSourceProtocol(object->isa()));
}

rt::Protocol* DynamicDelegate::delegateProtocol(rt::Class* cls) {
    return namedProtocol(cls, "Delegate", "Protocol *dd_delegateProtocol(Class)", "delegate");
}

rt::Protocol* DynamicDelegate::dataSourceProtocol(rt::Class* cls) {
    return namedProtocol(cls, "DataSource", "Protocol *dd_dataSourceProtocol(Class)", "data source");
}

// --- Class operations

dispatch_queue_t DynamicDelegate::dynamicDelegateBackgroundQueue() {
    // A function-local static is initialised once, even under concurrent first calls. leak keeps
    // the queue alive for the whole process.
    static DispatchQueue* const queue = dispatch_queue_create("DynamicDelegate.backgroundQueue", DISPATCH_QUEUE_SERIAL).leak();
    return dispatch_queue_t(queue);
}

// Going through clusterOf means the per-instance class and its cluster give the same answer.
rt::Protocol* DynamicDelegate::protocol(rt::Class* cls) {
    rt::Class* cluster = clusterOf(cls);
    if (!cluster) return nullptr;
    rt::Ref<NSObject> kept = rt::getAssociatedObject(cluster, &protocolKey);
    return static_cast<rt::Protocol*>(kept.get());  // protocols live for the process
}

void DynamicDelegate::setProtocol(rt::Class* cls, rt::Protocol* protocol) {
    const char* operation = "+[DynamicDelegate setProtocol:]";
    rt::Class* cluster = clusterOf(cls);
    // The first protocol set wins. Later calls, null protocols and classes outside the tree are
    // ignored silently.
    if (!cluster || !protocol || DynamicDelegate::protocol(cls)) return;
    // The Assign policy stores the protocol without retaining it.
    rt::setAssociatedObject(cluster, &protocolKey, protocol, rt::AssociationPolicy::Assign);
    if (!cluster->conformsTo(protocol) && !cluster->addProtocol(protocol)) {
        fail(operation, "Protocol <" + protocol->name() + "> could not be added to " + cluster->name());
    }
    // Each property the protocol declares is added to the cluster when absent. An existing one
    // must have exactly the same attribute string, or this raises.
    for (const rt::Property& declared : protocol->properties()) {
        std::optional<rt::Property> existing = cluster->property(declared.name);
        if (!existing) {
            if (!cluster->addProperty(declared.name, declared.attributes)) {
                fail(operation, "Property \"" + declared.name + "\" could not be added to " + cluster->name());
            }
        } else if (existing->attributes != declared.attributes) {
            fail(operation, "Property \"" + declared.name + "\" on class " + cluster->name() +
                                " does not match declaration in protocol <" + protocol->name() + ">");
        }
    }
}

NSMutableDictionary* DynamicDelegate::blockMap(rt::Class* cls) { return mapOf(cls, &blockMapKey); }

NSMutableDictionary* DynamicDelegate::implementationMap(rt::Class* cls) { return mapOf(cls, &implementationMapKey); }

rt::Block* DynamicDelegate::blockImplementationForMethodClassMethod(rt::Class* cls, rt::SEL selector, bool classMethod) {
    auto key = methodKey(selector, classMethod);
    // Only existingMap is used, so a lookup never creates empty maps. The block map is checked
    // before the closures installed as methods.
    if (NSMutableDictionary* blocks = existingMap(cls, &blockMapKey)) {
        if (NSObject* block = blocks->objectForKey(key.get())) return static_cast<rt::Block*>(block);
    }
    if (NSMutableDictionary* closures = existingMap(cls, &implementationMapKey)) {
        if (NSObject* closure = closures->objectForKey(key.get())) return static_cast<BlockClosure*>(closure)->block();
    }
    return nullptr;
}

void DynamicDelegate::implementMethodClassMethodWithBlock(rt::Class* cls, rt::SEL selector, bool classMethod,
                                                          rt::Block* block) {
    if (!selector) fail(kImplementOperation, "Attempt to implement/remove NULL selector");
    auto key = methodKey(selector, classMethod);
    // Class methods live on the metaclass, so both replacement and removal act there.
    rt::Class* target = classMethod ? cls->metaclass() : cls;

    if (!block) {
        // A closure in the block map leaves no method behind, so dropping the entry is enough to
        // remove it.
        if (NSMutableDictionary* blocks = existingMap(cls, &blockMapKey); blocks && blocks->objectForKey(key.get())) {
            blocks->removeObjectForKey(key.get());
            return;
        }
        NSMutableDictionary* closures = existingMap(cls, &implementationMapKey);
        if (!closures || !closures->objectForKey(key.get())) return;
        rt::Method* method = target->ownMethod(selector);
        // Without an own method the type string is empty, so its first character is not '{' and
        // plain forwarding is chosen. A return type starting with '{' (a struct) needs the
        // struct-returning forwarder.
        const char* types = method ? method->typeEncoding() : "";
        target->replaceMethod(selector, types[0] == '{' ? rt::msgForwardStret : rt::msgForward, types);
        // Only now that the method forwards again may its closure go.
        closures->removeObjectForKey(key.get());
        return;
    }

    rt::Protocol* proto = protocol(cls);
    if (!proto) return;
    // The required declaration is looked up first, then the optional one, in the instance or class
    // half of the protocol as `classMethod` says.
    rt::MethodDescription description = proto->methodDescription(selector, true, !classMethod);
    if (!description) description = proto->methodDescription(selector, false, !classMethod);
    if (!description) return;

    auto methodSignature = NSMethodSignature::signatureWithObjCTypes(description.types);
    auto closureSignature = NSMethodSignature::signatureWithObjCTypes(block->signature());
    if (!isCompatibleClosure(methodSignature.get(), closureSignature.get())) {
        fail(kImplementOperation, std::string("Attempt to implement ") + (classMethod ? "class" : "instance") +
                                      " selector with incompatible block (selector: " + (classMethod ? '+' : '-') +
                                      rt::selGetName(selector) + ")");
    }

    // When the superclass (normally the cluster) already responds, its hand-written method stays
    // in place and reads the copied closure from the block map, rather than being replaced.
    rt::Class* superclass = cls->superclass();
    const bool inherited = classMethod ? rt::send(superclass, rt::sel::respondsToSelector, selector)
                                       : rt::send(superclass, rt::sel::instancesRespondToSelector, selector);
    if (inherited) {
        blockMap(cls)->setObjectForKey(block->copy().get(), key.get());
        return;
    }

    // The closure is given the protocol's method signature, so its function pointer can be
    // installed under that signature.
    auto closure = BlockClosure::alloc()->initWithBlockMethodSignature(block, methodSignature.get());
    NSMutableDictionary* closures = implementationMap(cls);
    // The closure being replaced (if any) stays until the method no longer points at it.
    rt::Ref<NSObject> previous(closures->objectForKey(key.get()));
    closures->setObjectForKey(closure.get(), key.get());
    // The method takes the protocol's type encoding, which is the same encoding
    // `isCompatibleClosure` checked the closure against.
    target->replaceMethod(selector, closure->functionPointer(), description.types);
}

std::string DynamicDelegate::classDescription(rt::Class* cls) {
    rt::Protocol* proto = protocol(cls);
    return "DynamicDelegate[" + (proto ? proto->name() : std::string("(null)")) + "]";
}

// --- Runtime methods

NSObject* DynamicDelegate::allocWithZone_(rt::Class* cls, void*) {
    // DynamicDelegate and its cluster classes, the first two levels, cannot be instantiated. Only
    // a class two levels below, made per instance, can.
    if (cls == staticClass() || cls->superclass() == staticClass()) {
        fail("+[DynamicDelegate allocWithZone:]", "Tried to initialize instance of abstract dynamic delegate class " + cls->name());
    }
    return cls->createInstance().leak();  // an owned reference, as alloc answers
}

bool DynamicDelegate::instancesRespondToSelector_(rt::Class* cls, rt::SEL selector) {
    if (!selector) return false;
    // This asks the implementation that DynamicDelegate overrides. A selector set back to the
    // forwarding entry by a removal then counts as not implemented, even though the class still
    // has a method for it.
    const bool inherited = rt::sendSuper(cls, staticClass()->metaclass(), rt::sel::instancesRespondToSelector, selector);
    if (inherited && !rt::isForwardingEntry(cls->methodImplementation(selector))) return true;
    NSMutableDictionary* blocks = existingMap(cls, &blockMapKey);
    // This is true when an instance closure is kept in the block map, under a "-" key, for this
    // exact class.
    return blocks && blocks->objectForKey(methodKey(selector, false).get());
}

bool DynamicDelegate::classRespondsToSelector_(rt::Class* cls, rt::SEL selector) {
    if (!selector) return false;
    const bool inherited = rt::sendSuper(cls, staticClass()->metaclass(), rt::sel::respondsToSelector, selector);
    // This mirrors instancesRespondToSelector_, using the metaclass's implementation and the "+"
    // key.
    if (inherited && !rt::isForwardingEntry(cls->metaclass()->methodImplementation(selector))) return true;
    NSMutableDictionary* blocks = existingMap(cls, &blockMapKey);
    return blocks && blocks->objectForKey(methodKey(selector, true).get());
}

bool DynamicDelegate::conformsToProtocol_(rt::Class* cls, rt::Protocol* proto) {
    rt::Protocol* own = protocol(cls);
    // Conformance is by protocol equality with the cluster's protocol. Anything else goes to the
    // inherited check.
    if (own && proto && own->isEqual(proto)) return true;
    return rt::sendSuper(cls, staticClass()->metaclass(), rt::sel::conformsToProtocol, proto);
}

bool DynamicDelegate::respondsToSelector_(rt::SEL selector) {
    // This goes through the class-level override, so closures count; then the real delegate is
    // asked, if it still exists.
    if (rt::send(getClass(), rt::sel::instancesRespondToSelector, selector)) return true;
    rt::Ref<NSObject> real = realDelegate();
    return real && real->respondsToSelector(selector);
}

// The weak reference is locked into a temporary Ref. Autoreleasing it keeps the returned pointer
// valid after that Ref ends.
NSObject* DynamicDelegate::forwardingTargetForSelector_(rt::SEL) { return rt::autorelease(realDelegate()); }

// --- Instances

DynamicDelegate::DynamicDelegate() : handlers_(NSMutableDictionary::dictionary()) {}

DynamicDelegate::~DynamicDelegate() {
    rt::Class* cls = getClass();
    // Only the class made for this one instance goes; cluster classes stay for the process.
    rt::Class* cluster = clusterOf(cls);
    // A class not under a cluster, or a cluster itself, is never disposed of here.
    if (!cluster || cluster == cls) return;
    // Only the name is captured, and the class is looked up again on the queue. Its installed
    // closures are released before the class pair is disposed of.
    dispatch_async(dynamicDelegateBackgroundQueue(), [name = cls->name()] {
        rt::Class* made = rt::Class::named(name);
        if (!made) return;
        if (NSMutableDictionary* closures = existingMap(made, &implementationMapKey)) closures->removeAllObjects();
        rt::Class::disposeClassPair(made);
    });
}

void DynamicDelegate::setRealDelegate(NSObject* delegate) {
    // forwardingTargetForSelector_ answers the real delegate, so storing this object would forward
    // messages back to itself.
    if (delegate == this) delegate = nullptr;
    realDelegate_ = delegate;
}

rt::Block* DynamicDelegate::blockImplementationForMethod(rt::SEL selector) {
    // getClass() is this delegate's own per-instance class, so each wrapper here acts on this
    // delegate alone.
    return blockImplementationForMethodClassMethod(getClass(), selector, false);
}

void DynamicDelegate::implementMethodWithBlock(rt::SEL selector, rt::Block* block) {
    implementMethodClassMethodWithBlock(getClass(), selector, false, block);
}

void DynamicDelegate::removeBlockImplementationForMethod(rt::SEL selector) {
    implementMethodClassMethodWithBlock(getClass(), selector, false, nullptr);
}

rt::Block* DynamicDelegate::blockImplementationForClassMethod(rt::SEL selector) {
    return blockImplementationForMethodClassMethod(getClass(), selector, true);
}

void DynamicDelegate::implementClassMethodWithBlock(rt::SEL selector, rt::Block* block) {
    implementMethodClassMethodWithBlock(getClass(), selector, true, block);
}

void DynamicDelegate::removeBlockImplementationForClassMethod(rt::SEL selector) {
    implementMethodClassMethodWithBlock(getClass(), selector, true, nullptr);
}

std::string DynamicDelegate::description() const {
    // `this` is printed with `%p` after the class description.
    return "<" + classDescription(getClass()) + "d " + hexAddress(this) + ">";
}
