/*
 * Serves VK's web sign-in: every route builds or recovers a Sessions::Flow (mock or VK path,
 * client id, language, TLS) and carries it through a login form's "lg_h", a grant link's "hash"
 * and finally the token redirect, all kept in Sessions. A request whose "remixsid" cookie names a
 * user skips the login form, and a user with a granted mask also skips the grant page. Faults can
 * demand a captcha on every credential post, or show the grant page again instead of granting.
 * Pages are built by string concatenation, with the visible values put through htmlEscape.
 */
#include "mockvk/SignInPages.h"

#include "mockvk/Faults.h"
#include "mockvk/PngWriter.h"
#include "mockvk/LocalServer.h"
#include "mockvk/State.h"
#include "mockvk/Text.h"

namespace mockvk {

namespace {

// sessionUser reads this cookie and postCredentials sets it, so both must use the same name.
constexpr const char* kSessionCookie = "remixsid";

// Opens html and body; every page built here closes them by appending kPageFoot.
std::string pageHead(const std::string& title) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width\"><title>" +
           text::htmlEscape(title) + "</title></head>\n<body>\n";
}

const char* kPageFoot = "<div id=\"touch_footer\">mockvk</div>\n</body></html>\n";

// Only the value is escaped; every name passed here is a literal.
std::string hidden(const std::string& name, const std::string& value) {
    return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + text::htmlEscape(value) + "\" />\n";
}

}  // namespace

// /authorize and /auth/login share one handler; the mock flag picks the default client id and
// whether the token redirect lands on "/auth/blank" or "/blank.html". One lambda serves both blank
// paths.
void SignInPages::install(Router& router) {
    router.get("/authorize", [this](const Exchange& ex) { return authorize(ex, false); });
    router.get("/auth/login", [this](const Exchange& ex) { return authorize(ex, true); });
    router.post("/login", [this](const Exchange& ex) { return postCredentials(ex); });
    router.get("/", [this](const Exchange& ex) { return root(ex); });
    router.get("/auth/redirect_to_token", [this](const Exchange& ex) { return mockGrant(ex); });
    auto blank = [](const Exchange&) {
        return Answer::html("<!DOCTYPE html>\n<html><head><title>OAuth Blank</title></head><body></body></html>\n");
    };
    router.get("/blank.html", blank);
    router.get("/auth/blank", blank);
    // The same picture is returned whatever "sid" the query carries.
    router.get("/captcha.png", [](const Exchange&) { return Answer::bytes(PngWriter::picture(130, 50, "b8c4d0"), "image/png"); });
}

// A missing cookie and an unknown session id both give nullopt.
std::optional<std::string> SignInPages::sessionUser(const Exchange& ex) const {
    std::optional<std::string> sid = ex.cookie(kSessionCookie);
    if (!sid) return std::nullopt;
    return sessions_.sessionUser(*sid);
}

// Only the VK path can fail for a missing client_id, since the mock path defaults it to "mock":
// GET /authorize?lang=ru with no client_id answers 400 JSON, while GET /auth/login?lang=ru shows
// the Russian login form.
Answer SignInPages::authorize(const Exchange& ex, bool mock) {
    Sessions::Flow flow;
    flow.mock = mock;
    flow.clientId = ex.paramOr("client_id", mock ? "mock" : "");
    flow.russian = ex.paramOr("lang", "") == "ru";
    // Remembered now because the login form always posts to the TLS listener; the token redirect
    // still returns to the listener the sign-in began on.
    flow.secure = ex.origin.tls;
    if (!mock && flow.clientId.empty()) {
        Answer a = Answer::json("{\"error\":\"invalid_request\",\"error_description\":\"client_id is undefined\"}");
        a.status = 400;
        return a;
    }
    if (std::optional<std::string> uid = sessionUser(ex)) {
        if (std::optional<long> mask = sessions_.grantedMask(*uid)) return tokenRedirect(ex, *uid, *mask, flow);
        return grantPage(ex, *uid, flow);
    }
    // No warning, no email to refill, no captcha.
    return loginPage(ex, flow, {}, {}, false);
}

