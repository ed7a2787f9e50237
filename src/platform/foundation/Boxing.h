// An object argument of the C++ collection builders (`NSArray::with({...})`,
// `NSDictionary::with({{key, value}, ...})`): any object, by pointer or reference, or a C++ value
// boxed on the spot (text becomes an NSString, a number an NSNumber, a bool one of the boolean
// constants).
#pragma once

#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace rt {

class Obj {
public:
    // nil, which a collection refuses with the platform's exception.
    Obj(std::nullptr_t) noexcept {}
    template <class T>
        requires std::is_base_of_v<NSObject, T>
    Obj(T* object) noexcept : ref_(static_cast<NSObject*>(object)) {}
    template <class T>
        requires std::is_base_of_v<NSObject, T>
    Obj(const T* object) noexcept : ref_(const_cast<NSObject*>(static_cast<const NSObject*>(object))) {}
    template <class T>
    Obj(const Ref<T>& object) noexcept : ref_(object) {}
    template <class T>
    Obj(Ref<T>&& object) noexcept : ref_(std::move(object)) {}
    Obj(const StringConstant& text) : ref_(text.get()) {}
    Obj(const char* utf8) : ref_(utf8 ? Ref<NSObject>(NSString::with(utf8)) : nullptr) {}
    Obj(std::string_view utf8) : ref_(NSString::with(utf8)) {}
    Obj(const std::string& utf8) : ref_(NSString::with(utf8)) {}
    template <class T>
        requires std::is_arithmetic_v<T>
    Obj(T value) : ref_(NSNumber::with(value)) {}

    NSObject* get() const noexcept { return ref_.get(); }
    const Ref<NSObject>& ref() const noexcept { return ref_; }

private:
    Ref<NSObject> ref_;
};

}  // namespace rt
