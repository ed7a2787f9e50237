// Ad-size operations for the adapters of other networks that carry sizes boxed in NSValue, as
// their own libraries hand values around. A boxed value counts as an ad size only when its type
// encoding is exactly the ad size's, "{AKAdSize={CGSize=ff}I}"; anything else (another
// structure, a number, nil) is the invalid size. The answers come boxed too: a truth value as an
// NSValue of type "c", a size as one of type "{CGSize=ff}" (the ad service's 32-bit floats).
//
// Class methods, also under the runtime's selectors, so that an adapter found by class name can
// reach them by name. Nothing in the library calls them. Stateless: any thread.
#pragma once

#include "ads/request/AKAdSize.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

class NSString;
class NSValue;

namespace AKMAdSizeUtilitiesSel {
extern const rt::Sel<bool(NSValue*, AKAdSize*)> decodeNSValueToAKAdSize;  // "decodeNSValue:toAKAdSize:"
extern const rt::Sel<NSValue*(NSValue*, NSValue*)> AKAdSizeEqualToSize;    // "AKAdSize:equalToSize:"
extern const rt::Sel<NSValue*(NSValue*)> CGSizeFromAKAdSize;               // "CGSizeFromAKAdSize:"
extern const rt::Sel<NSValue*(NSValue*)> isAKAdSizeValid;                  // "isAKAdSizeValid:"
extern const rt::Sel<NSString*(NSValue*)> stringFromAKAdSize;              // "stringFromAKAdSize:"
}  // namespace AKMAdSizeUtilitiesSel

class AKMAdSizeUtilities : public NSObject {
    TN_DECLARE_CLASS(AKMAdSizeUtilities, NSObject)
public:
    // YES and the size only for a value of the ad size's exact type; `size` is left alone
    // otherwise.
    static bool decodeNSValueToAKAdSize(const NSValue* value, AKAdSize* size);
    // Both decode and are equal (width, height and flags); NO when either does not decode.
    static rt::Ref<NSValue> AKAdSizeEqualToSize(const NSValue* a, const NSValue* b);
    // The size to lay out on this device (cgSizeFromAdSize) of the decoded size.
    static rt::Ref<NSValue> CGSizeFromAKAdSize(const NSValue* value);
    static rt::Ref<NSValue> isAKAdSizeValid(const NSValue* value);
    static rt::Ref<NSString> stringFromAKAdSize(const NSValue* value);

    // The runtime's class methods
    static bool decode_r(rt::Class*, NSValue* value, AKAdSize* size);
    static rt::Ref<NSValue> equal_r(rt::Class*, NSValue* a, NSValue* b);
    static rt::Ref<NSValue> cgSize_r(rt::Class*, NSValue* value);
    static rt::Ref<NSValue> valid_r(rt::Class*, NSValue* value);
    static rt::Ref<NSString> string_r(rt::Class*, NSValue* value);

    AKMAdSizeUtilities() noexcept = default;
};
