/*
 * Tests AK_StringEncoding's byte-to-text encoders: encode turns NSData into a string, and decode
 * turns a string back into NSData or returns null for malformed text. The checks cover fixed
 * vectors in both directions for Base64, Base32, Base32Hex and hex, plus the binary and websafe
 * alphabets. They also cover Crockford's decode synonyms, rejection of bad input, ignorable
 * characters and which custom alphabets produce an encoder.
 */
#include "ads/util/AK_StringEncoding.h"

#include "platform/foundation/Foundation.h"
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

rt::Ref<NSData> bytes(std::string_view s) { return NSData::dataWithBytes(s); }

// Renders decoded bytes as text, or "nil" when decoding failed, so refusals compare like results.
std::string dataText(const rt::Ref<NSData>& data) { return data ? std::string(data->view()) : "nil"; }

std::string decoded(const rt::Ref<AK_StringEncoding>& e, std::string_view s) { return dataText(e->decode(NSString::with(s).get())); }

struct VectorCase {
    const char* name;
    std::function<rt::Ref<AK_StringEncoding>()> make;
    const char* encodings[7];  // of "", "f", "fo", "foo", "foob", "fooba", "foobar"
};

// RFC 4648, section 10.
const VectorCase kVectors[] = {
    {"Base64", &AK_StringEncoding::rfc4648Base64StringEncoding,
     {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"}},
    {"Base32", &AK_StringEncoding::rfc4648Base32StringEncoding,
     {"", "MY======", "MZXQ====", "MZXW6===", "MZXW6YQ=", "MZXW6YTB", "MZXW6YTBOI======"}},
    {"Base32Hex", &AK_StringEncoding::rfc4648Base32HexStringEncoding,
     {"", "CO======", "CPNG====", "CPNMU===", "CPNMUOG=", "CPNMUOJ1", "CPNMUOJ1E8======"}},
    {"Base16", &AK_StringEncoding::hexStringEncoding, {"", "66", "666F", "666F6F", "666F6F62", "666F6F6261", "666F6F626172"}},
};

TEST(AK_StringEncodingTest, RFC4648VectorsBothWays) {
    const std::string inputs[7] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
    for (const VectorCase& c : kVectors) {
        rt::Ref<AK_StringEncoding> e = c.make();
        ASSERT_TRUE(e) << c.name;
        for (int i = 0; i < 7; ++i) {
            // Each row is checked both ways: the input encodes to the listed text, and the listed
            // text, padding included, decodes back to the input.
            EXPECT_EQ(e->encode(bytes(inputs[i]).get())->utf8(), c.encodings[i]) << c.name << " " << inputs[i];
            EXPECT_EQ(decoded(e, c.encodings[i]), inputs[i]) << c.name << " " << c.encodings[i];
        }
    }
}

TEST(AK_StringEncodingTest, OtherAlphabets) {
    // Binary writes each byte as eight bits, most significant first: 'A' (0x41) gives 01000001.
    EXPECT_EQ(AK_StringEncoding::binaryStringEncoding()->encode(bytes("A\x01").get())->utf8(), "0100000100000001");
    EXPECT_EQ(decoded(AK_StringEncoding::binaryStringEncoding(), "0100000100000001"), "A\x01");
    EXPECT_EQ(AK_StringEncoding::rfc4648Base64StringEncoding()->encode(bytes("\xfb\xff").get())->utf8(), "+/8=");
    // Bytes 0xfb 0xff split into six-bit values 62, 63 and 60. The first two are the symbols where
    // the standard (+ /) and websafe (- _) alphabets differ.
    EXPECT_EQ(AK_StringEncoding::rfc4648Base64WebsafeStringEncoding()->encode(bytes("\xfb\xff").get())->utf8(), "-_8=");
    EXPECT_EQ(decoded(AK_StringEncoding::rfc4648Base64WebsafeStringEncoding(), "-_8="), "\xfb\xff");
    EXPECT_EQ(AK_StringEncoding::rfc4648Base64StringEncoding()->encodeString("abc"_ns)->utf8(), "YWJj");
    // stringByDecoding reads the decoded bytes as UTF-8 text.
    EXPECT_EQ(AK_StringEncoding::rfc4648Base64StringEncoding()->stringByDecoding("0JbQltCW"_ns)->utf8(), "ЖЖЖ");
    EXPECT_EQ(AK_StringEncoding::rfc4648Base64StringEncoding()->description(),
              "<Base64 StringEncoder: ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/>");
}

TEST(AK_StringEncodingTest, DecodeSynonyms) {
    rt::Ref<AK_StringEncoding> crockford = AK_StringEncoding::crockfordBase32StringEncoding();
    // The 32 values in order, five bits each.
    const std::string data("\x00\x44\x32\x14\xc7\x42\x54\xb6\x35\xcf\x84\x65\x3a\x56\xd7\xc6\x75\xbe\x77\xdf", 20);
    // The canonical output shows the alphabet leaves out I, L, O and U.
    std::string canonical = crockford->encode(bytes(data).get())->utf8();
    EXPECT_EQ(canonical, "0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    EXPECT_EQ(decoded(crockford, "o123456789abcdefghjkmnpqrstvwxyz"), data);
    // Two symbols carry 10 bits: one zero byte plus two zero bits left over, which decode accepts.
    EXPECT_EQ(decoded(crockford, "Oo"), std::string(1, '\0'));
    // Each look-alike of 1 must decode exactly as 1 itself.
    for (const char* one : {"i", "I", "l", "L", "1"}) {
        std::string lookAlike = "0" + std::string(one) + "00000000";
        EXPECT_EQ(decoded(crockford, lookAlike), decoded(crockford, "0100000000")) << one;
    }
    EXPECT_EQ(decoded(crockford, "U0"), "nil") << "U is not in Crockford's alphabet";
    // Hex decoding accepts lowercase and mixed case even though encoding writes uppercase.
    EXPECT_EQ(decoded(AK_StringEncoding::hexStringEncoding(), "666f6F"), "foo");
}

TEST(AK_StringEncodingTest, RefusesMalformedText) {
    rt::Ref<AK_StringEncoding> base64 = AK_StringEncoding::rfc4648Base64StringEncoding();
    // Decode refuses a symbol after padding, non-zero leftover bits in the last symbol (Zh==
    // against Zg==), symbols outside the alphabet and non-ASCII text. It accepts text with its
    // padding left off.
    struct Case {
        const char* name;
        const char* input;
        const char* result;
    } cases[] = {
        {"CharacterAfterPadding", "Zg=a", "nil"},
        {"PaddingThenPadding", "Zg==", "f"},
        {"LeftoverBitsNotZero", "Zh==", "nil"},
        {"OutsideTheAlphabet", "Zm9v*", "nil"},
        {"NonASCII", "Zé==", "nil"},
        {"MissingPaddingIsAccepted", "Zm8", "fo"},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(base64, c.input), c.result) << c.name;

    rt::Ref<AK_StringEncoding> tolerant = AK_StringEncoding::rfc4648Base64StringEncoding();
    // Ignored characters may appear anywhere in the text. Ignoring a character that belongs to the
    // alphabet, such as A, throws.
    tolerant->ignoreCharacters(NSString::with(" \n").get());
    EXPECT_EQ(decoded(tolerant, "Zm9v\nYm Fy"), "foobar");
    EXPECT_THROW(tolerant->ignoreCharacters("A"_ns), rt::Exception);
}

TEST(AK_StringEncodingTest, AlphabetsThatMakeNoEncoder) {
    // No encoder is made for an empty alphabet, one of one, three or seven symbols, one with a
    // repeated symbol, or one of non-ASCII characters.
    for (const char* alphabet : {"", "0", "012", "0123456", "0120", "\xd0\x96\xd0\x97"})
        EXPECT_FALSE(AK_StringEncoding::stringEncodingWithString(NSString::with(alphabet).get())) << alphabet;
    rt::Ref<AK_StringEncoding> custom = AK_StringEncoding::stringEncodingWithString("abcd"_ns);
    ASSERT_TRUE(custom);
    // Four symbols carry two bits each, so 0x1b (00 01 10 11) encodes as abcd. With padding turned
    // on the output is unchanged, and decode still accepts trailing padding characters.
    EXPECT_EQ(custom->encode(bytes("\x1b").get())->utf8(), "abcd");
    custom->setDoPad(true);
    custom->setPaddingChar('.');
    EXPECT_EQ(custom->encode(bytes("\x1b").get())->utf8(), "abcd");
    EXPECT_EQ(decoded(custom, "abcd.."), "\x1b");
}

}  // namespace
