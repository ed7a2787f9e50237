/*
 * Builds a two-level certificate chain in memory with OpenSSL: a self-signed authority on a fresh
 * P-256 key, and a localhost server certificate on a second key that the authority signs.
 * makeCertificate sets validity, names and extensions and signs last, so the signature covers all
 * of them. generate makes the authority first because the leaf's issuer name and key identifier
 * come from it; any failed step yields null.
 */
#include "localserver/TlsIdentity.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace localserver {

namespace {

// The context names issuer and subject so that values such as "hash" and "keyid:always" can be
// worked out from their keys; the extension is appended after the existing ones.
bool addExtension(X509* issuer, X509* subject, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension) return false;
    bool added = X509_add_ext(subject, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

bool setRandomSerial(X509* cert) {
    // 16 random bytes with the top bit cleared: a positive serial of at most 127 bits, written
    // into the certificate's own serial field.
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    bytes[0] &= 0x7F;  // serial numbers are positive
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    bool set = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
    BN_free(number);
    return set;
}

// A certificate for `key` named `commonName`, issued by `issuer` (itself when null).
X509* makeCertificate(EVP_PKEY* key, const std::string& owner, const std::string& commonName, X509* issuer,
                      EVP_PKEY* issuerKey, bool authority) {
    X509* cert = X509_new();
    if (!cert) return nullptr;
    // Version value 2 means X.509 v3, which extensions need. Validity begins an hour in the past
    // and ends after 5 × 365 days, 157,680,000 seconds; the public key is set before any extension
    // because the key identifiers derive from it.
    bool ok = X509_set_version(cert, 2) == 1 && setRandomSerial(cert) &&
              X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(cert), 5L * 365 * 24 * 3600) != nullptr &&
              X509_set_pubkey(cert, key) == 1;
    X509_NAME* name = X509_get_subject_name(cert);
    ok = ok && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(owner.c_str()),
                                          -1, -1, 0) == 1;
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                          0) == 1;
    // Self-signed when there is no issuer: the issuer name is then copied from the certificate's
    // own subject, which is why the O and CN entries are added first.
    X509* signer = issuer ? issuer : cert;
    ok = ok && X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1;
    if (authority) {
        ok = ok && addExtension(signer, cert, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(signer, cert, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(signer, cert, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && addExtension(signer, cert, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(signer, cert, NID_key_usage, "critical,digitalSignature") &&
             addExtension(signer, cert, NID_ext_key_usage, "serverAuth") &&
             addExtension(signer, cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") &&
             addExtension(signer, cert, NID_authority_key_identifier, "keyid:always");
    }
    // Signed with SHA-256 by the issuer's key, or by its own key when self-signed.
    ok = ok && X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) > 0;
    if (!ok) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

// The certificate as PEM text, or empty when the memory BIO cannot be made or written; generate
// treats empty as failure.
std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string pem;
    if (PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        long length = BIO_get_mem_data(bio, &data);
        if (length > 0) pem.assign(data, static_cast<std::size_t>(length));
    }
    BIO_free(bio);
    return pem;
}

}  // namespace

std::unique_ptr<TlsIdentity> TlsIdentity::generate(const std::string& owner) {
    // new rather than make_unique, since the constructor is private. Each early return drops the
    // pointer, and the destructor frees whatever keys and certificates exist by then.
    std::unique_ptr<TlsIdentity> identity(new TlsIdentity());
    identity->authorityKey_ = EVP_EC_gen("P-256");
    identity->leafKey_ = EVP_EC_gen("P-256");
    if (!identity->authorityKey_ || !identity->leafKey_) return nullptr;
    identity->authority_ =
        makeCertificate(identity->authorityKey_, owner, owner + " local authority", nullptr, nullptr, true);
    if (!identity->authority_) return nullptr;
    identity->leaf_ = makeCertificate(identity->leafKey_, owner, "localhost", identity->authority_,
                                      identity->authorityKey_, false);
    if (!identity->leaf_) return nullptr;
    identity->authorityPem_ = pemOf(identity->authority_);
    identity->certificatePem_ = pemOf(identity->leaf_);
    if (identity->authorityPem_.empty() || identity->certificatePem_.empty()) return nullptr;
    return identity;
}

TlsIdentity::~TlsIdentity() {
    X509_free(leaf_);
    X509_free(authority_);
    EVP_PKEY_free(leafKey_);
    EVP_PKEY_free(authorityKey_);
}

}  // namespace localserver
