/*
 * Keeps the name-to-session table that targets fill during static initialization and the replay
 * reads, reports a broken property by throwing in the replay build or by printing and aborting
 * otherwise, and makes one temporary directory per object. In the fuzz build, the runtime starts
 * once before the first input.
 */
#include "FuzzTarget.h"

#include "platform/runtime/Bootstrap.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace tn_fuzz {

namespace {

std::map<std::string, Session>& registry() {
    // Allocated and never freed, so the table exists whenever a target's registration runs,
    // whatever order static initializers run in.
    static auto* const all = new std::map<std::string, Session>();
    return *all;
}

}  // namespace

void fail(const char* what, const char* file, int line) {
    std::string message = std::string(file) + ":" + std::to_string(line) + ": property broken: " + what;
#ifdef TN_FUZZ_REPLAY
    throw PropertyFailure(message);
#else
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
#endif
}

bool registerTarget(const char* name, Session session) {
    // emplace keeps the first session under a name; a later registration with that name is
    // dropped, yet true is still returned.
    registry().emplace(name, session);
    return true;
}

const std::map<std::string, Session>& targets() { return registry(); }

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tunorin-fuzz-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then holds the created path.
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace tn_fuzz

#ifndef TN_FUZZ_REPLAY
// The runtime starts before the first input, as the program's main starts it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt::bootstrap();
    return 0;
}
#endif
