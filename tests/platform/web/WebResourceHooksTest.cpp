// The program answering a page's requests itself: through the extension in WebKit's web
// processes and the private scheme, never by changing the page's text.
#include "WebTesting.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSThread.h"
#include "platform/web/WebResourceHooks.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using tn_test::waitForWeb;

// Copies the text's characters one by one into the byte vector that WebResourceAnswer carries as a
// response body.
std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class WebResourceHooksTest : public tn_test::WebViewTest {
protected:
    void SetUp() override {
        WebViewTest::SetUp();
        // Each variant gets its own creative and its own script address, so a test can load a
        // script the page's process has not yet kept. The onerror handler makes a failed script
        // load show as the title 'failed', and the served script sets 'from the network', so the
        // title tells which path answered.
        for (const char* variant : {"v2", "v3", "v4"}) {
            std::string v = variant;
            server.setPage("/creative-" + v + ".html",
                           "<html><head><title>waiting</title><script src='/sdk/" + v +
                               "/mraid.js' onerror=\"document.title='failed'\"></script></head><body></body></html>");
            server.setPage("/sdk/" + v + "/mraid.js", tn_test::PageServer::Page{"document.title = 'from the network';",
                                                                              "application/javascript", 200, {}});
        }
    }
    void TearDown() override {
        // Removes every handler registered through add, so rules do not reach the next test's
        // pages.
        for (uint64_t h : handlers) WebResourceHooks::unregisterHandler(h);
    }

    // Loads a creative and answers the title its script left. A page's process keeps scripts it
    // has loaded, answered or not, under their own address: each variant has a script of its own.
    std::string titleAfterLoading(UIWebView* view, const std::string& variant = "v2") {
        // loadURL waits until the recorder sees the load end, so the script has run (or failed)
        // before the title is read.
        loadURL(view, server.url("/creative-" + variant + ".html"));
        return view->stringByEvaluatingJavaScriptFromString("document.title");
    }

    // Keeps the returned id so TearDown can unregister it even when the test fails early.
    uint64_t add(const std::string& name, WebResourceHooks::Decide decide, WebResourceHooks::Answer answer) {
        handlers.push_back(WebResourceHooks::registerHandler(name, std::move(decide), std::move(answer)));
        return handlers.back();
    }

    tn_test::PageServer server;
    std::vector<uint64_t> handlers;
};

TEST_F(WebResourceHooksTest, HandlerAnswersTheNamedScriptInPlaceOfTheNetwork) {
    std::mutex lock;
    std::vector<WebResourceRequest> decided;
    bool decidedOffTheMainThread = false;
    std::optional<WebResourceRequest> answered;
    UIWebView* answeredFor = nullptr;
    bool answeredOnMain = false;
    add(
        "mraid.js",
        [&](const WebResourceRequest& r) {
            // Decide is called off the main thread, as the expectation below checks, so what it
            // writes is guarded by this lock.
            std::lock_guard guard(lock);
            decided.push_back(r);
            decidedOffTheMainThread = !NSThread::isMainThread();
            return true;
        },
        [&](const WebResourceRequest& r, UIWebView* view, WebResourceHooks::Respond respond) {
            // Answer runs on the main thread, as answeredOnMain checks, so these captures need no
            // lock.
            answered = r;
            answeredFor = view;
            answeredOnMain = NSThread::isMainThread();
            respond(WebResourceAnswer{bytes("document.title = 'from the program';"), "application/javascript"});
        });
    auto view = makeWebView();
    EXPECT_EQ(titleAfterLoading(view.get()), "from the program");
    // Zero requests for the script proves the handler's bytes replaced the network fetch.
    EXPECT_EQ(server.requestsFor("/sdk/v2/mraid.js"), 0);
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(decided.size(), 1u);
        EXPECT_EQ(decided[0].URL, server.url("/sdk/v2/mraid.js"));
        EXPECT_EQ(decided[0].referer, server.url("/creative-v2.html"));
        EXPECT_TRUE(decidedOffTheMainThread);
    }
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->URL, server.url("/sdk/v2/mraid.js"));
    EXPECT_EQ(answeredFor, view.get());
    EXPECT_TRUE(answeredOnMain);
    // The page itself was not asked about: it does not end in the rule's name.
    EXPECT_EQ(server.requestsFor("/creative-v2.html"), 1);
}

