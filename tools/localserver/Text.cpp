/*
 * Byte-level string helpers: percent-encoding that keeps only unreserved characters, lenient
 * percent-decoding, splitting on one character, form parsing built on split and percentDecode, and
 * number parsing from the start of a string. All of them work on raw bytes, with no character-set
 * handling.
 */
#include "localserver/Text.h"

#include <charconv>

namespace localserver::text {

std::string percentEncode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // unsigned char so that bytes above 0x7F shift into two hex digits; e.g. 0xD0 becomes "%D0"
    // and a space becomes "%20".
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
                   hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}


std::vector<std::pair<std::string, std::string>> parseForm(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& piece : split(body, '&')) {
        if (piece.empty()) continue;
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; empty pieces are
        // dropped before this.
        std::size_t eq = piece.find('=');
        if (eq == std::string::npos) {
            pairs.emplace_back(percentDecode(piece), std::string());
        } else {
            pairs.emplace_back(percentDecode(std::string_view(piece).substr(0, eq)),
                               percentDecode(std::string_view(piece).substr(eq + 1)));
        }
    }
    return pairs;
}


// Always returns at least one part, and keeps empty ones: "a,,b" gives "a", "" and "b".
std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = s.find(separator, start);
        if (end == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
}


long toLong(std::string_view s, long fallback) {
    long value = 0;
    // from_chars accepts a leading '-' but no '+' or space, so "+5" and " 5" give the fallback
    // while "12ab" gives 12; a value out of range for long also falls back.
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || ptr == s.data()) return fallback;
    return value;
}


}  // namespace localserver::text
