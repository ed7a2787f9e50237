// The ad library's JSON reader and writer. Reading turns JSON text into mutable dictionaries
// (text keys, later duplicates winning), mutable arrays, mutable strings, decimal numbers,
// the boolean constants and NSNull; writing turns such values back into text, any other object
// as the string of its stringValue (or description). Failures answer nil and an NSError of
// "org.dorvelant.JSON.ErrorDomain" whose code says what went wrong (the constants below), with
// the inner error under NSUnderlyingErrorKey where one caused it.
//
// Nesting is limited by `maxDepth` (512 unless set; 0 lifts the limit, and with it the guard
// against input nested deeper than the calling thread's stack) on both sides: text nested too
// deep fails to read, and a collection nested too deep, or one that holds itself, fails to
// write. Ill-formed UTF-8 inside a string fails to read rather than losing the text, and a
// number without a JSON form (NaN, the infinities) fails to write.
//
// An instance keeps its read position and depth: one call at a time, so callers make one per
// use (AKMacros does).
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

class NSArray;
class NSDictionary;
class NSError;
class NSMutableString;
class NSString;

// Error codes of the coder's domain.
enum AK_JSONErrorCode : NSInteger {
    AK_JSONErrorUnsupported = 1,       // a value or key that JSON cannot hold
    AK_JSONErrorNumber = 2,            // a malformed number
    AK_JSONErrorSyntax = 3,            // an unexpected character
    AK_JSONErrorNotJSON = 4,           // a scalar where an object or array is required
    AK_JSONErrorControlCharacter = 5,  // a raw control character in a string
    AK_JSONErrorUnicode = 6,           // a broken \u escape or ill-formed UTF-8
    AK_JSONErrorTooDeep = 7,
    AK_JSONErrorEscape = 8,
    AK_JSONErrorTrailingComma = 9,
    AK_JSONErrorGarbage = 10,
    AK_JSONErrorEndOfInput = 11,
    AK_JSONErrorNilInput = 12,
};

class AK_JSONCoder : public NSObject {
    TN_DECLARE_CLASS(AK_JSONCoder, NSObject)
public:
    static constexpr std::string_view kErrorDomain = "org.dorvelant.JSON.ErrorDomain";
    static constexpr unsigned kDefaultMaxDepth = 512;

    rt::Ref<AK_JSONCoder> init();

    // Writing: the JSON text, or nil and the error. Without scalars allowed the value must be
    // a dictionary or an array.
    rt::Ref<NSString> stringWithObjectAllowScalarError(const NSObject* value, bool allowScalar, rt::Ref<NSError>* error);
    rt::Ref<NSString> stringWithFragmentError(const NSObject* value, rt::Ref<NSError>* error);
    rt::Ref<NSString> stringWithObjectError(const NSObject* value, rt::Ref<NSError>* error);

    // The writer's steps, appending to `into`.
    void indent(NSMutableString* into) const;
    bool appendValueIntoError(const NSObject* value, NSMutableString* into, rt::Ref<NSError>* error);
    bool appendArrayIntoError(const NSArray* array, NSMutableString* into, rt::Ref<NSError>* error);
    bool appendDictionaryIntoError(const NSDictionary* dictionary, NSMutableString* into, rt::Ref<NSError>* error);
    bool appendStringIntoError(const NSString* text, NSMutableString* into, rt::Ref<NSError>* error);

    // Reading: the value, or nil and the error. Without scalars allowed the text must hold an
    // object or an array. The text is read as its UTF-8 bytes; the byte form takes them as they
    // came (from a file or the network).
    rt::Ref<NSObject> objectWithStringAllowScalarError(const NSString* text, bool allowScalar, rt::Ref<NSError>* error);
    rt::Ref<NSObject> fragmentWithStringError(const NSString* text, rt::Ref<NSError>* error);
    rt::Ref<NSObject> objectWithStringError(const NSString* text, rt::Ref<NSError>* error);
    rt::Ref<NSObject> objectWithUTF8AllowScalarError(std::string_view bytes, bool allowScalar, rt::Ref<NSError>* error);

    // Options
    bool humanReadable() const noexcept { return humanReadable_; }
    void setHumanReadable(bool v) noexcept { humanReadable_ = v; }
    bool sortKeys() const noexcept { return sortKeys_; }
    void setSortKeys(bool v) noexcept { sortKeys_ = v; }
    unsigned maxDepth() const noexcept { return maxDepth_; }
    void setMaxDepth(unsigned v) noexcept { maxDepth_ = v; }
    unsigned depth() const noexcept { return depth_; }

    AK_JSONCoder() noexcept = default;

private:
    // The reader's steps, over `input_` from `c_`.
    bool scanValueError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error);
    bool scanRestOfTrueError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error);
    bool scanRestOfFalseError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error);
    bool scanRestOfNullError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error);
    bool scanRestOfArrayError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error);
    bool scanRestOfDictionaryError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error);
    // Into `text_`; the caller makes the string it needs from it.
    bool scanRestOfStringError(rt::Ref<NSError>* error);
    bool scanUnicodeCharError(char16_t* unit, rt::Ref<NSError>* error);
    bool scanHexQuadError(char16_t* unit, rt::Ref<NSError>* error);
    bool scanNumberError(rt::Ref<NSObject>* value, rt::Ref<NSError>* error);
    bool scanIsAtEnd();
    bool scanLiteral(std::string_view rest, NSObject* result, const char* message, rt::Ref<NSObject>* value,
                     rt::Ref<NSError>* error);
    bool enterCollection(rt::Ref<NSError>* error);
    void skipWhiteSpace();

    bool humanReadable_{false};
    bool sortKeys_{false};
    unsigned maxDepth_{kDefaultMaxDepth};
    unsigned depth_{0};
    // The input of the read in progress and the read position in it.
    std::string_view input_;
    size_t c_{0};
    // The units of the string being read.
    std::u16string text_;
    // The keys read so far in this input, by their bytes between the quotes: objects of one
    // shape repeat their keys, which are immutable and so shared.
    std::unordered_map<std::string_view, rt::Ref<NSString>> keys_;
};
