// A dynamic delegate stands in as the delegate (or data source) of one object for one protocol:
// it answers the protocol's methods with closures installed at run time and passes every other
// message on, unchanged, to the delegate the application set (the real delegate, held weakly).
//
// The class tree has three levels. `DynamicDelegate` is abstract. Under it, one abstract cluster
// class per protocol, "Dynamic" + the protocol's name: compiled for the protocols whose methods
// the library writes by hand, made at run time (empty) for any other. Under that, a class made at
// run time for each dynamic delegate, "<cluster>/<UUID>", with exactly one instance: closures
// installed as methods on it belong to that one dynamic delegate. Its instance is made on first
// request for an object and protocol (serialised on one background queue, so two threads get the
// same one), lives as long as the object (which retains it), and its class is disposed of on the
// same queue after it goes.
//
// Closures are installed, and the delegate methods run, on the thread that drives the object
// (the main thread for interface classes); the closure maps are not locked. Misuse raises
// NSInternalInconsistencyException with the reasons below ("<operation>: <message>").
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/runtime/Runtime.h"

#include <string>

class DynamicDelegate : public NSObject {
    TN_DECLARE_CLASS(DynamicDelegate, NSObject)
public:
    // Every object's dynamic delegates (the NSObject(DynamicDelegate) category)
    // The object's dynamic delegate for the protocol, made on first request; null only for a
    // null object. Borrowed: the object keeps it. Not from the background queue itself.
    static DynamicDelegate* dynamicDelegateForProtocol(NSObject* object, rt::Protocol* protocol);
    // For the protocol named after the object's class with "Delegate" ("DataSource") appended;
    // raises "Specify protocol explicitly: ..." when there is none.
    static DynamicDelegate* dynamicDelegate(NSObject* object);
    static DynamicDelegate* dynamicDataSource(NSObject* object);
    // The protocols those two look for, by the class's name (dd_delegateProtocol,
    // dd_dataSourceProtocol); raise the same way.
    static rt::Protocol* delegateProtocol(rt::Class* cls);
    static rt::Protocol* dataSourceProtocol(rt::Class* cls);

    // Class operations: on any class of the tree, acting on the cluster or per-instance class
    // The queue that makes dynamic delegates and disposes of their classes.
    static dispatch_queue_t dynamicDelegateBackgroundQueue();
    // The protocol of the class's cluster (not retained), or null.
    static rt::Protocol* protocol(rt::Class* cls);
    // Keeps the first protocol set on the cluster and makes the cluster adopt it and declare its
    // properties.
    static void setProtocol(rt::Class* cls, rt::Protocol* protocol);
    // "-" or "+" and the selector's name to a copied closure, for methods the superclass already
    // implements (its method fetches the closure); and to the BlockClosure behind each method
    // installed from a closure. Both are kept by the class, created on first use.
    static NSMutableDictionary* blockMap(rt::Class* cls);
    static NSMutableDictionary* implementationMap(rt::Class* cls);
    static rt::Block* blockImplementationForMethodClassMethod(rt::Class* cls, rt::SEL selector, bool classMethod);
    // Installs the closure for a method the protocol declares (one it does not declare is
    // ignored); a null closure removes it, so the message is forwarded again.
    static void implementMethodClassMethodWithBlock(rt::Class* cls, rt::SEL selector, bool classMethod, rt::Block* block);
    // "DynamicDelegate[<protocol>]".
    static std::string classDescription(rt::Class* cls);

    // Closures of this dynamic delegate
    rt::Block* blockImplementationForMethod(rt::SEL selector);
    void implementMethodWithBlock(rt::SEL selector, rt::Block* block);
    void removeBlockImplementationForMethod(rt::SEL selector);
    rt::Block* blockImplementationForClassMethod(rt::SEL selector);
    void implementClassMethodWithBlock(rt::SEL selector, rt::Block* block);
    void removeBlockImplementationForClassMethod(rt::SEL selector);

    // The objects around it
    // A free table for the handler categories (button handlers and the like).
    NSMutableDictionary* handlers() const noexcept { return handlers_.get(); }
    rt::Ref<NSObject> delegatingObject() const { return delegatingObject_.lock(); }
    void setDelegatingObject(NSObject* object) { delegatingObject_ = object; }
    // The delegate the application set; called first by the cluster classes' methods and the
    // target of every message this object does not implement. Setting this object clears it.
    rt::Ref<NSObject> realDelegate() const { return realDelegate_.lock(); }
    void setRealDelegate(NSObject* delegate);

    // "<DynamicDelegate[<protocol>]d 0x…>".
    std::string description() const override;

    DynamicDelegate();
    ~DynamicDelegate() override;

    // Runtime methods: respondsToSelector: answers for what the class implements (its cluster's
    // methods, installed closures, closures in the block map) and for what the real delegate
    // implements; forwardingTargetForSelector: answers the real delegate for any selector.
    bool respondsToSelector_(rt::SEL selector);
    NSObject* forwardingTargetForSelector_(rt::SEL selector);
    static NSObject* allocWithZone_(rt::Class* cls, void* zone);
    static bool instancesRespondToSelector_(rt::Class* cls, rt::SEL selector);
    static bool classRespondsToSelector_(rt::Class* cls, rt::SEL selector);
    static bool conformsToProtocol_(rt::Class* cls, rt::Protocol* protocol);

private:
    rt::Ref<NSMutableDictionary> handlers_;
    rt::Weak<NSObject> delegatingObject_;
    rt::Weak<NSObject> realDelegate_;
};
