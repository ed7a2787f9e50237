// HTML text conversions on the platform's UTF-16 strings: entities decoded and encoded, tags
// dropped, white space folded, line breaks as <br />, web addresses as links. Pure functions on
// immutable inputs: any thread. Nil gives nil.
#pragma once

#include "platform/foundation/NSString.h"

namespace HTML {

// The text of an HTML fragment: comments and tags dropped (a closing tag of a block element
// leaves a space), white space folded, entities decoded.
rt::Ref<NSString> stringByConvertingHTMLToPlainText(const NSString* string);
// A new string: named and numeric references replaced by their characters.
rt::Ref<NSString> stringByDecodingHTMLEntities(const NSString* string);
// A new string: pure ASCII, with entities and numeric references.
rt::Ref<NSString> stringByEncodingHTMLEntities(const NSString* string);
// Each line break as "<br />" (carriage return and line feed together as one).
rt::Ref<NSString> stringWithNewLinesAsBRs(const NSString* string);
// Runs of white space and line breaks as single spaces, none at the start or the end.
rt::Ref<NSString> stringByRemovingNewLinesAndWhitespace(const NSString* string);
// Web addresses (http, https) wrapped in links of class "linkified".
rt::Ref<NSString> stringByLinkifyingURLs(const NSString* string);
// Tags removed (inline ones without trace, others as a space), white space folded.
rt::Ref<NSString> stringByStrippingTags(const NSString* string);

}  // namespace HTML
