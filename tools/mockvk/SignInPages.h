// VK's web sign-in as a client drives it without a browser (and as a web view shows it):
//   GET  /authorize?client_id=..    (plain HTTP, VK's OAuth host)  the login form, or straight to
//                                   the token when the "remixsid" session already granted
//   GET  /auth/login                the same page for the MOCK_VKAPI flow
//   POST /login?act=login           (the form's action, on the TLS listener) checks "email" and
//                                   "pass": the login page again with a warning, a captcha page,
//                                   the grant page, or the token redirect when already granted
//   GET  /?act=grant_access&hash=.. (TLS) the grant: 302 to the token redirect
//   GET  /auth/redirect_to_token    the grant for the MOCK_VKAPI flow (no hash needed)
//   GET  /blank.html, /auth/blank   where the token redirect lands; the token rides in the
//                                   fragment: #access_token=..&expires_in=0&user_id=..
//   GET  /captcha.png               the captcha picture
// Handlers run on the listener threads; the pages' memory lives in Sessions.
#pragma once

#include "mockvk/LocalServer.h"
#include "mockvk/Sessions.h"

#include <string>

namespace mockvk {

class Faults;
class State;

class SignInPages {
public:
    SignInPages(State& state, Sessions& sessions, Faults& faults) : state_{state}, sessions_{sessions}, faults_{faults} {}
    void install(Router& router);

private:
    // Routes.
    Answer authorize(const Exchange& ex, bool mock);
    Answer postCredentials(const Exchange& ex);
    Answer root(const Exchange& ex);
    Answer grantAccess(const Exchange& ex);
    Answer mockGrant(const Exchange& ex);

    // Pages.
    Answer loginPage(const Exchange& ex, const Sessions::Flow& flow, const std::string& warning,
                     const std::string& email, bool captcha);
    Answer grantPage(const Exchange& ex, const std::string& uid, const Sessions::Flow& flow);
    Answer tokenRedirect(const Exchange& ex, const std::string& uid, long mask, const Sessions::Flow& flow);
    static Answer errorPage(const std::string& message);
    std::optional<std::string> sessionUser(const Exchange& ex) const;

    State& state_;
    Sessions& sessions_;
    Faults& faults_;
};

}  // namespace mockvk
