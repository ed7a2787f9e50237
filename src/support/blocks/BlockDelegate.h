// Block-delegate properties: a class's delegate property splits into two roles. The platform
// object's actual delegate becomes the object's dynamic delegate (DynamicDelegate.h), and the
// value the application sets through the property is kept as that dynamic delegate's real
// delegate (a zeroing weak reference), called first by every hand-written protocol method.
// Beside it, closure properties declared on the class ("T@?,C,N,D") are linked to single delegate
// methods: setting one implements that method on the object's dynamic delegate with the closure.
//
// Registration replaces the class's accessors with installed ones; when the class has its own
// accessor, the two implementations are exchanged, so "delegate" answers the real delegate and
// "dd_delegate" the value the platform object stores (its dynamic delegate). The per-class maps
// are associated values of the class object, written at load and on the first use of an
// accessor (main thread); they are not locked. Misuse raises NSInternalInconsistencyException.
#pragma once

#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/runtime/Runtime.h"

#include <string>

// The NSObject(BlockDelegateBlockLibPrivate) category: registering delegate properties.
namespace BlockDelegateBlockLibPrivate {

// "delegate" with the protocol named after the class with "Delegate" appended (raises when
// there is none), and the data-source forms (no class of the program wires a data source; they
// are kept for callers).
void registerDynamicDelegate(rt::Class* cls);
void registerDynamicDataSource(rt::Class* cls);
void registerDynamicDelegateNamed(rt::Class* cls, const std::string& propertyName);
void registerDynamicDataSourceNamed(rt::Class* cls, const std::string& propertyName);
// Installs the delegate accessors for the property; a second registration of a name does nothing.
void registerDynamicDelegateNamedForProtocol(rt::Class* cls, const std::string& propertyName, rt::Protocol* protocol);
// The class's own map of delegate property name to protocol name (created empty on first use).
NSMutableDictionary* bl_propertyMap(rt::Class* cls);
// Makes the object's dynamic delegate for the protocol its actual delegate, when a delegate
// property is registered for the protocol up its class chain.
void dd_checkRegisteredProtocol(NSObject* object, rt::Protocol* protocol);

}  // namespace BlockDelegateBlockLibPrivate

// The NSObject(BlockDelegate) category: linking closure properties to delegate methods.
namespace BlockDelegate {

// Property name (NSString) to delegate selector name (NSString). Every property must be declared
// on the class, dynamic and copying, and not yet linked for the protocol.
void linkProtocolMethods(rt::Class* cls, rt::Protocol* protocol, const NSDictionary* methods);
void linkDelegateMethods(rt::Class* cls, const NSDictionary* methods);
void linkDataSourceMethods(rt::Class* cls, const NSDictionary* methods);
void linkCategoryBlockPropertyWithDelegateMethod(rt::Class* cls, const std::string& propertyName, rt::SEL selector);
void linkCategoryBlockPropertyWithDataSourceMethod(rt::Class* cls, const std::string& propertyName, rt::SEL selector);
void linkCategoryBlockPropertyWithProtocolMethod(rt::Class* cls, const std::string& propertyName,
                                                 rt::Protocol* protocol, rt::SEL selector);

// The maps: per protocol, "properties" (closure property to selector name) and "cache"
// (accessor selector name to delegate selector name); the protocols with linked properties, in
// the order they were linked.
NSMutableDictionary* dd_mapForProtocol(rt::Class* cls, rt::Protocol* protocol);
NSMutableDictionary* dd_propertyMapForProtocol(rt::Class* cls, rt::Protocol* protocol);
NSMutableDictionary* dd_selectorCacheForProtocol(rt::Class* cls, rt::Protocol* protocol);
NSMutableArray* dd_protocols(rt::Class* cls);

// Property helpers: the getter and setter selector names of a property (its "G" and "S"
// attributes, else the name and "set<Name>:"), and the property an accessor selector belongs to.
std::string dd_getterForProperty(rt::Class* cls, const std::string& propertyName);
std::string dd_setterForProperty(rt::Class* cls, const std::string& propertyName);
std::string dd_nameForPropertyAccessor(rt::Class* cls, rt::SEL selector);

// Declares a closure property on a class the way the handler categories do: dynamic, copying,
// non-atomic ("T@?,C,N,D").
void declareBlockProperty(rt::Class* cls, const std::string& propertyName);

}  // namespace BlockDelegate
