/*
 * Implements NSString over an array of UTF-16 units reached through view(); the units live either
 * in a std::u16string or directly after the object in one allocation. Factories decode the
 * supported encodings into units, and the empty string is one shared immortal instance. Equality,
 * hashing, prefix tests, literal comparison and plain search work on raw units. Other comparisons
 * normalize to NFD and fold case with ICU, diacritic-insensitive search builds a key that maps
 * back to original positions, and localized comparison goes to shared ICU root collators. Numeric
 * readers skip leading white space and clamp or saturate instead of failing.
 */
#include "platform/foundation/NSString.h"

#include "platform/foundation/NSMutableArray.h"
#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSMutableString.h"
#include "platform/foundation/Unicode.h"
#include "platform/runtime/ObjectPool.h"
#include "platform/runtime/Runtime.h"

#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

namespace {

const rt::Sel<NSUInteger()> lengthSel("length");
const rt::Sel<unichar(NSUInteger)> characterAtIndexSel("characterAtIndex:");
const rt::Sel<bool(NSString*)> isEqualToStringSel("isEqualToString:");

std::string rangeText(NSRange r) {
    return "{" + std::to_string(r.location) + ", " + std::to_string(r.length) + "}";
}

// Mixes four units (eight bytes) at a time, then the remaining one to three units one at a time,
// with the length in the seed, and finishes with a mix folded to 32 bits. A result of 0 becomes 1,
// because hash() uses 0 to mean not yet computed.
uint32_t hashUnits(const char16_t* p, size_t n) noexcept {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        // memcpy reads the four units without requiring 8-byte alignment.
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) {
        h = (h ^ p[i]) * 0x100000001B3ull;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    auto r = static_cast<uint32_t>(h ^ (h >> 32));
    return r ? r : 1;
}

bool isASCIIWhite(char16_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Leading white space, as the platform's numeric readers skip it.
size_t skipWhite(std::u16string_view s) noexcept {
    size_t i = 0;
    // ASCII white space is tested directly; only units from 0x80 on are looked up in the platform
    // set.
    NSCharacterSet* ws = NSCharacterSet::whitespaceAndNewlineCharacterSet();
    while (i < s.size() && (isASCIIWhite(s[i]) || (s[i] >= 0x80 && ws->characterIsMember(s[i])))) ++i;
    return i;
}

// Code point at `i` (a pair read as one), and the units it takes.
char32_t codePointAt(std::u16string_view s, size_t i, size_t& width) noexcept {
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600. A lone surrogate comes back as itself with width 1.
    char16_t u = s[i];
    if (rt::isHighSurrogate(u) && i + 1 < s.size() && rt::isLowSurrogate(s[i + 1])) {
        width = 2;
        return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    }
    width = 1;
    return u;
}

// Code point ending just before `end`.
char32_t codePointBefore(std::u16string_view s, size_t end, size_t& width) noexcept {
    // A low surrogate joins the unit before it only when that unit is a high surrogate; otherwise
    // the single unit is the code point.
    char16_t u = s[end - 1];
    if (rt::isLowSurrogate(u) && end >= 2 && rt::isHighSurrogate(s[end - 2])) {
        width = 2;
        return 0x10000 + ((char32_t(s[end - 2]) - 0xD800) << 10) + (u - 0xDC00);
    }
    width = 1;
    return u;
}

// Simple case folding keeps every code point's UTF-16 length, so positions in the folded text
// are positions in the original.
std::u16string foldSimple(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t w;
        char32_t c = codePointAt(s, i, w);
        // u_foldCase maps one code point to one code point ('A' to 'a'), unlike full folding,
        // where one character can become several.
        char32_t f = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
        // A fold that changes the width would shift positions; keep the original then.
        if ((f >= 0x10000) != (c >= 0x10000)) f = c;
        rt::appendCodePoint(out, f);
        i += w;
    }
    return out;
}

// Any unit at or above 0xC0 sends the comparison through NFD; strings wholly below it are compared
// unit by unit.
bool needsNormalization(std::u16string_view s) noexcept {
    for (char16_t c : s) {
        if (c >= 0xC0) return true;
    }
    return false;
}

// Runs an ICU transformation (destination, capacity, source, length, status) into a string,
// growing the destination once when ICU asks for more room; the source unchanged on failure.
template <class Fn>
std::u16string icuTransform(std::u16string_view s, Fn fn) {
    // The first attempt allows the source length plus 8 units. On U_BUFFER_OVERFLOW_ERROR, ICU
    // reports the length it needs, the buffer is resized to exactly that and the call repeats
    // once. A second overflow, or any other failure, returns the source unchanged.
    std::u16string out(s.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = fn(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(err)) return std::u16string(s);
        out.resize(static_cast<size_t>(n));
        return out;
    }
    return std::u16string(s);
}

// Uses ICU's shared NFD normalizer; when the instance cannot be had, the source comes back as it
// was.
std::u16string normalizeNFD(std::u16string_view s) {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    if (U_FAILURE(err)) return std::u16string(s);
    return icuTransform(s, [nfd](UChar* d, int32_t dc, const UChar* src, int32_t sl, UErrorCode* e) {
        return unorm2_normalize(nfd, src, sl, d, dc, e);
    });
}

// The text a diacritic-insensitive search compares: each character decomposed with its marks
// dropped (and folded when case does not count), with, for every unit of the result, where the
// character it came from begins in the original and where it ends.
struct SearchKey {
    std::u16string units;
    std::vector<size_t> from, to;
};

// For "é" (U+00E9) the decomposition is e + U+0301; the mark is dropped, leaving the unit "e" with
// from 0 and to 1. A character with no decomposition, or one that does not fit in 8 units, is kept
// whole. A mark standing alone in the source produces no key unit at all.
SearchKey searchKey(std::u16string_view s, bool fold) {
    SearchKey key;
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    for (size_t i = 0; i < s.size();) {
        size_t w;
        char32_t c = codePointAt(s, i, w);
        UChar parts[8];
        int32_t n = 0;
        UErrorCode e = U_ZERO_ERROR;
        // If the normalizer could not be had, n stays 0 and each character is kept undecomposed.
        if (U_SUCCESS(err)) n = unorm2_getDecomposition(nfd, static_cast<UChar32>(c), parts, 8, &e);
        std::u16string decomposed;
        if (n > 0 && U_SUCCESS(e)) decomposed.assign(reinterpret_cast<const char16_t*>(parts), static_cast<size_t>(n));
        else rt::appendCodePoint(decomposed, c);
        for (size_t k = 0; k < decomposed.size();) {
            size_t dw;
            char32_t d = codePointAt(decomposed, k, dw);
            k += dw;
            if (u_charType(static_cast<UChar32>(d)) == U_NON_SPACING_MARK) continue;
            if (fold) d = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(d), U_FOLD_CASE_DEFAULT));
            size_t before = key.units.size();
            rt::appendCodePoint(key.units, d);
            // Each unit of the appended code point, one or two, records the same source span.
            for (size_t u = before; u < key.units.size(); ++u) {
                key.from.push_back(i);
                key.to.push_back(i + w);
            }
        }
        i += w;
    }
    return key;
}

