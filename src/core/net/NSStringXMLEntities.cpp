/*
 * Forwards each XML-named entity operation unchanged to its HTML counterpart, so the two names
 * always give the same result.
 */
#include "core/net/NSStringXMLEntities.h"

#include "core/net/NSStringHTML.h"

namespace XMLEntities {

rt::Ref<NSString> stringByDecodingXMLEntities(const NSString* string) {
    return HTML::stringByDecodingHTMLEntities(string);
}

rt::Ref<NSString> stringByEncodingXMLEntities(const NSString* string) {
    return HTML::stringByEncodingHTMLEntities(string);
}

}  // namespace XMLEntities
