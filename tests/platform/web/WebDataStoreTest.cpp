// Website data in the program's store under the sandbox, and the deletion of all cookies of the
// process reaching it, with web views alive and before any is made.
#include "WebTesting.h"

#include "platform/foundation/url/NSHTTPCookieStorage.h"

#include <filesystem>
#include <string>

namespace {

using tn_test::waitForWeb;

class WebDataStoreTest : public tn_test::WebViewTest {
protected:
    void SetUp() override {
        WebViewTest::SetUp();
        if (IsSkipped()) return;
        WebDataStore::setEphemeral(false);
        server.setPage("/set.html", tn_test::PageServer::Page{
                                        "<html><body>set</body></html>", "text/html", 200,
                                        {{"Set-Cookie", "visit=1; Path=/; Max-Age=3600"}}});
        server.setPage("/show.html", "<html><body>show</body></html>");
    }
    void TearDown() override { WebDataStore::setEphemeral(true); }

    std::string cookieAfterLoading(UIWebView* view, const std::string& path) {
        loadURL(view, server.url(path));
        return view->stringByEvaluatingJavaScriptFromString("document.cookie");
    }

    std::string cookieFile(const std::string& root) const { return root + "/Library/WebKit/cookies.sqlite"; }

    tn_test::PageServer server;
};

TEST_F(WebDataStoreTest, CookiesSurviveAReloadInTheProgramsStoreAndGoWithDeleteAll) {
    EXPECT_FALSE(WebDataStore::isEphemeral());
    auto view = makeWebView();
    EXPECT_EQ(cookieAfterLoading(view.get(), "/set.html"), "visit=1");
    EXPECT_EQ(cookieAfterLoading(view.get(), "/show.html"), "visit=1");
    int finished = recorder->finished;
    view->reload();
    ASSERT_TRUE(waitForWeb([&] { return recorder->finished > finished; }));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.cookie"), "visit=1");
    EXPECT_EQ(server.received().back().cookie, "visit=1");
    // Kept under the sandbox.
    EXPECT_TRUE(waitForWeb([&] { return std::filesystem::exists(cookieFile(config.sandboxRoot())); }));

    NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
    // WebKit deletes in its network process; the next pages see the store without them. A load
    // whose request left before the deletion landed may still read an empty store in its page:
    // the wait is for a load that neither sent nor shows the cookie.
    EXPECT_TRUE(waitForWeb([&] {
        return cookieAfterLoading(view.get(), "/show.html").empty() && server.received().back().cookie.empty();
    }));
    EXPECT_EQ(server.received().back().cookie, "");
}

// At start-up the program deletes all cookies before any web view exists: the cookies an
// earlier run stored for the web views go too.
TEST_F(WebDataStoreTest, DeletingAllCookiesBeforeAnyWebViewReachesTheStoredOnes) {
    std::string root = config.sandboxRoot();
    {
        auto earlierRun = makeWebView();
        EXPECT_EQ(cookieAfterLoading(earlierRun.get(), "/set.html"), "visit=1");
        ASSERT_TRUE(waitForWeb([&] { return std::filesystem::exists(cookieFile(root)); }));
    }
    {
        // Another sandbox takes over, so nothing in the process holds the first one's store.
        tn::ScopedConfiguration elsewhere;
        auto other = makeWebView();
        EXPECT_EQ(cookieAfterLoading(other.get(), "/show.html"), "");
    }
    // The first sandbox again, as at the next start: nothing has opened its store yet.
    tn::ScopedConfiguration again([&](tn::Settings& s) { s.sandboxRoot = root; });
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
    auto next = makeWebView();
    EXPECT_EQ(cookieAfterLoading(next.get(), "/show.html"), "");
    EXPECT_EQ(server.received().back().cookie, "");
}

TEST_F(WebDataStoreTest, MemoryOnlyDataLeavesNothingUnderTheSandbox) {
    WebDataStore::setEphemeral(true);
    auto view = makeWebView();
    EXPECT_EQ(cookieAfterLoading(view.get(), "/set.html"), "visit=1");
    view->stringByEvaluatingJavaScriptFromString("localStorage.setItem('k', 'v')");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("localStorage.getItem('k')"), "v");
    EXPECT_FALSE(std::filesystem::exists(config.sandboxRoot() + "/Library/WebKit"));
}

}  // namespace
