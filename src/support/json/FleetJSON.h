// What the JSON decoder and encoder share: the error domain and keys, and the UTF-8 rule both
// apply to text. Include "support/json/JSONDecoder.h" or "support/json/FJSerializer.h" (or the
// category headers) for the libraries themselves.
#pragma once

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The error domain of the decoder and encoder; every error has code -1.
inline constinit rt::StringConstant FJErrorDomain{"FJErrorDomain"};
// Decoder errors: the byte index reached and the line (from 1), as unsigned numbers.
inline constinit rt::StringConstant FJAtIndexKey{"FJAtIndexKey"};
inline constinit rt::StringConstant FJLineNumberKey{"FJLineNumberKey"};

namespace fj {

// One UTF-8 sequence starting at `p` (whose lead byte is 0x80 or above): its length (2 to 4)
// when well-formed, with the code point in `codePoint`; 0 when ill-formed (bad lead or
// continuation, overlong, surrogate, or a non-character U+FDD0..U+FDEF / U+xxFFFE / U+xxFFFF);
// -1 when the sequence runs past `end`.
int checkUTF8(const uint8_t* p, const uint8_t* end, uint32_t* codePoint) noexcept;

// The bytes to skip over an ill-formed sequence: its lead byte and any continuation bytes.
size_t illFormedLength(const uint8_t* p, const uint8_t* end) noexcept;

inline bool isNonCharacter(uint32_t c) noexcept { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// Appends the UTF-8 form of a code point (1 to 4 bytes) at `out`; answers the byte count.
inline size_t writeUTF8(uint8_t* out, uint32_t c) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

// An error of "FJErrorDomain", code -1, with the message as its localized description.
rt::Ref<NSError> makeError(std::string_view message);

// printf-style formatting into a std::string (for error messages).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fj
