// Classes, metaclasses, methods, properties and protocols, and the operations on them that the
// program performs at run time: making, registering and disposing of classes, adding,
// replacing and exchanging methods, adding protocols and properties, and asking what a class
// conforms to and responds to. Every table here is guarded by the runtime's one lock; method
// lookups go through a per-class cache that any change flushes.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace rt {

class Protocol;

// Creates an object of the C++ type behind a class.
using Factory = NSObject* (*)();

// The forwarding entries: a method whose implementation is one of these is sent through
// message forwarding (forwardingTargetForSelector:, forwardInvocation:) instead of being called.
extern const IMP msgForward;
extern const IMP msgForwardStret;
inline bool isForwardingEntry(IMP imp) { return imp == msgForward || imp == msgForwardStret; }

class Method {
public:
    SEL name() const noexcept { return name_; }
    IMP implementation() const noexcept { return imp_.load(std::memory_order_acquire); }
    const char* typeEncoding() const noexcept { return types_; }
    // Sets the implementation and answers the previous one.
    IMP setImplementation(IMP imp);

private:
    friend class Class;
    friend void exchangeImplementations(Method*, Method*);
    Method(SEL name, IMP imp, const char* types) : name_(name), imp_(imp), types_(types) {}
    SEL name_;
    std::atomic<IMP> imp_;
    const char* types_;
};

void exchangeImplementations(Method* a, Method* b);

struct Property {
    std::string name;
    std::string attributes;
};

// The parsed form of a property attribute string ("T@\"NSString\",C,N,V_title").
struct PropertyAttributes {
    std::string type;
    bool readOnly = false, copy = false, retain = false, weak = false, nonatomic = false, dynamic = false;
    std::string getter, setter, ivar;
    static PropertyAttributes parse(const std::string& attributes);
};

class Class final : public NSObject {
public:
    // Lookup by name among registered classes; null when there is none.
    static Class* named(std::string_view name);
    // A new class and metaclass under `superclass`, not yet registered; null when the name is
    // taken. Instances are made with the factory of the nearest compiled ancestor.
    static Class* allocateClassPair(Class* superclass, std::string_view name);
    static void registerClassPair(Class* cls);
    // Removes a class made with allocateClassPair and frees it; no instance may remain.
    static void disposeClassPair(Class* cls);
    // Every registered class, for introspection and tests.
    static std::vector<Class*> allClasses();

    // Identity
    const std::string& name() const noexcept { return name_; }
    Class* superclass() const noexcept { return superclass_; }
    Class* metaclass() const noexcept { return isa(); }
    bool isMetaClass() const noexcept { return isMeta_; }
    bool isRegistered() const noexcept { return registered_.load(std::memory_order_acquire); }
    bool isSubclassOf(const Class* other) const noexcept;
    // The class itself for a metaclass's instances.
    Class* instanceClass() const noexcept { return instanceClass_; }

    // Instances
    Ref<NSObject> createInstance();
    // The nearest class whose objects are made by compiled code.
    Class* compiledClass() const noexcept { return compiled_; }

    // Methods (of this class's own table, or found up the superclass chain)
    bool addMethod(SEL sel, IMP imp, const char* types);
    IMP replaceMethod(SEL sel, IMP imp, const char* types);
    Method* instanceMethod(SEL sel);
    Method* classMethod(SEL sel) { return metaclass()->instanceMethod(sel); }
    Method* ownMethod(SEL sel);
    std::vector<Method*> ownMethods();
    // The implementation a send would call; the forwarding entry when there is none.
    IMP methodImplementation(SEL sel);
    bool instancesRespondTo(SEL sel) { return instanceMethod(sel) != nullptr; }

    // Protocols
    bool addProtocol(Protocol* p);
    bool conformsTo(const Protocol* p);
    std::vector<Protocol*> ownProtocols();

    // Properties
    bool addProperty(const std::string& name, const std::string& attributes);
    void replaceProperty(const std::string& name, const std::string& attributes);
    std::optional<Property> property(const std::string& name);
    std::vector<Property> ownProperties();

    // Runtime internals
    Method* lookup(SEL sel);
    static Class* defineCompiled(const char* name, Class* superclass, Factory factory,
                                 void (*setup)(Class*));

    ~Class() override;
    std::string description() const override { return name_; }
    Class* rtDefaultClass() const noexcept override;

private:
    Class() = default;
    friend Ref<NSObject> createInstanceOf(Class*);
    static Class* makePair(Class* superclass, std::string_view name, Factory factory);
    void flushCaches();

    std::string name_;
    Class* superclass_ = nullptr;
    Class* instanceClass_ = nullptr;  // for a metaclass
    Class* compiled_ = nullptr;
    Factory factory_ = nullptr;
    bool isMeta_ = false;
    std::atomic<bool> registered_{false};
    std::unordered_map<SEL, std::unique_ptr<Method>> methods_;
    std::unordered_map<SEL, Method*> cache_;
    std::vector<Protocol*> protocols_;
    std::vector<Property> properties_;
};

struct MethodDescription {
    SEL name = nullptr;
    const char* types = nullptr;
    explicit operator bool() const { return name != nullptr; }
};

// A protocol: method descriptions (required or optional, instance or class), properties and
// the protocols it adopts. Protocols live for the whole process.
class Protocol final : public NSObject {
public:
    static Class* staticClass();
    static Protocol* named(std::string_view name);
    // A new protocol being built; null when the name is taken.
    static Protocol* allocate(std::string_view name);
    static void registerProtocol(Protocol* p);

    const std::string& name() const noexcept { return name_; }
    void addMethodDescription(SEL sel, const char* types, bool required, bool instance);
    void addProtocol(Protocol* adopted);
    void addProperty(const std::string& name, const std::string& attributes, bool required, bool instance);

    // The description of a method, looking through adopted protocols too.
    MethodDescription methodDescription(SEL sel, bool required, bool instance) const;
    std::vector<MethodDescription> methodDescriptions(bool required, bool instance) const;
    std::vector<Property> properties() const;
    std::vector<Protocol*> adoptedProtocols() const;
    bool conformsTo(const Protocol* other) const;
    bool isEqual(const NSObject* other) const override;

    std::string description() const override { return name_; }
    Class* rtDefaultClass() const noexcept override;

private:
    Protocol() = default;
    struct Entry {
        MethodDescription desc;
        bool required;
        bool instance;
    };
    std::string name_;
    bool registered_ = false;
    std::vector<Entry> methods_;
    std::vector<Protocol*> adopted_;
    std::vector<Property> properties_;
};

// The class of an object, and changing it (the new class must be made by the same compiled
// class as the object's, or one of its ancestors).
inline Class* getClass(const NSObject* obj) { return obj ? obj->isa() : nullptr; }
void setClass(NSObject* obj, Class* cls);

}  // namespace rt
