// Assertions of programming errors: a failed condition is reported on the error output and
// raised as NSInternalInconsistencyException, as the platform's assertion handler does. The
// parameter form's reason is "Invalid parameter not satisfying: " and the condition's text.
//
//     NSParameterAssert(block != nil);
//     NSAssert(count > 0, "%lu items expected", count);
#pragma once

#include "platform/foundation/NSString.h"

class NSAssertionHandler : public NSObject {
    TN_DECLARE_CLASS(NSAssertionHandler, NSObject)
public:
    // The one handler of the process (the platform keeps one per thread; none here holds state).
    static NSAssertionHandler* currentHandler();

    // Logs "*** Assertion failure in <function>, <file>:<line>" and raises.
    [[noreturn]] void handleFailureInFunction(const char* function, const char* file, NSInteger line,
                                              const NSString* description);
    // The same for a method: "*** Assertion failure in -[<class> <selector>], <file>:<line>".
    [[noreturn]] void handleFailureInMethod(rt::SEL selector, const NSObject* object, const char* file, NSInteger line,
                                            const NSString* description);

    NSAssertionHandler() noexcept = default;
};

#define NSAssert(condition, format, ...)                                                                    \
    do {                                                                                                    \
        if (!(condition))                                                                                   \
            NSAssertionHandler::currentHandler()->handleFailureInFunction(                                  \
                __func__, __FILE__, __LINE__, NSString::stringWithFormat(format __VA_OPT__(, ) __VA_ARGS__).get()); \
    } while (0)

#define NSParameterAssert(condition)                                                                        \
    do {                                                                                                    \
        if (!(condition))                                                                                   \
            NSAssertionHandler::currentHandler()->handleFailureInFunction(                                  \
                __func__, __FILE__, __LINE__,                                                               \
                NSString::stringWithFormat("Invalid parameter not satisfying: %s", #condition).get());      \
    } while (0)
