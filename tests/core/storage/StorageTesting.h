// Fixtures of the storage tests: a keychain installed as the default for a test's scope, and the
// bytes of every file under a folder.
#pragma once

#include "platform/security/SecKeychain.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tn_test {

// Installs `keychain` as the process's default keychain; the previous one comes back afterwards.
class ScopedKeychain {
public:
    explicit ScopedKeychain(std::shared_ptr<SecKeychain> keychain) : previous_(SecKeychain::defaultKeychain()) {
        SecKeychain::setDefaultKeychain(std::move(keychain));
    }
    ~ScopedKeychain() { SecKeychain::setDefaultKeychain(previous_); }
    ScopedKeychain(const ScopedKeychain&) = delete;
    ScopedKeychain& operator=(const ScopedKeychain&) = delete;

private:
    std::shared_ptr<SecKeychain> previous_;
};

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace tn_test
