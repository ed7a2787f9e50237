/*
 * Throws an rt::Exception carrying the given name and reason.
 */
#include "platform/runtime/Exception.h"

namespace rt {

void raise(const char* name, std::string reason) { throw Exception(name, std::move(reason)); }

}  // namespace rt
