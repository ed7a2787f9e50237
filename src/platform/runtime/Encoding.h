// Type encodings: the platform's compact strings for the types of method arguments and
// results ("v" void, "@" object, ":" selector, "{CGRect=...}" structures), computed from the
// C++ types and never written by hand, and read back (size, alignment, next type) by method
// signatures and invocations.
#pragma once

#include "platform/runtime/Types.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace rt {

class Class;
class Block;
struct SelectorInfo;

// Structures and other named types specialise this with a static `get()`.
template <class T>
struct TypeEncoding;

template <>
struct TypeEncoding<NSRange> {
    static std::string get() { return "{_NSRange=QQ}"; }
};
template <>
struct TypeEncoding<CGPoint> {
    static std::string get() { return "{CGPoint=dd}"; }
};
template <>
struct TypeEncoding<CGSize> {
    static std::string get() { return "{CGSize=dd}"; }
};
template <>
struct TypeEncoding<CGRect> {
    static std::string get() { return "{CGRect={CGPoint=dd}{CGSize=dd}}"; }
};

template <class T>
concept HasTypeEncoding = requires { { TypeEncoding<T>::get() } -> std::convertible_to<std::string>; };

template <class T>
std::string encode() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_void_v<U>) {
        return "v";
    } else if constexpr (HasTypeEncoding<U>) {
        return TypeEncoding<U>::get();
    } else if constexpr (std::is_same_v<U, bool>) {
        return "B";
    } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char>) {
        return "c";
    } else if constexpr (std::is_enum_v<U>) {
        return encode<std::underlying_type_t<U>>();
    } else if constexpr (std::is_integral_v<U>) {
        constexpr bool s = std::is_signed_v<U>;
        if constexpr (sizeof(U) == 1) return s ? "c" : "C";
        else if constexpr (sizeof(U) == 2) return s ? "s" : "S";
        else if constexpr (sizeof(U) == 4) return s ? "i" : "I";
        else return s ? "q" : "Q";
    } else if constexpr (std::is_same_v<U, float>) {
        return "f";
    } else if constexpr (std::is_same_v<U, double>) {
        return "d";
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (std::is_same_v<P, Class>) return "#";
        else if constexpr (std::is_same_v<P, Block>) return "@?";
        else if constexpr (std::is_same_v<P, SelectorInfo>) return ":";
        else if constexpr (std::is_same_v<P, char>) return "*";
        else if constexpr (std::is_void_v<P>) return "^v";
        else if constexpr (HasTypeEncoding<P> || std::is_arithmetic_v<P> || std::is_pointer_v<P>) return "^" + encode<P>();
        // Any other pointer to a class is a runtime object; the class need not be complete here.
        else if constexpr (std::is_class_v<P>) return "@";
        else return "^?";
    } else {
        static_assert(sizeof(U) == 0, "this type has no encoding: specialise rt::TypeEncoding");
    }
}

// "R@:A..." for a method; "R@?A..." for a closure.
template <class R, class... A>
std::string methodTypes() { return encode<R>() + "@:" + (std::string() + ... + encode<A>()); }
template <class R, class... A>
std::string blockTypes() { return encode<R>() + "@?" + (std::string() + ... + encode<A>()); }

// Reads one type from `type`; sets its size and alignment and returns where the next type
// starts (digits of frame offsets are skipped). Returns null for a malformed encoding.
const char* getSizeAndAlignment(const char* type, size_t* size, size_t* alignment);
// Skips the qualifiers ("r", "n", "N", "o", "O", "R", "V") in front of a type.
const char* skipTypeQualifiers(const char* type);
// One type as its own string (qualifiers and offsets dropped), and where the next one starts.
const char* nextType(const char* type, std::string* out);
// True when two method encodings describe the same shapes (qualifiers, offsets and quoted
// class names aside).
bool typesMatch(const char* a, const char* b);

}  // namespace rt
