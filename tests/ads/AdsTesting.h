// Shared helpers of the ad library's tests: a compact rendering of values that shows their
// kinds (decimal numbers as their exact text), and the chain of an error's causes.
#pragma once

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <string>
#include <vector>

namespace tn_test {

// Arrays [a,b], dictionaries {k:v} in their order, strings "..." in UTF-8, decimals as their
// text with "m" (1.5m), other numbers plain, booleans true/false, null.
std::string renderAdValue(const NSObject* value);

// "code message" of the error and of each underlying error below it, outermost first.
std::vector<std::string> errorChain(const NSError* error);

}  // namespace tn_test
