/*
 * Drives the mock server's sign-in pages the way the application does. It fetches the authorize
 * page over plain HTTP, posts its form over TLS, reads the grant page's hash, and follows the
 * grant to a redirect carrying the token. Each test gets a fresh small server from the fixture.
 * postCredentials keeps every field the page gave and sets only e-mail and password, so the hidden
 * fields the server checks go back unchanged. Other tests cover a session cookie, a wrong
 * password, missing hidden fields, the Russian mock paths, and the captcha and looping-grant
 * faults.
 */
#include "mockvk/MockVkClient.h"
#include "mockvk/Text.h"

#include <gtest/gtest.h>

namespace {

using namespace tn_test;

// The authorize address the application asks for; tests send it unchanged, with and without a
// session cookie.
const char* kAuthorize =
    "/authorize?&client_id=3141592&scope=audio,offline,status,photos,wall,groups,friends&redirect_uri=blank.html"
    "&display=touch&response_type=token&_hash=0";

class SignInPagesTest : public ::testing::Test {
protected:
    // Keeps the data small. tls is left at its default, which gives a TLS listener, because the
    // form posts and grant requests go there.
    mockvk::ServerOptions small() {
        mockvk::ServerOptions options;
        options.songs = 3;
        options.friends = 1;
        options.catalogue = 0;
        return options;
    }

    // Posts the page's form as the application does: every field it gave, e-mail and password set.
    httplib::Result postCredentials(const std::string& page, const std::string& email, const std::string& password,
                                    const std::string& cookie = {}) {
        HtmlForm form = readForm(page);
        // Fails when the form's action is not the TLS listener's /login; rfind at position 0 is a
        // prefix test.
        EXPECT_EQ(form.action.rfind(server.httpsBaseUrl() + "/login", 0), 0u) << form.action;
        form.fields["email"] = email;
        form.fields["pass"] = password;
        // The client is already bound to the TLS base, so only the action's path and query are
        // posted to.
        std::string target = form.action.substr(server.httpsBaseUrl().size());
        httplib::Headers headers;
        // With no cookie given, no Cookie header is sent at all, as on a first sign-in.
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return tlsClient(server)->Post(target, headers, formBody(form.fields), "application/x-www-form-urlencoded");
    }

    static std::string cookieOf(const httplib::Response& response) {
        std::string set = response.get_header_value("Set-Cookie");
        // Keeps only name=value: "remixsid=abc; path=/" gives "remixsid=abc". With no Set-Cookie
        // header, find returns npos and the result is empty.
        return set.substr(0, set.find(';'));
    }

    // Built anew for each test, since gtest makes a new fixture object for every test.
    mockvk::Server server{small()};
};

TEST_F(SignInPagesTest, FormPostGrantAndTokenRedirect) {
    auto page = plainClient(server)->Get(kAuthorize);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("email"), std::string::npos);

    // The mixed-case address still signs in, so the e-mail is matched without regard to case.
    auto grant = postCredentials(page->body, "Demo@Tunorin.local", "demo");
    ASSERT_TRUE(grant);
    ASSERT_EQ(grant->status, 200);
    EXPECT_NE(grant->body.find("Access Anytime"), std::string::npos);
    // A page with "email" in it would make the application post its credentials again.
    EXPECT_EQ(grant->body.find("email"), std::string::npos);
    EXPECT_EQ(cookieOf(*grant).rfind("remixsid=", 0), 0u);

    // The hash is the value after the TLS base plus "/" in the grant page, ending at "&" or a
    // quote.
    std::string hash = valueAfter(grant->body, server.httpsBaseUrl() + "/", "hash");
    ASSERT_FALSE(hash.empty());
    // The grant request the application makes from that page; only a 302 counts as success.
    auto redirect = tlsClient(server)->Get(
        "/?act=grant_access&hash=" + hash +
        "&client_id=3141592&settings=336910&redirect_uri=blank.html&response_type=token&state=&display=touch");
    ASSERT_TRUE(redirect);
    ASSERT_EQ(redirect->status, 302);
    std::string location = redirect->get_header_value("Location");
    // The token comes back on the plain base, not the TLS one.
    ASSERT_EQ(location.rfind(server.baseUrl() + "/blank.html#access_token=", 0), 0u) << location;

