#include "mockvk/Sessions.h"

#include "mockvk/Text.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace mockvk {

namespace {

std::string tokenDigest(const std::string& token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr)) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool isDigestText(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool isDecimalText(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool Sessions::keepTokensIn(const std::string& path) {
    std::lock_guard lock(mutex_);
    keptFile_ = path;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // "<digest> <uid> <mask> <revoked>"
        std::istringstream fields(line);
        std::string digest, uid, mask, revoked, extra;
        if (!(fields >> digest >> uid >> mask >> revoked) || (fields >> extra)) continue;
        if (!isDigestText(digest) || !isDecimalText(uid) || !isDecimalText(mask) || mask.size() > 12 ||
            (revoked != "0" && revoked != "1"))
            continue;
        bool known = false;
        for (const Issued& issued : tokens_) known = known || issued.digest == digest;
        if (!known) tokens_.push_back({digest, Token{"", uid, std::stol(mask), revoked == "1"}});
    }
    return saveLocked();
}

bool Sessions::saveLocked() const {
    if (keptFile_.empty()) return true;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path file(keptFile_);
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
    // Written aside and moved over the old file, so a crash mid-write keeps the old tokens.
    fs::path written = file;
    written += ".new";
    {
        std::ofstream out(written, std::ios::trunc);
        if (!out) return false;
        fs::permissions(written, fs::perms::owner_read | fs::perms::owner_write, error);
        for (const Issued& issued : tokens_) {
            out << issued.digest << ' ' << issued.token.uid << ' ' << issued.token.mask << ' '
                << (issued.token.revoked ? 1 : 0) << '\n';
        }
        if (!out.flush()) return false;
    }
    fs::rename(written, file, error);
    return !error;
}

std::string Sessions::issueToken(const std::string& uid, long mask) {
    std::lock_guard lock(mutex_);
    Token t{text::randomHex(64), uid, mask, false};
    tokens_.push_back({tokenDigest(t.token), t});
    saveLocked();
    return t.token;
}

std::optional<Token> Sessions::token(const std::string& token) const {
    std::string digest = tokenDigest(token);
    std::lock_guard lock(mutex_);
    for (const Issued& issued : tokens_) {
        if (issued.digest == digest && !issued.token.revoked) {
            Token found = issued.token;
            found.token = token;
            return found;
        }
    }
    return std::nullopt;
}

std::vector<Token> Sessions::tokens() const {
    std::lock_guard lock(mutex_);
    std::vector<Token> all;
    for (const Issued& issued : tokens_) all.push_back(issued.token);
    return all;
}

std::optional<Token> Sessions::lastToken() const {
    std::lock_guard lock(mutex_);
    if (tokens_.empty()) return std::nullopt;
    return tokens_.back().token;
}

bool Sessions::setTokenMask(const std::string& token, long mask) {
    std::string digest = tokenDigest(token);
    std::lock_guard lock(mutex_);
    for (Issued& issued : tokens_) {
        if (issued.digest == digest) {
            issued.token.mask = mask;
            saveLocked();
            return true;
        }
    }
    return false;
}

void Sessions::revokeTokens() {
    std::lock_guard lock(mutex_);
    for (Issued& issued : tokens_) issued.token.revoked = true;
    saveLocked();
}

std::string Sessions::openSession(const std::string& uid) {
    std::lock_guard lock(mutex_);
    std::string sid = text::randomHex(32);
    sessions_[sid] = uid;
    return sid;
}

std::optional<std::string> Sessions::sessionUser(const std::string& sid) const {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(sid);
    if (it == sessions_.end()) return std::nullopt;
    return it->second;
}

std::string Sessions::newLoginForm(Flow flow) {
    std::lock_guard lock(mutex_);
    std::string lgh = text::randomHex(18);
    loginForms_[lgh] = std::move(flow);
    return lgh;
}

std::optional<Sessions::Flow> Sessions::loginForm(const std::string& lgh) const {
    std::lock_guard lock(mutex_);
    auto it = loginForms_.find(lgh);
    if (it == loginForms_.end()) return std::nullopt;
    return it->second;
}

std::string Sessions::newGrant(const std::string& uid, Flow flow) {
    std::lock_guard lock(mutex_);
    std::string hash = text::randomHex(18);
    grants_[hash] = Grant{uid, flow};
    lastGrant_ = Grant{uid, std::move(flow)};
    return hash;
}

std::optional<Sessions::Grant> Sessions::grant(const std::string& hash) const {
    std::lock_guard lock(mutex_);
    auto it = grants_.find(hash);
    if (it == grants_.end()) return std::nullopt;
    return it->second;
}

std::optional<Sessions::Grant> Sessions::lastGrant() const {
    std::lock_guard lock(mutex_);
    return lastGrant_;
}

std::optional<long> Sessions::grantedMask(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    auto it = granted_.find(uid);
    if (it == granted_.end()) return std::nullopt;
    return it->second;
}

void Sessions::setGranted(const std::string& uid, long mask) {
    std::lock_guard lock(mutex_);
    granted_[uid] = mask;
}

void Sessions::forgetGrant(const std::string& uid) {
    std::lock_guard lock(mutex_);
    granted_.erase(uid);
}

}  // namespace mockvk
