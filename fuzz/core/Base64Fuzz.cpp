// Feeds arbitrary bytes to the base64 decoder (with a length and as NUL-terminated text, as bytes
// and as a string) and to the encoder (on one line and in lines). Decoding gives what the
// alphabet characters of the input stand for, within the room promised; encoding gives only the
// alphabet, padding and the line breaks promised, and decodes back to the bytes.
#include "FuzzTarget.h"

#include "core/storage/Base64.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six bits per alphabet character, eight bits out as they fill; other characters are skipped.
std::string decodedByHand(std::string_view text) {
    std::string out;
    unsigned bits = 0, held = 0;
    for (char c : text) {
        size_t v = kAlphabet.find(c);
        if (c == '\0' || v == std::string_view::npos) continue;
        bits = (bits << 6) | unsigned(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(char((bits >> held) & 0xff));
        }
    }
    return out;
}

std::string decode(const void* input, size_t length) {
    size_t written = 0;
    auto bytes = base64DecodeBytes(input, length, &written);
    TN_FUZZ_CHECK(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.get()), written);
}

void checkEncoding(std::string_view bytes, bool separateLines) {
    size_t length = 0;
    auto text = base64EncodeBytes(bytes.data(), bytes.size(), separateLines, &length);
    TN_FUZZ_CHECK(text && text[length] == '\0' && std::strlen(text.get()) == length);
    std::string_view encoded(text.get(), length);
    const size_t lines = bytes.empty() ? 0 : (bytes.size() + 47) / 48;
    const size_t breaks = separateLines && lines > 1 ? 2 * (lines - 1) : 0;
    TN_FUZZ_CHECK(length == (bytes.size() + 2) / 3 * 4 + breaks);
    size_t padding = 0;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '\r') {
            TN_FUZZ_CHECK(separateLines && i + 1 < encoded.size() && encoded[i + 1] == '\n' && (i % 66) == 64);
        } else if (c == '=') {
            ++padding;
            TN_FUZZ_CHECK(i + 2 >= encoded.size());
        } else if (c != '\n') {
            TN_FUZZ_CHECK(kAlphabet.find(c) != std::string_view::npos);
        }
    }
    TN_FUZZ_CHECK(padding == (3 - bytes.size() % 3) % 3);
    TN_FUZZ_CHECK(decode(encoded.data(), encoded.size()) == bytes);
}

}  // namespace

TN_FUZZ_TARGET(base64) {
    rt::AutoreleasePool pool;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    size_t written = 0;
    auto bytes = base64DecodeBytes(data, size, &written);
    TN_FUZZ_CHECK(bytes && written <= (size + 3) / 4 * 3);
    TN_FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(bytes.get()), written) == decodedByHand(input));

    // As NUL-terminated text: what stands before the first NUL.
    const std::string terminated(input.substr(0, input.find('\0')));
    TN_FUZZ_CHECK(decode(terminated.c_str(), SIZE_MAX) == decodedByHand(terminated));

    rt::Ref<NSString> text = NSString::with(input);
    rt::Ref<NSData> fromText = Base64::dataFromBase64String(text.get());
    TN_FUZZ_CHECK(fromText);
    bool ascii = true;
    for (char16_t unit : text->view()) ascii = ascii && unit < 0x80;
    if (ascii) TN_FUZZ_CHECK(fromText->view() == decodedByHand(text->utf8()));
    else TN_FUZZ_CHECK(fromText->length() == 0);

    checkEncoding(input, false);
    checkEncoding(input, true);
    rt::Ref<NSString> oneLine = Base64::base64EncodedString(NSData::dataWithBytesNoCopy(const_cast<uint8_t*>(data), size, false).get());
    size_t length = 0;
    auto expected = base64EncodeBytes(data, size, false, &length);
    TN_FUZZ_CHECK(oneLine && oneLine->utf8() == std::string_view(expected.get(), length));
    return 0;
}
