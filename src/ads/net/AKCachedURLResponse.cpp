#include "ads/net/AKCachedURLResponse.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKCachedURLResponse) {}

AKCachedURLResponse::AKCachedURLResponse() noexcept = default;
AKCachedURLResponse::~AKCachedURLResponse() = default;

void AKCachedURLResponse::setExpireDate(NSDate* date) { expireDate_ = rt::Ref<NSDate>(date); }
void AKCachedURLResponse::setDestinationURL(NSURL* url) { destinationURL_ = rt::Ref<NSURL>(url); }
