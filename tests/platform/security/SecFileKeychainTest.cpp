// The encrypted file keychain: what lands on disk, damage, and concurrent writers.
#include "platform/security/SecFileKeychain.h"

#include "support/DamagedFileTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

// generic repeats the account and data carries the value, so both end up in the sealed store that
// the plaintext scan searches.
SecItem textItem(const std::string& account, const std::string& value) {
    SecItem i;
    i.service = "org.tunorin.test";
    i.account = account;
    i.generic = SecBytesFromString(account);
    i.data = SecBytesFromString(value);
    return i;
}

// Matches on the same service and account pair that textItem sets.
SecItemQuery keyQuery(const std::string& account) {
    SecItemQuery q;
    q.service = "org.tunorin.test";
    q.account = account;
    return q;
}

// Returns nullopt both for any failed lookup and for a match without data, so a damaged store
// reads the same as a missing item.
std::optional<std::string> readValue(SecKeychain& keychain, const std::string& account) {
    SecItem found;
    if (keychain.copyMatching(keyQuery(account), &found) != errSecSuccess || !found.data) return std::nullopt;
    return SecStringFromBytes(*found.data);
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// lstat reports a symlink's own mode; the 07777 mask drops the file-type bits and keeps the
// permission, setuid, setgid and sticky bits.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Each test gets a fresh directory from mkdtemp, which TearDown removes. open builds a keychain
// rooted there and can collect damage reports.
class SecFileKeychainTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/tn-filekeychain-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Each call creates a new instance on the same root, standing in for a restart or a second
    // writer. reports must outlive the instance, because the handler pushes into it.
    std::shared_ptr<SecFileKeychain> open(std::vector<SecKeychainDamage>* reports = nullptr) {
        auto keychain = SecFileKeychain::createAtRoot(root_);
        if (reports) keychain->setDamageHandler([reports](const SecKeychainDamage& d) { reports->push_back(d); });
        return keychain;
    }

    fs::path root_;
};

}  // namespace

// Values added and updated by one instance are read back by a fresh one, so they must have reached
// disk. The store and key sit under Library/Keychain, and the key file is 32 bytes.
TEST_F(SecFileKeychainTest, ValuesSurviveANewInstance) {
    {
        auto keychain = open();
        ASSERT_EQ(keychain->add(textItem("user.access_token", "tok-1")), errSecSuccess);
        ASSERT_EQ(keychain->add(textItem("user.user_id", "42")), errSecSuccess);
        SecItemChanges c;
        c.data = SecBytesFromString("tok-2");
        ASSERT_EQ(keychain->update(keyQuery("user.access_token"), c), errSecSuccess);
    }
    auto reopened = open();
    EXPECT_EQ(readValue(*reopened, "user.access_token"), "tok-2");
    EXPECT_EQ(readValue(*reopened, "user.user_id"), "42");
    EXPECT_EQ(fs::path(reopened->storePath()), root_ / "Library/Keychain/keychain.db");
    EXPECT_EQ(fs::path(reopened->keyPath()), root_ / "Library/Keychain/keychain.key");
    EXPECT_EQ(fs::file_size(reopened->keyPath()), 32u);
}

// After three adds and one remove, no file under the root may contain the secret, the distinctive
// part of the account name, or the service string, and no file name may contain .tmp. Exactly
// three regular files remain.
TEST_F(SecFileKeychainTest, NoPlaintextInAnyFileUnderTheRoot) {
    const std::string secret = "s3cret-Passw0rd-that-must-not-leak";
    const std::string account = "user.user_password.unique-account-name";
    auto keychain = open();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(keychain->add(textItem(account + std::to_string(i), secret + std::to_string(i))), errSecSuccess);
    }
    ASSERT_EQ(keychain->remove(keyQuery(account + "1")), errSecSuccess);

    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::string bytes = fileBytes(entry.path());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("unique-account-name"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("org.tunorin.test"), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(files, 3u);  // store, key, lock
}

