// The JSON encoder: arrays, dictionaries, strings, numbers and NSNull to JSON text, as UTF-8 data
// or a string. Objects of other classes can be turned into supported ones by a formatter (a
// closure, or a delegate and selector). Each call has its own state; one serializer must not
// run two calls at once. Failures answer nil and, when asked for, an NSError of "FJErrorDomain"
// (code -1) with the message as its description.
#pragma once

#include "platform/runtime/Selector.h"
#include "support/json/FleetJSON.h"

#include <functional>
#include <memory>

// How the text is written.
using FJSerializeOptionFlags = NSUInteger;
// Line breaks and two spaces of indentation per level; dictionary keys sorted.
inline constexpr FJSerializeOptionFlags FJWritePrettyPrinted = 1;
// Every character above U+007F as a \u escape (a surrogate pair above U+FFFF).
inline constexpr FJSerializeOptionFlags FJWriteEscapeNonASCII = 2;
// The slash as "\/".
inline constexpr FJSerializeOptionFlags FJWriteEscapeSlashes = 16;

// What is encoded and what comes back (set by the categories).
using FJEncodeOptionFlags = NSUInteger;
inline constexpr FJEncodeOptionFlags FJEncodeAsData = 1;
inline constexpr FJEncodeOptionFlags FJEncodeAsString = 2;
inline constexpr FJEncodeOptionFlags FJEncodeCollectionsOnly = 8;
inline constexpr FJEncodeOptionFlags FJEncodeStringsOnly = 16;
inline constexpr FJEncodeOptionFlags FJEncodeWithoutQuotes = 32;

// Turns an object of an unsupported class into one that can be encoded (nil: none).
using FJUnsupportedClassFormatter = std::function<rt::Ref<NSObject>(NSObject* object)>;
// The delegate form of the formatter: a method taking the object and answering its replacement.
using FJFormatterSelector = rt::Sel<NSObject*(NSObject*)>;

// Collections nested deeper than this fail the call (a collection that contains itself would
// otherwise never end).
inline constexpr size_t FJMaximumSerializeDepth = 512;

struct FJEncodeState;

class FJSerializer : public NSObject {
    TN_DECLARE_CLASS(FJSerializer, NSObject)
public:
    // The class operation: a new serializer runs one call. The result is NSData or NSString.
    static rt::Ref<NSObject> serializeObjectWithNewSerializer(NSObject* object, FJSerializeOptionFlags options,
                                                              FJEncodeOptionFlags encodeOption,
                                                              const FJUnsupportedClassFormatter& block, NSObject* delegate,
                                                              const FJFormatterSelector* selector, rt::Ref<NSError>* error);
    // One call. A delegate without a selector, or one that does not respond to it, raises
    // NSInvalidArgumentException.
    rt::Ref<NSObject> serializeObject(NSObject* object, FJSerializeOptionFlags options, FJEncodeOptionFlags encodeOption,
                                      const FJUnsupportedClassFormatter& block, NSObject* delegate,
                                      const FJFormatterSelector* selector, rt::Ref<NSError>* error);
    // Frees what a call left behind.
    void releaseState() noexcept;

    FJSerializer() noexcept;
    ~FJSerializer() override;

private:
    std::unique_ptr<FJEncodeState> state_;
};
