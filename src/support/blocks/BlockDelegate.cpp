/*
 * Registers a class's delegate properties and links its closure properties to delegate methods,
 * keeping all bookkeeping as associated values of the class object. Registering records property
 * name to protocol name in the class's property map and installs bl_delegateGetter and
 * bl_delegateSetter. Those accessors walk the class chain to find the protocol, fetch the object's
 * dynamic delegate, install it through the "dd_" accessors, and hold the set value as its real
 * delegate. Linking validates each closure property, installs bl_blockPropertyGetter and
 * bl_blockPropertySetter, fills the per-protocol "properties" map and appends the protocol to the
 * class's list. Those accessors resolve the delegate selector, caching the answer, and read or
 * implement that method on the dynamic delegate.
 */
#include "support/blocks/BlockDelegate.h"

#include "support/blocks/DynamicDelegate.h"

#include <cctype>

namespace {

// Association keys: only each variable's address matters, so the three need distinct objects, and
// their values are never read.
const char propertyMapKey = 0;
const char protocolsKey = 0;
const char protocolMapsKey = 0;

// Prefix of every message raised by linkFailure.
const char* const kLinkOperation = "__50+[NSObject(BlockDelegate) linkProtocol:methods:]_block_invoke_0";
const char* const kBlockPropertyAttributes = "T@?,C,N,D";

// The installed accessors' shapes: "@@:" and "v@:@".
const char* accessorGetterTypes() { return rt::internTypes(rt::methodTypes<NSObject*>()); }
const char* accessorSetterTypes() { return rt::internTypes(rt::methodTypes<void, NSObject*>()); }

// Overloads picked in classValue by the type of a null T* argument, so one template serves both
// container kinds.
rt::Ref<NSMutableDictionary> makeEmpty(NSMutableDictionary*) { return NSMutableDictionary::dictionary(); }
rt::Ref<NSMutableArray> makeEmpty(NSMutableArray*) { return NSMutableArray::array(); }

// A dictionary or array kept by the class object under `key`, created on first use.
template <class T>
T* classValue(rt::Class* cls, const void* key) {
    // An existing value is returned as a raw pointer, which stays valid because the class
    // association retains it.
    if (rt::Ref<NSObject> kept = rt::getAssociatedObject(cls, key)) return static_cast<T*>(kept.get());  // the class keeps it
    rt::Ref<T> fresh = makeEmpty(static_cast<T*>(nullptr));
    // Retaining here is what keeps the fresh container alive after the local Ref goes out of
    // scope.
    rt::setAssociatedObject(cls, key, fresh.get(), rt::AssociationPolicy::RetainNonatomic);
    return fresh.get();
}

template <class T>
T* existingClassValue(rt::Class* cls, const void* key) {
    // Unlike classValue this never creates anything, so callers must handle a null result for
    // classes that were never registered or linked.
    rt::Ref<NSObject> kept = rt::getAssociatedObject(cls, key);
    return static_cast<T*>(kept.get());  // the class keeps it
}

// Null gives an empty string; a non-null object is assumed to be an NSString.
std::string stringOf(const NSObject* o) { return o ? static_cast<const NSString*>(o)->utf8() : std::string(); }

// The protocol recorded for a delegate property, walking up the class chain below NSObject.
rt::Protocol* protocolForDelegateProperty(rt::Class* cls, const std::string& name) {
    auto key = NSString::with(name);
    // Nearest class first, so a subclass's registration shadows its superclass's; NSObject itself
    // is never consulted.
    for (rt::Class* c = cls; c && c != NSObject::staticClass(); c = c->superclass()) {
        auto* map = existingClassValue<NSMutableDictionary>(c, &propertyMapKey);
        if (NSObject* protocolName = map ? map->objectForKey(key.get()) : nullptr) {
            return rt::Protocol::named(stringOf(protocolName));
        }
    }
    return nullptr;
}

// The property registered for a protocol: the last name mapping to it, nearest class first.
std::string delegatePropertyForProtocol(rt::Class* cls, rt::Protocol* protocol) {
    for (rt::Class* c = cls; c && c != NSObject::staticClass(); c = c->superclass()) {
        auto* map = existingClassValue<NSMutableDictionary>(c, &propertyMapKey);
        if (!map) continue;
        std::string found;
        // Every entry is visited and found is overwritten on each match, so the last match in
        // enumeration order wins.
        map->enumerateKeysAndObjectsUsingBlock([&](NSObject* key, NSObject* value, bool*) {
            if (stringOf(value) == protocol->name()) found = stringOf(key);
        });
        // An empty result, including a match on an empty property name, falls through to the
        // superclass.
        if (!found.empty()) return found;
    }
    return {};
}

// Null when the accessor's property has no registered protocol anywhere up the chain.
DynamicDelegate* dynamicDelegateFor(NSObject* self, rt::SEL accessor) {
    rt::Class* cls = self->isa();
    // For example "setDelegate:" and "delegate" both resolve to the property "delegate".
    std::string name = BlockDelegate::dd_nameForPropertyAccessor(cls, accessor);
    rt::Protocol* protocol = protocolForDelegateProperty(cls, name);
    return protocol ? DynamicDelegate::dynamicDelegateForProtocol(self, protocol) : nullptr;
}

// Makes the dynamic delegate the object's actual delegate through the platform's own accessors
// (reached under "dd_"), unless it already is.
void installDynamicDelegate(NSObject* self, const std::string& propertyName, DynamicDelegate* dynamic) {
    rt::Class* cls = self->isa();
    rt::Sel<void(NSObject*)> platformSetter("dd_" + BlockDelegate::dd_setterForProperty(cls, propertyName));
    // The prefixed setter exists only when installAccessor exchanged implementations; without it
    // nothing is installed and the platform object keeps whatever delegate it has.
    if (!rt::respondsTo(self, platformSetter)) return;
    rt::Sel<NSObject*()> platformGetter("dd_" + BlockDelegate::dd_getterForProperty(cls, propertyName));
    NSObject* current = rt::respondsTo(self, platformGetter) ? rt::send(self, platformGetter) : nullptr;
    // Any DynamicDelegate counts as already installed, which avoids resetting the platform
    // object's delegate on every set.
    if (current && current->isKindOfClass(DynamicDelegate::staticClass())) return;
    rt::send(self, platformSetter, dynamic);
}

NSObject* bl_delegateGetter(NSObject* self, rt::SEL cmd) {
    DynamicDelegate* dynamic = dynamicDelegateFor(self, cmd);
    // Answers the real delegate, not the value the platform object stores.
    return dynamic ? rt::autorelease(dynamic->realDelegate()) : nullptr;
}

void bl_delegateSetter(NSObject* self, rt::SEL cmd, NSObject* value) {
    DynamicDelegate* dynamic = dynamicDelegateFor(self, cmd);
    // An accessor whose property has no protocol ignores the value.
    if (!dynamic) return;
    // Installing comes first so the platform object points at the dynamic delegate before the real
    // delegate is stored.
    installDynamicDelegate(self, BlockDelegate::dd_nameForPropertyAccessor(self->isa(), cmd), dynamic);
    // Held weakly whatever it is: a retained real delegate would keep its screen alive, and a
    // wrapper of a raw pointer would dangle once the screen went.
    dynamic->setRealDelegate(value);
}

struct ResolvedAccessor {
    rt::Protocol* protocol = nullptr;
    rt::SEL selector = nullptr;
};

// The protocol and delegate method behind a closure property's accessor. Subclasses of a wired
// class resolve through the class that linked the property.
ResolvedAccessor resolveBlockPropertyAccessor(rt::Class* cls, rt::SEL accessor) {
    // The accessor's selector name is the key of each per-protocol cache.
    auto accessorName = NSString::with(rt::selGetName(accessor));
    for (rt::Class* c = cls; c && c != NSObject::staticClass(); c = c->superclass()) {
        auto* protocols = existingClassValue<NSMutableArray>(c, &protocolsKey);
        if (!protocols) continue;
        for (NSObject* p : *protocols) {
            auto* protocol = static_cast<rt::Protocol*>(p);
            // First pass: cached answers in any of this class's protocols, before any property map
            // is scanned.
            NSMutableDictionary* cache = BlockDelegate::dd_selectorCacheForProtocol(c, protocol);
            if (NSObject* selectorName = cache->objectForKey(accessorName.get())) {
                return {protocol, rt::selRegisterName(stringOf(selectorName))};
            }
        }
        // Second pass: map the accessor to its property on this class and look it up in each
        // protocol's "properties" map.
        auto propertyName = NSString::with(BlockDelegate::dd_nameForPropertyAccessor(c, accessor));
        for (NSObject* p : *protocols) {
            auto* protocol = static_cast<rt::Protocol*>(p);
            if (NSObject* selectorName = BlockDelegate::dd_propertyMapForProtocol(c, protocol)->objectForKey(propertyName.get())) {
                // Caching the accessor name means later calls return from the first pass.
                BlockDelegate::dd_selectorCacheForProtocol(c, protocol)->setObjectForKey(selectorName, accessorName.get());
                return {protocol, rt::selRegisterName(stringOf(selectorName))};
            }
        }
    }
    // No class in the chain linked this accessor, so both fields stay null.
    return {};
}

NSObject* bl_blockPropertyGetter(NSObject* self, rt::SEL cmd) {
    ResolvedAccessor resolved = resolveBlockPropertyAccessor(self->isa(), cmd);
    if (!resolved.protocol) return nullptr;
    DynamicDelegate* dynamic = DynamicDelegate::dynamicDelegateForProtocol(self, resolved.protocol);
    // The Ref retains the closure so that autorelease balances a retain of its own.
    return rt::autorelease(rt::Ref<NSObject>(dynamic->blockImplementationForMethod(resolved.selector)));
}

void bl_blockPropertySetter(NSObject* self, rt::SEL cmd, NSObject* block) {
    ResolvedAccessor resolved = resolveBlockPropertyAccessor(self->isa(), cmd);
    if (!resolved.protocol) return;
    // Ensures the dynamic delegate is the platform object's actual delegate before a method is
    // implemented on it.
    BlockDelegateBlockLibPrivate::dd_checkRegisteredProtocol(self, resolved.protocol);
    DynamicDelegate* dynamic = DynamicDelegate::dynamicDelegateForProtocol(self, resolved.protocol);
    dynamic->implementMethodWithBlock(resolved.selector, static_cast<rt::Block*>(block));
}

// Adds the accessor under its selector; when the class has its own method there, adds it under
// "dd_" + the selector and exchanges the two, so the platform's accessor answers under "dd_".
void installAccessor(rt::Class* cls, const std::string& selectorName, rt::IMP imp, const char* types) {
    rt::SEL selector = rt::selRegisterName(selectorName);
    // addMethod fails when the class already has its own method under the selector, which is the
    // exchange case.
    if (cls->addMethod(selector, imp, types)) return;
    rt::SEL prefixed = rt::selRegisterName("dd_" + selectorName);
    cls->addMethod(prefixed, imp, types);
    // After the exchange the selector runs the installed accessor and the "dd_" name runs the
    // class's original.
    rt::exchangeImplementations(cls->ownMethod(selector), cls->ownMethod(prefixed));
}

[[noreturn]] void linkFailure(const std::string& message) {
    rt::raise(rt::NSInternalInconsistencyException, std::string(kLinkOperation) + ": " + message);
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// --- NSObject(BlockDelegateBlockLibPrivate)

namespace BlockDelegateBlockLibPrivate {

void registerDynamicDelegate(rt::Class* cls) { registerDynamicDelegateNamed(cls, "delegate"); }

void registerDynamicDataSource(rt::Class* cls) { registerDynamicDataSourceNamed(cls, "dataSource"); }

void registerDynamicDelegateNamed(rt::Class* cls, const std::string& propertyName) {
    registerDynamicDelegateNamedForProtocol(cls, propertyName, DynamicDelegate::delegateProtocol(cls));
}

void registerDynamicDataSourceNamed(rt::Class* cls, const std::string& propertyName) {
    registerDynamicDelegateNamedForProtocol(cls, propertyName, DynamicDelegate::dataSourceProtocol(cls));
}

void registerDynamicDelegateNamedForProtocol(rt::Class* cls, const std::string& propertyName, rt::Protocol* protocol) {
    // Null class or protocol registers nothing.
    if (!cls || !protocol) return;
    NSMutableDictionary* map = bl_propertyMap(cls);
    auto name = NSString::with(propertyName);
    // A repeated property name keeps the first registration and installs nothing.
    if (map->objectForKey(name.get())) return;
    map->setObjectForKey(NSString::with(protocol->name()).get(), name.get());
    installAccessor(cls, BlockDelegate::dd_getterForProperty(cls, propertyName),
                    reinterpret_cast<rt::IMP>(&bl_delegateGetter), accessorGetterTypes());
    installAccessor(cls, BlockDelegate::dd_setterForProperty(cls, propertyName),
                    reinterpret_cast<rt::IMP>(&bl_delegateSetter), accessorSetterTypes());
}

NSMutableDictionary* bl_propertyMap(rt::Class* cls) { return classValue<NSMutableDictionary>(cls, &propertyMapKey); }

void dd_checkRegisteredProtocol(NSObject* object, rt::Protocol* protocol) {
    if (!object || !protocol) return;
    std::string propertyName = delegatePropertyForProtocol(object->isa(), protocol);
    // No delegate property registered for the protocol up the chain, so the object keeps its
    // current delegate.
    if (propertyName.empty()) return;
    installDynamicDelegate(object, propertyName, DynamicDelegate::dynamicDelegateForProtocol(object, protocol));
}

}  // namespace BlockDelegateBlockLibPrivate

// --- NSObject(BlockDelegate)

namespace BlockDelegate {

void linkProtocolMethods(rt::Class* cls, rt::Protocol* protocol, const NSDictionary* methods) {
    // Null arguments link nothing and raise nothing.
    if (!cls || !protocol || !methods) return;
    NSMutableDictionary* linked = dd_propertyMapForProtocol(cls, protocol);
    // Every key is checked before any map is written; a raise mid-enumeration leaves linked and
    // the protocol list unchanged.
    methods->enumerateKeysAndObjectsUsingBlock([&](NSObject* key, NSObject*, bool*) {
        std::string name = stringOf(key);
        std::optional<rt::Property> property = cls->property(name);
        if (!property) linkFailure("Property " + inQuotes(name) + " does not exist on class " + cls->name());
        rt::PropertyAttributes attributes = rt::PropertyAttributes::parse(property->attributes);
        if (!attributes.dynamic) {
            linkFailure("Property " + inQuotes(name) + " on class " + cls->name() + " must be backed with \"@dynamic\"");
        }
        if (!attributes.copy) {
            linkFailure("Property " + inQuotes(name) + " on class " + cls->name() + " must be defined with the \"copy\" attribute");
        }
        // Only properties already linked for this protocol are rejected; the same name under
        // another protocol is not checked here.
        if (linked->objectForKey(key)) {
            linkFailure("Class " + inQuotes(cls->name()) + " already implements a " + inQuotes(name) + " property.");
        }
        // Unlike installAccessor there is no exchange, so a class that already has its own getter
        // or setter fails to link.
        if (!cls->addMethod(rt::selRegisterName(dd_getterForProperty(cls, name)),
                            reinterpret_cast<rt::IMP>(&bl_blockPropertyGetter), accessorGetterTypes())) {
            linkFailure("Could not implement getter for " + inQuotes(name) + " property.");
        }
        if (!cls->addMethod(rt::selRegisterName(dd_setterForProperty(cls, name)),
                            reinterpret_cast<rt::IMP>(&bl_blockPropertySetter), accessorSetterTypes())) {
            linkFailure("Could not implement setter for " + inQuotes(name) + " property.");
        }
    });
    // Merged only after every key passed, property name to selector name.
    linked->addEntriesFromDictionary(methods);
    NSMutableArray* protocols = dd_protocols(cls);
    // Keeps each protocol once, in the order of its first link, which is the order
    // resolveBlockPropertyAccessor scans.
    if (!protocols->containsObject(protocol)) protocols->addObject(protocol);
}

void linkDelegateMethods(rt::Class* cls, const NSDictionary* methods) {
    linkProtocolMethods(cls, DynamicDelegate::delegateProtocol(cls), methods);
}

void linkDataSourceMethods(rt::Class* cls, const NSDictionary* methods) {
    linkProtocolMethods(cls, DynamicDelegate::dataSourceProtocol(cls), methods);
}

void linkCategoryBlockPropertyWithDelegateMethod(rt::Class* cls, const std::string& propertyName, rt::SEL selector) {
    // A single-entry map: the property name to the selector's name.
    linkDelegateMethods(cls, NSDictionary::with({{propertyName, rt::selGetName(selector)}}).get());
}

void linkCategoryBlockPropertyWithDataSourceMethod(rt::Class* cls, const std::string& propertyName, rt::SEL selector) {
    linkDataSourceMethods(cls, NSDictionary::with({{propertyName, rt::selGetName(selector)}}).get());
}

void linkCategoryBlockPropertyWithProtocolMethod(rt::Class* cls, const std::string& propertyName, rt::Protocol* protocol,
                                                 rt::SEL selector) {
    linkProtocolMethods(cls, protocol, NSDictionary::with({{propertyName, rt::selGetName(selector)}}).get());
}

NSMutableDictionary* dd_mapForProtocol(rt::Class* cls, rt::Protocol* protocol) {
    // Keyed by protocol name; each entry holds the "properties" and "cache" dictionaries, created
    // together on first request.
    auto* maps = classValue<NSMutableDictionary>(cls, &protocolMapsKey);
    auto key = NSString::with(protocol->name());
    if (NSObject* map = maps->objectForKey(key.get())) return static_cast<NSMutableDictionary*>(map);
    auto map = NSMutableDictionary::with({{"properties", NSMutableDictionary::dictionary()},
                                          {"cache", NSMutableDictionary::dictionary()}});
    maps->setObjectForKey(map.get(), key.get());
    // Valid because maps retains the new entry.
    return map.get();  // kept by the class's maps
}

NSMutableDictionary* dd_propertyMapForProtocol(rt::Class* cls, rt::Protocol* protocol) {
    return static_cast<NSMutableDictionary*>(dd_mapForProtocol(cls, protocol)->objectForKey(NSString::with("properties").get()));
}

NSMutableDictionary* dd_selectorCacheForProtocol(rt::Class* cls, rt::Protocol* protocol) {
    return static_cast<NSMutableDictionary*>(dd_mapForProtocol(cls, protocol)->objectForKey(NSString::with("cache").get()));
}

NSMutableArray* dd_protocols(rt::Class* cls) { return classValue<NSMutableArray>(cls, &protocolsKey); }

std::string dd_getterForProperty(rt::Class* cls, const std::string& propertyName) {
    if (std::optional<rt::Property> property = cls->property(propertyName)) {
        rt::PropertyAttributes attributes = rt::PropertyAttributes::parse(property->attributes);
        if (!attributes.getter.empty()) return attributes.getter;
    }
    return propertyName;
}

std::string dd_setterForProperty(rt::Class* cls, const std::string& propertyName) {
    if (std::optional<rt::Property> property = cls->property(propertyName)) {
        rt::PropertyAttributes attributes = rt::PropertyAttributes::parse(property->attributes);
        if (!attributes.setter.empty()) return attributes.setter;
    }
    // An empty name gives "set:", so the toupper branch below never indexes an empty string.
    if (propertyName.empty()) return "set:";
    // For example "didFinish" becomes "setDidFinish:".
    return "set" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(propertyName[0])))) +
           propertyName.substr(1) + ":";
}

