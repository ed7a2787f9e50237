/*
 * Registers Block under the runtime name NSBlock and supplies its description and the exception
 * raised when call() is used with the wrong shape.
 */
#include "platform/runtime/Block.h"

#include "platform/runtime/ClassBuilder.h"

#include <cstdio>

namespace rt {

TN_DEFINE_CLASS_NAMED(rt::Block, "NSBlock") {}

std::string Block::description() const {
    char buf[64];
    // snprintf cuts the text at 63 characters.
    std::snprintf(buf, sizeof buf, "<NSBlock: %p %s>", static_cast<const void*>(this), signature_);
    return buf;
}

void Block::mismatch(const char* expected) const {
    raise(NSInvalidArgumentException,
          std::string("a closure of type \"") + signature_ + "\" was called as \"" + expected + "\"");
}

}  // namespace rt
