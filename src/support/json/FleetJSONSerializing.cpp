/*
 * Forwards every typed entry point to FJSerializer::serializeObjectWithNewSerializer, so each call
 * runs on a new serializer and nothing is shared between calls. The entry points differ only in
 * the encode flags they pass: FJEncodeStringsOnly for a string, FJEncodeCollectionsOnly for an
 * array or dictionary, FJEncodeAsData or FJEncodeAsString for the result type, and
 * FJEncodeWithoutQuotes when quotes are left off. The formatter is the closure, a delegate with
 * its selector, or neither; the result is then cast to the type the flag asked for.
 */
#include "support/json/FleetJSONSerializing.h"

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"

namespace {

// Casts away const because the serializer's signature takes a plain NSObject pointer.
rt::Ref<NSObject> run(const NSObject* object, FJSerializeOptionFlags options, FJEncodeOptionFlags encodeOption,
                      const FJUnsupportedClassFormatter& block, NSObject* delegate, const FJFormatterSelector* selector,
                      rt::Ref<NSError>* error) {
    return FJSerializer::serializeObjectWithNewSerializer(const_cast<NSObject*>(object), options, encodeOption, block,
                                                         delegate, selector, error);
}

// The static casts rely on the serializer answering NSData for FJEncodeAsData and NSString for
// FJEncodeAsString; a nil result on failure stays nil.
rt::Ref<NSData> asData(rt::Ref<NSObject> o) { return rt::static_ref_cast<NSData>(o); }
rt::Ref<NSString> asString(rt::Ref<NSObject> o) { return rt::static_ref_cast<NSString>(o); }

// Each pair names what may be encoded and what comes back; for strings, the WithoutQuotes bit is
// added per call.
constexpr FJEncodeOptionFlags kStringData = FJEncodeStringsOnly | FJEncodeAsData;
constexpr FJEncodeOptionFlags kStringString = FJEncodeStringsOnly | FJEncodeAsString;
constexpr FJEncodeOptionFlags kCollectionData = FJEncodeCollectionsOnly | FJEncodeAsData;
constexpr FJEncodeOptionFlags kCollectionString = FJEncodeCollectionsOnly | FJEncodeAsString;

// An empty closure: together with a null delegate, unsupported classes get no formatter at all.
const FJUnsupportedClassFormatter kNoBlock;

}  // namespace

