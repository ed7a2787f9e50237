// The web view against the local VK server: pages over TLS with the configuration's extra
// certificate authority, and VK's web sign-in filled in by script.
#include "WebTesting.h"

#include "mockvk/Server.h"
#include "platform/foundation/url/NSURLError.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using tn_test::waitForWeb;
using tn_test::WebViewRecorder;
using Events = std::vector<std::string>;

// Certificates are always verified: the local server's authority is trusted only when the
// configuration names its file; without it the page fails as untrusted.
TEST_F(UIWebViewTest, HttpsPagesLoadOnlyWithTheExtraAuthority) {
    mockvk::Server vk;
    struct Case {
        bool trustAuthority;
        Events reports;
    };
    const Case cases[] = {
        {false, {"start", "fail " + std::to_string(NSURLErrorServerCertificateUntrusted)}},
        {true, {"start", "finish"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trustAuthority ? "with the authority" : "without the authority");
        // A sandbox (and so a WebKit context) of its own for each case.
        tn::ScopedConfiguration scope([&](tn::Settings& s) { s.extraCaFile = c.trustAuthority ? vk.caCertificatePath() : ""; });
        auto view = makeWebView();
        recorder->clear();
        loadURL(view.get(), vk.httpsBaseUrl() + "/blank.html");
        settle(view.get());
        EXPECT_EQ(recorder->reports(), c.reports);
        if (!c.trustAuthority) {
            ASSERT_EQ(recorder->errors.size(), 1u);
            EXPECT_EQ(recorder->errors[0]->domain()->utf8(), "NSURLErrorDomain");
        }
    }
}

// VK's sign-in page, as the web sign-in screen drives it: the form filled in and sent by
// script, the grant followed, and the redirect with the token seen in the question, where the
// delegate refuses it so that the token never loads a page.
TEST_F(UIWebViewTest, SignInFormFilledByScriptEndsInTheTokenRedirect) {
    mockvk::Server vk;
    tn::ScopedConfiguration scope([&](tn::Settings& s) { s.extraCaFile = vk.caCertificatePath(); });
    auto view = makeWebView();
    std::optional<std::string> tokenURL;
    recorder->answer = [&](const WebViewRecorder::Question& q) {
        if (q.url.find("access_token=") == std::string::npos) return true;
        tokenURL = q.url;
        return false;
    };
    loadURL(view.get(), vk.baseUrl() +
                            "/authorize?&client_id=3116505&scope=audio,offline,status,photos,wall,groups,friends"
                            "&redirect_uri=blank.html&display=touch&response_type=token&_hash=0");
    ASSERT_EQ(recorder->reports(), (Events{"start", "finish"}));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.getElementsByName('pass').length"), "1");

    int finished = recorder->finished;
    view->stringByEvaluatingJavaScriptFromString(
        "var email = document.getElementsByName('email')[0]; email.value='demo@tunorin.local';"
        "var pass = document.getElementsByName('pass')[0]; pass.value='demo';"
        "document.forms[0].submit();");
    ASSERT_TRUE(waitForWeb([&] { return recorder->finished > finished; }));
    // The form went over TLS to the sign-in host, as a submitted form.
    const WebViewRecorder::Question& sent = recorder->questions.back();
    EXPECT_EQ(sent.type, UIWebViewNavigationTypeFormSubmitted);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url.rfind(vk.httpsBaseUrl() + "/login?", 0), 0u) << sent.url;
    EXPECT_NE(view->stringByEvaluatingJavaScriptFromString("document.body.innerHTML").find("Access Anytime"), std::string::npos);

    view->stringByEvaluatingJavaScriptFromString("document.getElementsByClassName('button')[0].click()");
    ASSERT_TRUE(waitForWeb([&] { return tokenURL.has_value(); }));
    settle(view.get());
    EXPECT_EQ(tokenURL->rfind(vk.baseUrl() + "/blank.html#access_token=", 0), 0u) << *tokenURL;
    EXPECT_NE(tokenURL->find("&user_id="), std::string::npos);
    // The refused redirect loaded nothing and reported no failure; the grant page stays.
    EXPECT_EQ(recorder->failed, 0) << testing::PrintToString(recorder->events);
    EXPECT_EQ(view->request()->URL()->absoluteString()->utf8().find("access_token"), std::string::npos);
    EXPECT_EQ(vk.requests().count("/blank.html"), 0u);
}

}  // namespace
