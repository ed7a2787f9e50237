/*
 * Keeps a number as a one-letter type code plus one of the fields `i_`, `u_` or `d_`, and
 * converts, compares, hashes and prints across those kinds. The factories pick the code from the C
 * type, and long shares 'q' with long long. Booleans are two immortal 'c' objects that `isBoolean`
 * tells apart by address. `compare` is exact between doubles and 64-bit integers, and `hash` is
 * built to agree with it, so equal numbers of different types hash alike.
 */
#include "platform/foundation/NSNumber.h"

#include "platform/foundation/detail/CLocale.h"

#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

const rt::Sel<bool()> boolValueSel("boolValue");
const rt::Sel<int()> intValueSel("intValue");
const rt::Sel<NSInteger()> integerValueSel("integerValue");
const rt::Sel<long long()> longLongValueSel("longLongValue");
const rt::Sel<double()> doubleValueSel("doubleValue");
const rt::Sel<float()> floatValueSel("floatValue");
const rt::Sel<NSString*()> stringValueSel("stringValue");

// 2^63 and 2^64 are exact doubles, while LLONG_MAX and ULLONG_MAX round up to them, so bounds
// tests against these constants stay correct at the edge.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Both tests false gives NSOrderedSame.
NSComparisonResult order(bool less, bool greater) {
    return less ? NSOrderedAscending : greater ? NSOrderedDescending : NSOrderedSame;
}

// A double against a signed or unsigned integer, exactly.
NSComparisonResult compareDouble(double d, bool isUnsigned, long long i, unsigned long long u) {
    // NaN orders below every integer; once inverted, an integer also orders above NaN, so the
    // order stays consistent either way round.
    if (std::isnan(d)) return NSOrderedAscending;
    if (isUnsigned) {
        if (d < 0) return NSOrderedAscending;
        if (d >= kTwo64) return NSOrderedDescending;
        // Truncates toward zero. For example, d = 5.5 against u = 5 gives t = 5, and frac 0.5 > 0
        // makes the double the larger.
        auto t = static_cast<unsigned long long>(d);
        if (t != u) return order(t < u, t > u);
        double frac = d - static_cast<double>(t);
        return order(frac < 0, frac > 0);
    }
    // Outside the long long range the double is below or above every value; the cast that follows
    // is defined only inside that range.
    if (d < -kTwo63) return NSOrderedAscending;
    if (d >= kTwo63) return NSOrderedDescending;
    auto t = static_cast<long long>(d);
    if (t != i) return order(t < i, t > i);
    // For example, d = -2.5 truncates to t = -2; against i = -2, frac = -0.5 makes the double the
    // smaller.
    double frac = d - static_cast<double>(t);
    return order(frac < 0, frac > 0);
}

// Swaps ascending and descending, since they are each other's negation, and leaves same, which is
// zero, unchanged.
NSComparisonResult invert(NSComparisonResult r) { return static_cast<NSComparisonResult>(-r); }

}  // namespace

TN_DEFINE_CLASS(NSNumber) {
    b.method<&NSNumber::boolValue>(boolValueSel);
    b.method<&NSNumber::intValue>(intValueSel);
    b.method<&NSNumber::integerValue>(integerValueSel);
    b.method<&NSNumber::longLongValue>(longLongValueSel);
    b.method<&NSNumber::doubleValue>(doubleValueSel);
    b.method<&NSNumber::floatValue>(floatValueSel);
    b.method<&NSNumber::stringValue>(stringValueSel);
    b.method<&NSNumber::compare_>(rt::Sel<NSComparisonResult(NSNumber*)>("compare:"));
}

// Only the type code and `i_` are set; `makeUnsigned` sets `u_` instead.
rt::Ref<NSNumber> NSNumber::make(char type, long long i) {
    auto n = alloc();
    n->type_ = type;
    n->i_ = i;
    return n;
}

rt::Ref<NSNumber> NSNumber::makeUnsigned(char type, unsigned long long u) {
    auto n = alloc();
    n->type_ = type;
    n->u_ = u;
    return n;
}

rt::Ref<NSNumber> NSNumber::numberWithBool(bool value) {
    // Made once. Each call hands out a new reference to one of the two, which lets `isBoolean`
    // test by address.
    static NSNumber* const constants[2] = {
        [] {
            NSNumber* n = make('c', 0).leak();
            n->makeImmortal();
            return n;
        }(),
        [] {
            NSNumber* n = make('c', 1).leak();
            n->makeImmortal();
            return n;
        }(),
    };
    return rt::Ref<NSNumber>(constants[value ? 1 : 0]);
}

