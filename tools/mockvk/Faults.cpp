/*
 * Resets the base class's per-path faults, then both sign-in flags this class adds.
 */
#include "mockvk/Faults.h"

namespace mockvk {

void Faults::clear() {
    localserver::Faults::clear();
    captcha_ = false;
    grantLoops_ = false;
}

}  // namespace mockvk
