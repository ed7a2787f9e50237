// Comparing property-list trees as the XML form carries them, for the targets that read and write
// property lists: numbers by kind and value (a NaN equals a NaN), dates to the whole second the
// text keeps, strings by their UTF-16 units, dictionaries by keys and values in any order.
#pragma once

class NSObject;

namespace tn_fuzz {

bool samePropertyList(const NSObject* a, const NSObject* b);

}  // namespace tn_fuzz
