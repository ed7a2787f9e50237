// Sets of Unicode characters, for trimming, splitting, scanning and searching strings. The
// platform's standard sets come from the Unicode character properties (ICU); others are made
// from the characters of a string or a range. Immutable and shared between threads freely.
#pragma once

#include "platform/foundation/FoundationTypes.h"

#include <string_view>

class NSString;

class NSCharacterSet : public NSObject {
    TN_DECLARE_CLASS(NSCharacterSet, NSObject)
public:
    // The standard sets (each made once, never released)
    // Zs and tab.
    static NSCharacterSet* whitespaceCharacterSet();
    // Z*, U+000A to U+000D and U+0085.
    static NSCharacterSet* whitespaceAndNewlineCharacterSet();
    // U+000A to U+000D, U+0085, U+2028 and U+2029.
    static NSCharacterSet* newlineCharacterSet();
    // Nd.
    static NSCharacterSet* decimalDigitCharacterSet();
    // L* and M*.
    static NSCharacterSet* letterCharacterSet();
    static NSCharacterSet* lowercaseLetterCharacterSet();
    static NSCharacterSet* uppercaseLetterCharacterSet();
    // L*, M* and N*.
    static NSCharacterSet* alphanumericCharacterSet();
    static NSCharacterSet* punctuationCharacterSet();
    static NSCharacterSet* symbolCharacterSet();
    // Cc and Cf.
    static NSCharacterSet* controlCharacterSet();

    // Making sets
    static rt::Ref<NSCharacterSet> characterSetWithCharactersInString(const NSString* characters);
    static rt::Ref<NSCharacterSet> characterSetWithCharactersInString(std::string_view utf8);
    // Code points location ..< location + length.
    static rt::Ref<NSCharacterSet> characterSetWithRange(NSRange range);
    rt::Ref<NSCharacterSet> invertedSet() const;
    // The union of this set and another.
    rt::Ref<NSCharacterSet> setByAddingCharactersInSet(const NSCharacterSet* other) const;

    // Membership
    bool characterIsMember(unichar c) const noexcept;
    bool longCharacterIsMember(char32_t c) const noexcept;

    NSCharacterSet() noexcept = default;
    ~NSCharacterSet() override;

private:
    static rt::Ref<NSCharacterSet> fromPattern(const char16_t* pattern);
    static rt::Ref<NSCharacterSet> adopt(void* set);
    // ICU's frozen USet.
    void* set_ = nullptr;
};
