/*
 * Checks the one-shot MD5, SHA-1 and SHA-256 functions against fixed vectors, converting each
 * digest to lowercase hex for comparison, and checks that each call returns the output buffer it
 * was given.
 */
#include "platform/security/CommonDigest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Each byte becomes two lowercase hex digits, for example 0x0a becomes "0a". pair holds two digits
// plus the terminator.
std::string hex(const unsigned char* digest, unsigned length) {
    std::string out;
    char pair[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        out += pair;
    }
    return out;
}

// RFC 1321 and FIPS 180 test vectors.
TEST(CommonDigestTest, KnownDigests) {
    // The empty input hashes padding alone, "abc" fits in one 64-byte block, and the 80-character
    // input spans two blocks.
    struct Case {
        std::string input;
        const char* md5;
        const char* sha1;
        const char* sha256;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732",
         "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e"},
    };
    for (const Case& c : cases) {
        unsigned char md5[CC_MD5_DIGEST_LENGTH];
        unsigned char sha1[CC_SHA1_DIGEST_LENGTH];
        EXPECT_EQ(CC_MD5(c.input.data(), static_cast<CC_LONG>(c.input.size()), md5), md5);
        EXPECT_EQ(CC_SHA1(c.input.data(), static_cast<CC_LONG>(c.input.size()), sha1), sha1);
        EXPECT_EQ(hex(md5, CC_MD5_DIGEST_LENGTH), c.md5) << c.input;
        EXPECT_EQ(hex(sha1, CC_SHA1_DIGEST_LENGTH), c.sha1) << c.input;
        unsigned char sha256[CC_SHA256_DIGEST_LENGTH];
        EXPECT_EQ(CC_SHA256(c.input.data(), static_cast<CC_LONG>(c.input.size()), sha256), sha256);
        EXPECT_EQ(hex(sha256, CC_SHA256_DIGEST_LENGTH), c.sha256) << c.input;
    }
}

}  // namespace
