// The platform's format directives for strings (%@, %d, %s, %C and the rest of printf's
// family, with flags, widths, precisions and positional arguments). Arguments are captured with
// their C++ types, so a directive reads its argument safely whatever was passed: an object
// where %@ wants one, a number where %d does, and the closest sensible reading otherwise.
#pragma once

#include "platform/runtime/NSObject.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

class NSString;

namespace rt {

struct StringConstant;

struct FormatArg {
    enum class Kind : uint8_t { None, Signed, Unsigned, Double, CString, Text, UTF16, Object, Pointer };
    Kind kind = Kind::None;
    union {
        long long i;
        unsigned long long u;
        double d;
        const void* p = nullptr;
    };
    // For Text and UTF16 with a known length; npos when the text is NUL-terminated.
    size_t length = static_cast<size_t>(-1);
};

const NSObject* stringConstantObject(const StringConstant& c);

template <class T>
FormatArg formatArg(const T& v) {
    using D = std::decay_t<T>;
    FormatArg a;
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = FormatArg::Kind::Signed;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_same_v<D, char16_t> || std::is_same_v<D, char32_t>) {
        a.kind = FormatArg::Kind::Unsigned;
        a.u = static_cast<unsigned long long>(v);
    } else if constexpr (std::is_enum_v<D>) {
        return formatArg(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = FormatArg::Kind::Signed;
        a.i = static_cast<long long>(v);
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = FormatArg::Kind::Unsigned;
        a.u = static_cast<unsigned long long>(v);
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = FormatArg::Kind::Double;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        a.kind = FormatArg::Kind::CString;
        a.p = v;
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        a.kind = FormatArg::Kind::Text;
        a.p = v.data();
        a.length = v.size();
    } else if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>) {
        a.kind = FormatArg::Kind::UTF16;
        a.p = v;
    } else if constexpr (std::is_same_v<D, std::u16string> || std::is_same_v<D, std::u16string_view>) {
        a.kind = FormatArg::Kind::UTF16;
        a.p = v.data();
        a.length = v.size();
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        a.kind = FormatArg::Kind::Object;
        a.p = nullptr;
    } else if constexpr (std::is_same_v<D, StringConstant>) {
        a.kind = FormatArg::Kind::Object;
        a.p = stringConstantObject(v);
    } else if constexpr (IsRef<D>::value) {
        a.kind = FormatArg::Kind::Object;
        a.p = static_cast<const NSObject*>(v.get());
    } else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<NSObject, std::remove_cv_t<std::remove_pointer_t<D>>>) {
        a.kind = FormatArg::Kind::Object;
        a.p = static_cast<const NSObject*>(v);
    } else if constexpr (std::is_pointer_v<D>) {
        a.kind = FormatArg::Kind::Pointer;
        a.p = reinterpret_cast<const void*>(v);
    } else {
        static_assert(sizeof(D) == 0, "this type cannot be formatted");
    }
    return a;
}

// Formats into UTF-16 units appended to `out`. The format is UTF-8 or UTF-16.
void appendFormat(std::u16string& out, std::string_view format, const FormatArg* args, size_t count);
void appendFormat(std::u16string& out, std::u16string_view format, const FormatArg* args, size_t count);

// The text of `%@` for an object: its runtime "description" (so overrides made at run time take
// part), "(null)" for nil.
void appendObjectDescription(std::u16string& out, const NSObject* obj);

}  // namespace rt