// The same item is sealed twice under the same key, so files of equal size but different bytes
// show the output is not a fixed function of the contents. The 12 bytes starting at offset 5 must
// differ as well.
TEST_F(SecFileKeychainTest, EveryWriteUsesAFreshNonce) {
    auto keychain = open();
    ASSERT_EQ(keychain->add(textItem("a", "same")), errSecSuccess);
    std::string first = fileBytes(keychain->storePath());
    ASSERT_EQ(keychain->remove(keyQuery("a")), errSecSuccess);
    ASSERT_EQ(keychain->add(textItem("a", "same")), errSecSuccess);
    std::string second = fileBytes(keychain->storePath());
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(first.substr(5, 12), second.substr(5, 12));
    EXPECT_NE(first, second);
}

// The directory is created in advance with every permission bit, and the umask is set to 0, so
// neither supplies private modes. The keychain itself must set 0700 on the directory and 0600 on
// the store, key and lock files. The umask is restored before any assertion can end the test
// early.
TEST_F(SecFileKeychainTest, DirectoryAndFilesArePrivateWhateverTheUmask) {
    fs::create_directories(root_ / "Library/Keychain");
    fs::permissions(root_ / "Library/Keychain", fs::perms::all);
    mode_t old = ::umask(0);
    auto keychain = open();
    OSStatus status = keychain->add(textItem("a", "b"));
    ::umask(old);
    ASSERT_EQ(status, errSecSuccess);
    EXPECT_EQ(modeOf(root_ / "Library/Keychain"), 0700u);
    EXPECT_EQ(modeOf(keychain->storePath()), 0600u);
    EXPECT_EQ(modeOf(keychain->keyPath()), 0600u);
    EXPECT_EQ(modeOf(root_ / "Library/Keychain/keychain.lock"), 0600u);
}

namespace {

// One damage case: a name for the test instance, a function that turns the sealed store into
// damaged bytes, and the reason the keychain must report.
struct Damage {
    const char* name;
    std::function<std::string(const std::string&)> apply;
    SecKeychainDamage::Reason reason;
};

class SecFileKeychainDamageTest : public SecFileKeychainTest, public testing::WithParamInterface<Damage> {};

// XOR with 1 flips only the lowest bit of the byte at the given position, which must lie within
// the string.
std::string flipAt(std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
}

}  // namespace

// The damaged store reads as absent every time, is reported once, and is left untouched, as it is
// after a remove that finds nothing. The first successful write moves it to keychain.db.damaged-1,
// reports again with keptAs set, and starts a new store holding only the new item.
TEST_P(SecFileKeychainDamageTest, DamagedStoreReadsAsAbsentAndIsKeptAsideOnWrite) {
    std::string store;
    {
        auto keychain = open();
        ASSERT_EQ(keychain->add(textItem("user.access_token", "token-value")), errSecSuccess);
        store = keychain->storePath();
    }
    const std::string damaged = GetParam().apply(fileBytes(store));
    writeBytes(store, damaged);

    std::vector<SecKeychainDamage> reports;
    auto keychain = open(&reports);
    EXPECT_EQ(readValue(*keychain, "user.access_token"), std::nullopt);
    EXPECT_EQ(readValue(*keychain, "user.access_token"), std::nullopt);
    ASSERT_EQ(reports.size(), 1u);  // once per damaged file, however often it is read
    EXPECT_EQ(reports[0].reason, GetParam().reason);
    EXPECT_EQ(reports[0].path, store);
    EXPECT_TRUE(reports[0].keptAs.empty());
    EXPECT_EQ(fileBytes(store), damaged) << "a read must leave the damaged file alone";

    // A failing write (nothing to delete) does not touch it either.
    EXPECT_EQ(keychain->remove(keyQuery("user.access_token")), errSecItemNotFound);
    EXPECT_EQ(fileBytes(store), damaged);

    ASSERT_EQ(keychain->add(textItem("user.user_id", "7")), errSecSuccess);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].reason, GetParam().reason);
    EXPECT_EQ(fs::path(reports[1].keptAs), root_ / "Library/Keychain/keychain.db.damaged-1");
    EXPECT_EQ(fileBytes(reports[1].keptAs), damaged);

    // This instance shares reports with the earlier one. It finds a sound store and reports
    // nothing, so the count stays at 2.
    auto reopened = open(&reports);
    EXPECT_EQ(readValue(*reopened, "user.user_id"), "7");
    EXPECT_EQ(readValue(*reopened, "user.access_token"), std::nullopt);
    EXPECT_EQ(reports.size(), 2u);
}

