// Dates that a property list's XML form cannot hold (its dates have four-digit years, 1 to 9999),
// in seconds since 1970, each named for a test's messages.
#pragma once

#include <cmath>
#include <utility>

namespace tn_test {

inline constexpr std::pair<const char*, double> kDatesXMLCannotHold[] = {
    {"not a number", NAN},
    {"infinite", INFINITY},
    {"in the year 0", -62135596800.0 - 200 * 86400.0},
    {"in the year 10000", 253402300800.0},
};

}  // namespace tn_test
