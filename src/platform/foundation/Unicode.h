// Conversions between the UTF-8 of typed C++ APIs and the UTF-16 that strings hold. Strings may
// hold unpaired surrogates (the platform allows them); converting such a string to UTF-8 gives
// U+FFFD in their place and says so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

// Appends the UTF-16 form of `utf8`; each ill-formed sequence becomes U+FFFD. Answers false
// when any replacement was made.
bool appendUTF8AsUTF16(std::u16string& out, std::string_view utf8);
// Appends the UTF-8 form of the units; an unpaired surrogate becomes U+FFFD. Answers false when
// any replacement was made.
bool appendUTF16AsUTF8(std::string& out, const char16_t* units, size_t length);

std::u16string utf16FromUTF8(std::string_view utf8);
std::string utf8FromUTF16(std::u16string_view units);

// The number of UTF-8 bytes that `appendUTF16AsUTF8` writes.
size_t utf8LengthOfUTF16(const char16_t* units, size_t length) noexcept;
// True when every byte is well-formed UTF-8.
bool isValidUTF8(std::string_view bytes) noexcept;

inline bool isASCIIDigit(char16_t u) noexcept { return u >= u'0' && u <= u'9'; }
inline bool isHighSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(char16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool isSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDFFF; }

// Appends one code point as UTF-16 (a pair above U+FFFF).
inline void appendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace rt