// Each case fixes which reason a given damage maps to. A flip at byte 0 is a bad header. Flips
// further in, a half-length file and a trailing byte fail authentication. A 20-byte or empty file
// counts as truncated. The last argument names each instance after Damage::name.
INSTANTIATE_TEST_SUITE_P(
    Damages, SecFileKeychainDamageTest,
    testing::Values(
        Damage{"FlippedHeader", [](const std::string& s) { return flipAt(s, 0); },
               SecKeychainDamage::Reason::badHeader},
        Damage{"FlippedNonce", [](const std::string& s) { return flipAt(s, 7); },
               SecKeychainDamage::Reason::unauthenticated},
        Damage{"FlippedCiphertext", [](const std::string& s) { return flipAt(s, 20); },
               SecKeychainDamage::Reason::unauthenticated},
        Damage{"FlippedTag", [](const std::string& s) { return flipAt(s, s.size() - 1); },
               SecKeychainDamage::Reason::unauthenticated},
        Damage{"TruncatedToHalf", [](const std::string& s) { return s.substr(0, s.size() / 2); },
               SecKeychainDamage::Reason::unauthenticated},
        Damage{"TruncatedBelowTag", [](const std::string& s) { return s.substr(0, 20); },
               SecKeychainDamage::Reason::truncated},
        Damage{"Empty", [](const std::string&) { return std::string(); }, SecKeychainDamage::Reason::truncated},
        Damage{"TrailingByte", [](const std::string& s) { return s + "x"; },
               SecKeychainDamage::Reason::unauthenticated}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// With the key file gone, a read reports damage but creates no key. The first write sets the old
// store aside with reason keyMissing before making a new key, so the sealed bytes and the old key
// can still be brought back together.
TEST_F(SecFileKeychainTest, LostKeyKeepsTheStoreAsideBeforeANewKeyIsMade) {
    std::string store, key;
    {
        auto keychain = open();
        ASSERT_EQ(keychain->add(textItem("user.access_token", "token-value")), errSecSuccess);
        store = keychain->storePath();
        key = keychain->keyPath();
    }
    const std::string sealed = fileBytes(store);
    const std::string oldKey = fileBytes(key);
    fs::remove(key);

    std::vector<SecKeychainDamage> reports;
    auto keychain = open(&reports);
    EXPECT_EQ(readValue(*keychain, "user.access_token"), std::nullopt);
    EXPECT_FALSE(fs::exists(key)) << "a read makes no key";
    ASSERT_EQ(keychain->add(textItem("user.user_id", "7")), errSecSuccess);
    // reports[1] is the one made by the write, carrying the kept path.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].reason, SecKeychainDamage::Reason::keyMissing);
    EXPECT_EQ(fileBytes(reports[1].keptAs), sealed);
    EXPECT_NE(fileBytes(key), oldKey);

    // Restoring the old key beside the kept store brings the old values back.
    writeBytes(root_ / "restore/Library/Keychain/keychain.key", "");
    // A separate root holding the old key and the kept store lets a fresh instance decrypt the old
    // item, which shows the kept file is intact ciphertext under that key.
    fs::create_directories(root_ / "restore/Library/Keychain");
    writeBytes(root_ / "restore/Library/Keychain/keychain.key", oldKey);
    writeBytes(root_ / "restore/Library/Keychain/keychain.db", sealed);
    auto restored = SecFileKeychain::createAtRoot((root_ / "restore").string());
    EXPECT_EQ(readValue(*restored, "user.access_token"), "token-value");
}

TEST_F(SecFileKeychainTest, InvalidKeyFileIsKeptAsideToo) {
    // Runs once for each file-system behaviour, with its calls installed for that pass and Library
    // removed first so each pass starts empty.
    for (const tn_test::FileSystem& fileSystem : tn_test::fileSystems()) {
        SCOPED_TRACE(fileSystem.what);
        tn_test::ScopedFileSystemCalls on(fileSystem.calls);
        fs::remove_all(root_ / "Library");
        std::string key;
        {
            auto keychain = open();
            ASSERT_EQ(keychain->add(textItem("a", "1")), errSecSuccess);
            key = keychain->keyPath();
        }
        const std::string sealed = fileBytes(root_ / "Library/Keychain/keychain.db");
        // The key is cut to 31 bytes, one short of the 32 that a good key has.
        const std::string shortKey = fileBytes(key).substr(0, 31);
        writeBytes(key, shortKey);
        std::vector<SecKeychainDamage> reports;
        auto keychain = open(&reports);
        EXPECT_EQ(readValue(*keychain, "a"), std::nullopt);
        ASSERT_EQ(keychain->add(textItem("b", "2")), errSecSuccess);
        // The write adds two set-asides after the read's report: the store as
        // keychain.db.damaged-1, then the key as keychain.key.damaged-1 with reason keyInvalid,
        // followed by a fresh 32-byte key.
        ASSERT_EQ(reports.size(), 3u);
        EXPECT_EQ(fs::path(reports[1].keptAs), root_ / "Library/Keychain/keychain.db.damaged-1");
        EXPECT_EQ(fileBytes(reports[1].keptAs), sealed);
        EXPECT_EQ(reports[2].reason, SecKeychainDamage::Reason::keyInvalid);
        EXPECT_EQ(fs::path(reports[2].keptAs), root_ / "Library/Keychain/keychain.key.damaged-1");
        EXPECT_EQ(fileBytes(reports[2].keptAs), shortKey);
        EXPECT_EQ(fs::file_size(key), 32u);
        EXPECT_EQ(readValue(*open(), "b"), "2");
    }
}

// The store is overwritten with bytes that are not a keychain. With the helper's file-system calls
// installed, the damaged file ends up at keychain.db.damaged-1 without the keychain reporting a
// set-aside of its own. The write still succeeds, and a new instance reads b.
TEST_F(SecFileKeychainTest, ADamagedStoreGoneBeforeItIsKeptAsideIsWrittenAnew) {
    std::string store;
    {
        auto keychain = open();
        ASSERT_EQ(keychain->add(textItem("a", "1")), errSecSuccess);
        store = keychain->storePath();
    }
    writeBytes(store, "not a keychain");
    std::vector<SecKeychainDamage> reports;
    auto keychain = open(&reports);
    EXPECT_EQ(readValue(*keychain, "a"), std::nullopt);
    tn_test::ScopedFileSystemCalls another(tn_test::anotherProcessSetsItAsideFirst());
    ASSERT_EQ(keychain->add(textItem("b", "2")), errSecSuccess);
    EXPECT_EQ(reports.size(), 1u) << "found damaged, and kept by no set-aside of its own";
    EXPECT_EQ(fileBytes(store + ".damaged-1"), "not a keychain");
    EXPECT_EQ(readValue(*open(), "b"), "2");
}

// A directory at the store path makes both a read and a write return errSecIO. The write leaves
// the directory and its child in place instead of setting them aside.
TEST_F(SecFileKeychainTest, StoreThatCannotBeReadIsNeverReplaced) {
    auto keychain = open();
    ASSERT_EQ(keychain->add(textItem("a", "1")), errSecSuccess);
    // A store path that cannot be read as a file (here a directory) is an I/O failure, not damage.
    fs::remove(keychain->storePath());
    fs::create_directories(fs::path(keychain->storePath()) / "inside");
    // A null result pointer: only the status is checked.
    EXPECT_EQ(keychain->copyMatching(keyQuery("a"), nullptr), errSecIO);
    EXPECT_EQ(keychain->add(textItem("b", "2")), errSecIO);
    EXPECT_TRUE(fs::is_directory(fs::path(keychain->storePath()) / "inside"));
}

// Four threads share one instance, each adding and reading back 25 distinct keys. A fresh instance
// must then see all 100 items, so no thread's write can have dropped another thread's keys.
TEST_F(SecFileKeychainTest, ThreadsWritingDifferentKeysLoseNothing) {
    auto keychain = open();
    constexpr int kThreads = 4, kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::string name = "t" + std::to_string(t) + "." + std::to_string(k);
                EXPECT_EQ(keychain->add(textItem(name, name + "-value")), errSecSuccess);
                EXPECT_EQ(readValue(*keychain, name), name + "-value");
            }
        });
    }
    for (auto& t : threads) t.join();
    std::vector<SecItem> all;
    // An empty query matches every item.
    ASSERT_EQ(open()->copyAllMatching(SecItemQuery{}, &all), errSecSuccess);
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kKeys));
}

