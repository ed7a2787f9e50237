// Inside the foundation library: the binary form of property lists ("bplist00"), read and written
// for NSPropertyListSerialization, which answers the errors. The form is the platform's published
// one: the header, the objects, a table of their offsets and a 32-byte trailer naming the sizes,
// the object count, the top object and where the table starts.
#pragma once

#include "platform/foundation/NSPropertyListSerialization.h"

#include <string>
#include <string_view>

namespace plist_detail {

// Whether the bytes begin as a binary property list does.
bool isBinaryPropertyList(std::string_view bytes);

// The tree, or nil with the fault in `fault`. Any input is safe: every offset, count and
// reference is checked against the data, containers may not hold themselves, nesting is bounded,
// and what the read makes (objects whose bytes overlap, a container made again for each of many
// parents) stays within a budget proportional to the data's length.
rt::Ref<NSObject> readBinaryPropertyList(std::string_view bytes, NSPropertyListReadOptions options, std::string& fault);

// The bytes, or nil with the fault: a value that is not a property-list value (the keyed
// archive's references included), a key that is not a string, a container that holds itself.
rt::Ref<NSData> writeBinaryPropertyList(const NSObject* plist, std::string& fault);

}  // namespace plist_detail
