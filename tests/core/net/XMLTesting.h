// The XML model's tests read their documents from text.
#pragma once

#include "core/net/XMLDocument.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"

#include <string_view>

namespace tn_test {

inline rt::Ref<XMLDocument> parseXML(std::string_view text, rt::Ref<NSError>* error = nullptr) {
    return XMLDocument::alloc()->initWithDataOptionsError(NSData::dataWithBytes(text).get(), 0, error);
}

}  // namespace tn_test
