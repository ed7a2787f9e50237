// A byte scanner over a data block, the base of the second JSON library's scanner: fixed texts,
// runs of bytes from a set, text up to a marker, numbers, white space and comments. Every read
// stops at the end of the data. One thread uses a scanner at a time.
#pragma once

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"

#include <cstdint>

class JSONLiteDataScanner : public NSObject {
    TN_DECLARE_CLASS(JSONLiteDataScanner, NSObject)
public:
    // Making scanners
    static rt::Ref<JSONLiteDataScanner> scannerWithData(NSData* data);
    // The number characters default to "0123456789eE-.".
    rt::Ref<JSONLiteDataScanner> init();

    // State (offsets from the start of the data; a location past the end is taken as the end)
    NSUInteger scanLocation() const noexcept { return static_cast<NSUInteger>(current_ - start_); }
    void setScanLocation(NSUInteger location) noexcept;
    NSData* data() const noexcept { return data_.get(); }
    virtual void setData(NSData* data);
    bool isAtEnd() const noexcept { return scanLocation() >= length_; }
    NSCharacterSet* doubleCharacters() const noexcept { return doubleCharacters_.get(); }
    void setDoubleCharacters(NSCharacterSet* characters) { doubleCharacters_ = rt::Ref<NSCharacterSet>(characters); }

    // Single bytes (0 at the end)
    uint8_t currentCharacter() const noexcept { return current_ < end_ ? *current_ : 0; }
    uint8_t scanCharacter() noexcept { return current_ < end_ ? *current_++ : 0; }
    // Advances only over the given byte.
    bool scanCharacter(uint8_t character) noexcept;

    // Scanning: each answers whether something was read (the out-parameters may be null)
    bool scanUTF8StringIntoString(const char* text, rt::Ref<NSString>* into);
    bool scanStringIntoString(const NSString* text, rt::Ref<NSString>* into);
    // The longest run of bytes each of which, taken as a character, is in the set.
    bool scanCharactersFromSetIntoString(const NSCharacterSet* set, rt::Ref<NSString>* into);
    bool scanUpToStringIntoString(const NSString* text, rt::Ref<NSString>* into);
    bool scanUpToCharactersFromSetIntoString(const NSCharacterSet* set, rt::Ref<NSString>* into);
    // A run of the number characters that converts to a double as a whole (in the C locale).
    bool scanNumber(rt::Ref<NSNumber>* into);
    // Space, tab, line feed, vertical tab, form feed, carriage return.
    void skipWhitespace() noexcept;
    rt::Ref<NSString> remainingString() const;
    // Comments raise NSGenericException when malformed (unterminated or nested "/*").
    bool scanCStyleComment(rt::Ref<NSString>* into);
    bool scanCPlusPlusStyleComment(rt::Ref<NSString>* into);

    JSONLiteDataScanner() noexcept = default;

protected:
    rt::Ref<NSData> data_;
    const uint8_t* start_ = nullptr;
    const uint8_t* end_ = nullptr;
    const uint8_t* current_ = nullptr;
    uint32_t length_ = 0;
    rt::Ref<NSCharacterSet> doubleCharacters_;
};

namespace NSCharacterSet_JSONLite {
// U+000A, U+000C, U+000D, U+0085, U+2028 and U+2029.
NSCharacterSet* linebreaksCharacterSet();
}  // namespace NSCharacterSet_JSONLite
