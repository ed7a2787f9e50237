/*
 * Escapes text for XML, HTML and JSON replies, lower-cases ASCII and basic Cyrillic for search,
 * and makes random hex identifiers, stable name hashes and big-endian words. Each function stands
 * alone. The only state kept between calls is the per-thread random engine behind randomHex.
 */
#include "mockvk/Text.h"

#include <cstdio>
#include <random>

namespace mockvk::text {

namespace {
// XML and HTML escape the same characters, except that HTML also escapes the apostrophe and
// XML 1.0 cannot carry control characters other than tab and line breaks at all.
std::string escapeMarkup(std::string_view s, bool html) {
    std::string out;
    out.reserve(s.size());
    // Bytes at or above 0x80 take the default branch unchanged, so UTF-8 text passes through
    // whole; for example "a<b" becomes "a&lt;b".
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += html ? "&#39;" : "'"; break;
        default:
            // For XML these control characters are dropped rather than escaped; HTML keeps them as
            // they are.
            if (!html && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
            out += c;
        }
    }
    return out;
}
}  // namespace

std::string xmlEscape(std::string_view s) { return escapeMarkup(s, false); }
std::string htmlEscape(std::string_view s) { return escapeMarkup(s, true); }

std::string jsonEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string foldCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (c == 0xD0 && i + 1 < s.size()) {
            unsigned char d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0x90 && d <= 0x9F) {  // А..П -> а..п
                out += static_cast<char>(0xD0);
                out += static_cast<char>(d + 0x20);
            } else if (d >= 0xA0 && d <= 0xAF) {  // Р..Я -> р..я
                out += static_cast<char>(0xD1);
                out += static_cast<char>(d - 0x20);
            } else if (d == 0x81) {  // Ё -> ё
                out += static_cast<char>(0xD1);
                out += static_cast<char>(0x91);
            } else {
                out += static_cast<char>(c);
                out += static_cast<char>(d);
            }
            // Skips the second byte, which every branch above has already written.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool containsFolded(std::string_view haystack, std::string_view needle) {
    // An empty needle is found at position 0, so it matches every haystack.
    return foldCase(haystack).find(foldCase(needle)) != std::string::npos;
}

std::string randomHex(std::size_t length) {
    // Each thread seeds its own engine once, so calls need no lock, and the values differ from run
    // to run.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) out += hex[engine() & 15];
    return out;
}

std::uint32_t stableHash(std::string_view s) {
    // Unlike randomHex, the same text gives the same value in every run; an empty text returns
    // this start value unchanged.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

void putBigEndian32(std::string& out, std::uint32_t value) {
    // Shifts 24, 16, 8, 0 give the bytes in order, so 0x0000010A appends 00 00 01 0A.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace mockvk::text
