// Inside the foundation library: the pieces of text that descriptions and exception reasons of
// several classes share.
#pragma once

#include "platform/runtime/Types.h"

#include <cstdio>
#include <string>

namespace rt::detail {

// The address as "%p" writes it ("0x…"), as descriptions and reasons show an object.
inline std::string hexAddress(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// "{location, length}".
inline std::string rangeText(NSRange r) {
    return "{" + std::to_string(r.location) + ", " + std::to_string(r.length) + "}";
}

}  // namespace rt::detail
