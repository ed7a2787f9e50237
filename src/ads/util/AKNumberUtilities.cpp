/*
 * Both conversions work through std::string: stringWithFloat trims the six-decimal "%f" form, and
 * md5OfString hashes the UTF-8 bytes with CC_MD5 and writes each digest byte as two hex digits.
 */
#include "ads/util/AKNumberUtilities.h"

#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"
#include "platform/security/CommonDigest.h"

#include <cstdio>
#include <string>

TN_DEFINE_CLASS(AKNumberUtilities) {}

rt::Ref<NSString> AKNumberUtilities::stringWithFloat(float value) {
    rt::Ref<NSString> text = NSString::stringWithFormat("%f", static_cast<double>(value));
    std::string s = text->utf8();
    // Only a text with a point is trimmed: 0.1f gives "0.100000" then "0.1", and 1e-7f gives
    // "0.000000" then "0"; "inf" and "nan" have no point and stay as they are.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return NSString::with(s);
}

rt::Ref<NSString> AKNumberUtilities::md5OfString(const NSString* text) {
    if (!text) return nullptr;
    std::string bytes = text->utf8();
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5(bytes.data(), static_cast<CC_LONG>(bytes.size()), digest);
    char hex[2 * CC_MD5_DIGEST_LENGTH + 1];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator falls inside the array's spare byte.
    for (unsigned i = 0; i < CC_MD5_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return NSString::with(std::string_view(hex, 2 * CC_MD5_DIGEST_LENGTH));
}