// What no handler takes goes on unchanged: declined, another name, or nobody registered.
TEST_F(WebResourceHooksTest, RequestsNoHandlerTakesGoToTheNetworkUnchanged) {
    // One registration per case: the rule name the handler is given and what its decide returns.
    struct Case {
        const char* name;
        std::string rule;
        bool decide;
    };
    const Case cases[] = {
        {"declined", "mraid.js", false},
        {"another name", "other.js", true},
        {"only a different case", "MRAID.js", true},
        {"nobody", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        uint64_t handler = 0;
        // The "nobody" case registers nothing, so handler stays 0 and the unregister at the end is
        // skipped.
        if (std::string(c.name) != "nobody")
            handler = add(
                c.rule, [&](const WebResourceRequest&) { return ++asked, c.decide; },
                [](const WebResourceRequest&, UIWebView*, WebResourceHooks::Respond respond) {
                    respond(WebResourceAnswer{bytes("document.title = 'wrong';"), "application/javascript"});
                });
        // Earlier cases also fetched the script, so the count is compared with its value before
        // this load.
        int before = server.requestsFor("/sdk/v2/mraid.js");
        auto view = makeWebView();
        EXPECT_EQ(titleAfterLoading(view.get()), "from the network");
        EXPECT_EQ(server.requestsFor("/sdk/v2/mraid.js"), before + 1);
        // Only a handler whose rule names the request decides about it.
        EXPECT_EQ(asked, c.rule == "mraid.js" ? 1 : 0);
        if (handler) WebResourceHooks::unregisterHandler(handler);
    }
}

TEST_F(WebResourceHooksTest, AnswersMayComeLaterOrFail) {
    // Holds the respond callback so the test can answer after the answer handler has returned.
    std::optional<WebResourceHooks::Respond> pending;
    add(
        "mraid.js", [](const WebResourceRequest&) { return true; },
        [&](const WebResourceRequest&, UIWebView*, WebResourceHooks::Respond respond) { pending = std::move(respond); });
    auto view = makeWebView();
    // Loads without waiting for the end, since the load cannot end until the pending answer is
    // given.
    view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/creative-v2.html")).get()).get());
    ASSERT_TRUE(waitForWeb([&] { return pending.has_value(); }));
    // The page waits for its script.
    settle(view.get());
    // After settling, no load has ended: the page is still waiting for its script.
    EXPECT_EQ(recorder->ends(), 0);
    // Answered from another thread.
    std::thread([&] { (*pending)(WebResourceAnswer{bytes("document.title = 'late';"), "application/javascript"}); }).join();
    // Exactly one finished load once the late answer arrives from the other thread.
    ASSERT_TRUE(waitForWeb([&] { return recorder->finished == 1; }));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "late");

    // No answer fails the page's request, as a network failure would.
    pending.reset();
    add(
        "mraid.js", [](const WebResourceRequest&) { return true; },
        [](const WebResourceRequest&, UIWebView*, WebResourceHooks::Respond respond) { respond(std::nullopt); });
    // v3 is used because the page's process keeps the v2 script it already loaded.
    EXPECT_EQ(titleAfterLoading(view.get(), "v3"), "failed");
    // Neither script address reached the server: the first was answered late, the second was
    // failed by the handler.
    EXPECT_EQ(server.requestsFor("/sdk/v2/mraid.js") + server.requestsFor("/sdk/v3/mraid.js"), 0);
}

// Rules registered while pages already run reach their web processes.
TEST_F(WebResourceHooksTest, HandlersRegisteredLaterReachRunningPages) {
    auto view = makeWebView();
    // Loaded before any handler exists, so the script comes from the network.
    EXPECT_EQ(titleAfterLoading(view.get()), "from the network");
    uint64_t handler = add(
        "mraid.js", [](const WebResourceRequest&) { return true; },
        [](const WebResourceRequest&, UIWebView*, WebResourceHooks::Respond respond) {
            respond(WebResourceAnswer{bytes("document.title = 'from the program';"), "application/javascript"});
        });
    // rules lists the names of the registered handlers, here the single one just added.
    EXPECT_EQ(WebResourceHooks::rules(), (std::vector<std::string>{"mraid.js"}));
    EXPECT_EQ(titleAfterLoading(view.get(), "v3"), "from the program");
    WebResourceHooks::unregisterHandler(handler);
    EXPECT_TRUE(WebResourceHooks::rules().empty());
    // After unregistering, no rules remain, and a fresh script address (v4) goes to the network
    // again.
    EXPECT_EQ(titleAfterLoading(view.get(), "v4"), "from the network");
}

}  // namespace
