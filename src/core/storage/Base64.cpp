/*
 * Converts between base64 text and bytes in malloc'd buffers; the NSData and NSString wrappers at
 * the bottom are built on the two buffer routines. Each routine sizes its buffer up front from the
 * input length, then fills it group by group. Decoding fills a four-value group from alphabet
 * characters only, while encoding emits four characters per three input bytes.
 */
#include "core/storage/Base64.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kInputBytesPerLine = 48;

// The value of an alphabet character, or -1.
int valueOf(unsigned char c) {
    // A–Z map to 0–25, a–z to 26–51 and digits to 52–61; '=' gets -1 and is skipped like any other
    // outside character.
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::unique_ptr<uint8_t[], Base64BufferFree> base64DecodeBytes(const void* input, size_t length, size_t* outputLength) {
    const auto* in = static_cast<const unsigned char*>(input);
    if (!in) length = 0;
    // A null input was already given length 0, so strlen never sees it.
    if (length == SIZE_MAX) length = std::strlen(reinterpret_cast<const char*>(in));
    // One byte at least, so that an empty result is still a buffer the caller can free.
    size_t capacity = (length / 4 + (length % 4 ? 1 : 0)) * 3;
    auto* out = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
    if (!out) {
        if (outputLength) *outputLength = 0;
        return nullptr;
    }
    size_t written = 0;
    unsigned group[4];
    size_t held = 0;
    for (size_t i = 0; i < length; ++i) {
        int v = valueOf(in[i]);
        if (v < 0) continue;
        group[held++] = unsigned(v);
        if (held == 4) {
            // Four 6-bit values make 24 bits, split here into three bytes; the uint8_t casts drop
            // the bits shifted above the byte.
            out[written++] = uint8_t((group[0] << 2) | (group[1] >> 4));
            out[written++] = uint8_t((group[1] << 4) | (group[2] >> 2));
            out[written++] = uint8_t((group[2] << 6) | group[3]);
            held = 0;
        }
    }
    // Leftover values: two give one byte and three give two ("TWE" gives 77, 97). A single value
    // holds only 6 bits and is dropped.
    if (held >= 2) out[written++] = uint8_t((group[0] << 2) | (group[1] >> 4));
    if (held == 3) out[written++] = uint8_t((group[1] << 4) | (group[2] >> 2));
    if (outputLength) *outputLength = written;
    return std::unique_ptr<uint8_t[], Base64BufferFree>(out);
}

std::unique_ptr<char[], Base64BufferFree> base64EncodeBytes(const void* input, size_t length, bool separateLines,
                                                            size_t* outputLength) {
    const auto* in = static_cast<const unsigned char*>(input);
    if (!in) length = 0;
    // Four characters per started group of three bytes, so 4 bytes give 8. A line holds 48 input
    // bytes (64 characters) and breaks sit only between lines, so 100 bytes make 3 lines and 4
    // break characters. The +1 is for the NUL.
    size_t characters = (length / 3 + (length % 3 ? 1 : 0)) * 4;
    size_t lines = length == 0 ? 0 : (length + kInputBytesPerLine - 1) / kInputBytesPerLine;
    size_t breaks = separateLines && lines > 1 ? 2 * (lines - 1) : 0;
    auto* out = static_cast<char*>(std::malloc(characters + breaks + 1));
    if (!out) {
        if (outputLength) *outputLength = 0;
        return nullptr;
    }
    size_t w = 0;
    for (size_t i = 0; i < length; i += 3) {
        // i steps by 3 and 48 is a multiple of 3, so i lands exactly on every line boundary.
        if (separateLines && i > 0 && i % kInputBytesPerLine == 0) {
            out[w++] = '\r';
            out[w++] = '\n';
        }
        size_t rest = length - i;
        unsigned b0 = in[i];
        unsigned b1 = rest > 1 ? in[i + 1] : 0;
        unsigned b2 = rest > 2 ? in[i + 2] : 0;
        out[w++] = kAlphabet[b0 >> 2];
        out[w++] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        // Missing bytes read as 0, and a character that only they would set becomes '=': the
        // single byte 77 encodes as "TQ==".
        out[w++] = rest > 1 ? kAlphabet[((b1 & 0x0f) << 2) | (b2 >> 6)] : '=';
        out[w++] = rest > 2 ? kAlphabet[b2 & 0x3f] : '=';
    }
    out[w] = '\0';
    if (outputLength) *outputLength = w;
    return std::unique_ptr<char[], Base64BufferFree>(out);
}

namespace Base64 {

rt::Ref<NSData> dataFromBase64String(const NSString* text) {
    if (!text) return nullptr;
    rt::Ref<NSData> ascii = text->dataUsingEncoding(NSASCIIStringEncoding);
    // Text with a non-ASCII character yields no ASCII data and therefore empty data.
    if (!ascii) return NSData::data();
    size_t length = 0;
    auto bytes = base64DecodeBytes(ascii->bytes(), ascii->length(), &length);
    if (!bytes) return NSData::data();
    // The true argument makes NSData free the buffer when done, so release() hands it over without
    // a copy; an empty result still owns its one-byte buffer.
    return NSData::dataWithBytesNoCopy(bytes.release(), length, true);
}

rt::Ref<NSString> base64EncodedString(const NSData* data) {
    size_t length = 0;
    // Nil data encodes as zero bytes, giving an empty string.
    auto text = base64EncodeBytes(data ? data->bytes() : nullptr, data ? data->length() : 0, false, &length);
    if (!text) return nullptr;
    return NSString::stringWithBytes(text.get(), length, NSASCIIStringEncoding);
}

}  // namespace Base64
