/*
 * Keeps the runtime's registry of classes and protocols. One shared table, guarded by a single
 * shared_mutex, maps every class name that is built or registered, and lists every live class and
 * metaclass so caches can be flushed. Compiled classes come through defineCompiled; dynamic ones
 * through allocateClassPair and then registerClassPair, and they leave only through
 * disposeClassPair. Method lookup walks the superclass chain and caches the answer per class,
 * misses included. Protocols are allocated, filled, then frozen by registerProtocol.
 */
#include "platform/runtime/Class.h"

#include "platform/runtime/Exception.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace rt {

namespace {

struct RuntimeTables {
    std::shared_mutex lock;
    // Every name in use: registered classes and pairs still being built.
    std::unordered_map<std::string, Class*> classesByName;
    std::unordered_set<Class*> liveClasses;  // classes and metaclasses, for cache flushes
    std::unordered_map<std::string, Protocol*> protocols;
};

RuntimeTables& tables() {
    static auto* t = new RuntimeTables;  // never destroyed: classes outlive static destructors
    return *t;
}

// Neither forwarding entry is meant to run; their addresses only serve as markers, and calling
// either raises.
[[noreturn]] void forwardingEntryCalled() {
    raise(NSInternalInconsistencyException, "the forwarding entry was called as a function");
}

void forwardEntry() { forwardingEntryCalled(); }
void forwardStretEntry() { forwardingEntryCalled(); }

}  // namespace

// methodImplementation answers msgForward for a selector with no method.
const IMP msgForward = &forwardEntry;
const IMP msgForwardStret = &forwardStretEntry;

IMP Method::setImplementation(IMP imp) {
    // Held exclusively, so it cannot interleave with exchangeImplementations' load, exchange and
    // store.
    std::unique_lock g(tables().lock);
    return imp_.exchange(imp, std::memory_order_acq_rel);
}

void exchangeImplementations(Method* a, Method* b) {
    if (!a || !b) return;
    std::unique_lock g(tables().lock);
    // The three steps form one swap only because of the lock. Passing the same Method as a and b
    // leaves its implementation unchanged.
    IMP ia = a->imp_.load();
    IMP ib = b->imp_.exchange(ia);
    a->imp_.store(ib);
}

// Example: T@"NSString",C,N,V_name gives type @"NSString", copy, nonatomic and ivar _name. Unknown
// codes are skipped, and G, S and V keep their text.
PropertyAttributes PropertyAttributes::parse(const std::string& attributes) {
    PropertyAttributes out;
    size_t i = 0;
    while (i < attributes.size()) {
        char code = attributes[i];
        size_t end = i + 1;
        if (code == 'T') {
            // The type may hold commas inside a quoted class name.
            bool quoted = false;
            // Only the type value tracks quotes, so a comma inside a quoted class name stays part
            // of the type.
            while (end < attributes.size() && (quoted || attributes[end] != ',')) {
                if (attributes[end] == '"') quoted = !quoted;
                ++end;
            }
        } else {
            end = attributes.find(',', i);
            if (end == std::string::npos) end = attributes.size();
        }
        std::string value = attributes.substr(i + 1, end - i - 1);
        switch (code) {
        case 'T': out.type = value; break;
        case 'R': out.readOnly = true; break;
        case 'C': out.copy = true; break;
        case '&': out.retain = true; break;
        case 'W': out.weak = true; break;
        case 'N': out.nonatomic = true; break;
        case 'D': out.dynamic = true; break;
        case 'G': out.getter = value; break;
        case 'S': out.setter = value; break;
        case 'V': out.ivar = value; break;
        default: break;
        }
        // Steps past the comma; past the end, the loop stops.
        i = end + 1;
    }
    return out;
}

Class::~Class() = default;

Class* Class::rtDefaultClass() const noexcept { return nullptr; }

// Builds a class and its metaclass. The class's isa is its metaclass. A metaclass's superclass is
// the superclass's metaclass, or the class itself for a root. Every metaclass's isa is the root
// metaclass, which points at itself. Example, for B under A under Root: B's metaclass and A's
// metaclass both have Root's metaclass as isa.
Class* Class::makePair(Class* superclass, std::string_view name, Factory factory) {
    auto* cls = new Class;
    auto* meta = new Class;
    cls->name_ = name;
    cls->superclass_ = superclass;
    meta->name_ = name;
    meta->isMeta_ = true;
    meta->instanceClass_ = cls;
    meta->superclass_ = superclass ? superclass->metaclass() : cls;
    cls->setIsa(meta);
    meta->setIsa(superclass ? superclass->metaclass()->isa() : meta);
    // compiled_ names the nearest class with its own factory, and factory_ is inherited along with
    // it. A dynamic subclass therefore makes objects of its compiled ancestor's C++ type.
    if (factory) {
        cls->factory_ = factory;
        cls->compiled_ = cls;
    } else if (superclass) {
        cls->factory_ = superclass->factory_;
        cls->compiled_ = superclass->compiled_;
    }
    meta->compiled_ = nullptr;
    cls->makeImmortal();
    meta->makeImmortal();
    return cls;
}

