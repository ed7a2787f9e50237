/*
 * Reports failed assertions by printing a one-line "*** Assertion failure" report to the standard
 * error stream and then raising NSInternalInconsistencyException with the description as its
 * reason, or an empty reason for nil. One shared handler serves the whole process.
 */
#include "platform/foundation/NSAssertionHandler.h"

#include "platform/runtime/Runtime.h"

#include <cstdio>

TN_DEFINE_CLASS(NSAssertionHandler) {}

NSAssertionHandler* NSAssertionHandler::currentHandler() {
    // Built once, on the first call; initialising a local static is thread-safe. makeImmortal
    // keeps the handler alive for the life of the process.
    static NSAssertionHandler* const handler = [] {
        auto* h = new NSAssertionHandler();
        h->makeImmortal();
        return h;
    }();
    return handler;
}

void NSAssertionHandler::handleFailureInFunction(const char* function, const char* file, NSInteger line,
                                                 const NSString* description) {
    std::fprintf(stderr, "*** Assertion failure in %s, %s:%ld\n", function ? function : "?", file ? file : "?", line);
    rt::raise(rt::NSInternalInconsistencyException, description ? description->utf8() : std::string());
}

void NSAssertionHandler::handleFailureInMethod(rt::SEL selector, const NSObject* object, const char* file, NSInteger line,
                                               const NSString* description) {
    rt::Class* c = object ? object->isa() : nullptr;
    // When the object's class is a metaclass the method is a class method, so the report shows "+"
    // and the instance class's name, e.g. "+[Foo bar]"; a nil object shows "nil".
    bool isClass = c && c->isMetaClass();
    std::fprintf(stderr, "*** Assertion failure in %c[%s %s], %s:%ld\n", isClass ? '+' : '-',
                 c ? (isClass ? c->instanceClass()->name().c_str() : c->name().c_str()) : "nil",
                 selector ? rt::selGetName(selector) : "?", file ? file : "?", line);
    rt::raise(rt::NSInternalInconsistencyException, description ? description->utf8() : std::string());
}
