// Feeds arbitrary bytes as the keychain's store file, with a good key file beside it: either as
// they are (first byte even) or as the plaintext of a store sealed with that key (odd), so that
// the item list reader sees hostile contents behind a valid seal. A store that opens gives its
// items, whose encoding is the plaintext byte for byte; any other is reported damaged for the
// reason the file shows and reads as empty. With the second bit set an item is added afterwards:
// it joins the items read, and a damaged store is first moved aside unchanged.
#include "FuzzTarget.h"

#include "platform/security/SecFileKeychain.h"
#include "platform/security/SecKeychainFormat.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace fmt = SecKeychainFormat;

namespace {

struct KeychainFileEnvironment {
    tn_fuzz::TemporaryDirectory root;
    std::string directory = root.file(SecFileKeychain::kDirectory);
    SecBytes key = SecBytes(fmt::kKeySize, 0x5a);
};

void writeFile(const std::string& path, const SecBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    TN_FUZZ_CHECK(out.good());
}

std::optional<SecBytes> readStoreFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return SecBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<SecKeychainDamage::Reason> reasonFor(fmt::OpenResult result) {
    switch (result) {
        case fmt::OpenResult::ok: return std::nullopt;
        case fmt::OpenResult::badHeader: return SecKeychainDamage::Reason::badHeader;
        case fmt::OpenResult::truncated: return SecKeychainDamage::Reason::truncated;
        case fmt::OpenResult::unauthenticated: return SecKeychainDamage::Reason::unauthenticated;
        case fmt::OpenResult::malformed: return SecKeychainDamage::Reason::malformed;
    }
    return std::nullopt;
}

}  // namespace

TN_FUZZ_TARGET_IN(keychain_file, KeychainFileEnvironment) {
    if (size == 0) return 0;
    const bool sealed = data[0] & 1;
    const bool addAfter = data[0] & 2;
    const SecBytes input(data + 1, data + size);

    std::error_code ec;
    fs::remove_all(environment.directory, ec);
    fs::create_directories(environment.directory, ec);
    fs::permissions(environment.directory, fs::perms::owner_all, ec);
    const std::string storePath = environment.directory + "/" + SecFileKeychain::kStoreName;
    writeFile(environment.directory + "/" + SecFileKeychain::kKeyName, environment.key);

    SecBytes file = input;
    if (sealed) TN_FUZZ_CHECK(fmt::seal(environment.key, input, file) == errSecSuccess);
    writeFile(storePath, file);

    // What the file holds, read by the format directly.
    std::vector<SecItem> expected;
    const fmt::OpenResult opened = fmt::open(environment.key, file, expected);
    if (sealed) TN_FUZZ_CHECK(opened == fmt::OpenResult::ok || opened == fmt::OpenResult::malformed);
    if (opened == fmt::OpenResult::ok && sealed) TN_FUZZ_CHECK(fmt::encodeItems(expected) == input);
    const std::optional<SecKeychainDamage::Reason> damage = reasonFor(opened);
    if (damage) expected.clear();

    auto keychain = SecFileKeychain::createAtRoot(environment.root.path());
    std::vector<SecKeychainDamage> reports;
    keychain->setDamageHandler([&reports](const SecKeychainDamage& d) { reports.push_back(d); });
    std::vector<SecItem> items;
    OSStatus status = keychain->copyAllMatching(SecItemQuery{}, &items);
    TN_FUZZ_CHECK(status == (expected.empty() ? errSecItemNotFound : errSecSuccess));
    if (status == errSecSuccess) TN_FUZZ_CHECK(items == expected);
    TN_FUZZ_CHECK(reports.size() == (damage ? 1u : 0u));
    if (damage) TN_FUZZ_CHECK(reports[0].reason == *damage && reports[0].keptAs.empty());
    TN_FUZZ_CHECK(readStoreFile(storePath) == file);
    if (!addAfter) return 0;

    SecItem added;
    added.service = "fuzz";
    added.account = std::to_string(size);
    added.data = SecBytes{1, 2, 3};
    reports.clear();
    status = keychain->add(added);
    bool duplicate = false;
    for (const SecItem& item : expected) duplicate = duplicate || SecItemQuery::identityOf(item).matches(added);
    TN_FUZZ_CHECK(status == (duplicate ? errSecDuplicateItem : errSecSuccess));
    if (!duplicate) expected.push_back(added);
    items.clear();
    TN_FUZZ_CHECK(keychain->copyAllMatching(SecItemQuery{}, &items) == errSecSuccess);
    TN_FUZZ_CHECK(items == expected);
    if (damage) {
        TN_FUZZ_CHECK(!reports.empty() && !reports.back().keptAs.empty());
        TN_FUZZ_CHECK(readStoreFile(reports.back().keptAs) == file);
    }
    return 0;
}
