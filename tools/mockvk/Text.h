// Small text helpers shared by the page and reply writers: escaping for XML, HTML and JSON,
// case folding for search, random identifiers, the big-endian words of the binary writers; with
// the shared request plumbing's form and query decoding under the same names.
#pragma once

#include "localserver/Text.h"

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
using localserver::text::percentEncode;

// Decoding, splitting and numbers.
using localserver::text::parseForm;
using localserver::text::percentDecode;
using localserver::text::split;
using localserver::text::toLong;

// Lower case for ASCII and the basic Cyrillic letters, enough for catalogue search.
std::string foldCase(std::string_view utf8);
bool containsFolded(std::string_view haystack, std::string_view needle);

// Random lower-case hexadecimal text of the given length.
std::string randomHex(std::size_t length);
// A stable 32-bit hash of a text (FNV-1a), for colours and pitches derived from names.
std::uint32_t stableHash(std::string_view s);

// A 32-bit value appended most significant byte first (PNG chunks, ID3 v2.3 frame sizes).
void putBigEndian32(std::string& out, std::uint32_t value);

}  // namespace mockvk::text
