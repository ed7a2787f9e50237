// Damaged files kept beside a store's file (DamagedFile): the copies found there, and a folder
// where no more can be kept. No permission stops a process run as root, as the tests may be;
// every name a copy may take being taken stops a set-aside for any user.
#pragma once

#include "platform/foundation/DamagedFile.h"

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

}  // namespace tn_test
