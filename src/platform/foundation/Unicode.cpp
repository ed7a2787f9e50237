/*
 * Converts between UTF-8 and UTF-16, replacing ill-formed input with U+FFFD and reporting whether
 * any replacement happened. decodeUTF8 checks and decodes one multi-byte sequence.
 * appendUTF8AsUTF16 and isValidUTF8 both drive it: the first replaces each failure's ill-formed
 * prefix with one U+FFFD, the second stops at the first failure. The UTF-16 to UTF-8 direction
 * pairs surrogates inline, and utf8LengthOfUTF16 counts the same byte lengths without writing.
 */
#include "platform/foundation/Unicode.h"

namespace rt {

namespace {

// Decodes one well-formed UTF-8 sequence at `p` (RFC 3629: no overlongs, no surrogates, at
// most U+10FFFF). Answers its length, or 0 when the bytes there are ill-formed; in that case
// `skip` is how many bytes make up the maximal ill-formed prefix, replaced by one U+FFFD.
size_t decodeUTF8(const unsigned char* p, const unsigned char* end, char32_t& out, size_t& skip) {
    unsigned char b0 = p[0];
    skip = 1;
    size_t n;
    char32_t c;
    // The allowed range of the second byte. It is narrowed after E0 and F0 to shut out overlong
    // forms, after ED to shut out surrogates, and after F4 to stay at or below U+10FFFF; it is
    // reset to 80..BF for later bytes.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        if (p + i >= end) return 0;
        unsigned char b = p[i];
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        c = (c << 6) | (b & 0x3F);
        // skip grows with each accepted continuation byte. For example, E2 82 followed by 'A'
        // fails with skip 2: both bytes become one U+FFFD and 'A' is read next.
        skip = i + 1;
    }
    out = c;
    return n;
}

}  // namespace

bool appendUTF8AsUTF16(std::u16string& out, std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    bool clean = true;
    // One unit per input byte is enough, since no UTF-8 sequence yields more UTF-16 units than it
    // has bytes.
    out.reserve(out.size() + utf8.size());
    while (p < end) {
        // Runs of ASCII are the common case: copy them without decoding.
        const unsigned char* run = p;
        while (run < end && *run < 0x80) ++run;
        if (run != p) {
            size_t old = out.size();
            out.resize(old + static_cast<size_t>(run - p));
            char16_t* dst = out.data() + old;
            for (; p < run; ++p) *dst++ = *p;
            continue;
        }
        char32_t c;
        size_t skip;
        size_t n = decodeUTF8(p, end, c, skip);
        if (n == 0) {
            out.push_back(0xFFFD);
            clean = false;
            p += skip;
        } else {
            appendCodePoint(out, c);
            p += n;
        }
    }
    return clean;
}

bool appendUTF16AsUTF8(std::string& out, const char16_t* units, size_t length) {
    bool clean = true;
    out.reserve(out.size() + length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as
        // four bytes.
        if (isHighSurrogate(static_cast<char16_t>(c)) && i + 1 < length && isLowSurrogate(units[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (isSurrogate(static_cast<char16_t>(c))) {
            c = 0xFFFD;
            clean = false;
        }
        // Code points below 0x80 were handled above, so each case here writes two, three or four
        // bytes.
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return clean;
}

std::u16string utf16FromUTF8(std::string_view utf8) {
    std::u16string out;
    // The replacement flag is dropped; callers that need it use the append form.
    appendUTF8AsUTF16(out, utf8);
    return out;
}

std::string utf8FromUTF16(std::u16string_view units) {
    std::string out;
    appendUTF16AsUTF8(out, units.data(), units.size());
    return out;
}

size_t utf8LengthOfUTF16(const char16_t* units, size_t length) noexcept {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        char16_t u = units[i];
        if (u < 0x80) n += 1;
        else if (u < 0x800) n += 2;
        else if (isHighSurrogate(u) && i + 1 < length && isLowSurrogate(units[i + 1])) {
            // A pair takes four bytes. A lone surrogate falls to the three-byte case, the size of
            // the U+FFFD written in its place.
            n += 4;
            ++i;
        } else n += 3;
    }
    return n;
}

bool isValidUTF8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t c;
        size_t skip;
        size_t n = decodeUTF8(p, end, c, skip);
        // Fails at the first ill-formed sequence; an empty input is valid.
        if (n == 0) return false;
        p += n;
    }
    return true;
}

}  // namespace rt