// Full case folding can change the length ("ß" folds to "ss"), so it is used only in comparison,
// where positions are not needed.
std::u16string foldFull(std::u16string_view s) {
    return icuTransform(s, [](UChar* d, int32_t dc, const UChar* src, int32_t sl, UErrorCode* e) {
        return u_strFoldCase(d, dc, src, sl, U_FOLD_CASE_DEFAULT, e);
    });
}

bool isDigit(char16_t c) noexcept { return c >= '0' && c <= '9'; }

// Compares unit by unit. With numeric set, runs of ASCII digits on both sides compare by value:
// leading zeros are dropped (keeping one digit), a longer run is larger, and runs of equal length
// compare digit by digit. "file9" against "file10" compares runs 9 and 10, of lengths 1 and 2, so
// it is ascending; "a007" and "a7" come out the same.
NSComparisonResult compareUnits(std::u16string_view a, std::u16string_view b, bool numeric) noexcept {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (numeric && isDigit(a[i]) && isDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            size_t la = ie - is, lb = je - js;
            if (la != lb) return la < lb ? NSOrderedAscending : NSOrderedDescending;
            for (size_t k = 0; k < la; ++k) {
                if (a[is + k] != b[js + k]) return a[is + k] < b[js + k] ? NSOrderedAscending : NSOrderedDescending;
            }
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? NSOrderedAscending : NSOrderedDescending;
        ++i;
        ++j;
    }
    // When one string is a prefix of the other, the longer one sorts after.
    if (i < a.size()) return NSOrderedDescending;
    if (j < b.size()) return NSOrderedAscending;
    return NSOrderedSame;
}

// One ICU collator of the root locale per strength, shared under a lock (collators are not
// safe to use from two threads at once).
NSComparisonResult collate(std::u16string_view a, std::u16string_view b, bool caseInsensitive) {
    // One lock covers both lazy creation and every ucol_strcoll call on either collator.
    static std::mutex lock;
    static UCollator* collators[2] = {nullptr, nullptr};
    std::lock_guard g(lock);
    UCollator*& c = collators[caseInsensitive ? 1 : 0];
    // A failed open falls back to a plain unit comparison and leaves the slot empty, so the next
    // call tries again.
    if (!c) {
        UErrorCode err = U_ZERO_ERROR;
        c = ucol_open("", &err);
        if (U_FAILURE(err) || !c) {
            c = nullptr;
            return compareUnits(a, b, false);
        }
        // Secondary strength drops case differences but keeps accent differences.
        if (caseInsensitive) ucol_setStrength(c, UCOL_SECONDARY);
    }
    UCollationResult r = ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                                      reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
    return r == UCOL_LESS ? NSOrderedAscending : r == UCOL_GREATER ? NSOrderedDescending : NSOrderedSame;
}

// Uses the same overflow arithmetic as NSScanner's integer scan, from the start of the string:
// leading white space is skipped, then an optional sign and digits up to the first non-digit. No
// digits give 0, text after the digits is ignored, and overflow clamps: "  -12abc" gives -12, and
// "99999999999" as int gives INT_MAX.
template <class T>
T readInteger(std::u16string_view s, T min, T max) noexcept {
    size_t i = skipWhite(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    using U = std::make_unsigned_t<T>;
    U limit = negative ? static_cast<U>(-(min + 1)) + 1 : static_cast<U>(max);
    U value = 0;
    bool overflow = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        U d = s[i] - '0';
        if (overflow || value > (limit - d) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 + d;
    }
    if (overflow) return negative ? min : max;
    if (negative) return value == 0 ? 0 : static_cast<T>(-static_cast<T>(value - 1) - 1);
    return static_cast<T>(value);
}

}  // namespace

// Registers these methods under their selector names so dynamic sends reach them.
TN_DEFINE_CLASS(NSString) {
    b.method<&NSString::length>(lengthSel);
    b.method<&NSString::characterAtIndex>(characterAtIndexSel);
    b.method<&NSString::selfDescription>(rt::Sel<NSString*()>("description"));
    b.method<&NSString::isEqualToString_>(isEqualToStringSel);
    b.method<&NSString::intValue>(rt::Sel<int()>("intValue"));
    b.method<&NSString::integerValue>(rt::Sel<NSInteger()>("integerValue"));
    b.method<&NSString::longLongValue>(rt::Sel<long long()>("longLongValue"));
    b.method<&NSString::doubleValue>(rt::Sel<double()>("doubleValue"));
    b.method<&NSString::floatValue>(rt::Sel<float()>("floatValue"));
    b.method<&NSString::boolValue>(rt::Sel<bool()>("boolValue"));
    b.method<&NSString::compare_>(rt::Sel<NSComparisonResult(NSString*)>("compare:"));
    b.method<&NSString::caseInsensitiveCompare_>(rt::Sel<NSComparisonResult(NSString*)>("caseInsensitiveCompare:"));
    b.method<&NSString::localizedCompare_>(rt::Sel<NSComparisonResult(NSString*)>("localizedCompare:"));
    b.method<&NSString::localizedCaseInsensitiveCompare_>(
        rt::Sel<NSComparisonResult(NSString*)>("localizedCaseInsensitiveCompare:"));
    b.method<&NSString::utf8String_>(rt::Sel<const char*()>("UTF8String"));
}

