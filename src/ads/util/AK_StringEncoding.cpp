/*
 * Turns bytes into text over a power-of-two ASCII alphabet and back, one character per log2(size)
 * bits, and decodes through a 128-entry table that maps each character to its value or to a
 * negative marker. The ready-made encoders go through initWithString and then set padding and
 * synonyms on that table. addDecodeSynonyms, ignoreCharacters and setPaddingChar only change
 * entries of the table. Encode and decode carry bits in a small buffer and only read the object.
 */
#include "ads/util/AK_StringEncoding.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSString.h"
#include "platform/runtime/Runtime.h"

#include <numeric>

namespace {

// The text as ASCII bytes, or false when it holds anything else.
bool asciiOf(const NSString* text, std::string* out) {
    if (!text) return false;
    out->reserve(text->length());
    for (unichar u : text->view()) {
        // Any code unit of 0x80 or more fails the whole text, which keeps every byte small enough
        // to index the 128-entry table directly.
        if (u >= 0x80) return false;
        out->push_back(static_cast<char>(u));
    }
    return true;
}

}  // namespace

TN_DEFINE_CLASS(AK_StringEncoding) {}

// A zero padding char leaves padding off. Synonyms come after the alphabet because each one copies
// the value of an alphabet character before it.
rt::Ref<AK_StringEncoding> AK_StringEncoding::ready(std::string_view alphabet, char padding, std::string_view synonyms) {
    rt::Ref<AK_StringEncoding> e = stringEncodingWithString(NSString::with(alphabet).get());
    if (padding) {
        e->setDoPad(true);
        e->setPaddingChar(padding);
    }
    if (!synonyms.empty()) e->addDecodeSynonyms(NSString::with(synonyms).get());
    return e;
}

rt::Ref<AK_StringEncoding> AK_StringEncoding::binaryStringEncoding() { return ready("01", 0, {}); }

rt::Ref<AK_StringEncoding> AK_StringEncoding::hexStringEncoding() {
    return ready("0123456789ABCDEF", 0, "AaBbCcDdEeFf");
}

rt::Ref<AK_StringEncoding> AK_StringEncoding::rfc4648Base32StringEncoding() {
    return ready("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", '=', {});
}

rt::Ref<AK_StringEncoding> AK_StringEncoding::rfc4648Base32HexStringEncoding() {
    return ready("0123456789ABCDEFGHIJKLMNOPQRSTUV", '=', {});
}

rt::Ref<AK_StringEncoding> AK_StringEncoding::crockfordBase32StringEncoding() {
    return ready("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 0, "0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz");
}

rt::Ref<AK_StringEncoding> AK_StringEncoding::rfc4648Base64StringEncoding() {
    return ready("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", '=', {});
}

rt::Ref<AK_StringEncoding> AK_StringEncoding::rfc4648Base64WebsafeStringEncoding() {
    return ready("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", '=', {});
}

rt::Ref<AK_StringEncoding> AK_StringEncoding::stringEncodingWithString(const NSString* alphabet) {
    return alloc()->initWithString(alphabet);
}

rt::Ref<AK_StringEncoding> AK_StringEncoding::initWithString(const NSString* alphabet) {
    std::string chars;
    if (!asciiOf(alphabet, &chars)) return nullptr;
    size_t n = chars.size();
    // n & (n - 1) is zero only for powers of two: 32 passes, while 36 fails because 36 & 35 = 32.
    if (n < 2 || n > 128 || (n & (n - 1)) != 0) return nullptr;
    reverseCharMap_.fill(kNotInAlphabet);
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(chars[i]);
        if (reverseCharMap_[c] != kNotInAlphabet) return nullptr;
        reverseCharMap_[c] = static_cast<int>(i);
    }
    charMap_ = std::move(chars);
    // shift_ becomes log2(n): 64 gives 6 and a mask_ of 63.
    shift_ = 0;
    while ((1u << shift_) < n) ++shift_;
    mask_ = (1u << shift_) - 1;
    // The number of characters that hold a whole number of bytes: lcm(8, 6) / 6 = 4 for Base64,
    // and lcm(8, 5) / 5 = 8 for Base32.
    padLen_ = std::lcm(8u, shift_) / shift_;
    return rt::Ref<AK_StringEncoding>(this);
}

