// The vocabulary of the keychain: status codes, one generic-password item, the query that
// selects items and the changes an update applies. Plain values, usable on any thread.
//
// An item is identified by its service, its account and its access group; an item added without
// a group is in the default group, the empty text. A query matches on every attribute it gives;
// one that gives no access group matches items of every group. An item without value data differs from an item whose
// value data is empty.
//
// Values never appear in text output: operator<< and the gtest printer redact them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Status codes, with the platform's values so that they can travel as error codes unchanged.
using OSStatus = std::int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecUnimplemented = -4;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAllocate = -108;
inline constexpr OSStatus errSecInternalComponent = -2070;
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
inline constexpr OSStatus errSecDecode = -26275;

// A short English text for a status, for error descriptions.
std::string SecCopyErrorMessageString(OSStatus status);

using SecBytes = std::vector<std::uint8_t>;
SecBytes SecBytesFromString(std::string_view text);
std::string SecStringFromBytes(const SecBytes& bytes);

// One generic-password item: its attributes and its value data.
struct SecItem {
    std::string service;                     // kSecAttrService
    std::string account;                     // kSecAttrAccount
    std::string accessGroup;                 // kSecAttrAccessGroup
    std::optional<SecBytes> generic;         // kSecAttrGeneric
    std::optional<std::string> label;        // kSecAttrLabel
    std::optional<SecBytes> data;            // kSecValueData

    friend bool operator==(const SecItem&, const SecItem&) = default;
};

// Selects items: every attribute given must be equal; an absent attribute matches anything.
struct SecItemQuery {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<std::string> accessGroup;
    std::optional<SecBytes> generic;
    std::optional<std::string> label;

    bool matches(const SecItem& item) const;
    // The query that selects exactly this item's identity.
    static SecItemQuery identityOf(const SecItem& item);
};

// What an update sets on every matched item; absent fields are left as they are.
struct SecItemChanges {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<SecBytes> generic;
    std::optional<std::string> label;
    std::optional<SecBytes> data;

    bool empty() const;
};

// The platform's semantics of add / update / delete / copy over a list of items, shared by
// every backend. `changed` is set when the list was modified.
namespace SecItemList {
OSStatus add(std::vector<SecItem>& items, const SecItem& item, bool& changed);
OSStatus update(std::vector<SecItem>& items, const SecItemQuery& query, const SecItemChanges& changes,
                bool& changed);
OSStatus remove(std::vector<SecItem>& items, const SecItemQuery& query, bool& changed);
OSStatus copyMatching(const std::vector<SecItem>& items, const SecItemQuery& query, SecItem* result);
OSStatus copyAllMatching(const std::vector<SecItem>& items, const SecItemQuery& query,
                         std::vector<SecItem>* result);
}  // namespace SecItemList

// Attribute text with the value redacted; safe for logs.
std::ostream& operator<<(std::ostream& os, const SecItem& item);
void PrintTo(const SecItem& item, std::ostream* os);