// --- Making strings

rt::Ref<NSString> NSString::string() { return rt::Ref<NSString>(empty()); }

// Created once, made immortal, and handed out for every empty result of the factories below.
NSString* NSString::empty() noexcept {
    static NSString* const e = [] {
        NSString* s = new NSString();
        s->makeImmortal();
        return s;
    }();
    return e;
}

// Empty input gives the shared empty string.
rt::Ref<NSString> NSString::with(std::string_view utf8) {
    if (utf8.empty()) return string();
    std::u16string u;
    rt::appendUTF8AsUTF16(u, utf8);
    return rt::adopt(new NSString(std::move(u)));
}

// Nil gives nil, and so does text that appendUTF8AsUTF16 rejects.
rt::Ref<NSString> NSString::stringWithUTF8String(const char* utf8) {
    if (!utf8) return nullptr;
    std::string_view v(utf8);
    std::u16string u;
    if (!rt::appendUTF8AsUTF16(u, v)) return nullptr;
    return rt::adopt(new NSString(std::move(u)));
}

// Length 0 gives the empty string without reading characters, which may then be null.
rt::Ref<NSString> NSString::stringWithCharacters(const unichar* characters, NSUInteger length) {
    if (!length) return string();
    return rt::adopt(new NSString(std::u16string(characters, length)));
}

rt::Ref<NSString> NSString::withUTF16(std::u16string units) {
    if (units.empty()) return string();
    return rt::adopt(new NSString(std::move(units)));
}

// Lengths that fit in the 32-bit count share one allocation with the object, the units starting
// right after it. Larger lengths use a std::u16string member. Either way the caller writes length
// units through *units.
NSString* NSString::allocateWithUnits(NSUInteger length, unichar** units) {
    if (length > std::numeric_limits<uint32_t>::max()) {
        auto* s = new NSString(std::u16string(length, u'\0'));
        *units = s->s_.data();
        return s;
    }
    void* block = rt::allocateObjectMemory(sizeof(NSString) + length * sizeof(unichar));
    auto* s = ::new (block) NSString();
    auto* tail = reinterpret_cast<unichar*>(static_cast<char*>(block) + sizeof(NSString));
    s->units_ = tail;
    s->unitCount_ = static_cast<uint32_t>(length);
    *units = tail;
    return s;
}

// Destroying delete recomputes the block size: units_ pointing just past the object means
// allocateWithUnits placed the units in the same block, so 10 units add 20 bytes to
// sizeof(NSString).
void NSString::operator delete(NSString* s, std::destroying_delete_t) noexcept {
    // Only a string whose units follow it was made larger than the class.
    size_t bytes = sizeof(NSString);
    if (s->units_ && s->units_ == reinterpret_cast<const unichar*>(reinterpret_cast<const char*>(s) + sizeof(NSString)))
        bytes += s->unitCount_ * sizeof(unichar);
    s->~NSString();
    rt::freeObjectMemory(s, bytes);
}

// Nil raises; otherwise the units are copied into a new string, or the empty one.
rt::Ref<NSString> NSString::stringWithString(const NSString* other) {
    if (!other) rt::raise(rt::NSInvalidArgumentException, "*** -[NSPlaceholderString initWithString:]: nil argument");
    return withUTF16(std::u16string(other->view()));
}

rt::Ref<NSString> NSString::stringWithData(const NSData* data, NSStringEncoding encoding) {
    if (!data) return nullptr;
    return stringWithBytes(data->bytes(), data->length(), encoding);
}

// Null bytes with a nonzero length give nil. Each encoding decodes in full or gives nil: UTF-8
// must pass appendUTF8AsUTF16, ASCII rejects any byte from 0x80, Latin-1 maps each byte to the
// unit of the same value, and UTF-16 and UTF-32 need whole units.
rt::Ref<NSString> NSString::stringWithBytes(const void* bytes, NSUInteger length, NSStringEncoding encoding) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (length && !p) return nullptr;
    std::u16string out;
    switch (encoding) {
    case NSUTF8StringEncoding: {
        std::string_view v(reinterpret_cast<const char*>(p), length);
        if (!rt::appendUTF8AsUTF16(out, v)) return nullptr;
        break;
    }
    case NSASCIIStringEncoding:
        out.reserve(length);
        for (NSUInteger i = 0; i < length; ++i) {
            if (p[i] >= 0x80) return nullptr;
            out.push_back(p[i]);
        }
        break;
    case NSISOLatin1StringEncoding:
        out.assign(p, p + length);
        break;
    case NSUTF16StringEncoding:
    case NSUTF16BigEndianStringEncoding:
    case NSUTF16LittleEndianStringEncoding: {
        if (length % 2) return nullptr;
        bool big = encoding != NSUTF16LittleEndianStringEncoding;
        NSUInteger i = 0;
        // The unmarked UTF-16 form reads big-endian unless a byte-order mark says otherwise, and
        // the mark is consumed: FF FE 41 00 reads as "A", and 00 41 as "A" too.
        if (encoding == NSUTF16StringEncoding && length >= 2) {
            if (p[0] == 0xFF && p[1] == 0xFE) big = false, i = 2;
            else if (p[0] == 0xFE && p[1] == 0xFF) big = true, i = 2;
        }
        out.reserve(length / 2);
        for (; i < length; i += 2) out.push_back(big ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i + 1] << 8 | p[i]));
        break;
    }
    case NSUTF32StringEncoding:
    case NSUTF32BigEndianStringEncoding:
    case NSUTF32LittleEndianStringEncoding: {
        if (length % 4) return nullptr;
        bool big = encoding != NSUTF32LittleEndianStringEncoding;
        NSUInteger i = 0;
        // Same rule for UTF-32: big-endian unless a four-byte mark says otherwise, and the mark is
        // consumed.
        if (encoding == NSUTF32StringEncoding && length >= 4) {
            if (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) big = false, i = 4;
            else if (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) big = true, i = 4;
        }
        out.reserve(length / 4);
        for (; i < length; i += 4) {
            char32_t c = big ? char32_t(p[i]) << 24 | char32_t(p[i + 1]) << 16 | char32_t(p[i + 2]) << 8 | p[i + 3]
                             : char32_t(p[i + 3]) << 24 | char32_t(p[i + 2]) << 16 | char32_t(p[i + 1]) << 8 | p[i];
            // Values past 0x10FFFF or in the surrogate range are not characters, so the whole data
            // is rejected.
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return nullptr;
            rt::appendCodePoint(out, c);
        }
        break;
    }
    default:
        return nullptr;
    }
    return withUTF16(std::move(out));
}

