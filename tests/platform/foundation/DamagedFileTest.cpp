// Damaged files kept beside their own name: the numbering, copies of the same bytes, and the
// set-asides that fail.
#include "platform/foundation/DamagedFile.h"

#include "SystemTesting.h"
#include "support/DamagedFileTesting.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The two ways a file is set aside: moved (a file nothing else can read), or copied (a file whose
// other values the store still reads from it until it writes).
struct SetAside {
    const char* what;
    bool staysInPlace;
    int (*apply)(const std::string& path, const std::string& bytes, std::string& keptAs);
};

const SetAside kSetAsides[] = {
    {"moved", false, [](const std::string& path, const std::string&, std::string& keptAs) {
         return tn::DamagedFile::moveAside(path, keptAs);
     }},
    {"copied", true, [](const std::string& path, const std::string& bytes, std::string& keptAs) {
         return tn::DamagedFile::copyAside(path, bytes, keptAs);
     }},
};

}  // namespace

TEST(DamagedFileTest, EachFileTakesTheFirstFreeNumberAndNoEarlierCopyIsReplaced) {
    for (const SetAside& setAside : kSetAsides) {
        tn_test::TempDir folder;
        const fs::path file = fs::path(folder.path()) / "store.plist";
        std::string keptAs;

        tn_test::writeFile(file, "first");
        ASSERT_EQ(setAside.apply(file.string(), "first", keptAs), 0) << setAside.what;
        EXPECT_EQ(keptAs, file.string() + ".damaged-1") << setAside.what;
        EXPECT_EQ(fs::exists(file), setAside.staysInPlace) << setAside.what;

        // A name taken by anything else is passed over, and what holds it is left alone.
        fs::create_directory(file.string() + ".damaged-2");
        tn_test::writeFile(file, "second");
        ASSERT_EQ(setAside.apply(file.string(), "second", keptAs), 0) << setAside.what;
        EXPECT_EQ(keptAs, file.string() + ".damaged-3") << setAside.what;
        EXPECT_TRUE(fs::is_directory(file.string() + ".damaged-2")) << setAside.what;
        EXPECT_EQ(tn_test::readFile(file.string() + ".damaged-1"), "first") << setAside.what;
        EXPECT_EQ(tn_test::readFile(keptAs), "second") << setAside.what;
        if (setAside.staysInPlace) EXPECT_EQ(tn_test::readFile(file), "second") << setAside.what;
        else EXPECT_FALSE(fs::exists(file)) << setAside.what;
        // Nothing but the copies is left beside the file.
        std::vector<std::string> expected = {"store.plist.damaged-1", "store.plist.damaged-2", "store.plist.damaged-3"};
        if (setAside.staysInPlace) expected.insert(expected.begin(), "store.plist");
        EXPECT_EQ(tn_test::folderNames(folder.path()), expected) << setAside.what;
    }
}

TEST(DamagedFileTest, AFileCopiedAgainUnchangedKeepsItsEarlierCopy) {
    tn_test::TempDir folder;
    const fs::path file = fs::path(folder.path()) / "store.plist";
    tn_test::writeFile(file, "bplist00 as found");
    std::string keptAs;
    ASSERT_EQ(tn::DamagedFile::copyAside(file.string(), "bplist00 as found", keptAs), 0);
    ASSERT_EQ(tn::DamagedFile::copyAside(file.string(), "bplist00 as found", keptAs), 0);
    EXPECT_EQ(keptAs, file.string() + ".damaged-1");
    // The same length with other bytes is another file.
    tn_test::writeFile(file, "bplist00 AS FOUND");
    ASSERT_EQ(tn::DamagedFile::copyAside(file.string(), "bplist00 AS FOUND", keptAs), 0);
    EXPECT_EQ(keptAs, file.string() + ".damaged-2");
    EXPECT_EQ(tn_test::keptCopies(file), (std::vector<std::string>{"bplist00 as found", "bplist00 AS FOUND"}));
}

TEST(DamagedFileTest, ASetAsideThatFailsLeavesTheFileAsItWasAndNothingNewBesideIt) {
    struct Failure {
        const char* what;
        std::string name;
        void (*prepare)(const fs::path& file);
        int err;
    };
    const Failure failures[] = {
        {"every number taken", "store.plist", [](const fs::path& file) { tn_test::takeEveryAsideName(file); }, EEXIST},
        // The file's own name fits the file system, its copy's name is longer than any it allows.
        {"a name too long for a copy", std::string(250, 'n'), [](const fs::path&) {}, ENAMETOOLONG},
    };
    for (const SetAside& setAside : kSetAsides) {
        for (const Failure& failure : failures) {
            tn_test::TempDir folder;
            const fs::path file = fs::path(folder.path()) / failure.name;
            tn_test::writeFile(file, "damaged");
            failure.prepare(file);
            const std::vector<std::string> before = tn_test::folderNames(folder.path());
            std::string keptAs = "(none)";
            int err = setAside.apply(file.string(), "damaged", keptAs);
            EXPECT_EQ(err, failure.err) << setAside.what << ", " << failure.what << ": " << std::strerror(err);
            EXPECT_EQ(keptAs, "(none)") << setAside.what << ", " << failure.what;
            EXPECT_EQ(tn_test::readFile(file), "damaged") << setAside.what << ", " << failure.what;
            EXPECT_EQ(tn_test::folderNames(folder.path()), before) << setAside.what << ", " << failure.what;
        }
    }
    std::string keptAs;
    tn_test::TempDir folder;
    EXPECT_EQ(tn::DamagedFile::moveAside(folder.path() + "/missing.plist", keptAs), ENOENT);
}
