// Damaged files kept beside their own name: the numbering, copies of the same bytes, and the
// set-asides that fail.
#include "platform/foundation/DamagedFile.h"

#include "SystemTesting.h"
#include "support/DamagedFileTesting.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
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
    for (const tn_test::FileSystem& fileSystem : tn_test::fileSystems()) {
        tn_test::ScopedFileSystemCalls on(fileSystem.calls);
        for (const SetAside& setAside : kSetAsides) {
            SCOPED_TRACE(std::string(setAside.what) + ", " + fileSystem.what);
            tn_test::TempDir folder;
            const fs::path file = fs::path(folder.path()) / "store.plist";
            std::string keptAs;

            tn_test::writeFile(file, "first");
            ASSERT_EQ(setAside.apply(file.string(), "first", keptAs), 0);
            EXPECT_EQ(keptAs, file.string() + ".damaged-1");
            EXPECT_EQ(fs::exists(file), setAside.staysInPlace);

            // A name taken by anything else is passed over, and what holds it is left alone.
            fs::create_directory(file.string() + ".damaged-2");
            tn_test::writeFile(file, "second");
            ASSERT_EQ(setAside.apply(file.string(), "second", keptAs), 0);
            EXPECT_EQ(keptAs, file.string() + ".damaged-3");
            EXPECT_TRUE(fs::is_directory(file.string() + ".damaged-2"));
            EXPECT_EQ(tn_test::readFile(file.string() + ".damaged-1"), "first");
            EXPECT_EQ(tn_test::readFile(keptAs), "second");
            if (setAside.staysInPlace) EXPECT_EQ(tn_test::readFile(file), "second");
            else EXPECT_FALSE(fs::exists(file));
            // Nothing but the copies is left beside the file.
            std::vector<std::string> expected = {"store.plist.damaged-1", "store.plist.damaged-2", "store.plist.damaged-3"};
            if (setAside.staysInPlace) expected.insert(expected.begin(), "store.plist");
            EXPECT_EQ(tn_test::folderNames(folder.path()), expected);
        }
    }
}

TEST(DamagedFileTest, AFileCopiedAgainUnchangedKeepsItsEarlierCopy) {
    for (const tn_test::FileSystem& fileSystem : tn_test::fileSystems()) {
        SCOPED_TRACE(fileSystem.what);
        tn_test::ScopedFileSystemCalls on(fileSystem.calls);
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
        EXPECT_EQ(tn_test::folderNames(folder.path()),
                  (std::vector<std::string>{"store.plist", "store.plist.damaged-1", "store.plist.damaged-2"}));
    }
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
    for (const tn_test::FileSystem& fileSystem : tn_test::fileSystems()) {
        for (const SetAside& setAside : kSetAsides) {
            for (const Failure& failure : failures) {
                SCOPED_TRACE(std::string(setAside.what) + ", " + failure.what + ", " + fileSystem.what);
                tn_test::TempDir folder;
                const fs::path file = fs::path(folder.path()) / failure.name;
                tn_test::writeFile(file, "damaged");
                failure.prepare(file);
                const std::vector<std::string> before = tn_test::folderNames(folder.path());
                tn_test::ScopedFileSystemCalls on(fileSystem.calls);
                std::string keptAs = "(none)";
                int err = setAside.apply(file.string(), "damaged", keptAs);
                EXPECT_EQ(err, failure.err) << std::strerror(err);
                EXPECT_EQ(keptAs, "(none)");
                EXPECT_EQ(tn_test::readFile(file), "damaged");
                EXPECT_EQ(tn_test::folderNames(folder.path()), before);
            }
        }
        // A file that has gone is nothing to keep, and no name is left taken for it.
        SCOPED_TRACE(fileSystem.what);
        tn_test::ScopedFileSystemCalls on(fileSystem.calls);
        std::string keptAs;
        tn_test::TempDir folder;
        EXPECT_EQ(tn::DamagedFile::moveAside(folder.path() + "/missing.plist", keptAs), ENOENT);
        EXPECT_TRUE(tn_test::folderNames(folder.path()).empty());
    }
}

TEST(DamagedFileTest, WhereTheFileSystemRenamesWithoutReplacingTheFileIsMovedInOneStep) {
    // A link would give the file two names for a moment, the first way in which a file renamed
    // onto its name meanwhile could be lost.
    static std::atomic<int> links{0};
    static const tn::DamagedFile::FileSystemCalls countingLinks{
        tn::DamagedFile::systemCalls().renameNoReplace,
        [](int fromFolder, const char* from, int toFolder, const char* to) {
            ++links;
            return tn::DamagedFile::systemCalls().link(fromFolder, from, toFolder, to);
        },
    };
    tn_test::ScopedFileSystemCalls on(&countingLinks);
    for (const SetAside& setAside : kSetAsides) {
        tn_test::TempDir folder;
        const fs::path file = fs::path(folder.path()) / "store.plist";
        tn_test::writeFile(file.string() + ".damaged-1", "kept before");
        tn_test::writeFile(file, "damaged");
        std::string keptAs;
        ASSERT_EQ(setAside.apply(file.string(), "damaged", keptAs), 0) << setAside.what;
        EXPECT_EQ(tn_test::keptCopies(file), (std::vector<std::string>{"kept before", "damaged"})) << setAside.what;
    }
    EXPECT_EQ(links, 0);
}

TEST(DamagedFileTest, AFileRenamedOntoTheNameWhileALinkKeepsTheDamagedOneStaysInPlace) {
    // Where the only way is a link and then the removal of the name, a store's write may land on
    // the name between the two: the damaged file is kept, and what was written stays.
    static const tn::DamagedFile::FileSystemCalls linkThenAWrite{
        [](int, const char*, int, const char*) { return tn_test::refuseWith(EINVAL); },
        [](int fromFolder, const char* from, int toFolder, const char* to) {
            const int linked = tn::DamagedFile::systemCalls().link(fromFolder, from, toFolder, to);
            tn_test::writeFile(std::string(from) + ".written", "written meanwhile");
            fs::rename(std::string(from) + ".written", from);
            return linked;
        },
    };
    tn_test::TempDir folder;
    const fs::path file = fs::path(folder.path()) / "store.plist";
    tn_test::writeFile(file, "damaged");
    tn_test::ScopedFileSystemCalls on(&linkThenAWrite);
    std::string keptAs;
    ASSERT_EQ(tn::DamagedFile::moveAside(file.string(), keptAs), 0);
    EXPECT_EQ(tn_test::readFile(keptAs), "damaged");
    EXPECT_EQ(tn_test::readFile(file), "written meanwhile");
}