rt::Ref<NSString> NSString::formatted(std::string_view format, const rt::FormatArg* args, size_t count) {
    std::u16string out;
    rt::appendFormat(out, format, args, count);
    return withUTF16(std::move(out));
}

rt::Ref<NSString> NSString::formatted(const NSString* format, const rt::FormatArg* args, size_t count) {
    if (!format) rt::raise(rt::NSInvalidArgumentException, "*** -[NSPlaceholderString initWithFormat:locale:arguments:]: nil argument");
    std::u16string out;
    rt::appendFormat(out, std::u16string_view(format->view()), args, count);
    return withUTF16(std::move(out));
}

// Appends to a copy of this string's units; the receiver is unchanged.
rt::Ref<NSString> NSString::appendingFormatted(std::string_view format, const rt::FormatArg* args, size_t count) const {
    std::u16string out(view());
    rt::appendFormat(out, format, args, count);
    return withUTF16(std::move(out));
}

// --- Units and bytes

void NSString::raiseRange(const char* selector, NSRange range) const {
    rt::raise(rt::NSRangeException, "-[" + isa()->name() + " " + selector + "]: Range " + rangeText(range) +
                                        " out of bounds; string length " + std::to_string(view().size()));
}

void NSString::raiseIndex(const char* selector, NSUInteger index) const {
    rt::raise(rt::NSRangeException, "-[" + isa()->name() + " " + selector + "]: Index " + std::to_string(index) +
                                        " out of bounds; string length " + std::to_string(view().size()));
}

void NSString::raiseNil(const char* selector) const {
    rt::raise(rt::NSInvalidArgumentException, "*** -[" + isa()->name() + " " + selector + "]: nil argument");
}

// Written as length > size - location so a huge length cannot wrap around: {2, NSUIntegerMax} on a
// 5-unit string raises instead of passing.
NSRange NSString::checkedRange(const char* selector, NSRange range) const {
    if (range.location > view().size() || range.length > view().size() - range.location) raiseRange(selector, range);
    return range;
}

// An index equal to the length is already out of range.
unichar NSString::characterAtIndex(NSUInteger index) const {
    if (index >= view().size())
        rt::raise(rt::NSRangeException, "-[" + isa()->name() + " characterAtIndex:]: Range or index out of bounds");
    return view()[index];
}

void NSString::getCharacters(unichar* buffer, NSRange range) const {
    checkedRange("getCharacters:range:", range);
    // A zero length writes nothing; otherwise buffer must have room for range.length units.
    if (range.length) std::memcpy(buffer, view().data() + range.location, range.length * sizeof(unichar));
}

std::string NSString::utf8() const {
    std::string out;
    rt::appendUTF16AsUTF8(out, view().data(), view().size());
    return out;
}

// Encodes into a byte string wrapped in NSData. The result is nil for an unsupported encoding or,
// without allowLossyConversion, for any character the encoding cannot carry; lossy conversion
// writes '?' for each such character.
rt::Ref<NSData> NSString::dataUsingEncoding(NSStringEncoding encoding, bool allowLossyConversion) const {
    std::string out;
    const std::u16string_view units = view();
    auto put16 = [&](char16_t u, bool big) {
        out.push_back(static_cast<char>(big ? u >> 8 : u & 0xFF));
        out.push_back(static_cast<char>(big ? u & 0xFF : u >> 8));
    };
    switch (encoding) {
    case NSUTF8StringEncoding: {
        out.reserve(units.size());
        // Valid stretches are converted in bulk; start marks the first unit not yet written. Each
        // lone surrogate flushes the stretch before it and writes '?', so "a", D800, "b" becomes
        // "a?b".
        size_t start = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            size_t w;
            codePointAt(units, i, w);
            if (w == 1 && rt::isSurrogate(units[i])) {
                if (!allowLossyConversion) return nullptr;
                rt::appendUTF16AsUTF8(out, units.data() + start, i - start);
                out.push_back('?');
                start = i + 1;
            }
            // Steps over the second unit of a pair; the loop's ++i covers the first.
            i += w - 1;
        }
        rt::appendUTF16AsUTF8(out, units.data() + start, units.size() - start);
        break;
    }
    case NSASCIIStringEncoding:
    case NSISOLatin1StringEncoding: {
        char16_t limit = encoding == NSASCIIStringEncoding ? 0x80 : 0x100;
        out.reserve(units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            char16_t u = units[i];
            if (u < limit) {
                out.push_back(static_cast<char>(u));
                continue;
            }
            if (!allowLossyConversion) return nullptr;
            out.push_back('?');
            // A surrogate pair is one character, so it becomes a single '?'.
            if (rt::isHighSurrogate(u) && i + 1 < units.size() && rt::isLowSurrogate(units[i + 1])) ++i;
        }
        break;
    }
    case NSUTF16StringEncoding:
    case NSUTF16BigEndianStringEncoding:
    case NSUTF16LittleEndianStringEncoding: {
        // The platform marks the unmarked form with a byte-order mark in the host's order.
        bool big = encoding == NSUTF16BigEndianStringEncoding;
        // Only the unmarked form is preceded by the mark 0xFEFF; the explicit big- and
        // little-endian forms are written bare.
        if (encoding == NSUTF16StringEncoding) put16(0xFEFF, big);
        for (char16_t u : units) put16(u, big);
        break;
    }
    case NSUTF32StringEncoding:
    case NSUTF32BigEndianStringEncoding:
    case NSUTF32LittleEndianStringEncoding: {
        bool big = encoding == NSUTF32BigEndianStringEncoding;
        auto put32 = [&](char32_t c) {
            for (int k = 0; k < 4; ++k) {
                int shift = big ? (3 - k) * 8 : k * 8;
                out.push_back(static_cast<char>((c >> shift) & 0xFF));
            }
        };
        if (encoding == NSUTF32StringEncoding) put32(0xFEFF);
        for (size_t i = 0; i < units.size();) {
            size_t w;
            char32_t c = codePointAt(units, i, w);
            if (w == 1 && rt::isSurrogate(units[i])) {
                if (!allowLossyConversion) return nullptr;
                c = '?';
            }
            put32(c);
            i += w;
        }
        break;
    }
    default:
        return nullptr;
    }
    return NSData::dataWithBytes(out.data(), out.size());
}