Class* Class::defineCompiled(const char* name, Class* superclass, Factory factory, void (*setup)(Class*)) {
    Class* cls = makePair(superclass, name, factory);
    // setup runs before the class enters the tables, so named() never sees a half-built compiled
    // class.
    if (setup) setup(cls);
    {
        std::unique_lock g(tables().lock);
        auto& t = tables();
        // A duplicate name raises while the lock is held, and the new pair is never registered.
        if (t.classesByName.count(cls->name_)) {
            raise(NSInternalInconsistencyException, "two classes are named " + cls->name_);
        }
        t.classesByName[cls->name_] = cls;
        t.liveClasses.insert(cls);
        t.liveClasses.insert(cls->metaclass());
        cls->registered_.store(true, std::memory_order_release);
        cls->metaclass()->registered_.store(true, std::memory_order_release);
    }
    return cls;
}

Class* Class::named(std::string_view name) {
    std::shared_lock g(tables().lock);
    auto& t = tables();
    auto it = t.classesByName.find(std::string(name));
    // A pair that is allocated but not yet registered stays hidden, though its name is already
    // taken.
    if (it == t.classesByName.end() || !it->second->isRegistered()) return nullptr;
    return it->second;
}

Class* Class::allocateClassPair(Class* superclass, std::string_view name) {
    if (name.empty()) return nullptr;
    std::unique_lock g(tables().lock);
    auto& t = tables();
    // The name is reserved at once, so a second allocateClassPair or a defineCompiled with the
    // same name fails until the pair is disposed.
    if (t.classesByName.count(std::string(name))) return nullptr;
    Class* cls = makePair(superclass, name, nullptr);
    t.classesByName[cls->name_] = cls;
    t.liveClasses.insert(cls);
    t.liveClasses.insert(cls->metaclass());
    return cls;
}

void Class::registerClassPair(Class* cls) {
    // Only a class, never a metaclass, can be registered. Registering twice changes nothing.
    if (!cls || cls->isMeta_) return;
    std::unique_lock g(tables().lock);
    cls->registered_.store(true, std::memory_order_release);
    cls->metaclass()->registered_.store(true, std::memory_order_release);
}

void Class::disposeClassPair(Class* cls) {
    if (!cls || cls->isMeta_) return;
    Class* meta = cls->metaclass();
    {
        std::unique_lock g(tables().lock);
        auto& t = tables();
        auto it = t.classesByName.find(cls->name_);
        // Only the pair that holds its name is disposed; any other pointer is ignored.
        if (it == t.classesByName.end() || it->second != cls) return;
        if (cls->factory_ && cls->compiled_ == cls) {
            raise(NSInvalidArgumentException, "compiled class " + cls->name_ + " cannot be disposed of");
        }
        // Any live class whose superclass is this one blocks disposal.
        for (Class* other : t.liveClasses) {
            if (other != cls && other->superclass_ == cls) {
                raise(NSInvalidArgumentException, "class " + cls->name_ + " still has subclasses");
            }
        }
        t.classesByName.erase(it);
        t.liveClasses.erase(cls);
        t.liveClasses.erase(meta);
        for (Class* other : t.liveClasses) other->cache_.clear();
    }
    // Outside the lock: freeing the classes releases their associated values.
    delete meta;
    delete cls;
}

std::vector<Class*> Class::allClasses() {
    std::shared_lock g(tables().lock);
    std::vector<Class*> out;
    for (auto& [name, cls] : tables().classesByName) {
        if (cls->isRegistered()) out.push_back(cls);
    }
    // Sorted by name, so the result does not depend on hash-map order.
    std::sort(out.begin(), out.end(), [](Class* a, Class* b) { return a->name_ < b->name_; });
    return out;
}

bool Class::isSubclassOf(const Class* other) const noexcept {
    for (const Class* c = this; c; c = c->superclass_) {
        if (c == other) return true;
    }
    return false;
}

