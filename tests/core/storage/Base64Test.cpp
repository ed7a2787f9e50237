// Base64: the RFC 4648 vectors both ways, skipped characters, line breaks, and the data category.
#include "core/storage/Base64.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// length starts at 99 so the assertions prove the encoder sets it. out[length] must be the NUL
// terminator that follows the text.
std::string encode(const std::string& in, bool lines = false) {
    size_t length = 99;
    auto out = base64EncodeBytes(in.data(), in.size(), lines, &length);
    EXPECT_EQ(out[length], '\0');
    return std::string(out.get(), length);
}

// Also starts length at 99. The result is read as raw bytes because decoded data can hold any
// value, NUL included.
std::string decode(const std::string& in) {
    size_t length = 99;
    auto out = base64DecodeBytes(in.data(), in.size(), &length);
    return std::string(reinterpret_cast<const char*>(out.get()), length);
}

}  // namespace

// The last pair is built with an explicit length of 3 so its trailing zero byte is kept. Its
// encoding "//4A" covers the '/' character.
TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> table[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : table) {
        EXPECT_EQ(encode(bytes), text) << text;
        EXPECT_EQ(decode(text), bytes) << text;
    }
}

// Newlines, CR, spaces and '-', '_', '.' are skipped. Missing padding is accepted. A lone "Y"
// holds only 6 bits, less than a byte, so it decodes to nothing.
TEST(Base64Test, DecodingSkipsWhatIsOutsideTheAlphabetAndKeepsPartialGroups) {
    const std::pair<const char*, const char*> table[] = {
        {"YWJj", "abc"}, {"YWJj\n", "abc"}, {"YW\r\nJj", "abc"}, {" Y-W_J.j ", "abc"},
        {"YWI=", "ab"},  {"YWI", "ab"},     {"YQ==", "a"},       {"YQ", "a"},
        {"Y", ""},       {"====", ""},      {"YWJjZA", "abcd"},  {"Zm9v\nYmFy\n", "foobar"},
    };
    for (const auto& [text, plain] : table) EXPECT_EQ(decode(text), plain) << text;

    size_t length = 0;
    // With SIZE_MAX as the length, decoding stops at the string's terminator and still yields
    // "abc".
    auto out = base64DecodeBytes("YWJj", SIZE_MAX, &length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get()), length), "abc");
    // Empty input with no length pointer still returns a buffer, not null.
    EXPECT_TRUE(base64DecodeBytes("", 0, nullptr));
}

// 48 bytes encode to exactly one 64-character line. 49 bytes give 64 characters, a CRLF, then 4
// characters for the last byte: 70 in all. 96 bytes give two full lines with one break between
// them and none trailing.
TEST(Base64Test, SeparateLinesBreakEveryFortyEightBytesButNotAfterTheLast) {
    EXPECT_EQ(encode(std::string(48, 'a'), true).find('\r'), std::string::npos);
    std::string two = encode(std::string(49, 'a'), true);
    ASSERT_EQ(two.size(), 64u + 2 + 4);
    EXPECT_EQ(two.substr(64, 2), "\r\n");
    std::string three = encode(std::string(96, 'a'), true);
    EXPECT_EQ(three.size(), 128u + 2);
    EXPECT_EQ(decode(three), std::string(96, 'a'));
    EXPECT_EQ(encode(std::string(49, 'a'), false).find('\r'), std::string::npos);
}

TEST(Base64Test, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    // Prefix lengths go 0, 37, 74 and so on up to 222, so several multi-line inputs round-trip.
    for (size_t n = 0; n <= all.size(); n += 37) EXPECT_EQ(decode(encode(all.substr(0, n), true)), all.substr(0, n));
}

// A non-ASCII character gives empty data and null input gives null. 60 bytes encode to 80
// characters with no newline, so this call does not break lines even past 48 bytes.
TEST(Base64Test, DataCategoryReadsAsciiTextOnly) {
    rt::Ref<NSData> abc = Base64::dataFromBase64String(NSString::with("YWJj\n").get());
    EXPECT_EQ(abc->view(), "abc");
    EXPECT_EQ(Base64::dataFromBase64String(NSString::with("YWJj\u00e9").get())->length(), 0u);
    EXPECT_FALSE(Base64::dataFromBase64String(nullptr));
    auto data = NSData::dataWithBytes(std::string(60, 'z'));
    rt::Ref<NSString> text = Base64::base64EncodedString(data.get());
    EXPECT_EQ(text->length(), 80u);
    EXPECT_FALSE(text->containsString(NSString::with("\n").get()));
    EXPECT_TRUE(Base64::dataFromBase64String(text.get())->isEqualToData(data.get()));
    EXPECT_EQ(Base64::base64EncodedString(NSData::data().get())->length(), 0u);
}