// The UTF-8 length is counted without encoding and is 0 when a lone surrogate blocks conversion.
// UTF-16 is two bytes per unit, with no mark counted. Any other encoding runs the non-lossy
// conversion, which includes any mark it writes, and gives 0 on failure.
NSUInteger NSString::lengthOfBytesUsingEncoding(NSStringEncoding encoding) const {
    switch (encoding) {
    case NSUTF8StringEncoding:
        return canBeConvertedToEncoding(encoding) ? rt::utf8LengthOfUTF16(view().data(), view().size()) : 0;
    case NSUTF16BigEndianStringEncoding:
    case NSUTF16LittleEndianStringEncoding:
    case NSUTF16StringEncoding:
        return view().size() * 2;
    default: {
        auto d = dataUsingEncoding(encoding);
        return d ? d->length() : 0;
    }
    }
}

// UTF-8 and UTF-32 fail only on a lone surrogate, every unit fits in UTF-16, and ASCII and Latin-1
// need every unit below 0x80 and 0x100 respectively.
bool NSString::canBeConvertedToEncoding(NSStringEncoding encoding) const {
    const std::u16string_view units = view();
    switch (encoding) {
    case NSUTF8StringEncoding:
    case NSUTF32StringEncoding:
    case NSUTF32BigEndianStringEncoding:
    case NSUTF32LittleEndianStringEncoding:
        for (size_t i = 0; i < units.size(); ++i) {
            size_t w;
            codePointAt(units, i, w);
            if (w == 1 && rt::isSurrogate(units[i])) return false;
            i += w - 1;
        }
        return true;
    case NSUTF16StringEncoding:
    case NSUTF16BigEndianStringEncoding:
    case NSUTF16LittleEndianStringEncoding:
        return true;
    case NSASCIIStringEncoding:
        return std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x80; });
    case NSISOLatin1StringEncoding:
        return std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x100; });
    default:
        return false;
    }
}

// --- Comparing

bool NSString::isEqualToString(const NSString* other) const noexcept {
    if (!other) return false;
    if (other == this) return true;
    // Units must match exactly, with no normalization, so a precomposed "é" differs from e
    // followed by U+0301.
    return view() == other->view();
}

bool NSString::equals(std::string_view utf8) const noexcept {
    const std::u16string_view units = view();
    // Compares without making a string: decode the UTF-8 while walking the units.
    size_t i = 0;
    for (size_t k = 0; k < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[k]);
        if (b < 0x80) {
            if (i >= units.size() || units[i] != b) return false;
            ++i;
            ++k;
            continue;
        }
        // The lead byte gives the sequence length: F0 and above is four bytes, E0 and above three,
        // anything else two. A sequence cut short by the end of the text means not equal.
        size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (k + n > utf8.size()) return false;
        std::u16string piece;
        rt::appendUTF8AsUTF16(piece, utf8.substr(k, n));
        if (units.compare(i, piece.size(), piece) != 0) return false;
        i += piece.size();
        k += n;
    }
    // All the UTF-8 has been used; the units must be used up too, so a longer string is not equal.
    return i == units.size();
}

NSComparisonResult NSString::compare(const NSString* other, NSStringCompareOptions options) const {
    return compare(other, options, NSMakeRange(0, view().size()));
}

// The range limits only the receiver; other is compared whole. A nil other sorts first, so the
// receiver is descending.
NSComparisonResult NSString::compare(const NSString* other, NSStringCompareOptions options, NSRange range) const {
    checkedRange("compare:options:range:", range);
    if (!other) return NSOrderedDescending;
    std::u16string_view a = view().substr(range.location, range.length);
    std::u16string_view b = other->view();
    bool numeric = options & NSNumericSearch;
    bool literal = options & NSLiteralSearch;
    bool folding = options & NSCaseInsensitiveSearch;
    // Fast path: case counts, and either the comparison is literal or neither side has a unit from
    // 0xC0 on, so raw units decide.
    if (!folding && (literal || (!needsNormalization(a) && !needsNormalization(b))))
        return compareUnits(a, b, numeric);
    // Canonically equivalent forms compare equal unless the comparison is literal.
    std::u16string pa = literal || !needsNormalization(a) ? std::u16string(a) : normalizeNFD(a);
    std::u16string pb = literal || !needsNormalization(b) ? std::u16string(b) : normalizeNFD(b);
    // Full folding after NFD: "STRASSE" and "straße" both become "strasse" and compare the same.
    if (folding) {
        pa = foldFull(pa);
        pb = foldFull(pb);
    }
    return compareUnits(pa, pb, numeric);
}