rt::Ref<NSNumber> NSNumber::numberWithChar(signed char value) { return make('c', value); }
rt::Ref<NSNumber> NSNumber::numberWithUnsignedChar(unsigned char value) { return makeUnsigned('C', value); }
rt::Ref<NSNumber> NSNumber::numberWithShort(short value) { return make('s', value); }
rt::Ref<NSNumber> NSNumber::numberWithUnsignedShort(unsigned short value) { return makeUnsigned('S', value); }
rt::Ref<NSNumber> NSNumber::numberWithInt(int value) { return make('i', value); }
rt::Ref<NSNumber> NSNumber::numberWithUnsignedInt(unsigned value) { return makeUnsigned('I', value); }
// long is stored as 'q', like long long, so `objCType` has no 'l' case.
rt::Ref<NSNumber> NSNumber::numberWithLong(long value) { return make('q', value); }
rt::Ref<NSNumber> NSNumber::numberWithUnsignedLong(unsigned long value) { return makeUnsigned('Q', value); }
rt::Ref<NSNumber> NSNumber::numberWithLongLong(long long value) { return make('q', value); }
rt::Ref<NSNumber> NSNumber::numberWithUnsignedLongLong(unsigned long long value) { return makeUnsigned('Q', value); }

// The float is widened into `d_`; code 'f' keeps it printing 7 digits and lets `getValue` write it
// back as a float.
rt::Ref<NSNumber> NSNumber::numberWithFloat(float value) {
    auto n = alloc();
    n->type_ = 'f';
    n->d_ = value;
    return n;
}

rt::Ref<NSNumber> NSNumber::numberWithDouble(double value) {
    auto n = alloc();
    n->type_ = 'd';
    n->d_ = value;
    return n;
}

bool NSNumber::isUnsigned() const noexcept { return type_ == 'C' || type_ == 'S' || type_ == 'I' || type_ == 'Q'; }

// This tests identity, not value: numberWithChar(1) has code 'c' and value 1 but is not a boolean.
bool NSNumber::isBoolean() const noexcept {
    return this == numberWithBool(true).get() || this == numberWithBool(false).get();
}

bool NSNumber::boolValue() const noexcept {
    // Any non-zero value is true, and so is NaN, because NaN != 0.0.
    if (isFloatingPoint()) return d_ != 0.0;
    return i_ != 0;
}

long long NSNumber::longLongValue() const noexcept {
    if (isFloatingPoint()) {
        // Saturates rather than casting out of range. NaN gives 0, 1e19 gives LLONG_MAX and -1e19
        // gives LLONG_MIN; in range it truncates, so -2.7 gives -2.
        if (std::isnan(d_)) return 0;
        if (d_ >= kTwo63) return std::numeric_limits<long long>::max();
        if (d_ < -kTwo63) return std::numeric_limits<long long>::min();
        return static_cast<long long>(d_);
    }
    return i_;
}

unsigned long long NSNumber::unsignedLongLongValue() const noexcept {
    if (isFloatingPoint()) {
        if (std::isnan(d_)) return 0;
        if (d_ >= kTwo64) return std::numeric_limits<unsigned long long>::max();
        // A negative double converts as signed and then wraps: -1.0 becomes -1, then 2^64 - 1.
        if (d_ < 0) return static_cast<unsigned long long>(longLongValue());
        return static_cast<unsigned long long>(d_);
    }
    return u_;
}

double NSNumber::doubleValue() const noexcept {
    if (isFloatingPoint()) return d_;
    // An integer above 2^53 may round to the nearest double.
    return isUnsigned() ? static_cast<double>(u_) : static_cast<double>(i_);
}

rt::Ref<NSString> NSNumber::stringValue() const { return NSString::with(description()); }

// The default case also covers 'd'.
const char* NSNumber::objCType() const noexcept {
    switch (type_) {
    case 'c': return "c";
    case 'C': return "C";
    case 's': return "s";
    case 'S': return "S";
    case 'i': return "i";
    case 'I': return "I";
    case 'q': return "q";
    case 'Q': return "Q";
    case 'f': return "f";
    default: return "d";
    }
}

