// The keychain store: class operations on the default keychain, instances with pending changes,
// and what reaches the encrypted file keychain (reopening, no plaintext, tampering, threads).
#include "core/storage/KeychainStore.h"

#include "core/storage/StorageTesting.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/security/SecFileKeychain.h"
#include "platform/security/SecMemoryKeychain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using tn_test::ScopedKeychain;

namespace {

// Null data maps to nullopt, so a missing item and an empty value compare differently.
std::optional<std::string> text(const NSData* data) {
    if (!data) return std::nullopt;
    return std::string(data->view());
}

// Each test gets a fresh in-memory keychain, and the class methods, which take no keychain, act on
// it.
class KeychainStoreTest : public testing::Test {
protected:
    ScopedKeychain keychain_{SecMemoryKeychain::create()};
};

class KeychainStoreFileTest : public testing::Test {
protected:
    // Every call opens a new keychain object on the same sandbox root, so reopening reads only
    // what reached disk.
    std::shared_ptr<SecFileKeychain> open() { return SecFileKeychain::createAtRoot(sandbox_.sandboxRoot()); }

    // Gives each test its own sandbox root, so one test's keychain files cannot be seen by
    // another.
    tn::ScopedConfiguration sandbox_;
};

}  // namespace

// A second write to the same key updates the item instead of adding one, and the listing still has
// 1 item. The key is stored both as the account and as the generic data.
TEST_F(KeychainStoreTest, WriteCreatesThenUpdatesThenNoValueRemoves) {
    KeychainStore::setStringForKeyServiceAccessGroup("first", "user.access_token");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.access_token"), "first");

    KeychainStore::setStringForKeyServiceAccessGroup("second", "user.access_token");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.access_token"), "second");
    rt::Ref<NSArray> items = KeychainStore::itemsForServiceAccessGroup();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->count(), 1u);
    auto item = static_cast<NSDictionary*>(items->objectAtIndex(0));
    EXPECT_EQ(item->objectForKey(KeychainItemKey::service)->description(), KeychainStore::defaultService());
    EXPECT_EQ(item->objectForKey(KeychainItemKey::account)->description(), "user.access_token");
    EXPECT_EQ(text(static_cast<NSData*>(item->objectForKey(KeychainItemKey::generic))), "user.access_token");
    EXPECT_EQ(text(static_cast<NSData*>(item->objectForKey(KeychainItemKey::valueData))), "second");

    // Writing no value deletes the item. With nothing left, the listing is null rather than an
    // empty array.
    KeychainStore::setStringForKeyServiceAccessGroup(std::nullopt, "user.access_token");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.access_token"), std::nullopt);
    EXPECT_FALSE(KeychainStore::itemsForServiceAccessGroup());
}

// An empty string is stored and read back as "", which differs from a key that was never written
// (nullopt).
TEST_F(KeychainStoreTest, EmptyTextIsAValueAndNoKeyIsNothing) {
    KeychainStore::setStringForKeyServiceAccessGroup("", "user.user_id");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.user_id"), "");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("never.written"), std::nullopt);

    // A write with an empty key stores nothing. The count stays at 1, the user.user_id item.
    KeychainStore::setStringForKeyServiceAccessGroup("x", "");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup(""), std::nullopt);
    EXPECT_EQ(KeychainStore::itemsForServiceAccessGroup()->count(), 1u);
}

// Service and access group each keep values apart. The default service holds no "k" at all.
TEST_F(KeychainStoreTest, ServicesAndGroupsKeepSeparateValues) {
    KeychainStore::setStringForKeyServiceAccessGroup("one", "k", std::string("svc.one"));
    KeychainStore::setStringForKeyServiceAccessGroup("two", "k", std::string("svc.two"));
    KeychainStore::setStringForKeyServiceAccessGroup("grouped", "k", std::string("svc.two"), std::string("group"));
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("k", std::string("svc.one")), "one");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("k", std::string("svc.two"), std::string("group")),
              "grouped");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("k"), std::nullopt);

    KeychainStore::removeAllItemsForServiceAccessGroup(std::string("svc.one"));
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("k", std::string("svc.one")), std::nullopt);
    // Listing svc.two without a group returns both its items, the grouped one included.
    EXPECT_EQ(KeychainStore::itemsForServiceAccessGroup(std::string("svc.two"))->count(), 2u);
}

// The bytes are kept exactly, but they are not valid UTF-8, so the string reader returns nullopt.
TEST_F(KeychainStoreTest, BytesThatAreNotUTF8ReadAsNoText) {
    auto bytes = NSData::dataWithBytes(std::string_view("\xff\xfe\x80", 3));
    KeychainStore::setDataForKeyServiceAccessGroup(bytes.get(), "binary");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("binary"), std::nullopt);
    EXPECT_TRUE(KeychainStore::dataForKeyServiceAccessGroup("binary")->isEqualToData(bytes.get()));
}

// An instance buffers its writes: it sees its own pending value, while the class read sees nothing
// until synchronize.
TEST_F(KeychainStoreTest, PendingValueIsSeenByTheInstanceOnlyUntilSynchronized) {
    auto store = KeychainStore::keyChainStoreWithService(std::string("svc.pending"));
    store->setStringForKey("pending", "k");
    EXPECT_EQ(store->stringForKey("k"), "pending");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("k", std::string("svc.pending")), std::nullopt);

    store->synchronize();
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("k", std::string("svc.pending")), "pending");
    EXPECT_EQ(KeychainStore::keyChainStore()->service(), KeychainStore::defaultService());
}