NSComparisonResult NSString::caseInsensitiveCompare(const NSString* other) const {
    return compare(other, NSCaseInsensitiveSearch);
}

// A nil other sorts first; otherwise the root collator decides.
NSComparisonResult NSString::localizedCompare(const NSString* other) const {
    if (!other) return NSOrderedDescending;
    return collate(view(), other->view(), false);
}

NSComparisonResult NSString::localizedCaseInsensitiveCompare(const NSString* other) const {
    if (!other) return NSOrderedDescending;
    return collate(view(), other->view(), true);
}

bool NSString::hasPrefix(const NSString* prefix) const noexcept {
    // An empty or nil prefix answers NO, and so does an empty or nil suffix below.
    if (!prefix || prefix->view().empty()) return false;
    return view().starts_with(prefix->view());
}

bool NSString::hasSuffix(const NSString* suffix) const noexcept {
    if (!suffix || suffix->view().empty()) return false;
    return view().ends_with(suffix->view());
}

// --- Searching

NSRange NSString::rangeOfString(const NSString* target, NSStringCompareOptions options) const {
    return rangeOfString(target, options, NSMakeRange(0, view().size()));
}

// Positions returned are absolute, with the range's location added back.
NSRange NSString::rangeOfString(const NSString* target, NSStringCompareOptions options, NSRange range) const {
    if (!target) raiseNil("rangeOfString:options:range:");
    checkedRange("rangeOfString:options:range:", range);
    const NSRange none{static_cast<NSUInteger>(NSNotFound), 0};
    // An empty target, or one longer than the range, finds nothing.
    if (target->view().empty() || target->view().size() > range.length) return none;
    std::u16string_view hay = view().substr(range.location, range.length);
    std::u16string foldedHay, foldedNeedle;
    std::u16string_view needle = target->view();
    if (options & NSDiacriticInsensitiveSearch) {
        bool fold = options & NSCaseInsensitiveSearch;
        SearchKey h = searchKey(hay, fold), n = searchKey(needle, fold);
        std::u16string_view hk(h.units), nk(n.units);
        // The keys can differ in length from their sources; a needle made only of marks has an
        // empty key and finds nothing.
        if (nk.empty() || nk.size() > hk.size()) return none;
        size_t at;
        bool back = options & NSBackwardsSearch;
        if (options & NSAnchoredSearch) {
            if (back) at = hk.ends_with(nk) ? hk.size() - nk.size() : std::u16string_view::npos;
            else at = hk.starts_with(nk) ? 0 : std::u16string_view::npos;
        } else {
            at = back ? hk.rfind(nk) : hk.find(nk);
        }
        if (at == std::u16string_view::npos) return none;
        // Key positions map back through from and to: the match starts where the source character
        // of the first matched key unit starts, and ends where the source character of the last
        // one ends. Searching "e" in "café" finds key unit 3, whose source é spans 3 to 4, giving
        // {3, 1}.
        size_t start = h.from[at], end = h.to[at + nk.size() - 1];
        // The marks on the last letter found belong to the match.
        while (end < hay.size()) {
            size_t w;
            char32_t c = codePointAt(hay, end, w);
            if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) break;
            end += w;
        }
        return NSMakeRange(range.location + start, end - start);
    }
    if (options & NSCaseInsensitiveSearch) {
        // Simple folding keeps each code point's unit count, so a match in the folded text has the
        // same position and length in the original.
        foldedHay = foldSimple(hay);
        foldedNeedle = foldSimple(needle);
        hay = foldedHay;
        needle = foldedNeedle;
    }
    size_t at;
    bool backwards = options & NSBackwardsSearch;
    // Anchored forwards means a prefix of the range; anchored backwards means a suffix.
    if (options & NSAnchoredSearch) {
        if (backwards) at = hay.ends_with(needle) ? hay.size() - needle.size() : std::u16string_view::npos;
        else at = hay.starts_with(needle) ? 0 : std::u16string_view::npos;
    } else {
        at = backwards ? hay.rfind(needle) : hay.find(needle);
    }
    if (at == std::u16string_view::npos) return none;
    return NSMakeRange(range.location + at, needle.size());
}

NSRange NSString::rangeOfCharacterFromSet(const NSCharacterSet* set, NSStringCompareOptions options) const {
    return rangeOfCharacterFromSet(set, options, NSMakeRange(0, view().size()));
}

// Walks by code point: a surrogate pair is tested as one character and returned as a two-unit
// range. The view is cut at the range's end, so a pair crossing it is not joined.
NSRange NSString::rangeOfCharacterFromSet(const NSCharacterSet* set, NSStringCompareOptions options, NSRange range) const {
    if (!set) raiseNil("rangeOfCharacterFromSet:options:range:");
    checkedRange("rangeOfCharacterFromSet:options:range:", range);
    const NSRange none{static_cast<NSUInteger>(NSNotFound), 0};
    std::u16string_view s(view());
    size_t lo = range.location, hi = NSMaxRange(range);
    bool anchored = options & NSAnchoredSearch;
    auto member = [&](char32_t c) {
        if (set->longCharacterIsMember(c)) return true;
        // Case-insensitive matching also tests the lowercase and uppercase mappings, so 'A'
        // matches a set holding only 'a'.
        if (options & NSCaseInsensitiveSearch) {
            auto l = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
            auto u = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
            return set->longCharacterIsMember(l) || set->longCharacterIsMember(u);
        }
        return false;
    };
    if (options & NSBackwardsSearch) {
        for (size_t end = hi; end > lo;) {
            size_t w;
            char32_t c = codePointBefore(s.substr(0, hi), end, w);
            // A pair whose high half lies before the range start is not joined; the low unit is
            // tested alone.
            if (end - w < lo) w = 1, c = s[end - 1];
            if (member(c)) return NSMakeRange(end - w, w);
            // Anchored looks only at the first character from the end being searched from.
            if (anchored) break;
            end -= w;
        }
    } else {
        for (size_t i = lo; i < hi;) {
            size_t w;
            char32_t c = codePointAt(s.substr(0, hi), i, w);
            if (member(c)) return NSMakeRange(i, w);
            if (anchored) break;
            i += w;
        }
    }
    return none;
}

