// A response kept with its body, as URL caches hold them. This platform's URL loading keeps no
// cache of its own; libraries that cache responses themselves hold them in this form. Immutable;
// shared between threads freely.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSData;
class NSURLResponse;

class NSCachedURLResponse : public NSObject {
    TN_DECLARE_CLASS(NSCachedURLResponse, NSObject)
public:
    // The data is copied.
    rt::Ref<NSCachedURLResponse> initWithResponseData(NSURLResponse* response, NSData* data);

    NSURLResponse* response() const noexcept { return response_.get(); }
    NSData* data() const noexcept { return data_.get(); }

    NSCachedURLResponse() noexcept;
    ~NSCachedURLResponse() override;

private:
    rt::Ref<NSURLResponse> response_;
    rt::Ref<NSData> data_;
};