// The factory builds the compiled object, and setIsa then gives it this class. Instances of a
// dynamic subclass are therefore its compiled ancestor's objects running the subclass's methods.
Ref<NSObject> Class::createInstance() {
    if (isMeta_ || !factory_) {
        raise(NSInvalidArgumentException, "class " + name_ + " cannot make instances");
    }
    NSObject* obj = factory_();
    if (!obj) raise(NSInvalidArgumentException, "class " + name_ + " cannot make instances");
    obj->setIsa(this);
    return adopt(obj);
}

void Class::flushCaches() {
    // Takes no lock itself; addMethod and replaceMethod call it while holding the lock
    // exclusively.
    for (Class* c : tables().liveClasses) c->cache_.clear();
}

bool Class::addMethod(SEL sel, IMP imp, const char* types) {
    if (!sel || !imp) return false;
    const char* interned = internTypes(types ? types : "");
    std::unique_lock g(tables().lock);
    // An existing own method keeps its implementation. A new one may shadow an inherited method
    // already cached below, hence the flush.
    if (methods_.count(sel)) return false;
    methods_.emplace(sel, std::unique_ptr<Method>(new Method(sel, imp, interned)));
    flushCaches();
    return true;
}

IMP Class::replaceMethod(SEL sel, IMP imp, const char* types) {
    if (!sel || !imp) return nullptr;
    const char* interned = internTypes(types ? types : "");
    std::unique_lock g(tables().lock);
    auto it = methods_.find(sel);
    if (it != methods_.end()) {
        // Caches hold Method pointers, so swapping the implementation inside an existing Method
        // needs no flush.
        return it->second->imp_.exchange(imp, std::memory_order_acq_rel);
    }
    methods_.emplace(sel, std::unique_ptr<Method>(new Method(sel, imp, interned)));
    flushCaches();
    return nullptr;
}

Method* Class::lookup(SEL sel) {
    auto& t = tables();
    {
        std::shared_lock g(t.lock);
        // Hits return cached misses as well, so a repeated unknown selector costs only a hash
        // probe.
        auto it = cache_.find(sel);
        if (it != cache_.end()) return it->second;
    }
    // After a miss, the walk runs under the exclusive lock. Two threads may both walk, and both
    // store the same answer.
    std::unique_lock g(t.lock);
    Method* found = nullptr;
    for (Class* c = this; c; c = c->superclass_) {
        auto it = c->methods_.find(sel);
        if (it != c->methods_.end()) {
            found = it->second.get();
            break;
        }
    }
    cache_[sel] = found;
    return found;
}

Method* Class::instanceMethod(SEL sel) { return sel ? lookup(sel) : nullptr; }

Method* Class::ownMethod(SEL sel) {
    std::shared_lock g(tables().lock);
    auto it = methods_.find(sel);
    return it == methods_.end() ? nullptr : it->second.get();
}

std::vector<Method*> Class::ownMethods() {
    std::shared_lock g(tables().lock);
    std::vector<Method*> out;
    for (auto& [sel, m] : methods_) out.push_back(m.get());
    std::sort(out.begin(), out.end(), [](Method* a, Method* b) { return a->name()->name < b->name()->name; });
    return out;
}

IMP Class::methodImplementation(SEL sel) {
    Method* m = lookup(sel);
    return m ? m->implementation() : msgForward;
}

bool Class::addProtocol(Protocol* p) {
    if (!p) return false;
    std::unique_lock g(tables().lock);
    // The same protocol is added only once.
    if (std::find(protocols_.begin(), protocols_.end(), p) != protocols_.end()) return false;
    protocols_.push_back(p);
    return true;
}

bool Class::conformsTo(const Protocol* p) {
    if (!p) return false;
    std::shared_lock g(tables().lock);
    for (Class* c = this; c; c = c->superclass_) {
        for (Protocol* own : c->protocols_) {
            // Conformance runs up the superclass chain and through what each protocol adopts.
            if (own == p || own->conformsTo(p)) return true;
        }
    }
    return false;
}

std::vector<Protocol*> Class::ownProtocols() {
    std::shared_lock g(tables().lock);
    return protocols_;
}

bool Class::addProperty(const std::string& name, const std::string& attributes) {
    std::unique_lock g(tables().lock);
    // Unlike replaceProperty, an existing name is left untouched and false is returned.
    for (auto& p : properties_) {
        if (p.name == name) return false;
    }
    properties_.push_back({name, attributes});
    return true;
}

void Class::replaceProperty(const std::string& name, const std::string& attributes) {
    std::unique_lock g(tables().lock);
    for (auto& p : properties_) {
        if (p.name == name) {
            p.attributes = attributes;
            return;
        }
    }
    properties_.push_back({name, attributes});
}

