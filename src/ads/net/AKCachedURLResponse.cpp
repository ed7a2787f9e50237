/*
 * Registers the class under the NSCoding selectors and turns an entry into an archive and back.
 * The body goes in as the unkeyed data object; the response, the final URL and the expiry go in
 * under keys. Decoding reads all four values first, then checks for an error, then checks that the
 * body and the response are there. Only after those checks does it set up the superclass and the
 * two fields.
 */
#include "ads/net/AKCachedURLResponse.h"

#include "platform/foundation/NSCoder.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKCachedURLResponse) {
    b.adopt(NSCoding::protocol());
    // The runtime is bound to initWithCoder_r because the NSCoding selector answers NSObject*.
    b.method<&AKCachedURLResponse::initWithCoder_r>(NSCoding::initWithCoder);
    b.method<&AKCachedURLResponse::encodeWithCoder>(NSCoding::encodeWithCoder);
}

AKCachedURLResponse::AKCachedURLResponse() noexcept = default;
AKCachedURLResponse::~AKCachedURLResponse() = default;

void AKCachedURLResponse::setExpireDate(NSDate* date) { expireDate_ = rt::Ref<NSDate>(date); }
void AKCachedURLResponse::setDestinationURL(NSURL* url) { destinationURL_ = rt::Ref<NSURL>(url); }

AKCachedURLResponse* AKCachedURLResponse::initWithCoder(NSCoder* coder) {
    rt::Ref<NSData> data = coder->decodeDataObject();
    rt::Ref<NSURLResponse> response = coder->decodeObjectOfClassForKey<NSURLResponse>("response"_ns);
    rt::Ref<NSURL> destination = coder->decodeObjectOfClassForKey<NSURL>("destinationURL"_ns);
    rt::Ref<NSDate> expiry = coder->decodeObjectOfClassForKey<NSDate>("expireDate"_ns);
    // An error the coder already holds from any of the four reads ends decoding here, before the
    // check for missing values, so the earlier error is the one reported.
    if (coder->error()) return nullptr;
    // An entry without its body or its response could only be served wrong.
    if (!data || !response) {
        coder->failWithCode(NSCoderValueNotFoundError, "a cached response has no body or no response");
        return nullptr;
    }
    // The superclass takes the response and the body first. The URL and the expiry are stored as
    // they were read, and either may be null.
    initWithResponseData(response.get(), data.get());
    destinationURL_ = destination;
    expireDate_ = expiry;
    return this;
}

void AKCachedURLResponse::encodeWithCoder(NSCoder* coder) {
    // The unkeyed body must be written first because initWithCoder reads it first, before any
    // keyed value.
    coder->encodeDataObject(data());
    coder->encodeObjectForKey(response(), "response"_ns);
    coder->encodeObjectForKey(destinationURL_.get(), "destinationURL"_ns);
    coder->encodeObjectForKey(expireDate_.get(), "expireDate"_ns);
}
