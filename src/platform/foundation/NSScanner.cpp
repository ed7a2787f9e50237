/*
 * Implements the scanner on the string's UTF-16 units. Each scan saves the location, passes over
 * the characters to be skipped and tries to read its item. On failure it puts the location back
 * where it was before the skip, so a failed scan leaves no trace. On success the location moves
 * past the item, and the out-parameter, when given, receives the text or number. Signed and
 * hexadecimal integers each go through one template that clamps on overflow; floating-point text
 * is gathered into an ASCII buffer for std::from_chars.
 */
#include "platform/foundation/NSScanner.h"

#include "platform/foundation/Unicode.h"
#include "platform/runtime/Runtime.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other unit; callers test for a
// negative result.
int hexDigit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Compares single UTF-16 units. When case does not count, two ASCII units are lowered by adding 32
// ('A', 0x41, becomes 'a', 0x61); a pair involving any non-ASCII unit is judged by NSString's
// case-insensitive comparison of the two one-unit strings.
bool sameUnit(char16_t a, char16_t b, bool caseSensitive) {
    if (a == b) return true;
    if (caseSensitive) return false;
    auto lower = [](char16_t c) -> char16_t { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (a < 0x80 && b < 0x80) return lower(a) == lower(b);
    return NSString::withUTF16(std::u16string(1, a))->caseInsensitiveCompare(NSString::withUTF16(std::u16string(1, b)).get()) ==
           NSOrderedSame;
}

}  // namespace

TN_DEFINE_CLASS(NSScanner) {}

// The scanner keeps its own reference to the string's copy(); a nil string gives the shared empty
// string. White space and line breaks are skipped unless changed later.
rt::Ref<NSScanner> NSScanner::scannerWithString(const NSString* string) {
    auto s = alloc();
    s->string_ = string ? rt::static_ref_cast<NSString>(string->copy()) : NSString::string();
    s->skip_ = rt::Ref<NSCharacterSet>(NSCharacterSet::whitespaceAndNewlineCharacterSet());
    return s;
}

// The end itself (location equal to the length) is allowed, so a scanner can be placed where
// isAtEnd answers YES; anything past it raises.
void NSScanner::setScanLocation(NSUInteger location) {
    if (location > string_->length())
        rt::raise(rt::NSRangeException, "*** -[NSConcreteScanner setScanLocation:]: Index " + std::to_string(location) +
                                            " out of bounds; string length " + std::to_string(string_->length()));
    location_ = location;
}

// A nil set leaves skip_ null, which skip() and isAtEnd() take as skipping nothing.
void NSScanner::setCharactersToBeSkipped(const NSCharacterSet* set) {
    skip_ = rt::Ref<NSCharacterSet>(const_cast<NSCharacterSet*>(set));
}

// Every scan calls this first, after saving the location it restores on failure.
void NSScanner::skip() {
    if (!skip_) return;
    std::u16string_view v = string_->view();
    while (location_ < v.size() && skip_->characterIsMember(v[location_])) ++location_;
}

// Looks ahead with a local index so the location stays put; for "12  " at location 2 with the
// default set this answers YES.
bool NSScanner::isAtEnd() const {
    std::u16string_view v = string_->view();
    NSUInteger i = location_;
    if (skip_) {
        while (i < v.size() && skip_->characterIsMember(v[i])) ++i;
    }
    return i >= v.size();
}

bool NSScanner::scanString(const NSString* text, rt::Ref<NSString>* into) {
    NSUInteger saved = location_;
    skip();
    std::u16string_view v = string_->view();
    std::u16string_view t = text ? text->view() : std::u16string_view();
    // An empty or nil text never matches; the length check also keeps the comparison loop inside
    // the string.
    if (t.empty() || v.size() - location_ < t.size()) {
        location_ = saved;
        return false;
    }
    for (size_t i = 0; i < t.size(); ++i) {
        if (!sameUnit(v[location_ + i], t[i], caseSensitive_)) {
            location_ = saved;
            return false;
        }
    }
    // The text handed back is the scanned string's own units, so with case ignored, scanning "abc"
    // out of "ABC" yields "ABC".
    if (into) *into = NSString::withUTF16(std::u16string(v.substr(location_, t.size())));
    location_ += t.size();
    return true;
}

