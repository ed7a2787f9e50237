// URL protocols answering the parts of pages routed to them, and what no protocol takes going
// out unchanged through URL loading.
#include "WebTesting.h"

#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/web/NSURLProtocol.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tn_test::waitForWeb;

// What the test protocols were asked and did.
struct ProtocolLog {
    std::vector<std::string> events;
    std::string referer;
    bool takeAll = false;
    bool fail = false;
};
ProtocolLog protocolLog;

// Answers every routed request it is allowed to with a script that names it.
class FirstProtocol : public NSURLProtocol {
    TN_DECLARE_CLASS(FirstProtocol, NSURLProtocol)
public:
    static bool canInit(rt::Class*, NSURLRequest* request) {
        protocolLog.events.push_back("asked first");
        return protocolLog.takeAll || request->URL()->query();
    }
    void startLoading() override {
        rt::Ref<NSString> referer = request()->valueForHTTPHeaderField("Referer"_ns);
        protocolLog.referer = referer ? referer->utf8() : "";
        protocolLog.events.push_back(std::string("start ") + name());
        rt::Ref<NSObject> c(client());
        if (protocolLog.fail) {
            rt::send(c.get(), NSURLProtocolClient::URLProtocolDidFailWithError, static_cast<NSURLProtocol*>(this),
                     NSError::errorWithDomain("test", 1, "no").get());
            return;
        }
        std::string body = std::string("document.title = '") + name() + "';";
        rt::Ref<NSURLResponse> response =
            NSURLResponse::alloc()->initWithURL(request()->URL(), "application/javascript"_ns, static_cast<long long>(body.size()), nullptr);
        rt::send(c.get(), NSURLProtocolClient::URLProtocolDidReceiveResponseCacheStoragePolicy, static_cast<NSURLProtocol*>(this),
                 response.get(), NSUInteger(0));
        rt::send(c.get(), NSURLProtocolClient::URLProtocolDidLoadData, static_cast<NSURLProtocol*>(this),
                 static_cast<NSData*>(NSData::dataWithBytes(body).get()));
        rt::send(c.get(), NSURLProtocolClient::URLProtocolDidFinishLoading, static_cast<NSURLProtocol*>(this));
    }
    void stopLoading() override { protocolLog.events.push_back(std::string("stop ") + name()); }
    virtual const char* name() const { return "first"; }

    FirstProtocol() noexcept = default;
};

TN_DEFINE_CLASS(FirstProtocol) { b.classMethod<&FirstProtocol::canInit>(NSURLProtocolSel::canInitWithRequest); }

class SecondProtocol : public FirstProtocol {
    TN_DECLARE_CLASS(SecondProtocol, FirstProtocol)
public:
    static bool canInit(rt::Class*, NSURLRequest*) {
        protocolLog.events.push_back("asked second");
        return protocolLog.takeAll;
    }
    const char* name() const override { return "second"; }
    SecondProtocol() noexcept = default;
};

TN_DEFINE_CLASS(SecondProtocol) { b.classMethod<&SecondProtocol::canInit>(NSURLProtocolSel::canInitWithRequest); }

class NSURLProtocolTest : public tn_test::WebViewTest {
protected:
    void SetUp() override {
        WebViewTest::SetUp();
        if (IsSkipped()) return;
        NSURLProtocol::routePageResourcesNamed("tn-routed.js");
        protocolLog = ProtocolLog{};
        server.setPage("/lib/tn-routed.js", tn_test::PageServer::Page{"document.title = 'network';", "application/javascript", 200, {}});
    }
    void TearDown() override {
        NSURLProtocol::unregisterClass(FirstProtocol::staticClass());
        NSURLProtocol::unregisterClass(SecondProtocol::staticClass());
    }

    // Loads a page whose script is the routed one and answers the title the script left.
    std::string titleOf(UIWebView* view, const std::string& script) {
        std::string page = server.url("/page-" + std::to_string(++pages) + ".html");
        server.setPage(page.substr(page.find("/page-")),
                       "<html><head><title>waiting</title><script src='" + script +
                           "' onerror=\"document.title='failed'\"></script></head><body></body></html>");
        loadURL(view, page);
        lastPage = page;
        return view->stringByEvaluatingJavaScriptFromString("document.title");
    }

    tn_test::PageServer server;
    int pages = 0;
    std::string lastPage;
};

TEST_F(NSURLProtocolTest, TheLatestRegisteredProtocolThatTakesARoutedPartAnswersIt) {
    ASSERT_TRUE(NSURLProtocol::registerClass(FirstProtocol::staticClass()));
    ASSERT_TRUE(NSURLProtocol::registerClass(SecondProtocol::staticClass()));
    auto view = makeWebView();
    // Only the first takes a request with a query: the second is asked, says no, then the first.
    EXPECT_EQ(titleOf(view.get(), "/lib/tn-routed.js?v=1"), "first");
    // stopLoading follows the end of the load, which the page may see first.
    ASSERT_TRUE(waitForWeb([] { return protocolLog.events.back() == "stop first"; }));
    EXPECT_EQ(protocolLog.events, (std::vector<std::string>{"asked second", "asked first", "start first", "stop first"}));
    // The part carries its page as Referer.
    EXPECT_EQ(protocolLog.referer, lastPage);

    protocolLog.events.clear();
    protocolLog.takeAll = true;
    EXPECT_EQ(titleOf(view.get(), "/lib/tn-routed.js?v=2"), "second");
    EXPECT_EQ(protocolLog.events.front(), "asked second");
    EXPECT_EQ(server.requestsFor("/lib/tn-routed.js"), 0);

    // Registering again moves a class to the front.
    ASSERT_TRUE(NSURLProtocol::registerClass(FirstProtocol::staticClass()));
    EXPECT_EQ(titleOf(view.get(), "/lib/tn-routed.js?v=3"), "first");
    EXPECT_FALSE(NSURLProtocol::registerClass(NSObject::staticClass()));
}

TEST_F(NSURLProtocolTest, WhatNoProtocolTakesGoesOutUnchangedAndAFailureFailsThePart) {
    auto view = makeWebView();
    EXPECT_EQ(titleOf(view.get(), "/lib/tn-routed.js"), "network");
    auto received = server.received();
    auto it = std::find_if(received.begin(), received.end(), [](const auto& r) { return r.path == "/lib/tn-routed.js"; });
    ASSERT_NE(it, received.end());
    EXPECT_EQ(it->referer, lastPage);
    // A status other than success fails the page's request, as it would fail a script.
    EXPECT_EQ(titleOf(view.get(), "/lib/missing/tn-routed.js"), "failed");

    ASSERT_TRUE(NSURLProtocol::registerClass(FirstProtocol::staticClass()));
    protocolLog.takeAll = true;
    protocolLog.fail = true;
    EXPECT_EQ(titleOf(view.get(), "/lib/tn-routed.js?v=4"), "failed");
    EXPECT_EQ(server.requestsFor("/lib/tn-routed.js"), 1);
}

}  // namespace
