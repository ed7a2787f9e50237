#include "mockvk/Sessions.h"

#include "mockvk/Text.h"

namespace mockvk {

std::string Sessions::issueToken(const std::string& uid, long mask) {
    std::lock_guard lock(mutex_);
    Token t{text::randomHex(64), uid, mask, false};
    tokens_.push_back(t);
    return t.token;
}

std::optional<Token> Sessions::token(const std::string& token) const {
    std::lock_guard lock(mutex_);
    for (const Token& t : tokens_) {
        if (t.token == token && !t.revoked) return t;
    }
    return std::nullopt;
}

std::vector<Token> Sessions::tokens() const {
    std::lock_guard lock(mutex_);
    return tokens_;
}

std::optional<Token> Sessions::lastToken() const {
    std::lock_guard lock(mutex_);
    if (tokens_.empty()) return std::nullopt;
    return tokens_.back();
}

bool Sessions::setTokenMask(const std::string& token, long mask) {
    std::lock_guard lock(mutex_);
    for (Token& t : tokens_) {
        if (t.token == token) {
            t.mask = mask;
            return true;
        }
    }
    return false;
}

void Sessions::revokeTokens() {
    std::lock_guard lock(mutex_);
    for (Token& t : tokens_) t.revoked = true;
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
