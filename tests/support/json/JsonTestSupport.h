// Shared helpers of the JSON library tests: a compact rendering of decoded values that shows
// their kinds (unsigned and double numbers are marked).
#pragma once

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include "support/LocaleTesting.h"

#include <string>

namespace tn_test {

// Arrays [a,b], dictionaries {k:v} in the platform order, strings "..." in UTF-8, signed
// integers plain, unsigned integers above the signed range with "u", doubles with "d", booleans
// true/false, null.
std::string renderJSONValue(const NSObject* value);

}  // namespace tn_test
