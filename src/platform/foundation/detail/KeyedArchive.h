// Inside the foundation library: what the keyed archiver and unarchiver agree on.
#pragma once

#include "platform/foundation/NSString.h"

#include <string>

namespace keyed_archive {

inline constexpr const char* kArchiverName = "NSKeyedArchiver";
inline constexpr long long kArchiveVersion = 100000;
// Objects nest at most this deep (the root is at depth 1): deeper graphs are refused when
// written and when read, so reading never recurses without bound.
inline constexpr size_t kMaxObjectDepth = 256;

// Keys beginning with "$" belong to the archive ("$class", the unkeyed "$0", "$1"...): a caller's
// key that begins so is stored with one more "$" in front.
inline rt::Ref<NSString> storedKey(const NSString* key) {
    std::u16string_view units = key->view();
    if (units.empty() || units[0] != u'$') return rt::Ref<NSString>(const_cast<NSString*>(key));
    return NSString::withUTF16(u"$" + std::u16string(units));
}

// The key of the n-th unkeyed value of an object.
inline rt::Ref<NSString> unkeyedKey(long long n) { return NSString::with("$" + std::to_string(n)); }

}  // namespace keyed_archive
