// The small shared vocabulary of the value classes: comparison results and comparators,
// string encodings and search options, enumeration options, and the checked downcast between
// runtime objects that every caller of a heterogeneous collection needs.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Types.h"

#include <cstddef>
#include <functional>

// The platform's empty object reference, so that conditions read as they are written there
// (their text is part of assertion messages: "block != nil").
inline constexpr std::nullptr_t nil = nullptr;

enum NSComparisonResult : NSInteger {
    NSOrderedAscending = -1,
    NSOrderedSame = 0,
    NSOrderedDescending = 1,
};

class NSObject;
using NSComparator = std::function<NSComparisonResult(NSObject*, NSObject*)>;

// A UTF-16 code unit, as the platform's strings hold them.
using unichar = char16_t;

using NSStringEncoding = NSUInteger;
inline constexpr NSStringEncoding NSASCIIStringEncoding = 1;
inline constexpr NSStringEncoding NSUTF8StringEncoding = 4;
inline constexpr NSStringEncoding NSISOLatin1StringEncoding = 5;
inline constexpr NSStringEncoding NSUnicodeStringEncoding = 10;
inline constexpr NSStringEncoding NSUTF16StringEncoding = NSUnicodeStringEncoding;
inline constexpr NSStringEncoding NSUTF16BigEndianStringEncoding = 0x90000100;
inline constexpr NSStringEncoding NSUTF16LittleEndianStringEncoding = 0x94000100;
inline constexpr NSStringEncoding NSUTF32StringEncoding = 0x8c000100;
inline constexpr NSStringEncoding NSUTF32BigEndianStringEncoding = 0x98000100;
inline constexpr NSStringEncoding NSUTF32LittleEndianStringEncoding = 0x9c000100;

using NSStringCompareOptions = NSUInteger;
inline constexpr NSStringCompareOptions NSCaseInsensitiveSearch = 1;
inline constexpr NSStringCompareOptions NSLiteralSearch = 2;
inline constexpr NSStringCompareOptions NSBackwardsSearch = 4;
inline constexpr NSStringCompareOptions NSAnchoredSearch = 8;
inline constexpr NSStringCompareOptions NSNumericSearch = 64;
// Searching: letters match whatever marks they carry ("ё" finds "е", "é" finds "e").
inline constexpr NSStringCompareOptions NSDiacriticInsensitiveSearch = 128;

using NSEnumerationOptions = NSUInteger;
inline constexpr NSEnumerationOptions NSEnumerationConcurrent = 1UL << 0;
inline constexpr NSEnumerationOptions NSEnumerationReverse = 1UL << 1;

namespace rt {

// The object as a `T` when it is one (by its runtime class), else null.
template <class T>
T* as(const NSObject* obj) noexcept {
    if (!obj || !obj->isKindOfClass(T::staticClass())) return nullptr;
    return static_cast<T*>(const_cast<NSObject*>(obj));
}
template <class T, class U>
T* as(const Ref<U>& obj) noexcept {
    return as<T>(static_cast<const NSObject*>(obj.get()));
}
// A temporary reference keeps its object: the result owns it too.
template <class T, class U>
Ref<T> as(Ref<U>&& obj) noexcept {
    return Ref<T>(as<T>(static_cast<const NSObject*>(obj.get())));
}

}  // namespace rt