// Writes exactly the size of the stored C type, narrowed from the wide field, so the buffer must
// hold that many bytes. 'q' and 'Q' fall to the default and copy all of `i_`.
void NSNumber::getValue(void* buffer) const {
    switch (type_) {
    case 'c': { auto v = static_cast<signed char>(i_); std::memcpy(buffer, &v, sizeof v); break; }
    case 'C': { auto v = static_cast<unsigned char>(u_); std::memcpy(buffer, &v, sizeof v); break; }
    case 's': { auto v = static_cast<short>(i_); std::memcpy(buffer, &v, sizeof v); break; }
    case 'S': { auto v = static_cast<unsigned short>(u_); std::memcpy(buffer, &v, sizeof v); break; }
    case 'i': { auto v = static_cast<int>(i_); std::memcpy(buffer, &v, sizeof v); break; }
    case 'I': { auto v = static_cast<unsigned>(u_); std::memcpy(buffer, &v, sizeof v); break; }
    case 'f': { auto v = static_cast<float>(d_); std::memcpy(buffer, &v, sizeof v); break; }
    case 'd': std::memcpy(buffer, &d_, sizeof d_); break;
    default: std::memcpy(buffer, &i_, sizeof i_); break;
    }
}

NSComparisonResult NSNumber::compare(const NSNumber* other) const {
    if (!other) rt::raise(rt::NSInvalidArgumentException, "*** -[NSNumber compare:]: nil argument");
    bool af = isFloatingPoint(), bf = other->isFloatingPoint();
    if (af && bf) {
        double a = d_, b = other->d_;
        // NaN sorts below every number and two NaNs count as the same, keeping the order total.
        if (std::isnan(a) || std::isnan(b)) return order(std::isnan(a) && !std::isnan(b), !std::isnan(a) && std::isnan(b));
        return order(a < b, a > b);
    }
    // With one side floating, the exact mixed comparison is used, inverted when the double is on
    // the right.
    if (af) return compareDouble(d_, other->isUnsigned(), other->i_, other->u_);
    if (bf) return invert(compareDouble(other->d_, isUnsigned(), i_, u_));
    bool au = isUnsigned(), bu = other->isUnsigned();
    // When both sides share signedness, the matching field is compared directly.
    if (au == bu) return au ? order(u_ < other->u_, u_ > other->u_) : order(i_ < other->i_, i_ > other->i_);
    // Mixed signedness: a negative signed value is below every unsigned one.
    if (!au && i_ < 0) return NSOrderedAscending;
    if (!bu && other->i_ < 0) return NSOrderedDescending;
    // Both values are now non-negative, so the unsigned comparison is exact.
    return order(u_ < other->u_, u_ > other->u_);
}

// Past the identity shortcut, equality is whatever `compare` gives, so 1, 1u and 1.0 are all
// equal.
bool NSNumber::isEqualToNumber(const NSNumber* other) const {
    if (!other) return false;
    if (other == this) return true;
    return compare(other) == NSOrderedSame;
}

std::string NSNumber::description() const {
    rt::detail::CNumericLocale cLocale;
    char buf[48];
    switch (type_) {
    // 'f' prints 7 significant digits and 'd' prints 16, so 0.1f reads 0.1 rather than its widened
    // digits.
    case 'f': std::snprintf(buf, sizeof buf, "%.7g", d_); break;
    case 'd': std::snprintf(buf, sizeof buf, "%.16g", d_); break;
    default:
        if (isUnsigned()) std::snprintf(buf, sizeof buf, "%llu", u_);
        else std::snprintf(buf, sizeof buf, "%lld", i_);
    }
    return buf;
}

bool NSNumber::isEqual(const NSObject* other) const {
    // Anything that is not an NSNumber answers false.
    const NSNumber* n = rt::as<NSNumber>(other);
    return n && isEqualToNumber(n);
}

NSUInteger NSNumber::hash() const {
    if (!isFloatingPoint()) return static_cast<NSUInteger>(u_);
    double d = d_;
    // Every NaN hashes alike, matching `compare` treating two NaNs as the same.
    if (std::isnan(d)) return 0x7FF8000000000000ull;
    // Integral doubles hash as the integer they equal, so equal numbers of any type agree.
    if (d == std::floor(d) && d >= -kTwo63 && d < kTwo64) {
        // For example, -3.0 hashes through the long long cast and 3.0 through the unsigned one,
        // agreeing with the integer numbers -3 and 3.
        if (d < 0) return static_cast<NSUInteger>(static_cast<long long>(d));
        return static_cast<NSUInteger>(static_cast<unsigned long long>(d));
    }
    // A non-integral double mixes its bit pattern: the high bits are folded down, then the result
    // is multiplied.
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    bits ^= bits >> 31;
    return static_cast<NSUInteger>(bits * 0x9E3779B97F4A7C15ull);
}

// Being immutable, a copy is the same object under another reference.
rt::Ref<NSObject> NSNumber::copy() const { return rt::Ref<NSObject>(const_cast<NSNumber*>(this)); }
