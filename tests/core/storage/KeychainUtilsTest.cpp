// Keychain passwords by user name and service name: the cycle, missing arguments, unreadable
// items, writes that are skipped, and failures that answer NO with or without an error pointer.
#include "core/storage/KeychainUtils.h"

#include "core/storage/StorageTesting.h"
#include "platform/security/SecKeychain.h"

#include <gtest/gtest.h>

#include <mutex>

using tn_test::ScopedKeychain;

namespace {

// An in-memory keychain that counts the writes that changed something.
class CountingKeychain final : public SecKeychain {
public:
    // Read under the same lock as withItems, since writes may happen on other threads.
    int writes() {
        std::lock_guard guard(lock_);
        return writes_;
    }

protected:
    // Runs each keychain operation under the lock. Only write operations whose body reports a
    // change are counted, so reads and no-op writes leave writes() unchanged.
    OSStatus withItems(bool write, const ItemsBody& body) override {
        std::lock_guard guard(lock_);
        bool changed = false;
        OSStatus status = body(items_, changed);
        if (write && changed) ++writes_;
        return status;
    }

private:
    std::mutex lock_;
    std::vector<SecItem> items_;
    int writes_{0};
};

using Text = std::optional<std::string>;

class KeychainUtilsTest : public testing::Test {
protected:
    // Declared before installed_ so the keychain exists when installed_ is built from it.
    std::shared_ptr<CountingKeychain> keychain_ = std::make_shared<CountingKeychain>();
    ScopedKeychain installed_{keychain_};
};

}  // namespace

TEST_F(KeychainUtilsTest, StoreReadUpdateDelete) {
    rt::Ref<NSError> error;
    // Reading a missing item gives nullopt with no error: on a read, not found is not treated as a
    // failure.
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError("demo", "vk", &error), std::nullopt);
    EXPECT_FALSE(error);

    EXPECT_TRUE(KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError("demo", "pw1", "vk", true, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError("demo", "vk", &error), "pw1");

    SecItem item;
    ASSERT_EQ(SecItemCopyMatching(SecItemQuery{std::string("vk"), std::string("demo")}, &item), errSecSuccess);
    // The stored item's label is the service name.
    EXPECT_EQ(item.label, "vk");

    EXPECT_TRUE(KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError("demo", "pw2", "vk", true, nullptr));
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError("demo", "vk", nullptr), "pw2");
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError("demo", "other", nullptr), std::nullopt);

    EXPECT_TRUE(KeychainUtils::deleteItemForUsernameAndServiceNameError("demo", "vk", &error));
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError("demo", "vk", nullptr), std::nullopt);
}

// Any missing user, password or service fails with code -2000 in KeychainUtilsErrorDomain, before
// the keychain is touched. writes stays 0 at the end.
TEST_F(KeychainUtilsTest, MissingArgumentsAreErrorMinus2000) {
    struct Case {
        Text user, password, service;
    };
    const Case cases[] = {{std::nullopt, "p", "s"}, {"u", std::nullopt, "s"}, {"u", "p", std::nullopt}};
    for (const Case& c : cases) {
        rt::Ref<NSError> error;
        EXPECT_FALSE(KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError(c.user, c.password,
                                                                                             c.service, true, &error));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->domain()->equals("KeychainUtilsErrorDomain"));
        EXPECT_EQ(error->code(), -2000);
    }
    rt::Ref<NSError> error;
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError(std::nullopt, "s", &error), std::nullopt);
    EXPECT_EQ(error->code(), -2000);
    error = nullptr;
    EXPECT_FALSE(KeychainUtils::deleteItemForUsernameAndServiceNameError("u", std::nullopt, &error));
    EXPECT_EQ(error->code(), -2000);
    // A null error pointer still yields false.
    EXPECT_FALSE(KeychainUtils::deleteItemForUsernameAndServiceNameError("u", std::nullopt, nullptr));
    EXPECT_EQ(keychain_->writes(), 0);
}

// The first store counts one write. Storing the same password again writes nothing. A different
// password with updateExisting false also writes nothing, yet both calls return true and the old
// value stays.
TEST_F(KeychainUtilsTest, AnEqualPasswordOrNoUpdateWritesNothing) {
    ASSERT_TRUE(KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError("demo", "same", "vk", true, nullptr));
    ASSERT_EQ(keychain_->writes(), 1);
    EXPECT_TRUE(KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError("demo", "same", "vk", true, nullptr));
    EXPECT_TRUE(KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError("demo", "new", "vk", false, nullptr));
    EXPECT_EQ(keychain_->writes(), 1);
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError("demo", "vk", nullptr), "same");
}

// The item has a service and an account but no password. Reading it reports -1999.
TEST_F(KeychainUtilsTest, AnItemWithoutAPasswordIsReportedThenReplaced) {
    SecItem bare;
    bare.service = "vk";
    bare.account = "demo";
    ASSERT_EQ(SecItemAdd(bare), errSecSuccess);
    rt::Ref<NSError> error;
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError("demo", "vk", &error), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1999);

    // Even with updateExisting false the password-less item is replaced. The successful call also
    // resets the error set by the previous read.
    EXPECT_TRUE(KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError("demo", "pw", "vk", false, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError("demo", "vk", nullptr), "pw");
}

TEST_F(KeychainUtilsTest, FailuresAnswerNoWhetherOrNotTheErrorIsAskedFor) {
    EXPECT_FALSE(KeychainUtils::deleteItemForUsernameAndServiceNameError("nobody", "vk", nullptr));
    rt::Ref<NSError> error;
    EXPECT_FALSE(KeychainUtils::deleteItemForUsernameAndServiceNameError("nobody", "vk", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), errSecItemNotFound);

    // With no default keychain, every operation fails with errSecNotAvailable.
    SecKeychain::setDefaultKeychain(nullptr);
    EXPECT_FALSE(KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError("demo", "pw", "vk", true, nullptr));
    error = nullptr;
    EXPECT_FALSE(KeychainUtils::storeUsernameAndPasswordForServiceNameUpdateExistingError("demo", "pw", "vk", true, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), errSecNotAvailable);
    EXPECT_FALSE(KeychainUtils::deleteItemForUsernameAndServiceNameError("demo", "vk", nullptr));
    error = nullptr;
    EXPECT_EQ(KeychainUtils::getPasswordForUsernameAndServiceNameError("demo", "vk", &error), std::nullopt);
    EXPECT_EQ(error->code(), errSecNotAvailable);
}
