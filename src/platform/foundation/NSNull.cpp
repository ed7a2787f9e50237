/*
 * Makes the single immortal `NSNull` on the first call and returns that same object on every later
 * call.
 */
#include "platform/foundation/NSNull.h"

#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(NSNull) {}

NSNull* NSNull::null() noexcept {
    static NSNull* const n = [] {
        NSNull* p = new NSNull();
        p->makeImmortal();
        return p;
    }();
    return n;
}
