// The file of a store that keeps property-list values by key and writes them back as XML (the
// user defaults, the music core's configuration store), read when the store starts. The file may
// have been left by the platform in the binary form, which holds what the XML written back cannot;
// read as it is, it would make every later write fail. Whatever such a file held is kept: in the
// store, beside the file as "<file>.damaged-N" (DamagedFile), or, when it cannot be set aside, in
// the file itself, which the store then never writes over.
//
// Class operations only; any thread, one reader of a file at a time (its store's).
#pragma once

#include "platform/foundation/NSPropertyListSerialization.h"

#include <string>
#include <string_view>

namespace tn {

class PropertyListStoreFile {
public:
    // What becomes of a damaged file: kept aside (the store's own file, which its next write
    // replaces), or left where it is (a read-only first-contents file).
    enum class Damaged { SetAside, Leave };

    // What a store starts from.
    struct Contents {
        // The file's values; nil when there is no file, it cannot be read, or it is damaged.
        rt::Ref<NSDictionary> values;
        // NO when the store's next write would lose a damaged file that could not be set aside:
        // the store then keeps its values in memory only.
        bool writable = true;
    };

    // The file read with `options`. It is damaged when it is not a property-list dictionary or
    // holds what the XML written back cannot carry (a reference, a control character): moved
    // aside as "<file>.damaged-N". A value that is or holds a date XML cannot hold (not a
    // number, infinite, outside the years 1 to 9999) is left out and the other values are read;
    // the file as it was is then copied aside byte for byte and stays in place until the store
    // writes. Every such fault is logged under `tag`, the damaged ones as "is damaged".
    static Contents read(const std::string& path, NSPropertyListReadOptions options, std::string_view tag, Damaged damaged);
};

}  // namespace tn