bool NSScanner::scanCharactersFromSet(const NSCharacterSet* set, rt::Ref<NSString>* into) {
    NSUInteger saved = location_;
    skip();
    std::u16string_view v = string_->view();
    NSUInteger start = location_;
    while (set && location_ < v.size() && set->characterIsMember(v[location_])) ++location_;
    // Nothing taken, which includes a nil set, is a failure, and the skip is undone too.
    if (location_ == start) {
        location_ = saved;
        return false;
    }
    if (into) *into = NSString::withUTF16(std::u16string(v.substr(start, location_ - start)));
    return true;
}

bool NSScanner::scanUpToString(const NSString* marker, rt::Ref<NSString>* into) {
    NSUInteger saved = location_;
    skip();
    std::u16string_view v = string_->view();
    NSUInteger start = location_;
    NSUInteger end = v.size();
    // An empty or nil marker, or a location already at the end, leaves end at the string's length,
    // so everything remaining is taken.
    if (marker && marker->length() && start < v.size()) {
        // The search starts at the scan location and follows the same case rule as scanString.
        NSRange r = string_->rangeOfString(marker, caseSensitive_ ? NSLiteralSearch : NSCaseInsensitiveSearch,
                                           NSMakeRange(start, v.size() - start));
        if (r.location != static_cast<NSUInteger>(NSNotFound)) end = r.location;
    }
    // Fails when the marker sits right at the location or nothing is left.
    if (end == start) {
        location_ = saved;
        return false;
    }
    location_ = end;
    if (into) *into = NSString::withUTF16(std::u16string(v.substr(start, end - start)));
    return true;
}

bool NSScanner::scanUpToCharactersFromSet(const NSCharacterSet* set, rt::Ref<NSString>* into) {
    NSUInteger saved = location_;
    skip();
    std::u16string_view v = string_->view();
    NSUInteger start = location_;
    while (location_ < v.size() && !(set && set->characterIsMember(v[location_]))) ++location_;
    // With a nil set every unit counts as a non-member, so the rest of the string is taken.
    if (location_ == start) {
        location_ = saved;
        return false;
    }
    if (into) *into = NSString::withUTF16(std::u16string(v.substr(start, location_ - start)));
    return true;
}

// Accumulates the magnitude in the unsigned type so the most negative value fits. Once a digit
// would pass the limit, the remaining digits are still consumed but ignored, and the result
// clamps.
template <class T>
bool NSScanner::scanSigned(T* value, T min, T max) {
    NSUInteger saved = location_;
    skip();
    std::u16string_view v = string_->view();
    NSUInteger i = location_;
    bool negative = false;
    // A sign must be followed directly by a digit, so "- 5" fails and the location is restored.
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    if (i >= v.size() || !rt::isASCIIDigit(v[i])) {
        location_ = saved;
        return false;
    }
    using U = std::make_unsigned_t<T>;
    // The largest magnitude allowed: for int, 2147483647 when positive and 2147483648 when
    // negative, computed as -(min + 1) + 1 so min itself is never negated.
    U limit = negative ? static_cast<U>(-(min + 1)) + 1 : static_cast<U>(max);
    U acc = 0;
    bool overflow = false;
    for (; i < v.size() && rt::isASCIIDigit(v[i]); ++i) {
        U d = v[i] - '0';
        // acc * 10 + d stays within the limit exactly when acc <= (limit - d) / 10. For
        // "2147483648" the last step has acc 214748364 against (2147483647 - 8) / 10 = 214748363,
        // so it overflows to INT_MAX; for "-2147483648" the bound is 214748364, so it fits.
        if (overflow || acc > (limit - d) / 10) overflow = true;
        else acc = acc * 10 + d;
    }
    location_ = i;
    if (value) {
        // Negation goes through acc - 1 so the largest magnitude becomes min without overflowing
        // T: 2147483648 becomes -2147483647 - 1.
        if (overflow) *value = negative ? min : max;
        else *value = negative ? (acc == 0 ? 0 : static_cast<T>(-static_cast<T>(acc - 1) - 1)) : static_cast<T>(acc);
    }
    return true;
}

