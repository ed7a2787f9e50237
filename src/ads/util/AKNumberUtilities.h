// Two small conversions the ad library shares: a float as its shortest decimal text ("%f" less
// its trailing zeros and point: 2.0 gives "2", 320.5 gives "320.5"), and the MD5 digest of a
// text's UTF-8 bytes in lower-case hexadecimal. Any thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

class NSString;

class AKNumberUtilities : public NSObject {
    TN_DECLARE_CLASS(AKNumberUtilities, NSObject)
public:
    static rt::Ref<NSString> stringWithFloat(float value);
    // 32 characters; nil for nil.
    static rt::Ref<NSString> md5OfString(const NSString* text);

    AKNumberUtilities() noexcept = default;
};
