/*
 * Builds an NSError in NSURLErrorDomain whose user information holds the description and, when a
 * failing address is given, that address and its absolute string.
 */
#include "platform/foundation/url/NSURLError.h"

#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

rt::Ref<NSError> NSURLErrorMake(NSInteger code, std::string_view description, const NSURL* failingURL) {
    auto info = NSMutableDictionary::dictionary();
    info->setObjectForKey(NSString::with(description).get(), NSLocalizedDescriptionKey.get());
    if (failingURL) {
        info->setObjectForKey(const_cast<NSURL*>(failingURL), NSURLErrorFailingURLErrorKey.get());
        // The string key is set only when absoluteString answers a non-null string, so an address
        // without text still gets the address key.
        if (auto text = failingURL->absoluteString()) info->setObjectForKey(text.get(), NSURLErrorFailingURLStringErrorKey.get());
    }
    return NSError::errorWithDomain(NSURLErrorDomain.get(), code, info.get());
}