bool NSString::containsString(const NSString* target) const {
    return rangeOfString(target).location != static_cast<NSUInteger>(NSNotFound);
}

// --- Substrings

rt::Ref<NSString> NSString::substringFromIndex(NSUInteger from) const {
    if (from > view().size()) raiseIndex("substringFromIndex:", from);
    // A plain, never-mutated NSString hands itself back when nothing is cut; a subclass or a
    // mutated instance gets a new string.
    if (from == 0 && !mutations_ && isMemberOfClass(NSString::staticClass())) return rt::Ref<NSString>(const_cast<NSString*>(this));
    return withUTF16(std::u16string(view().substr(from)));
}

rt::Ref<NSString> NSString::substringToIndex(NSUInteger to) const {
    if (to > view().size()) raiseIndex("substringToIndex:", to);
    return withUTF16(std::u16string(view().substr(0, to)));
}

rt::Ref<NSString> NSString::substringWithRange(NSRange range) const {
    checkedRange("substringWithRange:", range);
    return withUTF16(std::u16string(view().substr(range.location, range.length)));
}

// --- New strings from this one

rt::Ref<NSString> NSString::stringByAppendingString(const NSString* other) const {
    if (!other) raiseNil("stringByAppendingString:");
    std::u16string out;
    out.reserve(view().size() + other->view().size());
    out.append(view()).append(other->view());
    return withUTF16(std::move(out));
}

rt::Ref<NSString> NSString::stringByReplacingOccurrencesOfString(const NSString* target, const NSString* replacement,
                                                                 NSStringCompareOptions options) const {
    return stringByReplacingOccurrencesOfString(target, replacement, options, NSMakeRange(0, view().size()));
}

rt::Ref<NSString> NSString::stringByReplacingOccurrencesOfString(const NSString* target, const NSString* replacement,
                                                                 NSStringCompareOptions options, NSRange range) const {
    if (!target || !replacement) raiseNil("stringByReplacingOccurrencesOfString:withString:options:range:");
    // The replacement goes through a mutable copy, whose units are then moved into the result
    // rather than copied again.
    auto copy = mutableStringCopy();
    copy->replaceOccurrencesOfString(target, replacement, options, range);
    return withUTF16(std::move(copy->s_));
}

rt::Ref<NSString> NSString::stringByReplacingCharactersInRange(NSRange range, const NSString* replacement) const {
    checkedRange("stringByReplacingCharactersInRange:withString:", range);
    if (!replacement) raiseNil("stringByReplacingCharactersInRange:withString:");
    std::u16string out(view());
    out.replace(range.location, range.length, replacement->view());
    return withUTF16(std::move(out));
}

// Trims whole code points from both ends; the back scan never crosses lo, so a string made only of
// set members becomes empty.
rt::Ref<NSString> NSString::stringByTrimmingCharactersInSet(const NSCharacterSet* set) const {
    if (!set) raiseNil("stringByTrimmingCharactersInSet:");
    std::u16string_view s(view());
    size_t lo = 0, hi = s.size();
    while (lo < hi) {
        size_t w;
        char32_t c = codePointAt(s.substr(0, hi), lo, w);
        if (!set->longCharacterIsMember(c)) break;
        lo += w;
    }
    while (hi > lo) {
        size_t w;
        char32_t c = codePointBefore(s, hi, w);
        if (hi - w < lo) break;
        if (!set->longCharacterIsMember(c)) break;
        hi -= w;
    }
    // As in substringFromIndex, an untrimmed plain NSString hands itself back.
    if (lo == 0 && hi == s.size() && !mutations_ && isMemberOfClass(NSString::staticClass()))
        return rt::Ref<NSString>(const_cast<NSString*>(this));
    return withUTF16(std::u16string(s.substr(lo, hi - lo)));
}

rt::Ref<NSString> NSString::stringByPaddingToLength(NSUInteger length, const NSString* pad, NSUInteger padIndex) const {
    // An empty pad raises just as a nil one does.
    if (!pad || pad->view().empty()) raiseNil("stringByPaddingToLength:withString:startingAtIndex:");
    if (padIndex >= pad->view().size()) raiseIndex("stringByPaddingToLength:withString:startingAtIndex:", padIndex);
    // A length not beyond the current one truncates the string to length units.
    if (length <= view().size()) return withUTF16(std::u16string(view().substr(0, length)));
    std::u16string out(view());
    size_t k = padIndex;
    // Pad units are taken cyclically from padIndex: "ab" padded to 5 with "xyz" from index 1 gives
    // "abyzx".
    while (out.size() < length) {
        out.push_back(pad->view()[k]);
        k = (k + 1) % pad->view().size();
    }
    return withUTF16(std::move(out));
}

// An empty separator gives a one-element array holding this string's copy. Every occurrence ends a
// component, so "a,,b," split by "," gives a, an empty string, b and an empty string.
rt::Ref<NSArray> NSString::componentsSeparatedByString(const NSString* separator) const {
    if (!separator) raiseNil("componentsSeparatedByString:");
    auto out = NSMutableArray::array();
    std::u16string_view s(view()), sep(separator->view());
    if (sep.empty()) {
        out->addObject(copy().get());
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        if (at == std::u16string_view::npos) break;
        out->addObject(withUTF16(std::u16string(s.substr(start, at - start))).get());
        start = at + sep.size();
    }
    out->addObject(withUTF16(std::u16string(s.substr(start))).get());
    return out;
}

