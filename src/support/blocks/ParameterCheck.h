// Argument checks of the block library. A failed check goes through the platform's assertion
// handler with "Invalid parameter not satisfying: " and the condition as the library words it
// ("block != nil"), raising NSInternalInconsistencyException. Checks run on the calling thread.
#pragma once

#include "platform/foundation/NSAssertionHandler.h"

namespace BlockLibDetail {

[[noreturn]] inline void parameterFailure(const char* function, const char* file, int line, const char* condition) {
    NSAssertionHandler::currentHandler()->handleFailureInFunction(
        function, file, line, NSString::stringWithFormat("Invalid parameter not satisfying: %s", condition).get());
}

}  // namespace BlockLibDetail

#define BL_CHECK_PARAMETER(condition, text)                                                   \
    do {                                                                                      \
        if (!(condition)) ::BlockLibDetail::parameterFailure(__func__, __FILE__, __LINE__, text); \
    } while (0)
