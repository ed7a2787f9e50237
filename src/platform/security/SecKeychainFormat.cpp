/*
 * Turns an item list into a sealed store file and back. encodeItems writes the flat plaintext, and
 * seal encrypts it under a 32-byte key with a fresh random nonce and appends the tag. open checks
 * the header and size, authenticates and decrypts, then parses the plaintext with decodeItems.
 * Items come back only after both the tag and the parse succeed, and open wipes its plaintext
 * buffer on every path after decryption.
 */
#include "platform/security/SecKeychainFormat.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

namespace SecKeychainFormat {
namespace {

// Also fed in as associated data, so a changed magic or version byte fails the tag.
constexpr std::uint8_t kHeader[kHeaderSize] = {'T', 'N', 'K', 'C', 0x01};

// Bit 1 is unused, and decodeItems rejects a presence byte with any other bit set. Example: an
// item with a label and value data has flags 4 | 8 = 12.
enum : std::uint8_t { hasGeneric = 2, hasLabel = 4, hasData = 8 };

// Big-endian: 0x01020304 becomes the bytes 01 02 03 04.
void putU32(SecBytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putField(SecBytes& out, const std::uint8_t* p, size_t n) {
    putU32(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), p, p + n);
}

void putField(SecBytes& out, const std::string& s) {
    putField(out, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

void putField(SecBytes& out, const SecBytes& b) { putField(out, b.data(), b.size()); }

// Reads forward from pos. pos never passes in.size(), so in.size() - pos is the number of bytes
// left and cannot wrap.
struct Reader {
    const SecBytes& in;
    size_t pos = 0;

    bool u8(std::uint8_t& v) {
        if (in.size() - pos < 1) return false;
        v = in[pos++];
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (in.size() - pos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | in[pos++];
        return true;
    }
    template <class T>
    bool field(T& out) {
        std::uint32_t n = 0;
        // The length is checked against the bytes left before copying. A forged length such as
        // 0xFFFFFFFF therefore fails instead of reading past the end.
        if (!u32(n) || in.size() - pos < n) return false;
        out.assign(in.begin() + static_cast<std::ptrdiff_t>(pos), in.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return true;
    }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

// The count comes first, and each item's presence byte precedes its fields, in the order
// decodeItems reads them.
SecBytes encodeItems(const std::vector<SecItem>& items) {
    SecBytes out;
    putU32(out, static_cast<std::uint32_t>(items.size()));
    for (const auto& item : items) {
        std::uint8_t flags = 0;
        if (item.generic) flags |= hasGeneric;
        if (item.label) flags |= hasLabel;
        if (item.data) flags |= hasData;
        out.push_back(flags);
        putField(out, item.service);
        putField(out, item.account);
        putField(out, item.accessGroup);
        if (item.generic) putField(out, *item.generic);
        if (item.label) putField(out, *item.label);
        if (item.data) putField(out, *item.data);
    }
    return out;
}

bool decodeItems(const SecBytes& plaintext, std::vector<SecItem>& items) {
    Reader r{plaintext};
    std::uint32_t count = 0;
    if (!r.u32(count)) return false;
    std::vector<SecItem> out;
    // count comes from the input, but each item takes at least 13 bytes (a flag and three
    // lengths). A huge count over short input therefore fails on a read instead of looping on.
    for (std::uint32_t i = 0; i < count; ++i) {
        SecItem item;
        std::uint8_t flags = 0;
        if (!r.u8(flags) || (flags & ~(hasGeneric | hasLabel | hasData)) != 0) return false;
        if (!r.field(item.service) || !r.field(item.account) || !r.field(item.accessGroup)) return false;
        if (flags & hasGeneric) {
            item.generic.emplace();
            if (!r.field(*item.generic)) return false;
        }
        if (flags & hasLabel) {
            item.label.emplace();
            if (!r.field(*item.label)) return false;
        }
        if (flags & hasData) {
            item.data.emplace();
            if (!r.field(*item.data)) return false;
        }
        out.push_back(std::move(item));
    }
    // Trailing bytes after the last item make the plaintext invalid. items is replaced only once
    // the whole list has parsed.
    if (r.pos != plaintext.size()) return false;
    items = std::move(out);
    return true;
}

bool randomBytes(std::uint8_t* out, size_t size) {
    // RAND_bytes takes an int length, so larger sizes are refused rather than cast.
    return size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1;
}

OSStatus seal(const SecBytes& key, const SecBytes& plaintext, SecBytes& file) {
    if (key.size() != kKeySize) return errSecParam;
    // The largest plaintext is 16777216 - 5 - 12 - 16 = 16777183 bytes, which also keeps the int
    // casts below in range.
    if (plaintext.size() > kMaxFileSize - kHeaderSize - kNonceSize - kTagSize) return errSecAllocate;
    // Layout example: 100 plaintext bytes give a 133-byte file, with the nonce at offset 5, the
    // ciphertext at 17 and the tag at 117.
    SecBytes out(kHeaderSize + kNonceSize + plaintext.size() + kTagSize);
    std::memcpy(out.data(), kHeader, kHeaderSize);
    std::uint8_t* nonce = out.data() + kHeaderSize;
    std::uint8_t* body = nonce + kNonceSize;
    std::uint8_t* tag = body + plaintext.size();
    if (!randomBytes(nonce, kNonceSize)) return errSecInternalComponent;

    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // The IV length is set before the key and nonce are given, and the header goes in as
    // associated data with a null output. GCM adds no padding, so Final writes nothing and the
    // ciphertext is exactly as long as the plaintext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, kHeader, static_cast<int>(kHeaderSize)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), body, &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), body + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
        return errSecInternalComponent;
    }
    // file is assigned only on success.
    file = std::move(out);
    return errSecSuccess;
}

OpenResult open(const SecBytes& key, const SecBytes& file, std::vector<SecItem>& items) {
    // A file too short for the header is truncated. A wrong magic or version is badHeader, and
    // only then is the nonce-plus-tag minimum checked, so a foreign file reads as badHeader even
    // when it is short.
    if (file.size() < kHeaderSize) return OpenResult::truncated;
    if (std::memcmp(file.data(), kHeader, kHeaderSize) != 0) return OpenResult::badHeader;
    if (file.size() < kHeaderSize + kNonceSize + kTagSize) return OpenResult::truncated;
    // A key of the wrong size is reported just like a wrong key.
    if (key.size() != kKeySize) return OpenResult::unauthenticated;
    const std::uint8_t* nonce = file.data() + kHeaderSize;
    const std::uint8_t* body = nonce + kNonceSize;
    size_t bodySize = file.size() - kHeaderSize - kNonceSize - kTagSize;
    SecBytes tag(body + bodySize, body + bodySize + kTagSize);
    SecBytes plaintext(bodySize);

    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    // The expected tag must be set before Final, which is where GCM authentication fails. The
    // associated data is kHeader, equal to the file's first bytes after the memcmp above.
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, kHeader, static_cast<int>(kHeaderSize)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), plaintext.data(), &len, body, static_cast<int>(bodySize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + len, &len) == 1;
    if (!ok) {
        // Update has already written decrypted bytes before the tag is checked, so they are wiped
        // on failure too.
        wipe(plaintext);
        return OpenResult::unauthenticated;
    }
    // decodeItems replaces items only on success, so a malformed plaintext leaves the caller's
    // list as it was.
    bool decoded = decodeItems(plaintext, items);
    wipe(plaintext);
    return decoded ? OpenResult::ok : OpenResult::malformed;
}

void wipe(SecBytes& bytes) {
    // OPENSSL_cleanse overwrites in a way that is not optimized away; clear then leaves the size
    // at zero.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

}  // namespace SecKeychainFormat
