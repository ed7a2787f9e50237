// The platform's message digests, MD5, SHA-1 and SHA-256, in their C form: the digest of `len`
// bytes at `data` is written to `md` (16, 20 or 32 bytes), which is also answered. Computed by OpenSSL's
// libcrypto; any thread.
#pragma once

#include <cstdint>

using CC_LONG = uint32_t;

inline constexpr unsigned CC_MD5_DIGEST_LENGTH = 16;
inline constexpr unsigned CC_SHA1_DIGEST_LENGTH = 20;
inline constexpr unsigned CC_SHA256_DIGEST_LENGTH = 32;

unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md);
unsigned char* CC_SHA256(const void* data, CC_LONG len, unsigned char* md);
