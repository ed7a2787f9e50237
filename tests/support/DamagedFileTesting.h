// Damaged files kept beside a store's file (DamagedFile): the copies found there, a folder where
// no more can be kept, the file systems a set-aside meets, and another process that sets the file
// aside first. No permission stops a process run as root, as the tests may be; every name a copy
// may take being taken stops a set-aside for any user.
#pragma once

#include "platform/foundation/DamagedFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tn_test {

// The bytes of the copies kept beside `file`, the first number first, up to the first one missing.
inline std::vector<std::string> keptCopies(const std::filesystem::path& file) {
    std::vector<std::string> copies;
    for (int n = 1; n <= tn::DamagedFile::kMaximumNumber; ++n) {
        std::filesystem::path copy = tn::DamagedFile::asideName(file.string(), n);
        if (!std::filesystem::is_regular_file(copy)) break;
        std::ifstream in(copy, std::ios::binary);
        copies.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return copies;
}

// Takes every name a copy of `file` may have, as that many damaged files kept before would.
inline void takeEveryAsideName(const std::filesystem::path& file) {
    const std::string first = tn::DamagedFile::asideName(file.string(), 1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(first) << "kept before";
    for (int n = 2; n <= tn::DamagedFile::kMaximumNumber; ++n)
        std::filesystem::create_hard_link(first, tn::DamagedFile::asideName(file.string(), n));
}

// The file systems a damaged file may be on, as the calls a set-aside makes answer there: the one
// the tests run on; one without a rename that may not replace (EINVAL, as many network file
// systems answer); and one that has neither that nor hard links (EPERM for a link, as exFAT's and
// FAT's drivers answer), where only a plain rename works.
struct FileSystem {
    const char* what;
    const tn::DamagedFile::FileSystemCalls* calls;
};

inline int refuseWith(int err) {
    errno = err;
    return -1;
}

inline const std::vector<FileSystem>& fileSystems() {
    static const tn::DamagedFile::FileSystemCalls withoutRenameNoReplace{
        [](int, const char*, int, const char*) { return refuseWith(EINVAL); },
        tn::DamagedFile::systemCalls().link,
    };
    static const tn::DamagedFile::FileSystemCalls withoutEither{
        [](int, const char*, int, const char*) { return refuseWith(EINVAL); },
        [](int, const char*, int, const char*) { return refuseWith(EPERM); },
    };
    static const std::vector<FileSystem> all = {
        {"the tests' own file system", &tn::DamagedFile::systemCalls()},
        {"no rename without replace", &withoutRenameNoReplace},
        {"no hard links either, as exFAT", &withoutEither},
    };
    return all;
}

// Set-asides make the given calls for the scope.
class ScopedFileSystemCalls {
public:
    explicit ScopedFileSystemCalls(const tn::DamagedFile::FileSystemCalls* calls) { tn::DamagedFile::useCallsForTesting(calls); }
    ~ScopedFileSystemCalls() { tn::DamagedFile::useCallsForTesting(nullptr); }
    ScopedFileSystemCalls(const ScopedFileSystemCalls&) = delete;
    ScopedFileSystemCalls& operator=(const ScopedFileSystemCalls&) = delete;
};

// Another process (another instance of the program) that, at each set-aside, has just set the
// same file aside itself, as "<file>.damaged-1": the set-aside then finds the file gone.
inline const tn::DamagedFile::FileSystemCalls* anotherProcessSetsItAsideFirst() {
    static const tn::DamagedFile::FileSystemCalls calls{
        [](int fromFolder, const char* from, int toFolder, const char* to) {
            const std::string taken = tn::DamagedFile::asideName(from, 1);
            tn::DamagedFile::systemCalls().renameNoReplace(fromFolder, from, fromFolder, taken.c_str());
            return tn::DamagedFile::systemCalls().renameNoReplace(fromFolder, from, toFolder, to);
        },
        tn::DamagedFile::systemCalls().link,
    };
    return &calls;
}

}  // namespace tn_test