bool NSScanner::scanInt(int* value) { return scanSigned<int>(value, INT_MIN, INT_MAX); }
bool NSScanner::scanInteger(NSInteger* value) { return scanSigned<NSInteger>(value, NSIntegerMin, NSIntegerMax); }
bool NSScanner::scanLongLong(long long* value) { return scanSigned<long long>(value, LLONG_MIN, LLONG_MAX); }

template <class T>
bool NSScanner::scanHex(T* value) {
    NSUInteger saved = location_;
    skip();
    std::u16string_view v = string_->view();
    NSUInteger i = location_;
    // The prefix is taken only when a hex digit follows it, so "0xg" scans as the value 0 and
    // leaves the location on the x.
    if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X') && i + 2 < v.size() && hexDigit(v[i + 2]) >= 0)
        i += 2;
    if (i >= v.size() || hexDigit(v[i]) < 0) {
        location_ = saved;
        return false;
    }
    T acc = 0;
    bool overflow = false;
    for (; i < v.size() && hexDigit(v[i]) >= 0; ++i) {
        // Shifting acc left by four overflows exactly when acc exceeds max >> 4. After that the
        // digits are still consumed, and the result is the type's maximum.
        if (acc > (std::numeric_limits<T>::max() >> 4)) overflow = true;
        else acc = static_cast<T>(acc << 4 | static_cast<T>(hexDigit(v[i])));
    }
    location_ = i;
    if (value) *value = overflow ? std::numeric_limits<T>::max() : acc;
    return true;
}

bool NSScanner::scanHexInt(unsigned* value) { return scanHex<unsigned>(value); }
bool NSScanner::scanHexLongLong(unsigned long long* value) { return scanHex<unsigned long long>(value); }

// Copies the sign, digits, optional fraction and exponent into ASCII text. At least one digit is
// needed in the integer or fraction part, so ".5" reads 0.5 while "." or "-" fail.
bool NSScanner::scanDouble(double* value) {
    NSUInteger saved = location_;
    skip();
    std::u16string_view v = string_->view();
    NSUInteger i = location_;
    std::string text;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        if (v[i] == '-') text.push_back('-');
        ++i;
    }
    size_t digits = 0;
    for (; i < v.size() && rt::isASCIIDigit(v[i]); ++i, ++digits) text.push_back(static_cast<char>(v[i]));
    if (i < v.size() && v[i] == '.') {
        text.push_back('.');
        for (++i; i < v.size() && rt::isASCIIDigit(v[i]); ++i, ++digits) text.push_back(static_cast<char>(v[i]));
    }
    if (!digits) {
        location_ = saved;
        return false;
    }
    // An exponent is taken only when digits follow it; in "3e" or "3e+" the value is 3 and the
    // location stops on the e.
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        NSUInteger j = i + 1;
        std::string exp = "e";
        if (j < v.size() && (v[j] == '+' || v[j] == '-')) exp.push_back(static_cast<char>(v[j++]));
        NSUInteger expStart = j;
        for (; j < v.size() && rt::isASCIIDigit(v[j]); ++j) exp.push_back(static_cast<char>(v[j]));
        if (j > expStart) {
            text += exp;
            i = j;
        }
    }
    location_ = i;
    if (value) {
        double d = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
        (void)end;
        // from_chars leaves no usable value here. An exponent that is not negative gives infinity
        // ("1e999"); otherwise the result is zero ("1e-999"). The sign is applied afterwards.
        if (ec == std::errc::result_out_of_range) {
            size_t e = text.find('e');
            bool big = e != std::string::npos && text[e + 1] != '-';
            d = big ? HUGE_VAL : 0.0;
            if (text[0] == '-') d = -d;
        }
        *value = d;
    }
    return true;
}

// Same grammar and location rules as scanDouble; the value is narrowed to float after.
bool NSScanner::scanFloat(float* value) {
    double d = 0;
    if (!scanDouble(&d)) return false;
    if (value) *value = static_cast<float>(d);
    return true;
}