    // The web sign-in splits the address at "=" and "&": pieces 1 and 5 are token and user.
    std::vector<std::string> pieces;
    for (const std::string& part : mockvk::text::split(location, '&')) {
        for (const std::string& piece : mockvk::text::split(part, '=')) pieces.push_back(piece);
    }
    // BASE/blank.html#access_token=T&expires_in=0&user_id=U splits into
    // BASE/blank.html#access_token, T, expires_in, 0, user_id, U. Any further "&" or "=" in the
    // address would shift these pieces.
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces[3], "0");  // expires_in
    EXPECT_EQ(pieces[5], server.state().account().uid);
    // The same user id, read the way the application reads the token redirect.
    EXPECT_EQ(valueAfter(location, server.baseUrl() + "/blank.html", "user_id"), pieces[5]);

    // The token taken from the address works as an API token.
    std::string settings = apiGet(server, "getUserSettings.xml", "access_token=" + pieces[1]);
    EXPECT_EQ(readXml(settings, "//response/settings").texts, std::vector<std::string>{"336910"});

    // The redirect's target page must itself exist on the plain listener.
    auto blank = plainClient(server)->Get("/blank.html");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->status, 200);
}

TEST_F(SignInPagesTest, WrongPasswordShowsTheFormAgain) {
    auto page = plainClient(server)->Get(kAuthorize);
    // Uses the authorize page's own form, so the password is the only thing wrong.
    auto again = postCredentials(page->body, mockvk::State::kDemoEmail, "not the password");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_NE(again->body.find("Invalid login or password"), std::string::npos);
    EXPECT_NE(again->body.find("email"), std::string::npos);
    EXPECT_EQ(again->body.find("Access Anytime"), std::string::npos);
    // A failed sign-in issues no session cookie and no token.
    EXPECT_FALSE(again->has_header("Set-Cookie"));
    EXPECT_TRUE(server.sessions().tokens().empty());
}

