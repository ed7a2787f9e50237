// The item semantics every keychain backend shares, run against both backends.
#include "platform/security/SecFileKeychain.h"
#include "platform/security/SecMemoryKeychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

namespace {

// Builds an item whose generic attribute is always a copy of the account bytes, so a query can
// match on generic by giving the account name. A nullopt data leaves data unset, which is not the
// same as an empty string.
SecItem item(std::string service, std::string account, std::optional<std::string> data,
             std::string group = "") {
    SecItem i;
    i.service = std::move(service);
    i.account = std::move(account);
    i.accessGroup = std::move(group);
    i.generic = SecBytesFromString(i.account);
    if (data) i.data = SecBytesFromString(*data);
    return i;
}

// Queries on service and account only. Label, group and generic stay unset, so they do not narrow
// the match.
SecItemQuery query(std::string service, std::string account) {
    SecItemQuery q;
    q.service = std::move(service);
    q.account = std::move(account);
    return q;
}

// A change set that replaces only the data. Every other field stays unset and keeps its stored
// value.
SecItemChanges dataChange(const std::string& data) {
    SecItemChanges c;
    c.data = SecBytesFromString(data);
    return c;
}

// One parameter of the suite: a name used as the test-name suffix, and a factory that is given the
// fresh temporary directory. The memory factory ignores the directory.
struct Backend {
    const char* name;
    std::function<std::shared_ptr<SecKeychain>(const std::string& root)> make;
};

class SecKeychainTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing X characters in this writable buffer with a unique suffix
        // and creates the directory, so each test starts from its own empty root.
        char pattern[] = "/tmp/tn-keychain-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        keychain_ = GetParam().make(root_);
    }
    void TearDown() override {
        // The keychain is dropped before its directory is removed, so the backend is released
        // before its files are deleted.
        keychain_.reset();
        std::filesystem::remove_all(root_);
    }

    std::string root_;
    std::shared_ptr<SecKeychain> keychain_;
};

}  // namespace

TEST_P(SecKeychainTest, AddUpdateCopyDeleteCycle) {
    SecItem found;
    // A lookup before any add reports errSecItemNotFound, not an empty success.
    EXPECT_EQ(keychain_->copyMatching(query("svc", "user.access_token"), &found), errSecItemNotFound);

    ASSERT_EQ(keychain_->add(item("svc", "user.access_token", "t1")), errSecSuccess);
    // A second add with the same service and account is refused even though its data differs. The
    // next lookup shows the first value kept.
    EXPECT_EQ(keychain_->add(item("svc", "user.access_token", "other")), errSecDuplicateItem);
    ASSERT_EQ(keychain_->copyMatching(query("svc", "user.access_token"), &found), errSecSuccess);
    EXPECT_EQ(found, item("svc", "user.access_token", "t1"));

    ASSERT_EQ(keychain_->update(query("svc", "user.access_token"), dataChange("t2")), errSecSuccess);
    ASSERT_EQ(keychain_->copyMatching(query("svc", "user.access_token"), &found), errSecSuccess);
    EXPECT_EQ(SecStringFromBytes(*found.data), "t2");

    ASSERT_EQ(keychain_->remove(query("svc", "user.access_token")), errSecSuccess);
    // A null result pointer is allowed, which turns the call into an existence check.
    EXPECT_EQ(keychain_->copyMatching(query("svc", "user.access_token"), nullptr), errSecItemNotFound);
    // remove and update on a missing item both report errSecItemNotFound instead of quietly
    // succeeding.
    EXPECT_EQ(keychain_->remove(query("svc", "user.access_token")), errSecItemNotFound);
    EXPECT_EQ(keychain_->update(query("svc", "user.access_token"), dataChange("t3")), errSecItemNotFound);
}

