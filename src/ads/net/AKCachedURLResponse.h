// One entry of the ad connection's response cache: the response and its body, when it stops
// being servable, and the URL the body finally came from. Immutable once stored. It adopts
// NSCoding (the cache itself lives in memory only).
#pragma once

#include "platform/foundation/url/NSCachedURLResponse.h"

class NSCoder;
class NSDate;
class NSURL;

class AKCachedURLResponse : public NSCachedURLResponse {
    TN_DECLARE_CLASS(AKCachedURLResponse, NSCachedURLResponse)
public:
    NSDate* expireDate() const noexcept { return expireDate_.get(); }
    void setExpireDate(NSDate* date);
    NSURL* destinationURL() const noexcept { return destinationURL_.get(); }
    void setDestinationURL(NSURL* url);

    // Coding: the body as the unkeyed data object, then "response", "destinationURL" and
    // "expireDate". initWithCoder answers the receiver (borrowed); an archive without the body
    // or the response, or with a value of the wrong kind, fails the coder and answers null.
    AKCachedURLResponse* initWithCoder(NSCoder* coder);
    void encodeWithCoder(NSCoder* coder);
    NSObject* initWithCoder_r(NSCoder* coder) { return initWithCoder(coder); }

    AKCachedURLResponse() noexcept;
    ~AKCachedURLResponse() override;

private:
    rt::Ref<NSDate> expireDate_;
    rt::Ref<NSURL> destinationURL_;
};
