// The encrypted store file of SecFileKeychain (private to this folder).
//
// The whole item list is sealed as one AES-256-GCM message:
//   "TNKC" | version 0x01 | nonce (12 bytes, fresh per write) | ciphertext | tag (16 bytes)
// with the first five bytes as associated data. One seal per file, rather than one per item,
// keeps the item identities (service and account names) secret as well as the values, and
// makes the list authentic as a whole: an item cannot be dropped, duplicated or rolled back to an
// older copy without the tag failing.
//
// Plaintext: a big-endian 32-bit item count, then per item a presence byte (2 generic, 4 label,
// 8 value data) and the length-prefixed fields service, account, access group and the present
// optional ones in that order.
#pragma once

#include "platform/security/SecItem.h"

#include <cstddef>
#include <vector>

namespace SecKeychainFormat {

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kHeaderSize = 5;
// A store is a handful of short texts; anything far larger is not ours.
inline constexpr size_t kMaxFileSize = 16u << 20;

enum class OpenResult { ok, badHeader, truncated, unauthenticated, malformed };

SecBytes encodeItems(const std::vector<SecItem>& items);
bool decodeItems(const SecBytes& plaintext, std::vector<SecItem>& items);

// Fills `out` with cryptographically random bytes; false when the generator fails.
bool randomBytes(std::uint8_t* out, size_t size);

// Seals the plaintext into a store file's bytes.
OSStatus seal(const SecBytes& key, const SecBytes& plaintext, SecBytes& file);
// Opens a store file's bytes into the item list.
OpenResult open(const SecBytes& key, const SecBytes& file, std::vector<SecItem>& items);

// Overwrites a buffer that held a secret before it is freed.
void wipe(SecBytes& bytes);

}  // namespace SecKeychainFormat