// Each member code point ends a component; adjacent separators give empty components, and the text
// after the last separator is always added.
rt::Ref<NSArray> NSString::componentsSeparatedByCharactersInSet(const NSCharacterSet* separators) const {
    if (!separators) raiseNil("componentsSeparatedByCharactersInSet:");
    auto out = NSMutableArray::array();
    std::u16string_view s(view());
    size_t start = 0;
    for (size_t i = 0; i < s.size();) {
        size_t w;
        char32_t c = codePointAt(s, i, w);
        if (separators->longCharacterIsMember(c)) {
            out->addObject(withUTF16(std::u16string(s.substr(start, i - start))).get());
            start = i + w;
        }
        i += w;
    }
    out->addObject(withUTF16(std::u16string(s.substr(start))).get());
    return out;
}

// Uses ICU root-locale mappings, which can change the length ("ß" uppercases to "SS"); the source
// comes back unchanged if ICU fails.
rt::Ref<NSString> NSString::lowercaseString() const {
    return withUTF16(icuTransform(view(), [](UChar* d, int32_t dc, const UChar* s, int32_t sl, UErrorCode* e) {
        return u_strToLower(d, dc, s, sl, "", e);
    }));
}

rt::Ref<NSString> NSString::uppercaseString() const {
    return withUTF16(icuTransform(view(), [](UChar* d, int32_t dc, const UChar* s, int32_t sl, UErrorCode* e) {
        return u_strToUpper(d, dc, s, sl, "", e);
    }));
}

// With no break iterator passed, ICU title-cases at its default word boundaries.
rt::Ref<NSString> NSString::capitalizedString() const {
    return withUTF16(icuTransform(view(), [](UChar* d, int32_t dc, const UChar* s, int32_t sl, UErrorCode* e) {
        return u_strToTitle(d, dc, s, sl, nullptr, "", e);
    }));
}

// --- Numbers

int NSString::intValue() const noexcept { return readInteger<int>(view(), INT_MIN, INT_MAX); }

NSInteger NSString::integerValue() const noexcept { return readInteger<NSInteger>(view(), NSIntegerMin, NSIntegerMax); }

long long NSString::longLongValue() const noexcept { return readInteger<long long>(view(), LLONG_MIN, LLONG_MAX); }

// Same grammar as NSScanner's scanDouble after leading white space, but trailing text is ignored
// and no digit gives 0.0.
double NSString::doubleValue() const noexcept {
    std::u16string_view s(view());
    size_t i = skipWhite(s);
    std::string text;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') text.push_back('-');
        ++i;
    }
    size_t digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++digits) text.push_back(static_cast<char>(s[i]));
    if (i < s.size() && s[i] == '.') {
        text.push_back('.');
        for (++i; i < s.size() && isDigit(s[i]); ++i, ++digits) text.push_back(static_cast<char>(s[i]));
    }
    if (!digits) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp.push_back(static_cast<char>(s[j++]));
        size_t expDigits = 0;
        for (; j < s.size() && isDigit(s[j]); ++j, ++expDigits) exp.push_back(static_cast<char>(s[j]));
        // An exponent without digits is left off, so "2e" reads 2.
        if (expDigits) text += exp;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero, as strtod gives them.
        bool negative = text[0] == '-';
        size_t e = text.find('e');
        bool big = e != std::string::npos && text[e + 1] != '-';
        // The sign is kept on zero too, so "-1e-999" gives -0.0.
        if (!big) return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    return v;
}

float NSString::floatValue() const noexcept { return static_cast<float>(doubleValue()); }

// The sign and leading zeros are skipped, then the first character decides: Y, y, T, t or a digit
// 1 to 9 means YES. "0009" and " yes" are YES; "00", "no" and "" are NO.
bool NSString::boolValue() const noexcept {
    std::u16string_view s(view());
    size_t i = skipWhite(s);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char16_t c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// --- Values

bool NSString::isEqual(const NSObject* other) const {
    if (other == this) return true;
    const NSString* o = rt::as<NSString>(other);
    return o && view() == o->view();
}

// Cached in hash_ with relaxed atomics; two threads racing store the same value, and hashUnits
// never yields 0, the value that marks an empty cache.
NSUInteger NSString::hash() const {
    uint32_t h = hash_.load(std::memory_order_relaxed);
    if (!h) {
        h = hashUnits(view().data(), view().size());
        hash_.store(h, std::memory_order_relaxed);
    }
    return h;
}

// Converts to lossy UTF-8, so lone surrogates become '?', appends a terminating NUL, and returns
// the bytes of an autoreleased buffer.
const char* NSString::utf8String_() {
    // An autoreleased buffer, as the platform's UTF8String lives until the pool drains.
    auto d = dataUsingEncoding(NSUTF8StringEncoding, true);
    auto buffer = NSMutableData::dataWithData(d.get());
    buffer->appendBytes("", 1);
    return static_cast<const char*>(rt::autorelease(rt::Ref<NSData>(buffer))->bytes());
}

// Hands back the receiver itself with one more reference.
rt::Ref<NSObject> NSString::copy() const { return rt::Ref<NSObject>(const_cast<NSString*>(this)); }

rt::Ref<NSObject> NSString::mutableCopy() const { return mutableStringCopy(); }

// A new NSMutableString holding its own copy of the units.
rt::Ref<NSMutableString> NSString::mutableStringCopy() const {
    auto m = NSMutableString::alloc();
    m->s_ = view();
    return m;
}

// --- Constants

namespace rt {

// Made immortal, so reference counting never frees it.
NSString* makeConstantString(std::string_view utf8) {
    std::u16string u;
    appendUTF8AsUTF16(u, utf8);
    NSString* s = new NSString(std::move(u));
    s->makeImmortal();
    return s;
}

// Built lazily. The first thread whose compare_exchange succeeds publishes its string, makes it
// immortal and gives up its reference. A thread that loses releases its own string when made goes
// out of scope, and returns the winner's, found in expected.
NSString* StringConstant::get() const {
    NSString* s = cached.load(std::memory_order_acquire);
    if (s) return s;
    Ref<NSString> made = NSString::with(utf8);
    NSString* expected = nullptr;
    if (cached.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
        made->makeImmortal();
        return made.leak();
    }
    return expected;
}

const NSObject* stringConstantObject(const StringConstant& c) { return c.get(); }

}  // namespace rt
