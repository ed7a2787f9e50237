// Shared helpers of the JSON library tests: a compact rendering of decoded values that shows
// their kinds (unsigned and double numbers are marked), and a scoped numeric locale that writes
// decimal commas.
#pragma once

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <string>

namespace tn_test {

// Arrays [a,b], dictionaries {k:v} in the platform order, strings "..." in UTF-8, signed
// integers plain, unsigned integers above the signed range with "u", doubles with "d", booleans
// true/false, null.
std::string renderJSONValue(const NSObject* value);

// Switches LC_ALL to a locale whose decimal separator is a comma (built into a temporary
// directory with localedef) for its lifetime; `active()` is false when none could be made.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    bool active() const noexcept { return active_; }

private:
    bool active_ = false;
    std::string dir_;
    std::string previous_;
};

}  // namespace tn_test
