// Comparing property-list trees as the XML form carries them, for the targets that read and write
// property lists: numbers by kind and value (a NaN equals a NaN), dates to the whole second the
// text keeps, strings by their UTF-16 units, archive references by index, dictionaries by keys and
// values in any order.
#pragma once

#include "platform/runtime/Ref.h"

class NSDictionary;
class NSObject;

namespace tn_fuzz {

bool samePropertyList(const NSObject* a, const NSObject* b);

// The tree as a file written in XML keeps it: written and read back (a string's unpaired
// surrogates become U+FFFD). Null when XML cannot carry it.
rt::Ref<NSObject> throughXML(const NSObject* plist);

// A dictionary (read from a binary file) that XML cannot carry only for dates it cannot hold (not
// a number, infinite, outside the years 1 to 9999): its values that neither are nor hold such a
// date, which a store reading the file keeps. Null for any other dictionary.
rt::Ref<NSDictionary> withoutDatesXMLCannotHold(const NSDictionary* plist);

}  // namespace tn_fuzz