TEST_P(SecKeychainTest, AbsentValueDiffersFromEmptyValue) {
    ASSERT_EQ(keychain_->add(item("svc", "empty", "")), errSecSuccess);
    ASSERT_EQ(keychain_->add(item("svc", "none", std::nullopt)), errSecSuccess);
    SecItem found;
    ASSERT_EQ(keychain_->copyMatching(query("svc", "empty"), &found), errSecSuccess);
    ASSERT_TRUE(found.data.has_value());
    EXPECT_TRUE(found.data->empty());
    ASSERT_EQ(keychain_->copyMatching(query("svc", "none"), &found), errSecSuccess);
    EXPECT_FALSE(found.data.has_value());
    EXPECT_EQ(keychain_->copyMatching(query("svc", "never"), &found), errSecItemNotFound);
}

TEST_P(SecKeychainTest, ServicesAndGroupsKeepSeparateItems) {
    ASSERT_EQ(keychain_->add(item("a", "key", "in a")), errSecSuccess);
    ASSERT_EQ(keychain_->add(item("b", "key", "in b")), errSecSuccess);
    // Same service and account as the first item but a different access group, so this is a third,
    // separate item.
    ASSERT_EQ(keychain_->add(item("a", "key", "in a/g", "g")), errSecSuccess);

    SecItem found;
    ASSERT_EQ(keychain_->copyMatching(query("b", "key"), &found), errSecSuccess);
    EXPECT_EQ(SecStringFromBytes(*found.data), "in b");
    SecItemQuery grouped = query("a", "key");
    grouped.accessGroup = "g";
    ASSERT_EQ(keychain_->copyMatching(grouped, &found), errSecSuccess);
    EXPECT_EQ(SecStringFromBytes(*found.data), "in a/g");

    // A query without a group sees every group.
    std::vector<SecItem> all;
    SecItemQuery serviceA;
    serviceA.service = "a";
    ASSERT_EQ(keychain_->copyAllMatching(serviceA, &all), errSecSuccess);
    // Two items: the one without a group and the one in group "g". The item of service "b" is not
    // counted.
    EXPECT_EQ(all.size(), 2u);
    SecItemQuery nothing;
    nothing.service = "c";
    EXPECT_EQ(keychain_->copyAllMatching(nothing, &all), errSecItemNotFound);

    // Deleting each listed item by its own identity empties the service and leaves the other.
    ASSERT_EQ(keychain_->copyAllMatching(serviceA, &all), errSecSuccess);
    // identityOf builds a query matching exactly that item, group included, so each remove hits
    // only one of the two items.
    for (const auto& i : all) EXPECT_EQ(keychain_->remove(SecItemQuery::identityOf(i)), errSecSuccess);
    EXPECT_EQ(keychain_->copyAllMatching(serviceA, &all), errSecItemNotFound);
    EXPECT_EQ(keychain_->copyMatching(query("b", "key"), nullptr), errSecSuccess);
}

TEST_P(SecKeychainTest, MatchesOnLabelAndGeneric) {
    SecItem withLabel = item("Tunorin", "alice", "pw");
    withLabel.label = "Tunorin";
    ASSERT_EQ(keychain_->add(withLabel), errSecSuccess);
    SecItemQuery byLabel = query("Tunorin", "alice");
    byLabel.label = "Tunorin";
    // The query's label equals the stored label, so the update applies. After the label changes to
    // "Other", the same query matches nothing.
    EXPECT_EQ(keychain_->update(byLabel, dataChange("pw2")), errSecSuccess);
    byLabel.label = "Other";
    EXPECT_EQ(keychain_->update(byLabel, dataChange("pw3")), errSecItemNotFound);
    SecItemQuery byGeneric = query("Tunorin", "alice");
    // The helper stored generic as the account bytes, "alice", so a generic of "bob" excludes the
    // item.
    byGeneric.generic = SecBytesFromString("bob");
    EXPECT_EQ(keychain_->copyMatching(byGeneric, nullptr), errSecItemNotFound);
    byGeneric.generic = SecBytesFromString("alice");
    SecItem found;
    ASSERT_EQ(keychain_->copyMatching(byGeneric, &found), errSecSuccess);
    EXPECT_EQ(SecStringFromBytes(*found.data), "pw2");
}

