#include "platform/foundation/url/NSCachedURLResponse.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(NSCachedURLResponse) {}

NSCachedURLResponse::NSCachedURLResponse() noexcept = default;
NSCachedURLResponse::~NSCachedURLResponse() = default;

rt::Ref<NSCachedURLResponse> NSCachedURLResponse::initWithResponseData(NSURLResponse* response, NSData* data) {
    return initWithResponseDataUserInfoStoragePolicy(response, data, nullptr, NSURLCacheStorageAllowed);
}

rt::Ref<NSCachedURLResponse> NSCachedURLResponse::initWithResponseDataUserInfoStoragePolicy(
    NSURLResponse* response, NSData* data, NSDictionary* userInfo, NSURLCacheStoragePolicy policy) {
    response_ = rt::Ref<NSURLResponse>(response);
    data_ = data ? rt::static_ref_cast<NSData>(data->copy()) : nullptr;
    userInfo_ = rt::Ref<NSDictionary>(userInfo);
    policy_ = policy;
    return rt::Ref<NSCachedURLResponse>(this);
}