TEST_F(SignInPagesTest, PostWithoutTheHiddenFieldsIsRefused) {
    // Posted straight to the login path, without the hidden fields that the authorize page's form
    // carries.
    auto reply = tlsClient(server)->Post("/login?act=login", formBody({{"email", "demo@tunorin.local"}, {"pass", "demo"}}),
                                        "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find("Security check failed"), std::string::npos);
    EXPECT_EQ(reply->body.find("Access Anytime"), std::string::npos);
}

TEST_F(SignInPagesTest, AlreadyGrantedGoesStraightToTheToken) {
    auto page = plainClient(server)->Get(kAuthorize);
    auto grant = postCredentials(page->body, mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    std::string cookie = cookieOf(*grant);
    std::string hash = valueAfter(grant->body, server.httpsBaseUrl() + "/", "hash");
    // This grant issues the first token; the request lacks client_id and the other parameters and
    // still redirects.
    ASSERT_EQ(tlsClient(server)->Get("/?act=grant_access&hash=" + hash + "&settings=336910")->status, 302);

    // With the session cookie the authorize page redirects at once.
    auto again = plainClient(server)->Get(kAuthorize, httplib::Headers{{"Cookie", cookie}});
    ASSERT_TRUE(again);
    ASSERT_EQ(again->status, 302);
    // A second token, issued from the cookie alone.
    EXPECT_FALSE(valueAfter(again->get_header_value("Location"), server.baseUrl() + "/blank.html", "access_token").empty());

    // Without it the credentials are asked for, and then the token follows without a grant page.
    auto fresh = plainClient(server)->Get(kAuthorize);
    ASSERT_EQ(fresh->status, 200);
    // A new sign-in without the cookie: because the grant was already given, the post itself
    // redirects.
    auto direct = postCredentials(fresh->body, mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->status, 302);
    // One token for each of the three redirects above.
    EXPECT_EQ(server.sessions().tokens().size(), 3u);
}

TEST_F(SignInPagesTest, SessionWithoutGrantShowsTheGrantPage) {
    auto page = plainClient(server)->Get(kAuthorize);
    auto grant = postCredentials(page->body, mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    // The cookie is valid but no grant was made, so the page asks for the grant, not for the
    // credentials.
    auto again = plainClient(server)->Get(kAuthorize, httplib::Headers{{"Cookie", cookieOf(*grant)}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_NE(again->body.find("Access Anytime"), std::string::npos);
    EXPECT_EQ(again->body.find("email"), std::string::npos);
}

TEST_F(SignInPagesTest, MockPathsSignInAndAnswerTheProfile) {
    // The mock's own sign-in path; lang=ru gives the Russian grant page checked below.
    auto page = plainClient(server)->Get("/auth/login?lang=ru");
    ASSERT_TRUE(page);
    auto grant = postCredentials(page->body, mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_EQ(grant->status, 200);
    EXPECT_NE(grant->body.find("в любое время"), std::string::npos);

    // With the session cookie, this path redirects to the token without a grant request.
    auto redirect = plainClient(server)->Get("/auth/redirect_to_token", httplib::Headers{{"Cookie", cookieOf(*grant)}});
    ASSERT_TRUE(redirect);
    ASSERT_EQ(redirect->status, 302);
    std::string location = redirect->get_header_value("Location");
    std::string token = valueAfter(location, server.baseUrl() + "/auth/blank", "access_token");
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(valueAfter(location, server.baseUrl() + "/auth/blank", "user_id"), server.state().account().uid);
    // The issued token is in the server's session store.
    EXPECT_TRUE(server.sessions().token(token));

    // With an empty query, apiGet adds its own demo-account token, so the profile returned is the
    // demo account's.
    std::string profile = apiGet(server, "getProfiles.xml", "");
    EXPECT_EQ(readXml(profile, "//user/uid").texts, std::vector<std::string>{server.state().account().uid});
    EXPECT_EQ(readXml(profile, "//user/bdate").texts, std::vector<std::string>{"14.02.1990"});
}

TEST_F(SignInPagesTest, CaptchaInsteadOfTheGrant) {
    // Set before the post, so the sign-in answers with the captcha form.
    server.faults().setCaptchaOnSignIn(true);
    auto page = plainClient(server)->Get(kAuthorize);
    auto captcha = postCredentials(page->body, mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    ASSERT_TRUE(captcha);
    EXPECT_NE(captcha->body.find("name=\"captcha_key\""), std::string::npos);
    EXPECT_EQ(captcha->body.find("Access Anytime"), std::string::npos);
    // The captcha image is served on the plain listener; bytes 1 to 3 of a PNG signature spell
    // PNG.
    auto picture = plainClient(server)->Get("/captcha.png");
    EXPECT_EQ(picture->body.substr(1, 3), "PNG");
}

TEST_F(SignInPagesTest, GrantThatLoopsNeverRedirects) {
    // With this fault, the grant request keeps answering with the grant page.
    server.faults().setGrantLoops(true);
    auto page = plainClient(server)->Get(kAuthorize);
    auto grant = postCredentials(page->body, mockvk::State::kDemoEmail, mockvk::State::kDemoPassword);
    std::string hash = valueAfter(grant->body, server.httpsBaseUrl() + "/", "hash");
    auto again = tlsClient(server)->Get("/?act=grant_access&hash=" + hash + "&settings=336910");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_NE(again->body.find("Access Anytime"), std::string::npos);
    // A grant that never redirects issues no token.
    EXPECT_TRUE(server.sessions().tokens().empty());
}

TEST_F(SignInPagesTest, GrantWithoutHashFails) {
    // With no hash, the server answers with a page rather than a redirect.
    auto reply = tlsClient(server)->Get("/?act=grant_access&client_id=3141592&settings=336910");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_FALSE(reply->has_header("Location"));
}

}  // namespace
