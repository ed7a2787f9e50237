// A dictionary as the query part of a request address, and as the criteria text of an
// object-store fetch. Keys and values are written as their descriptions, in the dictionary's own
// key order, without escaping. Pure functions: any thread.
#pragma once

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSString.h"

namespace Extensions {

// "&k1=v1&k2=v2" (empty for an empty dictionary or nil); the caller escapes values that need it
// (URLEncodedString) and puts the text right after the "?" of the address, as VK accepts.
rt::Ref<NSString> toHttpRequestString(const NSDictionary* dictionary);
// "(YES == YES) AND (k1 == v1) AND ...": values are written unquoted, so they must be literals of
// the predicate language ("YES", "NO", "nil", numbers) chosen by the program. Never build a query
// from values that come from outside with it: such criteria are bound, not spliced into text.
rt::Ref<NSString> toCoreDataRequestString(const NSDictionary* dictionary);

}  // namespace Extensions