std::string dd_nameForPropertyAccessor(rt::Class* cls, rt::SEL selector) {
    std::string name = rt::selGetName(selector);
    std::string candidate = name;
    // For example "setDelegate:" (12 characters) gives "d" plus substr(4, 7), "elegate", making
    // "delegate"; the length test skips "set:" itself.
    if (name.size() > 4 && name.compare(0, 3, "set") == 0 && name.back() == ':') {
        candidate = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(name[3])))) +
                    name.substr(4, name.size() - 5);
    }
    if (cls->property(candidate)) return candidate;
    const bool isSetter = !name.empty() && name.back() == ':';
    // Custom "G" or "S" accessor names are matched only against the class's own properties, by
    // getter or setter depending on the trailing colon.
    for (const rt::Property& own : cls->ownProperties()) {
        rt::PropertyAttributes attributes = rt::PropertyAttributes::parse(own.attributes);
        if ((isSetter ? attributes.setter : attributes.getter) == name) return own.name;
    }
    // With no match the derived candidate is returned even if no such property exists.
    return candidate;
}

void declareBlockProperty(rt::Class* cls, const std::string& propertyName) {
    // Replaces any existing declaration of the name with the dynamic, copying, non-atomic closure
    // form.
    cls->replaceProperty(propertyName, kBlockPropertyAttributes);
}

}  // namespace BlockDelegate
