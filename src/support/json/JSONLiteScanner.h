// The second JSON library's recursive-descent scanner. Lenient where the first library is
// strict (a comma before a closing bracket or brace, loose number forms, any value at the top,
// text after the first value left alone) but never lenient about bytes that start no value,
// ill-formed UTF-8 or unterminated constructs: those are errors of "JSONLiteScannerErrorDomain"
// with the scan location put back where the construct began. Values: immutable NSDictionary,
// NSArray and NSString, double NSNumbers, the boolean constants and NSNull.
#pragma once

#include "platform/foundation/NSError.h"
#include "support/json/JSONLiteDataScanner.h"

inline constinit rt::StringConstant JSONLiteScannerErrorDomain{"JSONLiteScannerErrorDomain"};

// Codes of "JSONLiteScannerErrorDomain".
enum JSONLiteScannerError : NSInteger {
    JSONLiteScannerDictionaryNotStarted = -1,
    JSONLiteScannerDictionaryKeyFailed = -2,
    JSONLiteScannerDictionaryColonMissing = -3,
    JSONLiteScannerDictionaryValueFailed = -4,
    JSONLiteScannerDictionaryCommaMissing = -5,
    JSONLiteScannerDictionaryNotTerminated = -6,
    JSONLiteScannerArrayNotStarted = -7,
    JSONLiteScannerArrayValueFailed = -8,
    JSONLiteScannerArrayCommaMissing = -9,
    JSONLiteScannerArrayNotTerminated = -10,
    JSONLiteScannerStringNotStarted = -11,
    JSONLiteScannerStringBadUnicode = -12,
    JSONLiteScannerStringBadEscape = -13,
    JSONLiteScannerNumberFailed = -14,
    // No value starts at the current byte (or the data has ended).
    JSONLiteScannerNoValue = -15,
    // The data ends inside a string.
    JSONLiteScannerStringNotTerminated = -16,
    // Arrays and objects nested deeper than JSONLiteMaximumDepth.
    JSONLiteScannerTooDeep = -17,
};

inline constexpr size_t JSONLiteMaximumDepth = 512;

class JSONLiteScanner : public JSONLiteDataScanner {
    TN_DECLARE_CLASS(JSONLiteScanner, JSONLiteDataScanner)
public:
    rt::Ref<JSONLiteScanner> init();
    // UTF-16 and UTF-32 data (told by the zero bytes among the first four) is re-encoded as UTF-8.
    void setData(NSData* data) override;

    // Each answers YES with the value, or NO with an error (the out-parameters may be null).
    bool scanJSONObjectError(rt::Ref<NSObject>* object, rt::Ref<NSError>* error);
    bool scanJSONDictionaryError(rt::Ref<NSDictionary>* dictionary, rt::Ref<NSError>* error);
    bool scanJSONArrayError(rt::Ref<NSArray>* array, rt::Ref<NSError>* error);
    bool scanJSONStringConstantError(rt::Ref<NSString>* string, rt::Ref<NSError>* error);
    bool scanJSONNumberConstantError(rt::Ref<NSNumber>* number, rt::Ref<NSError>* error);
    // The run of bytes up to the next double quote or backslash, as UTF-8 (NO when the run is
    // empty or not well-formed).
    bool scanNotQuoteCharactersIntoString(rt::Ref<NSString>* into);

    JSONLiteScanner() noexcept = default;

private:
    size_t depth_ = 0;
};