// Setting and then removing the key leaves a pending removal. At synchronize it also deletes the
// old stored secret.
TEST_F(KeychainStoreTest, RemovingAPendingKeyRemovesTheStoredSecretAtSynchronize) {
    KeychainStore::setStringForKeyServiceAccessGroup("old-secret", "user.user_password");
    auto store = KeychainStore::keyChainStore();
    store->setStringForKey("new-secret", "user.user_password");
    store->removeItemForKey("user.user_password");
    EXPECT_EQ(store->stringForKey("user.user_password"), std::nullopt);

    store->synchronize();
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.user_password"), std::nullopt);

    // Without a pending change the removal reaches the keychain at once.
    KeychainStore::setStringForKeyServiceAccessGroup("again", "user.user_password");
    KeychainStore::keyChainStore()->setStringForKey(std::nullopt, "user.user_password");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.user_password"), std::nullopt);
}

// removeAllItems drops the pending "b" as well as the stored "a", so nothing is left to write at
// synchronize.
TEST_F(KeychainStoreTest, RemoveAllDropsPendingChangesAndStoredItems) {
    auto store = KeychainStore::keyChainStoreWithServiceAccessGroup(std::string("svc.all"), std::nullopt);
    KeychainStore::setStringForKeyServiceAccessGroup("stored", "a", std::string("svc.all"));
    store->setStringForKey("pending", "b");
    store->removeAllItems();
    store->synchronize();
    EXPECT_FALSE(KeychainStore::itemsForServiceAccessGroup(std::string("svc.all")));
    EXPECT_EQ(store->stringForKey("b"), std::nullopt);
}

// The description lists keys but shows "<redacted>" in place of each value.
TEST_F(KeychainStoreTest, DescriptionNeverShowsAValue) {
    KeychainStore::setStringForKeyServiceAccessGroup("tok-9f8e7d6c5b4a", "user.access_token");
    std::string description = KeychainStore::keyChainStore()->description();
    EXPECT_EQ(description.find("tok-9f8e7d6c5b4a"), std::string::npos) << description;
    EXPECT_NE(description.find("user.access_token"), std::string::npos) << description;
    EXPECT_NE(description.find("<redacted>"), std::string::npos) << description;
}

// The inner scope removes the first keychain before the second one opens, so the values must come
// from the file.
TEST_F(KeychainStoreFileTest, ValuesSurviveReopeningTheKeychain) {
    {
        ScopedKeychain installed(open());
        KeychainStore::setStringForKeyServiceAccessGroup("token-1", "user.access_token");
        KeychainStore::setStringForKeyServiceAccessGroup("42", "user.user_id");
    }
    ScopedKeychain reopened(open());
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.access_token"), "token-1");
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.user_id"), "42");
}

// Scans every regular file under the sandbox. Neither the secret nor its key name may appear.
// Requiring at least one file keeps the scan from passing when there is nothing to scan.
TEST_F(KeychainStoreFileTest, NoPlaintextReachesTheDisk) {
    const std::string secret = "pw-that-must-never-be-on-disk-71";
    ScopedKeychain installed(open());
    KeychainStore::setStringForKeyServiceAccessGroup(secret, "user.user_password");
    ASSERT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.user_password"), secret);
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sandbox_.sandboxRoot())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::string bytes = tn_test::fileBytes(entry.path());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("user.user_password"), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 0u);
}

// The damage handler ignores its report, so the test sees only what the read returns.
TEST_F(KeychainStoreFileTest, TamperedFileReadsNil) {
    auto keychain = open();
    keychain->setDamageHandler([](const SecKeychainDamage&) {});
    ScopedKeychain installed(keychain);
    KeychainStore::setStringForKeyServiceAccessGroup("token", "user.access_token");
    std::string bytes = tn_test::fileBytes(keychain->storePath());
    // The file must be longer than 40 bytes so the bit flipped 20 bytes from the end lies inside
    // it. The read must then give nullopt, not a changed value.
    ASSERT_GT(bytes.size(), 40u);
    bytes[bytes.size() - 20] ^= 0x01;
    tn_test::writeFile(keychain->storePath(), bytes);
    EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("user.access_token"), std::nullopt);
}

// The two threads write 40 distinct keys each. Reopening from disk must show all 80 items.
TEST_F(KeychainStoreFileTest, TwoThreadsWritingDifferentKeysLoseNothing) {
    ScopedKeychain installed(open());
    constexpr int kKeys = 40;
    auto writer = [](const char* prefix) {
        for (int i = 0; i < kKeys; ++i)
            KeychainStore::setStringForKeyServiceAccessGroup(prefix + std::to_string(i), prefix + std::to_string(i));
    };
    std::thread a(writer, "a.");
    std::thread b(writer, "b.");
    a.join();
    b.join();
    ScopedKeychain reopened(open());
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("a." + std::to_string(i)), "a." + std::to_string(i));
        EXPECT_EQ(KeychainStore::stringForKeyServiceAccessGroup("b." + std::to_string(i)), "b." + std::to_string(i));
    }
    EXPECT_EQ(KeychainStore::itemsForServiceAccessGroup()->count(), size_t(2 * kKeys));
}
