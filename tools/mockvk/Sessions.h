// The sign-in's memory: access tokens and their permission masks, browser sessions (the
// "remixsid" cookie), login forms handed out, grant links waiting to be followed, and which
// users already granted the application its permissions. Thread safe; owned by the Server.
//
// The tokens may outlive the server in a file: VK keeps a token with the "offline" permission
// valid until it is revoked, so a client that kept its token across a restart of the server
// (the program's embedded one starts afresh with each run) still finds it good. The file holds
// each token's SHA-256 digest, its user, mask and revocation, never the token itself. Several
// servers may keep one file at once (two runs on one sandbox, in one process or two): each
// takes in what the others added or revoked, and a revocation is never undone.
#pragma once

#include "mockvk/Records.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mockvk {

class Sessions {
public:
    // The mask the application asks for: audio, offline, status, photos, wall, groups, friends.
    static constexpr long kFullMask = 336910;

    Sessions() = default;
    ~Sessions();  // closes what it holds of the kept file

    // Keeps the tokens in `path` from now on: takes those an earlier server left there and writes
    // the file again at every change (made with its folder when missing, mode 0600). Each change
    // is made under a lock that every process shares (the file `path` + ".lock"), on top of what
    // the file holds then; the readers below take in a file that another server replaced. Lines
    // it cannot read are dropped. False when the file cannot be written.
    bool keepTokensIn(const std::string& path);

    // Access tokens.
    std::string issueToken(const std::string& uid, long mask = kFullMask);
    std::optional<Token> token(const std::string& token) const;  // nullopt for unknown or revoked
    // Every token, kept ones included; those an earlier server issued have an empty `token`
    // text (only their digest was kept).
    std::vector<Token> tokens() const;
    std::optional<Token> lastToken() const;
    bool setTokenMask(const std::string& token, long mask);
    void revokeTokens();

    // Browser sessions behind the "remixsid" cookie.
    std::string openSession(const std::string& uid);
    std::optional<std::string> sessionUser(const std::string& sid) const;

    // Where a sign-in started: the mock paths or VK's own, which application, which language.
    struct Flow {
        bool mock = false;
        std::string clientId;
        bool russian = false;
        // The authorize page was asked for over TLS: the token redirect lands on the TLS
        // listener too, where a client configured with an https OAuth host expects it.
        bool secure = false;
    };

    // Login forms: the "lg_h" value of a page remembers the flow the page belongs to.
    std::string newLoginForm(Flow flow);
    std::optional<Flow> loginForm(const std::string& lgh) const;

    // Grant links: the "hash" of a grant page's link remembers the user it was shown to.
    struct Grant {
        std::string uid;
        Flow flow;
    };
    std::string newGrant(const std::string& uid, Flow flow);
    std::optional<Grant> grant(const std::string& hash) const;
    std::optional<Grant> lastGrant() const;

    // Users who already granted the application, with the mask they granted (VK then skips
    // the grant page and hands out a token at once).
    std::optional<long> grantedMask(const std::string& uid) const;
    void setGranted(const std::string& uid, long mask);
    void forgetGrant(const std::string& uid);

private:
    struct Issued {
        std::string digest;  // SHA-256 of the token text, lower-case hexadecimal
        Token token;
    };
    // The kept file, under mutex_: a change is made on top of the file's tokens, under the
    // file's lock, and written whole; a reader takes in the file first when it changed since.
    bool changeKeptLocked(const std::function<void()>& change);
    void takeInKeptLocked() const;
    void refreshKeptLocked() const;
    bool writeKeptLocked() const;
    // Remembers the file as just read or written (the descriptor is kept open: see the .cpp).
    void noteKeptVersionLocked(int fd) const;

    mutable std::mutex mutex_;
    // Readers take in what other servers wrote to the kept file.
    mutable std::vector<Issued> tokens_;
    std::string keptFile_;
    mutable int keptVersion_ = -1;
    mutable long long keptVersionSize_ = -1;
    mutable long long keptVersionTime_ = -1;
    std::map<std::string, std::string> sessions_;
    std::map<std::string, Flow> loginForms_;
    std::map<std::string, Grant> grants_;
    std::optional<Grant> lastGrant_;
    std::map<std::string, long> granted_;
};

}  // namespace mockvk
