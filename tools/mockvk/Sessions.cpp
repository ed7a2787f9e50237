#include "mockvk/Sessions.h"

#include "mockvk/Text.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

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

// A line of the kept file, "<digest> <uid> <mask> <revoked>": the digest and the token without
// its text; nothing for a line a reader cannot make sense of.
std::optional<std::pair<std::string, Token>> keptLine(const std::string& line) {
    std::istringstream fields(line);
    std::string digest, uid, mask, revoked, extra;
    if (!(fields >> digest >> uid >> mask >> revoked) || (fields >> extra)) return std::nullopt;
    if (!isDigestText(digest) || !isDecimalText(uid) || !isDecimalText(mask) || mask.size() > 12 ||
        (revoked != "0" && revoked != "1"))
        return std::nullopt;
    return std::pair{digest, Token{"", uid, std::stol(mask), revoked == "1"}};
}

long long keptFileTime(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool readKeptFile(int fd, std::string& content) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) content.append(buffer, static_cast<size_t>(n));
        else if (n == 0) return true;
        else if (errno != EINTR) return false;
    }
}

bool writeKeptFile(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR) return false;
    }
    return true;
}

// The lock every server keeping the file takes to change it: flock on a descriptor opened for
// the occasion, so that two servers of one process exclude each other as two processes do (an
// fcntl lock belongs to the process and would let both in). Closing the descriptor releases it.
class KeptFileLock {
public:
    explicit KeptFileLock(const std::string& keptFile)
        : fd_(::open((keptFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR)) {
        if (fd_ < 0) return;
        int locked;
        do locked = ::flock(fd_, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~KeptFileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    KeptFileLock(const KeptFileLock&) = delete;
    KeptFileLock& operator=(const KeptFileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

Sessions::~Sessions() {
    if (keptVersion_ >= 0) ::close(keptVersion_);
}

bool Sessions::keepTokensIn(const std::string& path) {
    std::lock_guard lock(mutex_);
    keptFile_ = path;
    return changeKeptLocked([] {});
}

bool Sessions::changeKeptLocked(const std::function<void()>& change) {
    if (keptFile_.empty()) {
        change();
        return true;
    }
    std::error_code error;
    std::filesystem::path file(keptFile_);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    KeptFileLock lock(keptFile_);
    // Another server may have written since this one last read: its tokens and revocations are
    // taken in first, so that writing this server's memory drops none and undoes none.
    if (lock.held()) takeInKeptLocked();
    change();
    return lock.held() && writeKeptLocked();
}

void Sessions::takeInKeptLocked() const {
    int fd = ::open(keptFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return noteKeptVersionLocked(-1);
    std::string content;
    if (!readKeptFile(fd, content)) {
        ::close(fd);
        return noteKeptVersionLocked(-1);
    }
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        std::optional<std::pair<std::string, Token>> kept = keptLine(line);
        if (!kept) continue;
        auto known = std::find_if(tokens_.begin(), tokens_.end(),
                                  [&](const Issued& issued) { return issued.digest == kept->first; });
        if (known == tokens_.end()) {
            tokens_.push_back({kept->first, kept->second});
            continue;
        }
        // The file is the latest word on a mask; a revocation, wherever it was made, is final.
        known->token.mask = kept->second.mask;
        known->token.revoked = known->token.revoked || kept->second.revoked;
    }
    noteKeptVersionLocked(fd);
}

void Sessions::refreshKeptLocked() const {
    if (keptFile_.empty()) return;
    struct stat now {};
    bool changed = false;
    if (keptVersion_ < 0) {
        changed = ::stat(keptFile_.c_str(), &now) == 0;
    } else {
        // A writer replaces the file whole, so the version read last loses its name; a file
        // edited in place shows by its size or time.
        changed = ::fstat(keptVersion_, &now) != 0 || now.st_nlink == 0 || now.st_size != keptVersionSize_ ||
                  keptFileTime(now) != keptVersionTime_;
    }
    if (changed) takeInKeptLocked();
}

// The version last read or written stays open: while it is, its inode cannot be reused by a later
// version, so a replaced file is told from the one read by the link count alone.
void Sessions::noteKeptVersionLocked(int fd) const {
    if (keptVersion_ >= 0) ::close(keptVersion_);
    keptVersion_ = fd;
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        keptVersionSize_ = st.st_size;
        keptVersionTime_ = keptFileTime(st);
    }
}

bool Sessions::writeKeptLocked() const {
    std::string content;
    for (const Issued& issued : tokens_) {
        content += issued.digest + ' ' + issued.token.uid + ' ' + std::to_string(issued.token.mask) + ' ' +
                   (issued.token.revoked ? '1' : '0') + '\n';
    }
    // Written aside under a name of its own and moved over the old file, so a crash mid-write
    // keeps the old tokens and two servers never write into one half-made file.
    std::string written = keptFile_ + ".XXXXXX";
    int fd = ::mkostemp(written.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeKeptFile(fd, content) &&
              ::rename(written.c_str(), keptFile_.c_str()) == 0;
    if (!ok) {
        ::unlink(written.c_str());
        ::close(fd);
        return false;
    }
    noteKeptVersionLocked(fd);
    return true;
}

std::string Sessions::issueToken(const std::string& uid, long mask) {
    std::lock_guard lock(mutex_);
    Token t{text::randomHex(64), uid, mask, false};
    changeKeptLocked([&] { tokens_.push_back({tokenDigest(t.token), t}); });
    return t.token;
}

std::optional<Token> Sessions::token(const std::string& token) const {
    std::string digest = tokenDigest(token);
    std::lock_guard lock(mutex_);
    // A token another server on the kept file handed out (or revoked) is known here too.
    refreshKeptLocked();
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
    refreshKeptLocked();
    std::vector<Token> all;
    for (const Issued& issued : tokens_) all.push_back(issued.token);
    return all;
}

std::optional<Token> Sessions::lastToken() const {
    std::lock_guard lock(mutex_);
    refreshKeptLocked();
    if (tokens_.empty()) return std::nullopt;
    return tokens_.back().token;
}

bool Sessions::setTokenMask(const std::string& token, long mask) {
    std::string digest = tokenDigest(token);
    std::lock_guard lock(mutex_);
    bool found = false;
    changeKeptLocked([&] {
        for (Issued& issued : tokens_) {
            if (issued.digest == digest) {
                issued.token.mask = mask;
                found = true;
            }
        }
    });
    return found;
}

void Sessions::revokeTokens() {
    std::lock_guard lock(mutex_);
    changeKeptLocked([&] {
        for (Issued& issued : tokens_) issued.token.revoked = true;
    });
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
