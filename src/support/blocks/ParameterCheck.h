// Argument checks of the block library. A failed check goes through the platform's assertion
// handler with "Invalid parameter not satisfying: " and the condition as the library words it
// ("block != nil"), or with a message of its own, raising NSInternalInconsistencyException.
#pragma once

#include "platform/foundation/NSAssertionHandler.h"

namespace BlockLibDetail {

[[noreturn]] inline void parameterFailure(const char* function, const char* file, int line, const char* condition) {
    NSAssertionHandler::currentHandler()->handleFailureInFunction(
        function, file, line, NSString::stringWithFormat("Invalid parameter not satisfying: %s", condition).get());
}

[[noreturn]] inline void assertionFailure(const char* function, const char* file, int line, const NSString* message) {
    NSAssertionHandler::currentHandler()->handleFailureInFunction(function, file, line, message);
}

}  // namespace BlockLibDetail

#define BL_CHECK_PARAMETER(condition, text)                                                   \
    do {                                                                                      \
        if (!(condition)) ::BlockLibDetail::parameterFailure(__func__, __FILE__, __LINE__, text); \
    } while (0)

#define BL_ASSERT(condition, message)                                                          \
    do {                                                                                      \
        if (!(condition)) ::BlockLibDetail::assertionFailure(__func__, __FILE__, __LINE__, message); \
    } while (0)
