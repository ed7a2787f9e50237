// Text operations the VK client, the sign-in flow and the screens build addresses and read pages
// with: percent-escaping one query value, reading a parameter's value out of a link or a page,
// and tests for empty text. Pure functions on immutable strings: any thread. A nil string gives
// nil (or NO), as a message to nil does.
#pragma once

#include "platform/foundation/NSString.h"

namespace Extensions {

// Every UTF-8 byte that is not an ASCII letter, a digit, "-", ".", "_" or "~" as "%XX" (upper-case
// hexadecimal): safe as one query value.
rt::Ref<NSString> URLEncodedString(const NSString* string);
// The value of the HTML form field `name="<name>"`: the text between `value="` and the next
// quote after it; nil when either is missing.
rt::Ref<NSString> formValueByName(const NSString* string, const NSString* name);
// After the first occurrence of `link`: the value of "&<name>=" (letter case ignored) up to the
// next double quote or the end; nil when "&<name>" occurs nowhere, or the link or the parameter
// is missing.
rt::Ref<NSString> valueFromLinkModifiedByName(const NSString* string, const NSString* link, const NSString* name);
// After the first occurrence of `link`: the value of "&<name>=", else "?<name>=", else
// "#<name>=" (letter case ignored), up to the next "&" or double quote or the end; nil when the
// link or the parameter is missing.
rt::Ref<NSString> valueFromLinkByName(const NSString* string, const NSString* link, const NSString* name);
// Whether the string equals the empty text (NO for nil).
bool isEmpty(const NSString* string);
// Whether the string is there and not the empty text.
bool isNotNillOrEmpty(const NSString* string);

}  // namespace Extensions