std::optional<Property> Class::property(const std::string& name) {
    std::shared_lock g(tables().lock);
    // The nearest class's property wins over one of the same name further up.
    for (Class* c = this; c; c = c->superclass_) {
        for (auto& p : c->properties_) {
            if (p.name == name) return p;
        }
    }
    return std::nullopt;
}

std::vector<Property> Class::ownProperties() {
    std::shared_lock g(tables().lock);
    return properties_;
}

void setClass(NSObject* obj, Class* cls) {
    if (!obj || !cls || cls->isMetaClass()) return;
    Class* made = obj->rtDefaultClass();
    Class* compiled = cls->compiledClass();
    // The target's compiled class must be the class the object was made as, or one of its
    // ancestors, so the object has every field the new class's methods expect. Example: an object
    // made as C may take a dynamic subclass of C or NSObject, but not an unrelated compiled class.
    if (!compiled || !made->isSubclassOf(compiled)) {
        raise(NSInvalidArgumentException,
              "an object made as " + made->name() + " cannot take the class " + cls->name());
    }
    obj->setIsa(cls);
}

// Protocols

Protocol* Protocol::named(std::string_view name) {
    std::shared_lock g(tables().lock);
    auto& t = tables();
    auto it = t.protocols.find(std::string(name));
    // Allocated but unregistered protocols are not found by name.
    if (it == t.protocols.end() || !it->second->registered_) return nullptr;
    return it->second;
}

Protocol* Protocol::allocate(std::string_view name) {
    std::unique_lock g(tables().lock);
    auto& t = tables();
    // Any taken name fails, whether registered or not.
    if (t.protocols.count(std::string(name))) return nullptr;
    auto* p = new Protocol;
    p->name_ = name;
    p->makeImmortal();
    t.protocols[p->name_] = p;
    return p;
}

void Protocol::registerProtocol(Protocol* p) {
    if (!p) return;
    std::unique_lock g(tables().lock);
    p->registered_ = true;
}

void Protocol::addMethodDescription(SEL sel, const char* types, bool required, bool instance) {
    std::unique_lock g(tables().lock);
    // A registered protocol is frozen; later additions are dropped without error.
    if (registered_ || !sel) return;
    methods_.push_back({{sel, internTypes(types ? types : "")}, required, instance});
}

void Protocol::addProtocol(Protocol* adopted) {
    std::unique_lock g(tables().lock);
    if (registered_ || !adopted) return;
    adopted_.push_back(adopted);
}

void Protocol::addProperty(const std::string& name, const std::string& attributes, bool required, bool instance) {
    std::unique_lock g(tables().lock);
    // Only required instance properties are kept.
    if (registered_ || !required || !instance) return;
    properties_.push_back({name, attributes});
}

MethodDescription Protocol::methodDescription(SEL sel, bool required, bool instance) const {
    // Own entries are searched first, then adopted protocols depth first. A description that tests
    // false means none was found.
    for (const Entry& e : methods_) {
        if (e.desc.name == sel && e.required == required && e.instance == instance) return e.desc;
    }
    for (Protocol* p : adopted_) {
        if (MethodDescription d = p->methodDescription(sel, required, instance)) return d;
    }
    return {};
}

std::vector<MethodDescription> Protocol::methodDescriptions(bool required, bool instance) const {
    std::vector<MethodDescription> out;
    // Own entries only; unlike methodDescription, adopted protocols are not searched.
    for (const Entry& e : methods_) {
        if (e.required == required && e.instance == instance) out.push_back(e.desc);
    }
    return out;
}

std::vector<Property> Protocol::properties() const { return properties_; }

std::vector<Protocol*> Protocol::adoptedProtocols() const { return adopted_; }

bool Protocol::conformsTo(const Protocol* other) const {
    if (!other) return false;
    // Equal names count as the same protocol, as in isEqual.
    if (other == this || other->name_ == name_) return true;
    for (Protocol* p : adopted_) {
        if (p->conformsTo(other)) return true;
    }
    return false;
}

bool Protocol::isEqual(const NSObject* other) const {
    if (other == this) return true;
    if (!other || !other->isKindOfClass(Protocol::staticClass())) return false;
    return static_cast<const Protocol*>(other)->name_ == name_;
}

Class* Protocol::staticClass() {
    // Defined on first use with no factory of its own, so it inherits NSObject's factory and
    // compiled class.
    static Class* const cls = Class::defineCompiled("Protocol", NSObject::staticClass(), nullptr, nullptr);
    return cls;
}

Class* Protocol::rtDefaultClass() const noexcept { return staticClass(); }

}  // namespace rt
