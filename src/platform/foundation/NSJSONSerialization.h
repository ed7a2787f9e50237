// JSON text to and from runtime objects: objects become NSDictionary (keys in the text's order),
// arrays NSArray, strings NSString, numbers NSNumber (integers as 64-bit integers, others as
// doubles), true and false the two boolean numbers, null NSNull. Parsing and writing are
// RapidJSON's; this class only maps its values onto ours.
//
// Stateless; any thread. Hostile input fails with an error (NSCocoaErrorDomain 3840): malformed
// text, a fragment at the top without NSJSONReadingAllowFragments, nesting deeper than
// kMaximumDepth.
#pragma once

#include "platform/foundation/FoundationTypes.h"

class NSData;
class NSError;

enum NSJSONReadingOptions : NSUInteger {
    NSJSONReadingMutableContainers = 1 << 0,
    NSJSONReadingMutableLeaves = 1 << 1,  // declared for completeness; strings stay immutable
    NSJSONReadingAllowFragments = 1 << 2,
};

enum NSJSONWritingOptions : NSUInteger {
    NSJSONWritingPrettyPrinted = 1 << 0,
};

class NSJSONSerialization : public NSObject {
    TN_DECLARE_CLASS(NSJSONSerialization, NSObject)
public:
    static constexpr NSInteger kReadErrorCode = 3840;
    static constexpr NSInteger kWriteErrorCode = 3851;
    static constexpr unsigned kMaximumDepth = 512;

    // Nil (and the error when asked) for text that is not JSON in UTF-8.
    static rt::Ref<NSObject> JSONObjectWithData(const NSData* data, NSUInteger options = 0,
                                                rt::Ref<NSError>* error = nullptr);
    // Nil (and the error when asked) for an object that JSON cannot hold: a key that is not a
    // string, a value of another class, a number that is not finite.
    static rt::Ref<NSData> dataWithJSONObject(const NSObject* object, NSUInteger options = 0,
                                              rt::Ref<NSError>* error = nullptr);
    // Whether the object is a dictionary or array that dataWithJSONObject can write.
    static bool isValidJSONObject(const NSObject* object);

    NSJSONSerialization() noexcept = default;
};
