// A response kept with its body, as URL caches hold them: the response, the data, optional user
// information and how it may be stored. This platform's URL loading keeps no cache of its own;
// libraries that cache responses themselves hold them in this form. Immutable; shared between
// threads freely.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSData;
class NSDictionary;
class NSURLResponse;

enum NSURLCacheStoragePolicy : NSUInteger {
    NSURLCacheStorageAllowed = 0,
    NSURLCacheStorageAllowedInMemoryOnly = 1,
    NSURLCacheStorageNotAllowed = 2,
};

class NSCachedURLResponse : public NSObject {
    TN_DECLARE_CLASS(NSCachedURLResponse, NSObject)
public:
    rt::Ref<NSCachedURLResponse> initWithResponseData(NSURLResponse* response, NSData* data);
    rt::Ref<NSCachedURLResponse> initWithResponseDataUserInfoStoragePolicy(NSURLResponse* response, NSData* data,
                                                                          NSDictionary* userInfo,
                                                                          NSURLCacheStoragePolicy policy);

    NSURLResponse* response() const noexcept { return response_.get(); }
    NSData* data() const noexcept { return data_.get(); }
    NSDictionary* userInfo() const noexcept { return userInfo_.get(); }
    NSURLCacheStoragePolicy storagePolicy() const noexcept { return policy_; }

    NSCachedURLResponse() noexcept;
    ~NSCachedURLResponse() override;

private:
    rt::Ref<NSURLResponse> response_;
    rt::Ref<NSData> data_;
    rt::Ref<NSDictionary> userInfo_;
    NSURLCacheStoragePolicy policy_{NSURLCacheStorageAllowed};
};
