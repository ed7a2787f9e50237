/*
 * Parses type encodings. readType reads one type and works out its size and alignment from fixed
 * scalar widths, pointer width, array counts and structure or union layout, recursing into nested
 * types. getSizeAndAlignment and nextType start it at depth zero, then skip the frame-offset
 * digits that follow, so a caller can walk a method encoding one type at a time. typesMatch
 * compares two encodings after normalised has removed qualifier letters, offsets and quoted names.
 */
#include "platform/runtime/Encoding.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace rt {

namespace {

// std::strchr also matches the string's terminating NUL, so the explicit check keeps '\0' from
// counting as a qualifier.
bool isQualifier(char c) { return std::strchr("rnNoORVA", c) != nullptr && c != '\0'; }

// Rounds up to a multiple of a, as in alignUp(5, 4) == 8; an alignment of zero leaves the value
// unchanged.
size_t alignUp(size_t v, size_t a) { return a ? (v + a - 1) / a * a : v; }

// Skips any minus signs, then digits, so an offset such as "-8" is passed over whole; a null
// pointer comes back null.
const char* skipDigits(const char* p) {
    while (p && *p == '-') ++p;
    while (p && std::isdigit(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Reads one type. Sets size and alignment; returns the position after the type (offsets
// not skipped), or null when malformed.
const char* readType(const char* p, size_t* size, size_t* align, int depth) {
    // The depth limit stops runaway nesting from recursing without bound; past it the type counts
    // as malformed.
    if (!p || depth > 64) return nullptr;
    p = skipTypeQualifiers(p);
    auto scalar = [&](size_t s) {
        *size = s;
        *align = s;
        return p + 1;
    };
    switch (*p) {
    case 'c': case 'C': case 'B': return scalar(1);
    case 's': case 'S': return scalar(2);
    case 'i': case 'I': case 'l': case 'L': case 'f': return scalar(4);
    case 'q': case 'Q': case 'd': return scalar(8);
    case 'D': *size = 16; *align = 16; return p + 1;
    case 'v': *size = 0; *align = 1; return p + 1;
    case '*': case '#': case ':': case '%': return scalar(sizeof(void*));
    case '?': return scalar(sizeof(void*));
    // An object may be followed by "?" (a closure) or a quoted class name; a quote with no closing
    // quote makes the type malformed.
    case '@': {
        *size = sizeof(void*);
        *align = alignof(void*);
        ++p;
        if (*p == '?') return p + 1;
        if (*p == '"') {
            const char* end = std::strchr(p + 1, '"');
            return end ? end + 1 : nullptr;
        }
        return p;
    }
    // The pointee is read only to find where the type ends; its size and alignment are discarded
    // because a pointer is always pointer-sized.
    case '^': {
        *size = sizeof(void*);
        *align = alignof(void*);
        size_t s, a;
        return readType(p + 1, &s, &a, depth + 1);
    }
    case 'b': {
        // Bit field: "b" and the number of bits; stored in the smallest unsigned unit.
        const char* q = p + 1;
        long bits = 0;
        while (std::isdigit(static_cast<unsigned char>(*q))) bits = bits * 10 + (*q++ - '0');
        if (q == p + 1) return nullptr;
        // Bits round up to whole bytes: "b13" gives 2 bytes with alignment 2, and "b33" gives 5
        // bytes with alignment 4.
        size_t bytes = static_cast<size_t>((bits + 7) / 8);
        *size = bytes;
        *align = bytes >= 8 ? 8 : bytes >= 4 ? 4 : bytes >= 2 ? 2 : 1;
        return q;
    }
    case '[': {
        const char* q = p + 1;
        size_t count = 0;
        while (std::isdigit(static_cast<unsigned char>(*q))) count = count * 10 + static_cast<size_t>(*q++ - '0');
        size_t s, a;
        q = readType(q, &s, &a, depth + 1);
        if (!q || *q != ']') return nullptr;
        *size = s * count;
        *align = a;
        return q + 1;
    }
    case '{':
    case '(': {
        const bool isUnion = *p == '(';
        const char close = isUnion ? ')' : '}';
        const char* q = p + 1;
        // The name, up to "=" or the closing bracket.
        while (*q && *q != '=' && *q != close) {
            // An opening bracket inside the name means the name never closed, so the encoding is
            // rejected.
            if (*q == '{' || *q == '(' || *q == '[') return nullptr;
            ++q;
        }
        if (!*q) return nullptr;
        size_t total = 0, maxAlign = 1;
        // A structure written without "=" (such as "{Foo}") keeps total 0, giving size 0 and
        // alignment 1.
        if (*q == '=') {
            ++q;
            while (*q && *q != close) {
                if (*q == '"') {  // member name
                    const char* end = std::strchr(q + 1, '"');
                    if (!end) return nullptr;
                    q = end + 1;
                    continue;
                }
                size_t s, a;
                q = readType(q, &s, &a, depth + 1);
                if (!q) return nullptr;
                maxAlign = std::max(maxAlign, a);
                if (isUnion) {
                    total = std::max(total, s);
                } else {
                    // Each member starts at its own alignment: in "{S=ci}" c is at 0, i moves to 4
                    // and ends at 8, and the final round-up to 4 keeps 8.
                    total = alignUp(total, a) + s;
                }
            }
            if (*q != close) return nullptr;
        }
        *size = alignUp(total, maxAlign);
        *align = maxAlign;
        return q + 1;
    }
    default:
        return nullptr;
    }
}

}  // namespace

const char* skipTypeQualifiers(const char* type) {
    while (type && *type && isQualifier(*type)) ++type;
    return type;
}

const char* getSizeAndAlignment(const char* type, size_t* size, size_t* alignment) {
    size_t s = 0, a = 1;
    const char* next = readType(type, &s, &a, 0);
    if (!next) return nullptr;
    if (size) *size = s;
    if (alignment) *alignment = a;
    return skipDigits(next);
}

const char* nextType(const char* type, std::string* out) {
    const char* start = skipTypeQualifiers(type);
    size_t s, a;
    const char* end = readType(start, &s, &a, 0);
    if (!end) return nullptr;
    if (out) out->assign(start, end);
    return skipDigits(end);
}

namespace {

// The encoding without qualifiers, offsets and quoted names, for comparison.
std::string normalised(const char* types) {
    std::string out;
    const char* p = types;
    while (p && *p) {
        // Qualifier letters are dropped wherever they appear, as are offsets, so "v24@0:8" becomes
        // "v@:".
        if (isQualifier(*p) || std::isdigit(static_cast<unsigned char>(*p)) || *p == '-') {
            // Digits inside arrays and bit fields are part of the type.
            if (std::isdigit(static_cast<unsigned char>(*p)) && !out.empty() && (out.back() == '[' || out.back() == 'b' ||
                std::isdigit(static_cast<unsigned char>(out.back())))) {
                out.push_back(*p);
            }
            ++p;
            continue;
        }
        if (*p == '"') {
            const char* end = std::strchr(p + 1, '"');
            p = end ? end + 1 : p + std::strlen(p);
            continue;
        }
        out.push_back(*p++);
    }
    return out;
}

}  // namespace

bool typesMatch(const char* a, const char* b) {
    // Identical pointers, including two nulls, match without being parsed.
    if (a == b) return true;
    if (!a || !b) return false;
    return normalised(a) == normalised(b);
}

}  // namespace rt