// Two instances on one root each add and update 40 keys from their own threads. A fresh reader
// must see every key with its updated value, so neither instance's writes may overwrite the
// other's.
TEST_F(SecFileKeychainTest, TwoInstancesInterleavingWritesLoseNothing) {
    constexpr int kKeys = 40;
    auto first = open();
    auto second = open();
    auto writer = [](SecFileKeychain* keychain, const std::string& prefix) {
        for (int k = 0; k < kKeys; ++k) {
            std::string name = prefix + std::to_string(k);
            EXPECT_EQ(keychain->add(textItem(name, "v")), errSecSuccess);
            SecItemChanges c;
            c.data = SecBytesFromString(name + "-updated");
            EXPECT_EQ(keychain->update(keyQuery(name), c), errSecSuccess);
        }
    };
    std::thread a(writer, first.get(), "first.");
    std::thread b(writer, second.get(), "second.");
    a.join();
    b.join();
    auto reader = open();
    for (int k = 0; k < kKeys; ++k) {
        EXPECT_EQ(readValue(*reader, "first." + std::to_string(k)), "first." + std::to_string(k) + "-updated");
        EXPECT_EQ(readValue(*reader, "second." + std::to_string(k)), "second." + std::to_string(k) + "-updated");
    }
}

TEST_F(SecFileKeychainTest, TwoProcessesInterleavingWritesLoseNothing) {
    constexpr int kKeys = 30;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child builds its own instance directly, without a damage handler, after the fork.
        auto keychain = SecFileKeychain::createAtRoot(root_.string());
        int failures = 0;
        for (int k = 0; k < kKeys; ++k)
            failures += keychain->add(textItem("child." + std::to_string(k), "c")) != errSecSuccess;
        // The instance is destroyed before _exit, which skips destructors; the exit status reports
        // whether every add succeeded.
        keychain.reset();
        ::_exit(failures == 0 ? 0 : 1);
    }
    // The parent adds its own 30 keys while the child runs, so the two processes' writes
    // interleave on the same files; all 60 items must survive.
    auto keychain = open();
    for (int k = 0; k < kKeys; ++k) EXPECT_EQ(keychain->add(textItem("parent." + std::to_string(k), "p")), errSecSuccess);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<SecItem> all;
    ASSERT_EQ(open()->copyAllMatching(SecItemQuery{}, &all), errSecSuccess);
    EXPECT_EQ(all.size(), static_cast<size_t>(2 * kKeys));
}