Answer SignInPages::postCredentials(const Exchange& ex) {
    std::optional<Sessions::Flow> flow = sessions_.loginForm(ex.paramOr("lg_h", ""));
    std::string email = ex.paramOr("email", "");
    if (!flow) {
        // A post that did not come from one of our forms (its hidden fields were not sent back).
        return loginPage(ex, Sessions::Flow{}, "Security check failed. Please try again.", email, false);
    }
    // The captcha check comes before the credentials, so while this fault is on even correct
    // credentials only get the captcha page again.
    if (faults_.captchaOnSignIn()) return loginPage(ex, *flow, "Please enter the code from the picture.", email, true);

    // State matches the email case-folded and the password exactly.
    std::optional<User> user = state_.findByCredentials(email, ex.paramOr("pass", ""));
    if (!user) return loginPage(ex, *flow, "Invalid login or password.", email, false);

    // Each successful post opens a new session, even for a user who already had one.
    std::string cookie = std::string(kSessionCookie) + "=" + sessions_.openSession(user->uid) + "; Path=/; HttpOnly";
    Answer answer;
    if (std::optional<long> mask = sessions_.grantedMask(user->uid)) {
        answer = tokenRedirect(ex, user->uid, *mask, *flow);
    } else {
        answer = grantPage(ex, user->uid, *flow);
    }
    // Added after either answer is built, so the cookie rides on the token redirect as well as on
    // the grant page.
    answer.headers.emplace_back("Set-Cookie", cookie);
    return answer;
}

Answer SignInPages::root(const Exchange& ex) {
    // The grant link points at "/", so this path serves the grant as well as a status page naming
    // both listener bases.
    if (ex.paramOr("act", "") == "grant_access") return grantAccess(ex);
    return Answer::html(pageHead("mockvk") + "<h1>mockvk</h1>\n<p>Local VK server.</p>\n<p>HTTP: " +
                        text::htmlEscape(ex.origin.httpBase()) + "<br>HTTPS: " + text::htmlEscape(ex.origin.httpsBase()) +
                        "</p>\n" + kPageFoot);
}

Answer SignInPages::grantAccess(const Exchange& ex) {
    std::optional<Sessions::Grant> grant = sessions_.grant(ex.paramOr("hash", ""));
    // With this fault on, the grant page comes back with a new hash for the grant's user, or for
    // the cookie's user when the hash is unknown; only with neither does the stale-link error
    // below appear.
    if (faults_.grantLoops()) {
        std::optional<std::string> uid = grant ? std::optional<std::string>(grant->uid) : sessionUser(ex);
        if (uid) return grantPage(ex, *uid, grant ? grant->flow : Sessions::Flow{});
    }
    if (!grant) return errorPage("Security error: the link is out of date. Please go back and try again.");
    // The mask comes from the link's "settings", which grantPage always writes as kFullMask
    // (336910).
    long mask = text::toLong(ex.paramOr("settings", ""), Sessions::kFullMask);
    // Recorded before redirecting, so the next authorize with the same cookie goes straight to a
    // token.
    sessions_.setGranted(grant->uid, mask);
    return tokenRedirect(ex, grant->uid, mask, grant->flow);
}

// No hash is checked: the user comes from the cookie, or else from the last grant page shown,
// together with that grant's flow.
Answer SignInPages::mockGrant(const Exchange& ex) {
    std::optional<std::string> uid = sessionUser(ex);
    Sessions::Flow flow;
    flow.mock = true;
    if (!uid) {
        // Clients without a cookie store still finish: the last grant page shown names the user.
        if (std::optional<Sessions::Grant> last = sessions_.lastGrant()) {
            uid = last->uid;
            flow = last->flow;
        }
    }
    if (!uid) return errorPage("Nobody has signed in yet.");
    if (faults_.grantLoops()) return grantPage(ex, *uid, flow);
    sessions_.setGranted(*uid, Sessions::kFullMask);
    // The local flow's redirect lands where its grant was asked for.
    flow.mock = true;
    flow.secure = ex.origin.tls;
    return tokenRedirect(ex, *uid, Sessions::kFullMask, flow);
}

