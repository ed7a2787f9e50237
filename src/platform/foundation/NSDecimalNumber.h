// A decimal number as the platform keeps it: up to 38 significant digits and a power of ten from
// -128 to 127, so that "0.1" stays exactly one tenth. A value that cannot be held (a power of ten
// above the range once the digits are used up, or text that is no number) is the not-a-number
// value; one below the range loses its last digits, down to zero. Values are kept compact
// (trailing zeros of the digits go into the power), and the text form writes every digit
// without an exponent, as the platform does ("1500", "0.001").
//
// The plain number readers and comparisons of NSNumber see the exact integer when the value is
// a whole number within 64 bits, and the nearest double otherwise. Immutable; shared between
// threads freely.
#pragma once

#include "platform/foundation/NSNumber.h"

#include <string_view>

class NSDecimalNumber : public NSNumber {
    TN_DECLARE_CLASS(NSDecimalNumber, NSNumber)
public:
    // The most significant digits a decimal holds, and the range of its power of ten.
    static constexpr int kMaximumDigits = 38;
    static constexpr int kMinimumExponent = -128;
    static constexpr int kMaximumExponent = 127;

    // Making decimals
    // Reads an optional sign, digits, an optional fraction and an optional exponent from the
    // start of the text (leading blanks skipped; a point is the separator whatever the locale);
    // anything after the number is ignored. The not-a-number value when no digit starts it.
    static rt::Ref<NSDecimalNumber> decimalNumberWithString(const NSString* text);
    static rt::Ref<NSDecimalNumber> decimalNumberWithUTF8(std::string_view text);
    // mantissa × 10^exponent, negated when asked.
    static rt::Ref<NSDecimalNumber> decimalNumberWithMantissaExponentIsNegative(unsigned long long mantissa,
                                                                              short exponent, bool isNegative);
    static NSDecimalNumber* notANumber();

    // Reading
    bool isNotANumber() const noexcept { return nan_; }
    bool isNegative() const noexcept { return negative_; }
    // The compact form: the digits as an integer and the power of ten.
    unsigned __int128 mantissa() const noexcept { return mantissa_; }
    int exponent() const noexcept { return exponent_; }

    // Values
    const char* objCType() const noexcept override { return "d"; }
    std::string description() const override;
    // Two decimals are equal when their values are; other numbers compare as NSNumber does.
    bool isEqual(const NSObject* other) const override;
    rt::Ref<NSObject> copy() const override { return rt::Ref<NSObject>(const_cast<NSDecimalNumber*>(this)); }

    NSDecimalNumber() noexcept = default;

private:
    static rt::Ref<NSDecimalNumber> make(unsigned __int128 mantissa, long exponent, bool negative, int droppedDigit);
    void storePlainForm();

    unsigned __int128 mantissa_ = 0;
    int exponent_ = 0;
    bool negative_ = false;
    bool nan_ = false;
};
