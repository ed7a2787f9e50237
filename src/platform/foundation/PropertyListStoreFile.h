// The file of a store that keeps property-list values by key and writes them back as XML (the
// user defaults, the music core's configuration store), read when the store starts. The file may
// have been left by the platform in the binary form, which holds what the XML written back cannot;
// read as it is, it would make every later write fail. Whatever such a file held is kept: either
// in the store or beside the file as "<file>.damaged".
//
// Class operations only; any thread, one reader of a file at a time (its store's).
#pragma once

#include "platform/foundation/NSPropertyListSerialization.h"

#include <string>
#include <string_view>

namespace tn {

class PropertyListStoreFile {
public:
    // What becomes of a damaged file: kept aside as "<file>.damaged" (the store's own file, which
    // its next write replaces), or left where it is (a read-only first-contents file).
    enum class Damaged { SetAside, Leave };

    // The file's values, read with `options`; nil when there is no file, it cannot be read, or it
    // is damaged: not a property-list dictionary, or holding what the XML written back cannot
    // carry (a reference, a control character). A value that is or holds a date XML cannot hold
    // (not a number, infinite, outside the years 1 to 9999) is left out and the other values are
    // read; the file as it was is then copied aside and stays in place until the store writes.
    // Every such fault is logged under `tag`, the damaged ones as "is damaged".
    static rt::Ref<NSDictionary> read(const std::string& path, NSPropertyListReadOptions options, std::string_view tag,
                                      Damaged damaged);
};

}  // namespace tn