// The form always posts to the TLS listener, whichever listener served the page. Each rendering
// registers a new "lg_h" for the flow, so a page shown again with a warning or captcha carries a
// fresh value for the same flow. postCredentials reads only "lg_h", "email" and "pass" of these
// fields.
Answer SignInPages::loginPage(const Exchange& ex, const Sessions::Flow& flow, const std::string& warning,
                              const std::string& email, bool captcha) {
    std::string action = ex.origin.httpsBase() + "/login?act=login&soft=1&utf8=1";
    std::string page = pageHead("VK | Login");
    page += "<div class=\"login_page\">\n";
    if (!warning.empty()) page += "<div class=\"service_msg service_msg_warning\">" + text::htmlEscape(warning) + "</div>\n";
    page += "<form method=\"post\" action=\"" + text::htmlEscape(action) + "\">\n";
    page += hidden("ip_h", text::randomHex(18));
    page += hidden("lg_h", sessions_.newLoginForm(flow));
    page += hidden("_origin", ex.origin.httpBase());
    page += hidden("expire", "0");
    page += "<div class=\"label\">Phone or email</div>\n";
    // The email sent comes back escaped in the field, so a failed attempt keeps it filled in.
    page += "<input type=\"text\" class=\"textfield\" name=\"email\" value=\"" + text::htmlEscape(email) + "\" />\n";
    page += "<div class=\"label\">Password</div>\n";
    page += "<input type=\"password\" class=\"textfield\" name=\"pass\" />\n";
    if (captcha) {
        // The same random id goes into the hidden field and the picture's query.
        std::string sid = text::randomHex(12);
        page += hidden("captcha_sid", sid);
        page += "<img class=\"captcha_img\" src=\"" + text::htmlEscape(ex.origin.httpBase()) + "/captcha.png?sid=" + sid +
                "\" />\n";
        page += "<input type=\"text\" class=\"textfield\" name=\"captcha_key\" />\n";
    }
    page += "<input class=\"button\" type=\"submit\" value=\"Log in\" />\n</form>\n</div>\n";
    page += kPageFoot;
    return Answer::html(page);
}

// Each call records a new hash in Sessions holding this uid and flow, so reloading the page yields
// a different link each time.
Answer SignInPages::grantPage(const Exchange& ex, const std::string& uid, const Sessions::Flow& flow) {
    std::string hash = sessions_.newGrant(uid, flow);
    // The link always asks for the full mask with redirect_uri blank.html, whatever the flow; the
    // client id is percent-encoded because it comes from the request.
    std::string link = ex.origin.httpsBase() + "/?act=grant_access&client_id=" + text::percentEncode(flow.clientId) +
                       "&settings=" + std::to_string(Sessions::kFullMask) +
                       "&redirect_uri=blank.html&response_type=token&token_type=0&v=&state=&display=touch&ip_h=" + text::randomHex(18) + "&hash=" + hash + "&https=1";
    std::string page = pageHead(flow.russian ? "ВКонтакте | Разрешение доступа" : "VK | Request for access");
    page += "<div class=\"apps_access\">\n";
    if (flow.russian) {
        page += "<div class=\"apps_access_title\">Приложение запрашивает доступ к Вашему аккаунту</div>\n"
                "<div class=\"apps_access_item\">Доступ к аудиозаписям, статусу, стене, фотографиям, группам и друзьям</div>\n"
                "<div class=\"apps_access_item\">Доступ в любое время</div>\n";
    } else {
        page += "<div class=\"apps_access_title\">The application would like access to your account</div>\n"
                "<div class=\"apps_access_item\">Access to audio, status, wall, photos, groups and friends</div>\n"
                "<div class=\"apps_access_item\">Access Anytime</div>\n";
    }
    // The link keeps its bare ampersands, as VK writes it: clients read the hash out of the page text.
    page += "<a class=\"button\" href=\"" + link + "\">" + (flow.russian ? "Разрешить" : "Allow") + "</a>\n";
    // Cancel lands on blank.html with an error fragment and issues no token.
    page += "<a class=\"button_cancel\" href=\"" + text::htmlEscape(ex.origin.httpBase()) +
            "/blank.html#error=access_denied&error_reason=user_denied\">" + (flow.russian ? "Отмена" : "Cancel") + "</a>\n";
    page += "</div>\n";
    page += kPageFoot;
    return Answer::html(page);
}

// Each call issues a new token with the given mask. Example: uid 5550001 on a mock flow begun over
// TLS gives httpsBase() + "/auth/blank#access_token=" + token + "&expires_in=0&user_id=5550001".
Answer SignInPages::tokenRedirect(const Exchange& ex, const std::string& uid, long mask, const Sessions::Flow& flow) {
    std::string token = sessions_.issueToken(uid, mask);
    return Answer::redirect((flow.secure ? ex.origin.httpsBase() : ex.origin.httpBase()) + (flow.mock ? "/auth/blank" : "/blank.html") +
                            "#access_token=" + token + "&expires_in=0&user_id=" + uid);
}

// Static and independent of the request; shown for a stale grant link and for a mock grant with no
// signed-in user.
Answer SignInPages::errorPage(const std::string& message) {
    return Answer::html(pageHead("VK | Error") + "<div class=\"service_msg service_msg_warning\">" +
                        text::htmlEscape(message) + "</div>\n" + kPageFoot);
}

}  // namespace mockvk
