// The XML names of the HTML entity operations (see NSStringHTML.h). Any thread; nil gives nil.
#pragma once

#include "platform/foundation/NSString.h"

namespace XMLEntities {

// The same as HTML::stringByDecodingHTMLEntities.
rt::Ref<NSString> stringByDecodingXMLEntities(const NSString* string);
// The same as HTML::stringByEncodingHTMLEntities.
rt::Ref<NSString> stringByEncodingXMLEntities(const NSString* string);

}  // namespace XMLEntities