namespace FleetJSONSerializing {

// Defaults: options 0, quotes included, and no error out-parameter.
rt::Ref<NSData> JSONData(const NSString* string) { return JSONDataWithOptionsIncludeQuotesError(string, 0, true, nullptr); }

rt::Ref<NSData> JSONDataWithOptionsIncludeQuotesError(const NSString* string, FJSerializeOptionFlags options,
                                                      bool includeQuotes, rt::Ref<NSError>* error) {
    // A false includeQuotes adds FJEncodeWithoutQuotes; true leaves the flags as strings-only,
    // answered as data.
    return asData(run(string, options, kStringData | (includeQuotes ? 0 : FJEncodeWithoutQuotes), kNoBlock, nullptr, nullptr, error));
}

rt::Ref<NSString> JSONString(const NSString* string) {
    return JSONStringWithOptionsIncludeQuotesError(string, 0, true, nullptr);
}

// Same as the data form, except the result is cast to NSString.
rt::Ref<NSString> JSONStringWithOptionsIncludeQuotesError(const NSString* string, FJSerializeOptionFlags options,
                                                          bool includeQuotes, rt::Ref<NSError>* error) {
    return asString(
        run(string, options, kStringString | (includeQuotes ? 0 : FJEncodeWithoutQuotes), kNoBlock, nullptr, nullptr, error));
}

// Array defaults: options 0, no formatter, and no error out-parameter.
rt::Ref<NSData> JSONData(const NSArray* array) { return JSONDataWithOptionsError(array, 0, nullptr); }
rt::Ref<NSData> JSONDataWithOptionsError(const NSArray* array, FJSerializeOptionFlags options, rt::Ref<NSError>* error) {
    return asData(run(array, options, kCollectionData, kNoBlock, nullptr, nullptr, error));
}
// The delegate and selector pass through unchanged. The serializer raises
// NSInvalidArgumentException when a delegate comes without a selector or does not respond to it.
rt::Ref<NSData> JSONDataWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(
    const NSArray* array, FJSerializeOptionFlags options, NSObject* delegate, const FJFormatterSelector* selector,
    rt::Ref<NSError>* error) {
    return asData(run(array, options, kCollectionData, kNoBlock, delegate, selector, error));
}
// String counterpart of the array data defaults.
rt::Ref<NSString> JSONString(const NSArray* array) { return JSONStringWithOptionsError(array, 0, nullptr); }
rt::Ref<NSString> JSONStringWithOptionsError(const NSArray* array, FJSerializeOptionFlags options, rt::Ref<NSError>* error) {
    return asString(run(array, options, kCollectionString, kNoBlock, nullptr, nullptr, error));
}
// Delegate formatter with a string result; same raising rule as the data form.
rt::Ref<NSString> JSONStringWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(
    const NSArray* array, FJSerializeOptionFlags options, NSObject* delegate, const FJFormatterSelector* selector,
    rt::Ref<NSError>* error) {
    return asString(run(array, options, kCollectionString, kNoBlock, delegate, selector, error));
}

// Dictionary defaults: options 0, no formatter, and no error out-parameter.
rt::Ref<NSData> JSONData(const NSDictionary* dictionary) { return JSONDataWithOptionsError(dictionary, 0, nullptr); }
rt::Ref<NSData> JSONDataWithOptionsError(const NSDictionary* dictionary, FJSerializeOptionFlags options,
                                         rt::Ref<NSError>* error) {
    return asData(run(dictionary, options, kCollectionData, kNoBlock, nullptr, nullptr, error));
}
// Delegate formatter for a dictionary with a data result; the selector is called for each value of
// an unsupported class.
rt::Ref<NSData> JSONDataWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(
    const NSDictionary* dictionary, FJSerializeOptionFlags options, NSObject* delegate,
    const FJFormatterSelector* selector, rt::Ref<NSError>* error) {
    return asData(run(dictionary, options, kCollectionData, kNoBlock, delegate, selector, error));
}
// String counterpart of the dictionary data defaults.
rt::Ref<NSString> JSONString(const NSDictionary* dictionary) { return JSONStringWithOptionsError(dictionary, 0, nullptr); }
rt::Ref<NSString> JSONStringWithOptionsError(const NSDictionary* dictionary, FJSerializeOptionFlags options,
                                             rt::Ref<NSError>* error) {
    return asString(run(dictionary, options, kCollectionString, kNoBlock, nullptr, nullptr, error));
}
// Delegate formatter for a dictionary with a string result.
rt::Ref<NSString> JSONStringWithOptionsSerializeUnsupportedClassesUsingDelegateSelectorError(
    const NSDictionary* dictionary, FJSerializeOptionFlags options, NSObject* delegate,
    const FJFormatterSelector* selector, rt::Ref<NSError>* error) {
    return asString(run(dictionary, options, kCollectionString, kNoBlock, delegate, selector, error));
}

}  // namespace FleetJSONSerializing

namespace FleetJSONSerializingBlockAdditions {

// Closure formatter with no delegate: the closure receives each object of an unsupported class,
// and a nil answer means no replacement.
rt::Ref<NSData> JSONDataWithOptionsSerializeUnsupportedClassesUsingBlockError(const NSArray* array,
                                                                              FJSerializeOptionFlags options,
                                                                              const FJUnsupportedClassFormatter& block,
                                                                              rt::Ref<NSError>* error) {
    return asData(run(array, options, kCollectionData, block, nullptr, nullptr, error));
}
// Same closure path as above, answered as an NSString.
rt::Ref<NSString> JSONStringWithOptionsSerializeUnsupportedClassesUsingBlockError(const NSArray* array,
                                                                                  FJSerializeOptionFlags options,
                                                                                  const FJUnsupportedClassFormatter& block,
                                                                                  rt::Ref<NSError>* error) {
    return asString(run(array, options, kCollectionString, block, nullptr, nullptr, error));
}
// Closure formatter for a dictionary, answered as data.
rt::Ref<NSData> JSONDataWithOptionsSerializeUnsupportedClassesUsingBlockError(const NSDictionary* dictionary,
                                                                              FJSerializeOptionFlags options,
                                                                              const FJUnsupportedClassFormatter& block,
                                                                              rt::Ref<NSError>* error) {
    return asData(run(dictionary, options, kCollectionData, block, nullptr, nullptr, error));
}
// Closure formatter for a dictionary, answered as an NSString.
rt::Ref<NSString> JSONStringWithOptionsSerializeUnsupportedClassesUsingBlockError(const NSDictionary* dictionary,
                                                                                  FJSerializeOptionFlags options,
                                                                                  const FJUnsupportedClassFormatter& block,
                                                                                  rt::Ref<NSError>* error) {
    return asString(run(dictionary, options, kCollectionString, block, nullptr, nullptr, error));
}

}  // namespace FleetJSONSerializingBlockAdditions
