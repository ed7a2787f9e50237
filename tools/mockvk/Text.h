// Small text helpers shared by the page and reply writers: escaping for XML, HTML and JSON,
// form and query decoding, case folding for search, random identifiers, and the big-endian words
// of the binary writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mockvk::text {

// Escaping.
std::string xmlEscape(std::string_view s);
std::string htmlEscape(std::string_view s);
std::string jsonEscape(std::string_view s);  // without the surrounding quotes; writes "\/" as VK does
std::string percentEncode(std::string_view s);

// Decoding: "%XX" bytes, and "+" as a space (the form rule VK applies to queries too).
std::string percentDecode(std::string_view s);
// "a=1&b=2" (a leading or doubled "&" is allowed) into decoded pairs, in order.
std::vector<std::pair<std::string, std::string>> parseForm(std::string_view body);

// Lower case for ASCII and the basic Cyrillic letters, enough for catalogue search.
std::string foldCase(std::string_view utf8);
bool containsFolded(std::string_view haystack, std::string_view needle);

// Splitting and numbers.
std::vector<std::string> split(std::string_view s, char separator);
// The leading decimal number of s, or fallback when there is none.
long toLong(std::string_view s, long fallback);

// Random lower-case hexadecimal text of the given length.
std::string randomHex(std::size_t length);
// A stable 32-bit hash of a text (FNV-1a), for colours and pitches derived from names.
std::uint32_t stableHash(std::string_view s);

// A 32-bit value appended most significant byte first (PNG chunks, ID3 v2.3 frame sizes).
void putBigEndian32(std::string& out, std::uint32_t value);

}  // namespace mockvk::text
