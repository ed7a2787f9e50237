// The root class of every object in the program. It carries the root operations the platform
// gives every object: its class and kind, what it responds to and conforms to, equality, hash,
// description and copying. The operations the runtime dispatches dynamically (respondsToSelector:,
// conformsToProtocol:, the forwarding hooks) are runtime methods, changed by registering or
// exchanging methods; the value operations (description, isEqual:, hash, copy) are C++ virtual
// members whose runtime methods call them.
#pragma once

#include "platform/runtime/Ref.h"
#include "platform/runtime/Types.h"

#include <string>

namespace rt {
class Class;
class Protocol;
struct SelectorInfo;
using SEL = const SelectorInfo*;
template <class Self>
class ClassBuilder;
}  // namespace rt

// Declares the runtime class of a C++ class; goes first in the class body. The class is then
// defined in its .cpp file with TN_DEFINE_CLASS, where its runtime methods are registered.
#define TN_DECLARE_CLASS(Self, Super)                                                          \
public:                                                                                        \
    using super = Super;                                                                       \
    static ::rt::Class* staticClass();                                                         \
    template <class S_ = Self>                                                                 \
    static ::rt::Ref<S_> alloc() {                                                             \
        return ::rt::adopt(new S_());                                                          \
    }                                                                                          \
    ::rt::Class* rtDefaultClass() const noexcept override { return staticClass(); }            \
    template <class S_ = Self>                                                                 \
    static ::NSObject* rtCreate_() {                                                           \
        if constexpr (requires { new S_(); }) return new S_();                                 \
        else return nullptr;                                                                   \
    }                                                                                          \
                                                                                               \
private:

class NSObject : public rt::Object {
public:
    using super = void;
    static rt::Class* staticClass();
    template <class S_ = NSObject>
    static rt::Ref<S_> alloc() { return rt::adopt(new S_()); }
    rt::Class* rtDefaultClass() const noexcept override { return staticClass(); }
    template <class S_ = NSObject>
    static NSObject* rtCreate_() { return new S_(); }

    // Class and kind
    rt::Class* getClass() const noexcept { return isa(); }
    bool isKindOfClass(const rt::Class* cls) const noexcept;
    bool isMemberOfClass(const rt::Class* cls) const noexcept;
    // Sent through the runtime, so exchanged or added implementations take part.
    bool respondsToSelector(rt::SEL sel);
    bool conformsToProtocol(rt::Protocol* protocol);

    // Values
    virtual std::string description() const;
    virtual bool isEqual(const NSObject* other) const;
    virtual NSUInteger hash() const;
    // Copies raise "unrecognized selector" unless the class supports copying.
    virtual rt::Ref<NSObject> copy() const;
    virtual rt::Ref<NSObject> mutableCopy() const;

    // Sending a message by selector with object arguments; the result is retained.
    rt::Ref<NSObject> performSelector(rt::SEL sel);
    rt::Ref<NSObject> performSelector(rt::SEL sel, NSObject* object);
    rt::Ref<NSObject> performSelector(rt::SEL sel, NSObject* object1, NSObject* object2);

    NSObject() noexcept = default;

protected:
    ~NSObject() override = default;
};

namespace rt {
// The runtime's own name for "any object".
using Id = NSObject*;

// Equality and hashing through the object's own isEqual: and hash, for C++ containers.
struct ObjectHash {
    size_t operator()(const NSObject* o) const { return o ? o->hash() : 0; }
    template <class T>
    size_t operator()(const Ref<T>& o) const { return (*this)(o.get()); }
};
struct ObjectEqual {
    bool operator()(const NSObject* a, const NSObject* b) const { return a == b || (a && b && a->isEqual(b)); }
    template <class T, class U>
    bool operator()(const Ref<T>& a, const Ref<U>& b) const { return (*this)(a.get(), b.get()); }
};
}  // namespace rt