std::string AK_StringEncoding::description() const {
    return "<Base" + std::to_string(charMap_.size()) + " StringEncoder: " + charMap_ + ">";
}

void AK_StringEncoding::addDecodeSynonyms(const NSString* synonyms) {
    std::string chars;
    if (!asciiOf(synonyms, &chars)) return;
    int current = kNotInAlphabet;
    for (char ch : chars) {
        int& slot = reverseCharMap_[static_cast<unsigned char>(ch)];
        // A mapped character sets the value for the unmapped ones after it. For hexadecimal, AaBb
        // gives a the 10 of A and b the 11 of B.
        if (slot >= 0) current = slot;
        else slot = current;
    }
}

void AK_StringEncoding::ignoreCharacters(const NSString* characters) {
    std::string chars;
    if (!asciiOf(characters, &chars)) return;
    for (char ch : chars) {
        int& slot = reverseCharMap_[static_cast<unsigned char>(ch)];
        if (slot != kNotInAlphabet) rt::raise(rt::NSInvalidArgumentException, "Character already mapped");
        slot = kIgnored;
    }
}

void AK_StringEncoding::setPaddingChar(char c) {
    paddingChar_ = c;
    // A negative char is kept for encoding but gets no decode entry, because the table covers only
    // 0 to 127.
    if (static_cast<unsigned char>(c) < 128) reverseCharMap_[static_cast<unsigned char>(c)] = kPadding;
}

rt::Ref<NSString> AK_StringEncoding::encode(const NSData* data) const {
    if (!data || data->length() == 0) return NSString::string();
    const auto* bytes = static_cast<const unsigned char*>(data->bytes());
    std::string out;
    out.reserve(data->length() * 8 / shift_ + padLen_);
    unsigned buffer = 0, bits = 0;
    for (NSUInteger i = 0; i < data->length(); ++i) {
        // Each full group of shift_ bits is taken from the top as one character, and the rest
        // stays below shift_ bits.
        buffer = (buffer << 8) | bytes[i];
        bits += 8;
        while (bits >= shift_) {
            bits -= shift_;
            out += charMap_[(buffer >> bits) & mask_];
        }
        buffer &= (1u << bits) - 1;
    }
    // Leftover bits get zeros on the right. In Base64, byte 0x4D gives T for 010011, then 01
    // becomes 010000 = 16, which is Q; padding makes it TQ==.
    if (bits) out += charMap_[(buffer << (shift_ - bits)) & mask_];
    if (doPad_)
        while (out.size() % padLen_) out += paddingChar_;
    return NSString::with(out);
}

rt::Ref<NSString> AK_StringEncoding::encodeString(const NSString* text) const {
    if (!text) return encode(nullptr);
    std::string bytes = text->utf8();
    return encode(NSData::dataWithBytes(bytes.data(), bytes.size()).get());
}

rt::Ref<NSData> AK_StringEncoding::decode(const NSString* text) const {
    std::string chars;
    if (!asciiOf(text, &chars)) return nullptr;
    std::string out;
    out.reserve(chars.size() * shift_ / 8);
    unsigned buffer = 0, bits = 0;
    bool padded = false;
    for (char ch : chars) {
        int v = reverseCharMap_[static_cast<unsigned char>(ch)];
        if (v == kIgnored) continue;
        if (v == kPadding) {
            padded = true;
            continue;
        }
        // After the first padding character, only padding or ignored characters may follow.
        if (v == kNotInAlphabet || padded) return nullptr;
        buffer = (buffer << shift_) | static_cast<unsigned>(v);
        bits += shift_;
        // A character adds at most 7 bits, so at most one byte completes per character. T then Q
        // give 12 bits: byte 0x4D, with 4 bits left.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
        buffer &= (1u << bits) - 1;
    }
    // Leftover bits must be zero, so TQ decodes while TR, which leaves 0001, gives nil.
    if (buffer != 0) return nullptr;
    return NSData::dataWithBytes(out.data(), out.size());
}

rt::Ref<NSString> AK_StringEncoding::stringByDecoding(const NSString* text) const {
    rt::Ref<NSData> data = decode(text);
    if (!data) return nullptr;
    return NSString::stringWithData(data.get(), NSUTF8StringEncoding);
}
