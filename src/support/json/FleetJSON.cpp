/*
 * Holds the UTF-8 validation shared by the JSON decoder and encoder, along with helpers that build
 * an FJErrorDomain error and printf-style message text for them.
 */
#include "support/json/FleetJSON.h"

#include <cstdarg>
#include <cstdio>

namespace fj {

// The second byte's range is narrowed per lead byte. After E0 it must be at least A0 (no overlong
// forms); after ED at most 9F (no surrogates); after F0 at least 90; after F4 at most 8F (nothing
// past U+10FFFF). C0, C1 and F5 and above fail as leads. Example: ED A0 80 fails at A0.
int checkUTF8(const uint8_t* p, const uint8_t* end, uint32_t* codePoint) noexcept {
    uint8_t lead = p[0];
    int n;
    uint32_t c;
    uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        c = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        else if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        c = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        else if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if (p + i >= end) return -1;
        uint8_t b = p[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (isNonCharacter(c)) return 0;
    *codePoint = c;
    return n;
}

size_t illFormedLength(const uint8_t* p, const uint8_t* end) noexcept {
    size_t n = 1;
    while (p + n < end && (p[n] & 0xC0) == 0x80) ++n;
    return n;
}

rt::Ref<NSError> makeError(std::string_view message) {
    return NSError::errorWithDomain(std::string_view(FJErrorDomain.utf8), -1, message);
}

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    // The first pass only measures, on a copy, because it consumes the list. The second pass
    // writes n bytes plus the terminator into the string's own null slot.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    va_end(ap);
    return out;
}

}  // namespace fj
