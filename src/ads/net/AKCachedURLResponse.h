// One entry of the ad connection's response cache: the response and its body, when it stops
// being servable, and the URL the body finally came from. Immutable once stored.
//
// The coded (archived) form of the entry is not built: this platform has no keyed archiver,
// and the cache lives in memory only.
#pragma once

#include "platform/foundation/url/NSCachedURLResponse.h"

class NSDate;
class NSURL;

class AKCachedURLResponse : public NSCachedURLResponse {
    TN_DECLARE_CLASS(AKCachedURLResponse, NSCachedURLResponse)
public:
    NSDate* expireDate() const noexcept { return expireDate_.get(); }
    void setExpireDate(NSDate* date);
    NSURL* destinationURL() const noexcept { return destinationURL_.get(); }
    void setDestinationURL(NSURL* url);

    AKCachedURLResponse() noexcept;
    ~AKCachedURLResponse() override;

private:
    rt::Ref<NSDate> expireDate_;
    rt::Ref<NSURL> destinationURL_;
};
