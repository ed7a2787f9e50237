// Replays the kept inputs of every fuzz target (fuzz/corpus/<target>/): the seeds and each input
// that once crashed, hung or broke a property. An input that crashes fails the whole run; one that
// breaks a property fails its target's test, naming the file.
#include "FuzzTarget.h"

#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path corpusOf(const std::string& target) { return fs::path(TN_FUZZ_CORPUS_DIR) / target; }

std::vector<fs::path> inputsOf(const std::string& target) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(corpusOf(target), ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const auto& [name, session] : tn_fuzz::targets()) names.push_back(name);
    return names;
}

class FuzzCorpusReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpusReplay, KeptInputsHold) {
    const std::string& target = GetParam();
    std::vector<fs::path> inputs = inputsOf(target);
    ASSERT_FALSE(inputs.empty()) << "no kept inputs in " << corpusOf(target);
    tn_fuzz::targets().at(target)([&](const tn_fuzz::RunInput& run) {
        for (const fs::path& path : inputs) {
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A buffer of exactly the input's size, as the fuzzer gives it, so that a read past its
            // end is caught.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
            std::copy(bytes.begin(), bytes.end(), exact.get());
            try {
                rt::AutoreleasePool pool;
                run(exact.get(), bytes.size());
            } catch (const tn_fuzz::PropertyFailure& failure) {
                ADD_FAILURE() << path.filename().string() << ": " << failure.what();
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay, ::testing::ValuesIn(targetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A corpus folder whose target is gone, or misnamed, would never be replayed.
TEST(FuzzCorpusFolders, EachBelongsToATarget) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TN_FUZZ_CORPUS_DIR, ec)) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(tn_fuzz::targets().count(entry.path().filename().string()))
            << entry.path() << " has no fuzz target of its name";
    }
    EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
