// Website data in the program's store under the sandbox, and the deletion of all cookies of the
// process reaching it, with web views alive and before any is made.
#include "WebTesting.h"

#include "platform/foundation/url/NSHTTPCookieStorage.h"
#include "platform/web/detail/WebEngine.h"

#include <glib-object.h>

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
    static void markGone(gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }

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
    // The store an earlier run left: the cookie file a page's cookie went to in another sandbox,
    // copied here and to a control sandbox. No web view of this process has opened this one.
    auto copyCookiesTo = [&](const std::string& to, const std::string& from) {
        std::filesystem::create_directories(std::filesystem::path(cookieFile(to)).parent_path());
        std::filesystem::copy_file(cookieFile(from), cookieFile(to));
    };
    {
        tn::ScopedConfiguration earlierRun;
        auto view = makeWebView();
        EXPECT_EQ(cookieAfterLoading(view.get(), "/set.html"), "visit=1");
        ASSERT_TRUE(waitForWeb([&] { return std::filesystem::exists(cookieFile(earlierRun.sandboxRoot())); }));
        copyCookiesTo(root, earlierRun.sandboxRoot());
        tn::ScopedConfiguration control;
        copyCookiesTo(control.sandboxRoot(), earlierRun.sandboxRoot());
        // The copied store holds the cookie.
        auto controlView = makeWebView();
        EXPECT_EQ(cookieAfterLoading(controlView.get(), "/show.html"), "visit=1");
    }
    NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
    auto next = makeWebView();
    EXPECT_EQ(cookieAfterLoading(next.get(), "/show.html"), "");
    EXPECT_EQ(server.received().back().cookie, "");
}

// A store on disk keeps its WebKit context after its pages and its sandbox went, and a sandbox
// in force again gets it back: once WebKit has ended a store, removing its cache folder (as a
// test's sandbox goes) crashes WebKit's network process under the pages of the other stores it
// serves. Memory-only stores, which have no folders, go with their last page.
TEST_F(WebDataStoreTest, AStoreOnDiskKeepsItsContextWhenItsPagesAndSandboxGo) {
    using web::detail::WebEngine;
    struct Case {
        bool ephemeral;
        bool kept;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.ephemeral ? "memory only" : "on disk");
        WebDataStore::setEphemeral(c.ephemeral);
        bool gone = false;
        WebKitWebContext* first = nullptr;
        {
            tn::ScopedConfiguration sandbox;
            auto view = makeWebView();
            loadURL(view.get(), server.url("/show.html"));
            first = WebEngine::shared().newPageContext();
            ASSERT_NE(first, nullptr);
            g_object_weak_ref(reinterpret_cast<GObject*>(first), markGone, &gone);
            g_object_unref(first);
            {
                // Another sandbox's page while the first sandbox's page is still there.
                tn::ScopedConfiguration elsewhere;
                auto other = makeWebView();
                view = nullptr;
                loadURL(other.get(), server.url("/show.html"));
            }
            // The first sandbox again.
            WebKitWebContext* again = WebEngine::shared().newPageContext();
            // (A context that went may leave its address to a new one.)
            EXPECT_EQ(again == first && !gone, c.kept);
            g_object_unref(again);
            // Yet another sandbox, and the first one's folders go.
            tn::ScopedConfiguration third;
            auto next = makeWebView();
        }
        if (c.kept) EXPECT_FALSE(gone);
        else EXPECT_TRUE(waitForWeb([&] { return gone; }));
        if (!gone) g_object_weak_unref(reinterpret_cast<GObject*>(first), markGone, &gone);
    }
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
