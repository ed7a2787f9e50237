/*
 * Holds a decimal as an unsigned 128-bit digit integer, a power of ten and a sign flag. Parsing
 * and the mantissa factory collect raw digits, then hand them to make, which rounds, strips
 * trailing zeros and brings the power into range. make then calls storePlainForm, which caches an
 * exact integer or the nearest double for NSNumber's readers. description rebuilds positional text
 * from the digits and the power.
 */
#include "platform/foundation/NSDecimalNumber.h"

#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

using u128 = unsigned __int128;

// A plain loop, usable at compile time; 10^38 still fits in 128 bits.
constexpr u128 powerOfTen(int n) {
    u128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// 10^38, one more than the largest 38-digit mantissa.
constexpr u128 kDigitLimit = powerOfTen(NSDecimalNumber::kMaximumDigits);

// The digits of `v`, most significant first, written backwards from `end`; answers the start.
char* writeDigits(u128 v, char* end) {
    // A 128-bit value has up to 39 digits, so callers leave at least that much room before end;
    // do-while writes "0" for zero.
    char* p = end;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v);
    return p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TN_DEFINE_CLASS(NSDecimalNumber) {}

// droppedDigit is -1 when nothing was cut off. Rounding looks only at that first dropped digit: 5
// or more adds one, and a carry to 10^38 (38 nines plus one) becomes 10^37 with the exponent
// raised by one.
rt::Ref<NSDecimalNumber> NSDecimalNumber::make(u128 mantissa, long exponent, bool negative, int droppedDigit) {
    if (droppedDigit >= 5) {
        ++mantissa;
        if (mantissa == kDigitLimit) {
            mantissa /= 10;
            ++exponent;
        }
    }
    auto d = alloc();
    // A zero keeps the default sign and exponent 0, so "-0" and "0e5" store the same plain zero.
    if (mantissa == 0) {
        d->storePlainForm();
        return d;
    }
    // Most numbers fit 64 bits, where dividing is much cheaper than in 128.
    if (mantissa <= static_cast<u128>(UINT64_MAX)) {
        // Trailing zeros move into the power: 1500 with exponent 0 becomes 15 with exponent 2.
        auto narrow = static_cast<uint64_t>(mantissa);
        while (narrow % 10 == 0) {
            narrow /= 10;
            ++exponent;
        }
        mantissa = narrow;
    } else {
        while (mantissa % 10 == 0) {
            mantissa /= 10;
            ++exponent;
        }
    }
    // Above the range, the digits take the surplus while they have room.
    while (exponent > kMaximumExponent && mantissa < kDigitLimit / 10) {
        mantissa *= 10;
        --exponent;
    }
    // Still too large once the mantissa is full: the shared not-a-number value.
    if (exponent > kMaximumExponent) return rt::Ref<NSDecimalNumber>(notANumber());
    // Below it, the last digits go (rounded), down to zero.
    while (exponent < kMinimumExponent && mantissa) {
        u128 rest = mantissa % 10;
        mantissa /= 10;
        if (rest >= 5) ++mantissa;
        ++exponent;
    }
    // All digits rounded away leaves a plain zero.
    if (mantissa == 0) {
        d->storePlainForm();
        return d;
    }
    d->mantissa_ = mantissa;
    d->exponent_ = static_cast<int>(exponent);
    d->negative_ = negative;
    d->storePlainForm();
    return d;
}

void NSDecimalNumber::storePlainForm() {
    if (nan_) {
        setStoredDouble(__builtin_nan(""));
        return;
    }
    if (mantissa_ == 0) {
        setStoredInteger(0);
        return;
    }
    // Whole numbers within 64 bits stay exact.
    if (exponent_ >= 0 && exponent_ <= 19) {
        u128 p = powerOfTen(exponent_);
        // Checks the product fits before multiplying, so the multiplication cannot wrap.
        if (mantissa_ <= static_cast<u128>(ULLONG_MAX) / p) {
            u128 v = mantissa_ * p;
            if (!negative_ && v <= static_cast<u128>(ULLONG_MAX)) {
                if (v <= static_cast<u128>(LLONG_MAX)) setStoredInteger(static_cast<long long>(v));
                else setStoredUnsigned(static_cast<unsigned long long>(v));
                return;
            }
            // A negative magnitude may reach LLONG_MAX + 1, which is LLONG_MIN; it is negated in
            // 128 bits so the negation cannot overflow.
            if (negative_ && v <= static_cast<u128>(LLONG_MAX) + 1) {
                setStoredInteger(static_cast<long long>(-static_cast<__int128>(v)));
                return;
            }
        }
    }
    // Other values are written as "digits e exponent" text; the digits end at offset 44, leaving
    // room for 39 digits before and a signed exponent after.
    char buf[64];
    char* end = buf + 44;
    char* start = writeDigits(mantissa_, end);
    *end = 'e';
    auto r = std::to_chars(end + 1, buf + sizeof buf, exponent_);
    double v = 0;
    // from_chars reads the whole scientific form as one number, "15e-3" giving 0.015, the nearest
    // double.
    std::from_chars(start, r.ptr, v);
    setStoredDouble(negative_ ? -v : v);
}

rt::Ref<NSDecimalNumber> NSDecimalNumber::decimalNumberWithString(const NSString* text) {
    if (!text) return rt::Ref<NSDecimalNumber>(notANumber());
    return decimalNumberWithUTF8(text->utf8());
}

rt::Ref<NSDecimalNumber> NSDecimalNumber::decimalNumberWithUTF8(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    // A '+' sign is consumed without setting negative.
    if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    u128 mantissa = 0;
    int digits = 0;
    long exponent = 0;
    int dropped = -1;  // the first digit that did not fit, for rounding
    bool sawDigit = false;
    for (; i < n && isDigit(text[i]); ++i) {
        sawDigit = true;
        int d = text[i] - '0';
        if (digits < kMaximumDigits) {
            // Leading zeros use no digit slots: "000123" keeps 123 as three digits.
            if (mantissa || d) {
                mantissa = mantissa * 10 + static_cast<unsigned>(d);
                ++digits;
            }
        } else {
            // Integer digits beyond 38 keep the magnitude by raising the exponent; only the first
            // of them feeds rounding.
            if (dropped < 0) dropped = d;
            ++exponent;
        }
    }
    if (i < n && text[i] == '.') {
        ++i;
        for (; i < n && isDigit(text[i]); ++i) {
            sawDigit = true;
            int d = text[i] - '0';
            if (digits < kMaximumDigits) {
                if (mantissa || d) {
                    mantissa = mantissa * 10 + static_cast<unsigned>(d);
                    ++digits;
                }
                // Every kept fractional digit lowers the exponent, including leading zeros that
                // add no digit: "0.001" gives mantissa 1 with exponent -3.
                --exponent;
            } else if (dropped < 0) {
                dropped = d;
            }
        }
    }
    // Text such as "-" or "." has no digit and gives the not-a-number value.
    if (!sawDigit) return rt::Ref<NSDecimalNumber>(notANumber());
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool expNegative = false;
        if (j < n && (text[j] == '-' || text[j] == '+')) expNegative = text[j++] == '-';
        // The exponent counts only when a digit follows 'e' and its sign; otherwise the 'e' is
        // treated as trailing text.
        if (j < n && isDigit(text[j])) {
            long e = 0;
            for (; j < n && isDigit(text[j]); ++j)
                if (e < 1'000'000) e = e * 10 + (text[j] - '0');
            exponent += expNegative ? -e : e;
        }
    }
    return make(mantissa, exponent, negative, dropped);
}

