// The JSON decoder: UTF-8 JSON text to objects. Objects become FJDictionary, arrays FJArray
// (immutable unless a mutable result is asked for), strings immutable NSStrings, numbers
// NSNumbers (signed or unsigned 64-bit integers, or doubles), true and false the platform's
// boolean constants and null NSNull. The top-level value must be an array or an object.
//
// Written for speed: one reusable parse state per decoder, stack buffers for small documents,
// strings without escapes taken straight from the input, and a per-decoder cache that hands back
// the same string or number object for repeated tokens. A decoder and its cache belong to one
// thread at a time. Failures answer nil and, when asked for, an NSError of "FJErrorDomain"
// (code -1) with the message, "FJAtIndexKey" and "FJLineNumberKey".
#pragma once

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"
#include "support/json/FleetJSON.h"

#include <memory>

// Parse options, fixed when a decoder is made.
using FJParseOptionFlags = NSUInteger;
inline constexpr FJParseOptionFlags FJParseStrict = 0;
// Block and line comments wherever white space may stand.
inline constexpr FJParseOptionFlags FJParseAllowComments = 1;
// U+0085, U+2028 and U+2029 count as white space and line breaks.
inline constexpr FJParseOptionFlags FJParseUnicodeLineBreaks = 2;
// Ill-formed UTF-8 and \u escapes, code point 0, surrogates and non-characters become U+FFFD.
inline constexpr FJParseOptionFlags FJParseReplaceInvalidUnicode = 4;
// Anything after the complete top-level value is ignored.
inline constexpr FJParseOptionFlags FJParseAllowTrailingText = 8;

// Nesting deeper than this fails the parse instead of exhausting the stack.
inline constexpr size_t FJMaximumParseDepth = 512;

struct FJParseState;

class JSONDecoder : public NSObject {
    TN_DECLARE_CLASS(JSONDecoder, NSObject)
public:
    // Making decoders (options of 16 or more raise NSInvalidArgumentException)
    static rt::Ref<JSONDecoder> decoder();
    static rt::Ref<JSONDecoder> decoderWithParseOptions(FJParseOptionFlags options);
    rt::Ref<JSONDecoder> init();
    rt::Ref<JSONDecoder> initWithParseOptions(FJParseOptionFlags options);

    // The cache of string and number objects kept between parses
    void clearCache();

    // Parsing into immutable collections (a null string or nil data raises
    // NSInvalidArgumentException; bad text answers nil and sets the error when one is given)
    rt::Ref<NSObject> objectWithUTF8StringLength(const char* string, NSUInteger length) {
        return objectWithUTF8StringLengthError(string, length, nullptr);
    }
    rt::Ref<NSObject> objectWithUTF8StringLengthError(const char* string, NSUInteger length, rt::Ref<NSError>* error);
    rt::Ref<NSObject> objectWithData(const NSData* jsonData) { return objectWithDataError(jsonData, nullptr); }
    rt::Ref<NSObject> objectWithDataError(const NSData* jsonData, rt::Ref<NSError>* error);
    rt::Ref<NSObject> parseUTF8StringLength(const char* string, NSUInteger length) {
        return objectWithUTF8StringLengthError(string, length, nullptr);
    }
    rt::Ref<NSObject> parseUTF8StringLengthError(const char* string, NSUInteger length, rt::Ref<NSError>* error) {
        return objectWithUTF8StringLengthError(string, length, error);
    }
    rt::Ref<NSObject> parseJSONData(const NSData* jsonData) { return objectWithDataError(jsonData, nullptr); }
    rt::Ref<NSObject> parseJSONDataError(const NSData* jsonData, rt::Ref<NSError>* error) {
        return objectWithDataError(jsonData, error);
    }

    // Parsing into mutable collections (every array and dictionary made is mutable)
    rt::Ref<NSObject> mutableObjectWithUTF8StringLength(const char* string, NSUInteger length) {
        return mutableObjectWithUTF8StringLengthError(string, length, nullptr);
    }
    rt::Ref<NSObject> mutableObjectWithUTF8StringLengthError(const char* string, NSUInteger length, rt::Ref<NSError>* error);
    rt::Ref<NSObject> mutableObjectWithData(const NSData* jsonData) { return mutableObjectWithDataError(jsonData, nullptr); }
    rt::Ref<NSObject> mutableObjectWithDataError(const NSData* jsonData, rt::Ref<NSError>* error);

    FJParseOptionFlags parseOptions() const noexcept;
    // Frees the parse state and its cache at once (the categories' one-call decoders).
    void releaseState() noexcept;

    JSONDecoder() noexcept;
    ~JSONDecoder() override;

private:
    rt::Ref<NSObject> parse(const uint8_t* bytes, size_t length, bool mutableCollections, rt::Ref<NSError>* error);

    std::unique_ptr<FJParseState> parseState_;
};

// The load-time record of the collection classes and the number class's allocation.
struct FJCollectionClasses {
    rt::Class* arrayClass = nullptr;
    size_t arrayInstanceSize = 0;
    rt::Class* dictionaryClass = nullptr;
    size_t dictionaryInstanceSize = 0;
    rt::Class* numberClass = nullptr;
    // Makes a number from an unsigned 64-bit value.
    rt::Ref<NSNumber> (*numberWithUnsignedLongLong)(unsigned long long) = nullptr;
};
const FJCollectionClasses& fjCollectionClasses();
