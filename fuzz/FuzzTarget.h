// The frame every fuzz target is written in. A target is one entry function over the input bytes,
// and the same source builds two ways: in the fuzz build (clang, TN_FUZZ) it is libFuzzer's entry;
// in the test build (TN_FUZZ_REPLAY) it is registered by name, and the corpus replay test runs it
// over every kept input (the seeds and each input that ever failed) with the normal compiler and
// sanitizers. A property that does not hold stops the fuzzer, which keeps the input as a crash,
// and fails the replay test.
//
// A target whose inputs need a place of their own (a sandbox, a store, files) names a class whose
// object stands for it: made before the first input and kept until the last. The fuzz build makes
// it once for the process; the replay makes it for the target's run and destroys it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tn_fuzz {

// A property of the parser that the input broke.
class PropertyFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stops the fuzzer (the input becomes a crash) or, in the replay, throws PropertyFailure.
[[noreturn]] void fail(const char* what, const char* file, int line);

// For targets that need nothing around them.
struct NoEnvironment {};

// The replay's view of a target: `session` makes the target's environment, hands the body a
// function that runs one input, and destroys the environment when the body returns.
using RunInput = std::function<void(const uint8_t* data, size_t size)>;
using Session = void (*)(const std::function<void(const RunInput&)>& body);

bool registerTarget(const char* name, Session session);
const std::map<std::string, Session>& targets();

template <class Environment, int (*Entry)(Environment&, const uint8_t*, size_t)>
void session(const std::function<void(const RunInput&)>& body) {
    Environment environment;
    body([&environment](const uint8_t* data, size_t size) { Entry(environment, data, size); });
}

// A fresh directory under TMPDIR for a target's files, removed with everything in it when the
// object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }
    // A path inside it.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads an input as a few fields: single bytes from the front (0 once it is used up) and pieces
// separated by a byte that marks their end (the last piece runs to the end of the input).
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string_view piece(char separator = '\0') {
        std::string_view rest = remaining();
        size_t end = rest.find(separator);
        std::string_view out = rest.substr(0, end);
        pos_ += end == std::string_view::npos ? rest.size() : end + 1;
        return out;
    }
    std::string_view remaining() const {
        return {reinterpret_cast<const char*>(data_) + pos_, size_ - pos_};
    }
    bool atEnd() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace tn_fuzz

#define TN_FUZZ_CHECK(condition)                                              \
    do {                                                                      \
        if (!(condition)) ::tn_fuzz::fail(#condition, __FILE__, __LINE__);    \
    } while (0)

#define TN_FUZZ_TARGET(name) TN_FUZZ_TARGET_IN(name, ::tn_fuzz::NoEnvironment)

#ifdef TN_FUZZ_REPLAY
#define TN_FUZZ_TARGET_IN(name, Environment)                                                               \
    static int tnFuzzEntry_##name(Environment& environment, const uint8_t* data, size_t size);            \
    [[maybe_unused]] static const bool tnFuzzRegistered_##name =                                          \
        ::tn_fuzz::registerTarget(#name, &::tn_fuzz::session<Environment, &tnFuzzEntry_##name>);          \
    static int tnFuzzEntry_##name(Environment& environment, const uint8_t* data, size_t size)
#else
#define TN_FUZZ_TARGET_IN(name, Environment)                                                               \
    static int tnFuzzEntry_##name(Environment& environment, const uint8_t* data, size_t size);            \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                             \
        static Environment* const environment = new Environment();                                        \
        return tnFuzzEntry_##name(*environment, data, size);                                              \
    }                                                                                                     \
    static int tnFuzzEntry_##name(Environment& environment, const uint8_t* data, size_t size)
#endif
