// The console sign-in against the local VK server: what it prints when the sign-in fails.
#include "app/ConsoleScreens.h"

#include "AppTesting.h"
#include "localserver/RefusedPort.h"
#include "mockvk/Server.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/url/NSURLConnection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class ConsoleLoginViewControllerTest : public tn_test::AppDelegateTest {
protected:
    void TearDown() override {
        NSURLConnection::setExtraCertificateAuthorityFile("");
        AppDelegateTest::TearDown();
    }
};

// Each failure names its cause; a server whose certificate is not trusted was reached, so it is
// not reported as one that could not be reached.
TEST_F(ConsoleLoginViewControllerTest, AFailedSignInSaysWhy) {
    mockvk::Server server;
    localserver::RefusedPort refused;
    struct Case {
        const char* name;
        bool refusedHost;
        bool trustServer;
        const char* password;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"untrusted certificate", false, false, mockvk::State::kDemoPassword,
         "sign-in: failed: the VK server's certificate is not trusted"},
        {"refused connection", true, true, mockvk::State::kDemoPassword,
         "sign-in: failed: the VK server could not be reached"},
        {"wrong password", false, true, "wrong", "sign-in: failed: VK refused the e-mail or password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tn::ScopedConfiguration configuration([&](tn::Settings& s) {
            s.vkOAuthBase = c.refusedHost ? refused.url() : server.baseUrl();
            s.vkLoginBase = server.httpsBaseUrl();
            s.vkApiBase = server.httpsBaseUrl();
            s.vkMockBase = server.baseUrl();
            s.vkClientId = "5551234";
            s.mockVkApi = false;
            s.extraCaFile = c.trustServer ? server.caCertificatePath() : "";
        });
        NSURLConnection::setExtraCertificateAuthorityFile(c.trustServer ? server.caCertificatePath() : "");

        std::vector<std::string> lines;
        bool failed = false;
        app::ConsoleScreenFactory factory([&](const std::string& line) { lines.push_back(line); },
                                          app::ConsoleAccount{mockvk::State::kDemoEmail, c.password});
        factory.setSignInFailedHandler([&] { failed = true; });
        rt::Ref<UIViewController> login = factory.makeLoginViewController(nullptr);
        login->viewDidAppear(false);
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return failed; }, 20.0));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
        // The credentials reached the sign-in host only where its certificate was trusted.
        const size_t posts = server.requests().count("/login");
        EXPECT_EQ(posts, c.trustServer && !c.refusedHost ? 1u : 0u);
        server.requests().clear();
    }
}

}  // namespace
