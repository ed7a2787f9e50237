/*
 * Each boxed operation decodes its argument through decodedOrInvalid, so a value of any other type
 * reaches the plain ad-size helpers as kAKAdSizeInvalid and gets that size's answer instead of an
 * error. The helpers' answers are then boxed back. The _r functions are what the runtime calls:
 * they drop the class argument and forward to the C++ statics of the same operation, which the
 * registration below binds to the selectors.
 */
#include "ads/mediation/AKMAdSizeUtilities.h"

#include "platform/foundation/NSString.h"
#include "platform/foundation/NSValue.h"
#include "platform/runtime/Runtime.h"

#include <cstring>

namespace AKMAdSizeUtilitiesSel {
const rt::Sel<bool(NSValue*, AKAdSize*)> decodeNSValueToAKAdSize("decodeNSValue:toAKAdSize:");
const rt::Sel<NSValue*(NSValue*, NSValue*)> AKAdSizeEqualToSize("AKAdSize:equalToSize:");
const rt::Sel<NSValue*(NSValue*)> CGSizeFromAKAdSize("CGSizeFromAKAdSize:");
const rt::Sel<NSValue*(NSValue*)> isAKAdSizeValid("isAKAdSizeValid:");
const rt::Sel<NSString*(NSValue*)> stringFromAKAdSize("stringFromAKAdSize:");
}  // namespace AKMAdSizeUtilitiesSel

TN_DEFINE_CLASS(AKMAdSizeUtilities) {
    namespace sel = AKMAdSizeUtilitiesSel;
    b.classMethod<&AKMAdSizeUtilities::decode_r>(sel::decodeNSValueToAKAdSize);
    b.classMethod<&AKMAdSizeUtilities::equal_r>(sel::AKAdSizeEqualToSize);
    b.classMethod<&AKMAdSizeUtilities::cgSize_r>(sel::CGSizeFromAKAdSize);
    b.classMethod<&AKMAdSizeUtilities::valid_r>(sel::isAKAdSizeValid);
    b.classMethod<&AKMAdSizeUtilities::string_r>(sel::stringFromAKAdSize);
}

namespace {

// The platform's BOOL as a boxed value.
rt::Ref<NSValue> boxedTruth(bool yes) { return NSValue::valueWith(static_cast<signed char>(yes ? 1 : 0)); }

// The decoded size, or the invalid size.
AKAdSize decodedOrInvalid(const NSValue* value) {
    // Seeded with the invalid size because a failed decode leaves the output untouched, so this
    // value is what a non-matching value yields.
    AKAdSize size = kAKAdSizeInvalid;
    AKMAdSizeUtilities::decodeNSValueToAKAdSize(value, &size);
    return size;
}

}  // namespace

bool AKMAdSizeUtilities::decodeNSValueToAKAdSize(const NSValue* value, AKAdSize* size) {
    // Built once, on the first call. strcmp demands the whole encoding to match, so a structure of
    // the same layout under another name is rejected too.
    static const std::string type = rt::encode<AKAdSize>();
    if (!value || std::strcmp(value->objCType(), type.c_str()) != 0) return false;
    if (size) *size = value->get<AKAdSize>();
    return true;
}

rt::Ref<NSValue> AKMAdSizeUtilities::AKAdSizeEqualToSize(const NSValue* a, const NSValue* b) {
    // Left uninitialized on purpose: && stops at the first failed decode, so adSizeEqualToSize
    // reads them only after both have been written.
    AKAdSize first, second;
    bool equal = decodeNSValueToAKAdSize(a, &first) && decodeNSValueToAKAdSize(b, &second) &&
                 adSizeEqualToSize(first, second);
    return boxedTruth(equal);
}

rt::Ref<NSValue> AKMAdSizeUtilities::CGSizeFromAKAdSize(const NSValue* value) {
    CGSize size = cgSizeFromAdSize(decodedOrInvalid(value));
    // CGSize may hold doubles; the components are narrowed to float to fit the 32-bit boxed form.
    return NSValue::valueWith(AKCGSize32{static_cast<float>(size.width), static_cast<float>(size.height)});
}

rt::Ref<NSValue> AKMAdSizeUtilities::isAKAdSizeValid(const NSValue* value) {
    return boxedTruth(isAdSizeValid(decodedOrInvalid(value)));
}

rt::Ref<NSString> AKMAdSizeUtilities::stringFromAKAdSize(const NSValue* value) {
    return stringFromAdSize(decodedOrInvalid(value));
}

bool AKMAdSizeUtilities::decode_r(rt::Class*, NSValue* value, AKAdSize* size) {
    return decodeNSValueToAKAdSize(value, size);
}
rt::Ref<NSValue> AKMAdSizeUtilities::equal_r(rt::Class*, NSValue* a, NSValue* b) { return AKAdSizeEqualToSize(a, b); }
rt::Ref<NSValue> AKMAdSizeUtilities::cgSize_r(rt::Class*, NSValue* value) { return CGSizeFromAKAdSize(value); }
rt::Ref<NSValue> AKMAdSizeUtilities::valid_r(rt::Class*, NSValue* value) { return isAKAdSizeValid(value); }
rt::Ref<NSString> AKMAdSizeUtilities::string_r(rt::Class*, NSValue* value) { return stringFromAKAdSize(value); }