TEST_P(SecKeychainTest, UpdateThatWouldDuplicateAnIdentityChangesNothing) {
    ASSERT_EQ(keychain_->add(item("svc", "one", "1")), errSecSuccess);
    ASSERT_EQ(keychain_->add(item("svc", "two", "2")), errSecSuccess);
    SecItemChanges rename;
    rename.account = "two";
    // Renaming account "one" to "two" would collide with the existing item. The call fails and
    // "one" keeps its data "1".
    EXPECT_EQ(keychain_->update(query("svc", "one"), rename), errSecDuplicateItem);
    SecItem found;
    ASSERT_EQ(keychain_->copyMatching(query("svc", "one"), &found), errSecSuccess);
    EXPECT_EQ(SecStringFromBytes(*found.data), "1");
    // A change set with no fields is rejected as errSecParam instead of passing as a no-op.
    EXPECT_EQ(keychain_->update(query("svc", "one"), SecItemChanges{}), errSecParam);
}

// Runs every TEST_P above once per backend. The last argument names each instance by
// Backend::name.
INSTANTIATE_TEST_SUITE_P(Backends, SecKeychainTest,
                         testing::Values(Backend{"Memory", [](const std::string&) -> std::shared_ptr<SecKeychain> {
                                                     return SecMemoryKeychain::create();
                                                 }},
                                         Backend{"File", [](const std::string& root) -> std::shared_ptr<SecKeychain> {
                                                     return SecFileKeychain::createAtRoot(root);
                                                 }}),
                         [](const testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// Tests the free SecItem functions, which act on the process-wide default keychain. The previous
// default is saved here and put back at the end.
TEST(SecKeychainDefaultTest, ItemCallsUseTheInstalledKeychain) {
    auto previous = SecKeychain::defaultKeychain();
    SecKeychain::setDefaultKeychain(nullptr);
    // With no default installed, the free functions answer errSecNotAvailable.
    EXPECT_EQ(SecItemAdd(item("svc", "k", "v")), errSecNotAvailable);
    EXPECT_EQ(SecItemCopyMatching(query("svc", "k"), nullptr), errSecNotAvailable);

    auto memory = SecMemoryKeychain::create();
    SecKeychain::setDefaultKeychain(memory);
    EXPECT_EQ(SecItemAdd(item("svc", "k", "v")), errSecSuccess);
    EXPECT_EQ(SecItemUpdate(query("svc", "k"), dataChange("w")), errSecSuccess);
    SecItem found;
    // Reads through the installed backend directly, to show that the free update call changed that
    // instance.
    ASSERT_EQ(memory->copyMatching(query("svc", "k"), &found), errSecSuccess);
    EXPECT_EQ(SecStringFromBytes(*found.data), "w");
    std::vector<SecItem> all;
    // An empty query matches every item; here that is the single one added.
    EXPECT_EQ(SecItemCopyAllMatching(SecItemQuery{}, &all), errSecSuccess);
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(SecItemDelete(query("svc", "k")), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(query("svc", "k"), nullptr), errSecItemNotFound);
    SecKeychain::setDefaultKeychain(previous);
}

// Both the stream operator and gtest's printer must show the account but leave out the data. The
// checks look for a fragment of the value and for the placeholder text.
TEST(SecItemTest, TextOutputRedactsTheValue) {
    std::ostringstream out;
    out << item("svc", "user.user_password", "correct horse battery");
    EXPECT_NE(out.str().find("user.user_password"), std::string::npos);
    EXPECT_EQ(out.str().find("correct horse"), std::string::npos);
    EXPECT_NE(out.str().find("<redacted>"), std::string::npos);
    EXPECT_EQ(testing::PrintToString(item("svc", "a", "correct horse")).find("correct"), std::string::npos);
}
