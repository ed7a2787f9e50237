// A boxed number: a signed or unsigned 64-bit integer or a double, with the platform's one-letter
// type code ("c" for BOOL and char, "i" int, "q" long and long long, "Q" their unsigned forms,
// "d" double, "f" float, ...). Numbers of different types compare and hash by value, as on the
// platform. Booleans have exactly one representation: the two immortal constants that
// `numberWithBool` answers (the platform's kCFBooleanTrue and kCFBooleanFalse).
#pragma once

#include "platform/foundation/NSValue.h"

#include <concepts>
#include <cstdint>
#include <type_traits>

class NSString;

class NSNumber : public NSValue {
    TN_DECLARE_CLASS(NSNumber, NSValue)
public:
    // Making numbers
    static rt::Ref<NSNumber> numberWithBool(bool value);
    static rt::Ref<NSNumber> numberWithChar(signed char value);
    static rt::Ref<NSNumber> numberWithUnsignedChar(unsigned char value);
    static rt::Ref<NSNumber> numberWithShort(short value);
    static rt::Ref<NSNumber> numberWithUnsignedShort(unsigned short value);
    static rt::Ref<NSNumber> numberWithInt(int value);
    static rt::Ref<NSNumber> numberWithUnsignedInt(unsigned value);
    static rt::Ref<NSNumber> numberWithLong(long value);
    static rt::Ref<NSNumber> numberWithUnsignedLong(unsigned long value);
    static rt::Ref<NSNumber> numberWithLongLong(long long value);
    static rt::Ref<NSNumber> numberWithUnsignedLongLong(unsigned long long value);
    static rt::Ref<NSNumber> numberWithInteger(NSInteger value) { return numberWithLong(value); }
    static rt::Ref<NSNumber> numberWithUnsignedInteger(NSUInteger value) { return numberWithUnsignedLong(value); }
    static rt::Ref<NSNumber> numberWithFloat(float value);
    static rt::Ref<NSNumber> numberWithDouble(double value);
    // The form for the C++ type of the value.
    template <class T>
        requires std::is_arithmetic_v<T>
    static rt::Ref<NSNumber> with(T value) {
        if constexpr (std::is_same_v<T, bool>) return numberWithBool(value);
        else if constexpr (std::is_floating_point_v<T> && sizeof(T) == sizeof(float)) return numberWithFloat(value);
        else if constexpr (std::is_floating_point_v<T>) return numberWithDouble(static_cast<double>(value));
        else if constexpr (std::is_signed_v<T> && sizeof(T) == 1) return numberWithChar(static_cast<signed char>(value));
        else if constexpr (sizeof(T) == 1) return numberWithUnsignedChar(value);
        else if constexpr (std::is_signed_v<T> && sizeof(T) == 2) return numberWithShort(value);
        else if constexpr (sizeof(T) == 2) return numberWithUnsignedShort(value);
        else if constexpr (std::is_signed_v<T> && sizeof(T) == 4) return numberWithInt(value);
        else if constexpr (sizeof(T) == 4) return numberWithUnsignedInt(value);
        else if constexpr (std::is_signed_v<T>) return numberWithLongLong(value);
        else return numberWithUnsignedLongLong(value);
    }

    // Reading (conversions follow C's, with out-of-range doubles clamped)
    bool boolValue() const noexcept;
    signed char charValue() const noexcept { return static_cast<signed char>(longLongValue()); }
    unsigned char unsignedCharValue() const noexcept { return static_cast<unsigned char>(unsignedLongLongValue()); }
    short shortValue() const noexcept { return static_cast<short>(longLongValue()); }
    unsigned short unsignedShortValue() const noexcept { return static_cast<unsigned short>(unsignedLongLongValue()); }
    int intValue() const noexcept { return static_cast<int>(longLongValue()); }
    unsigned unsignedIntValue() const noexcept { return static_cast<unsigned>(unsignedLongLongValue()); }
    long longValue() const noexcept { return longLongValue(); }
    unsigned long unsignedLongValue() const noexcept { return unsignedLongLongValue(); }
    long long longLongValue() const noexcept;
    unsigned long long unsignedLongLongValue() const noexcept;
    NSInteger integerValue() const noexcept { return longLongValue(); }
    NSUInteger unsignedIntegerValue() const noexcept { return unsignedLongLongValue(); }
    float floatValue() const noexcept { return static_cast<float>(doubleValue()); }
    double doubleValue() const noexcept;
    rt::Ref<NSString> stringValue() const;

    // Kind
    char typeCode() const noexcept { return type_; }
    const char* objCType() const noexcept override;
    bool isFloatingPoint() const noexcept { return type_ == 'd' || type_ == 'f'; }
    bool isUnsigned() const noexcept;
    // One of the two boolean constants.
    bool isBoolean() const noexcept;

    // Comparing
    NSComparisonResult compare(const NSNumber* other) const;
    bool isEqualToNumber(const NSNumber* other) const;

    // Values
    void getValue(void* buffer) const override;
    std::string description() const override;
    bool isEqual(const NSObject* other) const override;
    NSUInteger hash() const override;
    rt::Ref<NSObject> copy() const override;

    NSNumber() noexcept = default;

    // Runtime methods: the members above in the selectors' exact shapes.
    NSComparisonResult compare_(NSNumber* other) { return compare(other); }

protected:
    // A subclass that keeps its own exact value stores the nearest plain form here, so that the
    // readers and comparisons above work on it.
    void setStoredInteger(long long i) noexcept { type_ = 'q'; i_ = i; }
    void setStoredUnsigned(unsigned long long u) noexcept { type_ = 'Q'; u_ = u; }
    void setStoredDouble(double d) noexcept { type_ = 'd'; d_ = d; }

private:
    static rt::Ref<NSNumber> make(char type, long long i);
    static rt::Ref<NSNumber> makeUnsigned(char type, unsigned long long u);

    char type_ = 'i';
    union {
        long long i_ = 0;
        unsigned long long u_;
        double d_;
    };
};
