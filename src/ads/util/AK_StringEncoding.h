// Bytes as text in an alphabet of 2, 4, 8, ..., 128 ASCII characters, one character for every
// log2(size) bits, and such text back to bytes: binary, hexadecimal, the RFC 4648 Base32,
// Base32hex, Base64 and URL-safe Base64 alphabets, and Crockford's Base32. Decoding may accept
// synonyms (lower case for hexadecimal, the look-alike letters of Crockford's alphabet), skip
// characters marked as ignored, and takes padding only at the end.
//
// An encoder is set up once (alphabet, synonyms, padding) and then only read: any thread.
#pragma once

#include "platform/foundation/FoundationTypes.h"
#include "platform/runtime/Ref.h"

#include <array>
#include <string>
#include <string_view>

class NSData;
class NSString;

class AK_StringEncoding : public NSObject {
    TN_DECLARE_CLASS(AK_StringEncoding, NSObject)
public:
    // Ready-made encoders (each a new object)
    static rt::Ref<AK_StringEncoding> binaryStringEncoding();
    static rt::Ref<AK_StringEncoding> hexStringEncoding();
    static rt::Ref<AK_StringEncoding> rfc4648Base32StringEncoding();
    static rt::Ref<AK_StringEncoding> rfc4648Base32HexStringEncoding();
    static rt::Ref<AK_StringEncoding> crockfordBase32StringEncoding();
    static rt::Ref<AK_StringEncoding> rfc4648Base64StringEncoding();
    static rt::Ref<AK_StringEncoding> rfc4648Base64WebsafeStringEncoding();

    // Making encoders: nil unless the alphabet is ASCII, of a power-of-two length from 2 to
    // 128, without a repeated character.
    static rt::Ref<AK_StringEncoding> stringEncodingWithString(const NSString* alphabet);
    rt::Ref<AK_StringEncoding> initWithString(const NSString* alphabet);

    // Decoding rules
    // Read left to right: a character of the alphabet (or already a synonym) sets the value
    // that the following unmapped characters take ("Aa" decodes a as A).
    void addDecodeSynonyms(const NSString* synonyms);
    // Characters skipped when decoding; one that already means something raises
    // NSInvalidArgumentException ("Character already mapped").
    void ignoreCharacters(const NSString* characters);
    bool doPad() const noexcept { return doPad_; }
    void setDoPad(bool pad) noexcept { doPad_ = pad; }
    // Also marks the character as padding for decoding.
    void setPaddingChar(char c);

    // Converting
    rt::Ref<NSString> encode(const NSData* data) const;
    // The text's UTF-8 bytes.
    rt::Ref<NSString> encodeString(const NSString* text) const;
    // Nil for text that is not ASCII, holds a character outside the alphabet (or one after
    // padding), or leaves bits at the end that are not all zero.
    rt::Ref<NSData> decode(const NSString* text) const;
    // The decoded bytes read as UTF-8.
    rt::Ref<NSString> stringByDecoding(const NSString* text) const;

    std::string description() const override;

    AK_StringEncoding() noexcept = default;

private:
    static rt::Ref<AK_StringEncoding> ready(std::string_view alphabet, char padding, std::string_view synonyms);

    // What a character means when decoding.
    static constexpr int kNotInAlphabet = -1;
    static constexpr int kPadding = -2;
    static constexpr int kIgnored = -3;

    std::string charMap_;
    std::array<int, 128> reverseCharMap_{};
    unsigned shift_{0};
    unsigned mask_{0};
    bool doPad_{false};
    char paddingChar_{'='};
    unsigned padLen_{0};
};
