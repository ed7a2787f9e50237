// Small readers shared by the in-app messaging files: a member of a dictionary by its text key,
// and a comparison of texts without regard to ASCII case.
#pragma once

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"

#include <strings.h>

#include <string>

namespace inapp {

inline NSObject* member(const NSDictionary* d, const char* key) {
    return d ? d->objectForKey(NSString::with(key).get()) : nullptr;
}

inline bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace inapp
