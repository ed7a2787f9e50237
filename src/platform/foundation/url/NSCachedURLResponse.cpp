/*
 * Holds a response with its body: initWithResponseData keeps the response and a copy of the data,
 * while a nil data stays nil.
 */
#include "platform/foundation/url/NSCachedURLResponse.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(NSCachedURLResponse) {}

NSCachedURLResponse::NSCachedURLResponse() noexcept = default;
NSCachedURLResponse::~NSCachedURLResponse() = default;

rt::Ref<NSCachedURLResponse> NSCachedURLResponse::initWithResponseData(NSURLResponse* response, NSData* data) {
    response_ = rt::Ref<NSURLResponse>(response);
    data_ = data ? rt::static_ref_cast<NSData>(data->copy()) : nullptr;
    return rt::Ref<NSCachedURLResponse>(this);
}