rt::Ref<NSDecimalNumber> NSDecimalNumber::decimalNumberWithMantissaExponentIsNegative(unsigned long long mantissa,
                                                                                    short exponent, bool isNegative) {
    // Passes -1 so that no rounding is applied.
    return make(mantissa, exponent, isNegative, -1);
}

NSDecimalNumber* NSDecimalNumber::notANumber() {
    // Built once and shared by every caller.
    static NSDecimalNumber* const nan = [] {
        NSDecimalNumber* d = alloc().leak();
        d->nan_ = true;
        d->storePlainForm();
        d->makeImmortal();
        return d;
    }();
    return nan;
}

// A non-negative power appends zeros (15e2 gives "1500"). Otherwise point = digit count + exponent
// places the decimal point: 125e-2 gives "1.25", and 1e-3 gives point -2 and "0.001".
std::string NSDecimalNumber::description() const {
    if (nan_) return "NaN";
    if (mantissa_ == 0) return "0";
    // 48 characters hold the 39 digits that writeDigits can produce.
    char buf[48];
    char* end = buf + sizeof buf;
    char* start = writeDigits(mantissa_, end);
    std::string_view digits(start, static_cast<size_t>(end - start));
    std::string out;
    out.reserve(digits.size() + static_cast<size_t>(exponent_ < 0 ? -exponent_ : exponent_) + 3);
    if (negative_) out += '-';
    if (exponent_ >= 0) {
        out += digits;
        out.append(static_cast<size_t>(exponent_), '0');
        return out;
    }
    long point = static_cast<long>(digits.size()) + exponent_;
    if (point > 0) {
        out += digits.substr(0, static_cast<size_t>(point));
        out += '.';
        out += digits.substr(static_cast<size_t>(point));
    } else {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    }
    return out;
}

bool NSDecimalNumber::isEqual(const NSObject* other) const {
    if (const NSDecimalNumber* d = rt::as<NSDecimalNumber>(other)) {
        if (d == this) return true;
        if (nan_ || d->nan_) return nan_ && d->nan_;
        // Compares the stored digits and power directly; a not-a-number equals only another
        // not-a-number, and zero matches zero whatever the sign flag says.
        return mantissa_ == d->mantissa_ && exponent_ == d->exponent_ && (mantissa_ == 0 || negative_ == d->negative_);
    }
    // Any other object is compared through NSNumber, using the cached plain form.
    return NSNumber::isEqual(other);
}
