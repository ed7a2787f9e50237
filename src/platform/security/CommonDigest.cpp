/*
 * Computes MD5, SHA-1 and SHA-256 with OpenSSL's one-shot EVP_Digest into the caller's buffer,
 * which must hold the full digest length. Answers md on success and nullptr when OpenSSL fails.
 */
#include "platform/security/CommonDigest.h"

#include <openssl/evp.h>

namespace {

unsigned char* digest(const EVP_MD* type, const void* data, CC_LONG len, unsigned char* md) {
    // Receives the number of bytes written; the caller already knows it from the digest type.
    unsigned int size = 0;
    if (!EVP_Digest(data, len, md, &size, type, nullptr)) return nullptr;
    return md;
}

}  // namespace

unsigned char* CC_MD5(const void* data, CC_LONG len, unsigned char* md) { return digest(EVP_md5(), data, len, md); }

unsigned char* CC_SHA1(const void* data, CC_LONG len, unsigned char* md) { return digest(EVP_sha1(), data, len, md); }

unsigned char* CC_SHA256(const void* data, CC_LONG len, unsigned char* md) { return digest(EVP_sha256(), data, len, md); }
