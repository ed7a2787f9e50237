// The TLS identity made at start: a throw-away certificate authority and a server certificate
// it signed for localhost and 127.0.0.1 (and ::1), both on P-256 keys. Clients trust the
// authority's PEM as an extra CA file; nothing else trusts it. Owned by the server's Listeners.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace localserver {

class TlsIdentity {
public:
    // A fresh identity issued in the server's name ("mockvk": organisation "mockvk", authority
    // "mockvk local authority"), or null when OpenSSL refuses.
    static std::unique_ptr<TlsIdentity> generate(const std::string& owner);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // The server's certificate and key, borrowed for the listener (which takes its own reference).
    X509* certificate() const { return leaf_; }
    EVP_PKEY* privateKey() const { return leafKey_; }
    // PEM texts.
    const std::string& authorityPem() const { return authorityPem_; }
    const std::string& certificatePem() const { return certificatePem_; }

private:
    TlsIdentity() = default;

    X509* authority_{nullptr};
    EVP_PKEY* authorityKey_{nullptr};
    X509* leaf_{nullptr};
    EVP_PKEY* leafKey_{nullptr};
    std::string authorityPem_;
    std::string certificatePem_;
};

}  // namespace localserver
