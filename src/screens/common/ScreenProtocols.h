// Making the runtime protocols that screens declare for their delegates: a registered protocol of
// required instance methods. Call from a function-local static so that it is made once.
#pragma once

#include "platform/runtime/Runtime.h"

namespace ScreenProtocols {

template <class... S>
rt::Protocol* makeProtocol(const char* name, const S&... sels) {
    rt::Protocol* proto = rt::Protocol::allocate(name);
    // Another library made it first: theirs stands.
    if (!proto) return rt::Protocol::named(name);
    (proto->addMethodDescription(sels.sel(), sels.types(), true, true), ...);
    rt::Protocol::registerProtocol(proto);
    return proto;
}

}  // namespace ScreenProtocols
