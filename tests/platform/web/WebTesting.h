// Shared pieces of the web view tests: a delegate that records what a web view tells it, a
// local page server on 127.0.0.1, and a fixture with a fresh sandbox and memory-only website
// data. WebKit runs on real time: the tests wait for its events, each wait bounded.
#pragma once

#include "platform/foundation/Configuration.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/LocalHttpServer.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/runtime/Runtime.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/UIWebView.h"
#include "platform/web/WebDataStore.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tn_test {

// What WebKit's answers may take on a busy machine.
inline constexpr double kWebWait = 30.0;

inline bool waitForWeb(const std::function<bool()>& done, double seconds = kWebWait) {
    return runMainLoopUntil(done, seconds);
}

// Hears a web view's delegate contract and answers its questions.
class WebViewRecorder : public NSObject {
    TN_DECLARE_CLASS(WebViewRecorder, NSObject)
public:
    struct Question {
        std::string url;
        NSInteger type = -1;
        std::string method;
        std::string userAgent;
    };

    bool shouldStart(UIWebView* view, NSURLRequest* request, NSInteger type) {
        Question q;
        q.url = request && request->URL() ? request->URL()->absoluteString()->utf8() : "";
        q.type = type;
        q.method = request ? request->method() : "";
        if (request) {
            rt::Ref<NSString> agent = request->valueForHTTPHeaderField(NSString::with("User-Agent").get());
            q.userAgent = agent ? agent->utf8() : "";
        }
        questions.push_back(q);
        events.push_back("ask " + q.url);
        return answer ? answer(q) : true;
    }
    void didStart(UIWebView*) { events.push_back("start"); }
    void didFinish(UIWebView*) {
        events.push_back("finish");
        ++finished;
    }
    void didFail(UIWebView*, NSError* error) {
        events.push_back("fail " + std::to_string(error ? error->code() : 0));
        errors.push_back(rt::Ref<NSError>(error));
        ++failed;
    }

    // Loads that ended, either way.
    int ends() const { return finished + failed; }
    // The events that are not questions, in order.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("ask ", 0) != 0) out.push_back(e);
        return out;
    }
    void clear() {
        questions.clear();
        events.clear();
        errors.clear();
        finished = failed = 0;
    }

    std::function<bool(const Question&)> answer;
    std::vector<Question> questions;
    std::vector<std::string> events;
    std::vector<rt::Ref<NSError>> errors;
    int finished = 0, failed = 0;
};

// A page server on 127.0.0.1: pages by path, set by the test at any time, and every request it
// received (path and headers).
class PageServer {
public:
    struct Page {
        std::string body;
        std::string contentType = "text/html; charset=utf-8";
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct Received {
        std::string path;
        std::string referer;
        std::string cookie;
    };

    PageServer() {
        server_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Page page;
            bool found = false;
            {
                std::lock_guard lock(lock_);
                received_.push_back({req.path, req.get_header_value("Referer"), req.get_header_value("Cookie")});
                auto it = pages_.find(req.path);
                if (it != pages_.end()) {
                    page = it->second;
                    found = true;
                }
            }
            if (!found) {
                res.status = 404;
                res.set_content("<html><head><title>Not Found</title></head><body>not found</body></html>", "text/html");
                return;
            }
            res.status = page.status;
            for (const auto& [name, value] : page.headers) res.set_header(name, value);
            res.set_content(page.body, page.contentType);
        });
        server_.start();
    }

    void setPage(const std::string& path, Page page) {
        std::lock_guard lock(lock_);
        pages_[path] = std::move(page);
    }
    void setPage(const std::string& path, const std::string& html) { setPage(path, Page{html}); }
    std::string url(const std::string& path) const { return server_.url(path); }
    int port() const { return server_.port(); }
    std::vector<Received> received() {
        std::lock_guard lock(lock_);
        return received_;
    }
    int requestsFor(const std::string& path) {
        int n = 0;
        for (const auto& r : received())
            if (r.path == path) ++n;
        return n;
    }

private:
    LocalHttpServer server_;
    std::mutex lock_;
    std::map<std::string, Page> pages_;
    std::vector<Received> received_;
};

inline bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* display = std::getenv(name);
        if (display && *display) return true;
    }
    return false;
}

// A fresh sandbox, memory-only website data, a recording delegate; skipped by hand without a
// display (scripts/test runs every web test under Xvfb).
class WebViewTest : public testing::Test {
protected:
    void SetUp() override {
        if (!hasDisplay()) GTEST_SKIP() << "web views need a display: run under xvfb-run (scripts/test does)";
        WebDataStore::setEphemeral(true);
        recorder = WebViewRecorder::alloc();
    }

    rt::Ref<UIWebView> makeWebView(CGRect frame = CGRectMake(0, 0, 320, 460)) {
        rt::Ref<UIWebView> view = UIView::make<UIWebView>(frame);
        EXPECT_TRUE(view->hasPage());
        view->setDelegate(recorder.get());
        return view;
    }

    // Loads the text and waits for its load to end; true when it finished.
    bool loadHTML(UIWebView* view, const std::string& html, const std::string& base) {
        int ends = recorder->ends();
        rt::Ref<NSURL> baseURL = base.empty() ? nullptr : NSURL::URLWithString(base);
        view->loadHTMLStringBaseURL(html, baseURL.get());
        return waitForWeb([&] { return recorder->ends() > ends; }) && recorder->events.back() == "finish";
    }

    // Loads the address and waits for its load to end.
    void loadURL(UIWebView* view, const std::string& url, double timeout = NSURLRequestDefaultTimeoutInterval) {
        int ends = recorder->ends();
        view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(url).get(), NSURLRequestUseProtocolCachePolicy,
                                                       timeout)
                              .get());
        EXPECT_TRUE(waitForWeb([&] { return recorder->ends() > ends; })) << url;
    }

    // A script's round trip: events WebKit sent before it have arrived when it answers.
    void settle(UIWebView* view) { view->stringByEvaluatingJavaScriptFromString("0"); }

    tn::ScopedConfiguration config;
    rt::Ref<WebViewRecorder> recorder;
};

}  // namespace tn_test

// The web view's own tests share one fixture: a page server beside the recording delegate.
class UIWebViewTest : public tn_test::WebViewTest {
protected:
    tn_test::PageServer server;
};

namespace tn_test {

}  // namespace tn_test
