/*
 * Tests the mock ad server over plain HTTP, with one test for the TLS listener. The builder script
 * it serves is run in an embedded Duktape engine whose ADKIT_deliver hook collects each message
 * URL instead of loading it. parse and decode then split those akmsg URLs into a name and decoded
 * parameters for checking. Other tests fetch ads by slot and check status, one header and a body
 * fragment, and override and clear a slot's reply. They also fetch overlays, MRAID scripts, pings,
 * click redirects and reports, and hold a path until it is released or the server stops.
 */
#include "mockads/Server.h"

#include "localserver/RefusedPort.h"

#include <duktape.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Redirects are not followed, so tests can read the 302 status and Location header themselves.
std::unique_ptr<httplib::Client> client(const mockads::Server& server) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    c->set_follow_location(false);
    return c;
}

// A failed request reads as an empty string, so a missing header and a failed call compare the
// same.
std::string header(const httplib::Result& r, const char* name) { return r ? r->get_header_value(name) : ""; }

// Waits for another thread's event, with a bound in real time.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(20)) {
    // Busy-waits with yield instead of sleeping; the deadline, 20 seconds by default, keeps a test
    // from hanging if the event never comes.
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// The builder script run by a JavaScript engine, its messages collected instead of loaded in
// frames.
class ScriptRun {
public:
    // A raw pointer to this object is stored on the global object under a key starting with byte
    // 0xff, Duktape's hidden-symbol form that script code can't reach; deliver reads it back to
    // find the instance.
    explicit ScriptRun(const std::string& script) : ctx_(duk_create_heap_default()) {
        duk_push_global_object(ctx_);
        duk_push_pointer(ctx_, this);
        duk_put_prop_string(ctx_, -2, "\xff" "run");
        // ADKIT_deliver takes exactly one argument and is the only route by which the script's
        // messages reach C++.
        duk_push_c_function(ctx_, &ScriptRun::deliver, 1);
        duk_put_prop_string(ctx_, -2, "ADKIT_deliver");
        duk_pop(ctx_);
        // The script is evaluated once in protected mode; on failure the error value left on the
        // stack is turned into text before the single pop, which runs either way.
        ok_ = duk_peval_string(ctx_, script.c_str()) == 0;
        if (!ok_) error_ = duk_safe_to_string(ctx_, -1);
        duk_pop(ctx_);
    }
    // Copying is deleted because the heap holds a pointer to this instance and each copy would
    // destroy the same heap.
    ~ScriptRun() { duk_destroy_heap(ctx_); }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    // Runs a call and answers the messages it sent.
    std::vector<std::string> call(const std::string& code) {
        // Earlier messages are cleared so the result holds only what this code sent; an evaluation
        // error lands in error_, and messages sent before it are still returned.
        messages_.clear();
        if (duk_peval_string(ctx_, code.c_str()) != 0) error_ = duk_safe_to_string(ctx_, -1);
        duk_pop(ctx_);
        return messages_;
    }

private:
    // Duktape passes the message at index 0; the instance pointer is fetched from the hidden
    // global and both pushed values are popped before the argument is coerced to a string and
    // stored.
    static duk_ret_t deliver(duk_context* ctx) {
        duk_push_global_object(ctx);
        duk_get_prop_string(ctx, -1, "\xff" "run");
        auto* self = static_cast<ScriptRun*>(duk_get_pointer(ctx, -1));
        duk_pop_2(ctx);
        self->messages_.push_back(duk_safe_to_string(ctx, 0));
        return 0;
    }

    duk_context* ctx_;
    bool ok_{false};
    std::string error_;
    std::vector<std::string> messages_;
};

// "akmsg://adkit/name?a=1&b=2" into its name and decoded parameters.
struct Message {
    std::string name;
    std::map<std::string, std::string> parameters;
};

// Replaces each %XX with the byte it encodes, e.g. "%7B%22" becomes "{\"". A '%' without two
// characters after it stays literal, and '+' is not turned into a space.
std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

Message parse(const std::string& url) {
    Message m;
    const std::string prefix = "akmsg://adkit/";
    EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
    size_t q = url.find('?');
    m.name = url.substr(prefix.size(), q == std::string::npos ? std::string::npos : q - prefix.size());
    if (q == std::string::npos) return m;
    std::string query = url.substr(q + 1);
    size_t start = 0;
    // Using <= lets an empty trailing piece after a final '&' be visited; the npos break is what
    // ends the loop.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        std::string piece = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = piece.find('=');
        if (eq != std::string::npos) m.parameters[decode(piece.substr(0, eq))] = decode(piece.substr(eq + 1));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return m;
}

// Both script paths must pass the same set of checks.
TEST(MockAdsServerTest, BuilderScriptAnswersThroughCommands) {
    mockads::Server server({.tls = false});
    auto c = client(server);
    for (const char* path : {"/mads/static/sdk/native/sdk-core-v40.js", "/safa/sdk-core-v40.js"}) {
        auto r = c->Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(header(r, "Content-Type").rfind("application/javascript", 0), 0u);
        // Last-Modified must equal the HTTP-date form of the server's script time, which the
        // revalidation test relies on.
        EXPECT_EQ(header(r, "Last-Modified"), mockads::httpDate(server.scriptModified()));

        // A fresh engine per path keeps state from the first script from satisfying the second
        // path's checks.
        ScriptRun run(r->body);
        ASSERT_TRUE(run.ok()) << run.error();
        // A complete request yields one loadAdURL message whose url carries the request's fields
        // in order and the extras object percent-encoded as JSON.
        std::vector<std::string> sent =
            run.call(R"(ADKIT_buildAdURL({"request_id":"7","slotname":"plain","swipeable":"1","extras":{"gw":"1"}});)");
        ASSERT_EQ(sent.size(), 1u) << run.error();
        Message built = parse(sent[0]);
        EXPECT_EQ(built.name, "loadAdURL");
        EXPECT_EQ(built.parameters["request_id"], "7");
        EXPECT_EQ(built.parameters["request_scenario"], "online_request");
        EXPECT_EQ(built.parameters["check_oid"], "1");
        EXPECT_EQ(built.parameters["activation_overlay_url"], server.baseUrl() + "/mads/overlay?slotname=plain");
        EXPECT_EQ(built.parameters["url"], server.baseUrl() + "/mads/ad?request_id=7&slotname=plain&swipeable=1&extras=" +
                                               "%7B%22gw%22%3A%221%22%7D");
        EXPECT_FALSE(built.parameters.contains("errors"));

        // at(0) throws if nothing was sent, failing the test instead of reading out of range; a
        // request without slotname is answered with invalidRequest, and the script-errors slot
        // adds an errors parameter.
        Message invalid = parse(run.call(R"(ADKIT_buildAdURL({"request_id":"8"});)").at(0));
        EXPECT_EQ(invalid.name, "invalidRequest");
        EXPECT_EQ(invalid.parameters["request_id"], "8");
        EXPECT_TRUE(parse(run.call(R"(ADKIT_buildAdURL({"request_id":"9","slotname":"script-errors"});)").at(0))
                        .parameters.contains("errors"));

        // Every MRAID and report path is absolute on this server's base URL, and as_domains is its
        // host.
        Message constants = parse(run.call("ADKIT_getSdkConstants();").at(0));
        EXPECT_EQ(constants.name, "loadSdkConstants");
        EXPECT_EQ(constants.parameters["mraid_banner_path"], server.baseUrl() + "/mraid/v1/mraid_app_banner.js");
        EXPECT_EQ(constants.parameters["mraid_interstitial_path"], server.baseUrl() + "/mraid/v1/mraid_app_interstitial.js");
        EXPECT_EQ(constants.parameters["mraid_expanded_banner_path"],
                  server.baseUrl() + "/mraid/v1/mraid_app_expanded_banner.js");
        EXPECT_EQ(constants.parameters["mraid_disable_redirect"], "0");
        EXPECT_EQ(constants.parameters["bad_ad_report_path"], server.baseUrl() + "/s/reportAd");
        EXPECT_EQ(constants.parameters["as_domains"], "127.0.0.1");
    }
}

TEST(MockAdsServerTest, BuilderScriptRevalidation) {
    mockads::Server server({.tls = false});
    auto c = client(server);
    const std::string path = "/mads/static/sdk/native/sdk-core-v40.js";
    std::string modified = mockads::httpDate(server.scriptModified());
    // The ad library sends the date without its zone.
    std::string zoneless = modified.substr(0, modified.size() - 4);
    // While the script is unchanged, both the exact date and the zoneless one get 304 with an
    // empty body.
    for (const std::string& since : {modified, zoneless}) {
        auto r = c->Get(path, {{"If-Modified-Since", since}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 304) << since;
        EXPECT_TRUE(r->body.empty());
    }
    // Moving the script time 60 seconds later makes the same zoneless date stale, so the full
    // script returns with the new Last-Modified.
    server.setScriptModified(server.scriptModified() + 60);
    auto changed = c->Get(path, {{"If-Modified-Since", zoneless}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(header(changed, "Last-Modified"), mockads::httpDate(server.scriptModified()));
    // parseHttpDate gives seconds since the epoch, and -1 for text it can't read.
    EXPECT_EQ(mockads::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(mockads::parseHttpDate("yesterday"), -1);
}

// Each case requests one slot with u_w=320 and checks the status, a single header (empty when
// absent) and a body fragment.
TEST(MockAdsServerTest, AdRepliesBySlot) {
    mockads::Server server({.tls = false});
    auto c = client(server);
    struct Case {
        const char* slot;
        int status;
        const char* header;
        std::string value;
        const char* bodyHolds;
    } cases[] = {
        {"plain", 200, "X-Adkit-Tracking-Urls", server.baseUrl() + "/mads/ping/impression?n=1 " + server.baseUrl() +
                                                      "/mads/ping/impression?n=2", "Демо-баннер"},
        {"unknown-slot", 200, "X-Adkit-Refresh-Rate", "30", "Демо-баннер"},
        {"link", 200, "X-Adkit-Click-Tracking-Urls", server.baseUrl() + "/mads/ping/click?n=1", "/aclk/t-1/part/x?sa=L"},
        {"akmsg", 200, "X-Adkit-Refresh-Rate", "30", "akmsg://adkit/vibrate"},
        {"mraid", 200, "X-Adkit-Refresh-Rate", "30", "<script src=\"mraid.js\">"},
        {"blank", 200, "X-Adkit-Refresh-Rate", "", " \n\t \n"},
        {"headers", 200, "X-Adkit-Ad-Size", "320x50", "every header"},
        {"redirect", 302, "Location", server.baseUrl() + "/mads/ad?slotname=plain&hop=1", ""},
        {"away", 302, "Location", "tunorin-store://app/1", ""},
        {"status-400", 400, "X-Adkit-Refresh-Rate", "", "bad request"},
        {"status-404", 404, "X-Adkit-Refresh-Rate", "", "not found"},
        {"status-503", 503, "X-Adkit-Refresh-Rate", "", "service unavailable"},
        {"mediation", 200, "X-Adkit-Mediation", "true", "\"ad_networks\":["},
        {"mediation-text", 200, "Content-Type", "text/html; charset=utf-8", "\"ad_networks\":["},
        {"interstitial", 200, "X-Adkit-Interstitial-Timeout", "5", "Полноэкранная"},
    };
    for (const Case& k : cases) {
        auto r = c->Get("/mads/ad?slotname=" + std::string(k.slot) + "&u_w=320");
        ASSERT_TRUE(r) << k.slot;
        EXPECT_EQ(r->status, k.status) << k.slot;
        EXPECT_EQ(header(r, k.header), k.value) << k.slot;
        // An empty bodyHolds skips the body check, as for redirects.
        if (k.bodyHolds[0]) {
            EXPECT_NE(r->body.find(k.bodyHolds), std::string::npos) << k.slot << ": " << r->body;
        }
    }
    EXPECT_EQ(c->Get("/mads/ad?slotname=redirect")->get_header_value("X-Adkit-Orientation"), "portrait")
        << "headers ride on the redirect hop";
    EXPECT_EQ(c->Get("/mads/ad?slotname=mediation")->get_header_value("Content-Type"), "application/json; charset=utf-8");
    // A request with no slotname at all is a 400.
    EXPECT_EQ(c->Get("/mads/ad?u_w=320")->status, 400);

    // A mediated network's own request never gets mediation back.
    auto nested = c->Get("/mads/ad?slotname=mediation&extras=%7B%22gw%22%3A%221%22%2C%22mad_hac%22%3A%221%22%7D");
    ASSERT_TRUE(nested);
    // An empty header means the mediation marker is absent; the plain banner is served instead.
    EXPECT_EQ(header(nested, "X-Adkit-Mediation"), "");
    EXPECT_NE(nested->body.find("Демо-баннер"), std::string::npos);

    // A scripted reply replaces the slot's built-in one: __ORIGIN__ in the body becomes the
    // server's base URL and headers go out as given, even a negative refresh rate. clear()
    // restores the built-in reply.
    mockads::AdReply scripted;
    scripted.status = 200;
    scripted.body = "<p>scripted __ORIGIN__</p>";
    scripted.headers = {{"X-Adkit-Refresh-Rate", "-5"}};
    server.ads().set("plain", scripted);
    auto replaced = c->Get("/mads/ad?slotname=plain");
    EXPECT_EQ(replaced->body, "<p>scripted " + server.baseUrl() + "</p>");
    EXPECT_EQ(header(replaced, "X-Adkit-Refresh-Rate"), "-5");
    server.ads().clear();
    EXPECT_EQ(header(c->Get("/mads/ad?slotname=plain"), "X-Adkit-Refresh-Rate"), "30");
    // The case count plus six: three requests after the loop, the nested one, the scripted one and
    // the one after clear().
    EXPECT_EQ(server.requests().count("/mads/ad"), std::size(cases) + 6);
    // last() is the most recent request for the path, here the plain one sent after clear().
    EXPECT_EQ(server.requests().last("/mads/ad")->param("slotname"), "plain");
}

// Location is compared on every case, so a non-redirect must carry no Location header at all. A
// click link redirects to its adurl, and one without a query still lands on /mads/landing.
TEST(MockAdsServerTest, OverlaysScriptsPingsClicksAndReports) {
    mockads::Server server({.tls = false});
    auto c = client(server);
    struct Case {
        std::string path;
        int status;
        const char* bodyHolds;
        std::string location;
    } cases[] = {
        {"/mads/overlay?slotname=swipe", 200, "data-slot=\"swipe\"", ""},
        {"/mads/overlay?slotname=overlay-404", 404, "no overlay", ""},
        {"/mads/overlay?slotname=overlay-empty", 200, "", ""},
        {"/mraid/v1/mraid_app_banner.js", 200, "getPlacementType: function () { return \"inline\"", ""},
        {"/mraid/v1/mraid_app_interstitial.js", 200, "return \"interstitial\"", ""},
        {"/mraid/v1/mraid_app_expanded_banner.js", 200, "return \"expanded\"", ""},
        {"/mads/mraid.js", 200, "ADKIT_strayMraid", ""},
        {"/mads/ping/impression?n=1", 200, "GIF89a", ""},
        {"/aclk/t-1/part/x?sa=L&adurl=" + server.baseUrl() + "/mads/landing", 302, "", server.baseUrl() + "/mads/landing"},
        {"/aclk/t-1/part", 302, "", server.baseUrl() + "/mads/landing"},
        {"/mads/landing", 200, "Страница рекламодателя", ""},
        {"/mads/redirect-away", 302, "", "tunorin-store://app/1"},
        {"/nowhere", 404, "", ""},
    };
    for (const Case& k : cases) {
        auto r = c->Get(k.path);
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, k.status) << k.path;
        if (k.bodyHolds[0]) {
            EXPECT_NE(r->body.find(k.bodyHolds), std::string::npos) << k.path;
        }
        EXPECT_EQ(header(r, "Location"), k.location) << k.path;
    }
    // The loop can't check an empty body because an empty bodyHolds skips the check, so the empty
    // overlay is checked here.
    EXPECT_TRUE(c->Get("/mads/overlay?slotname=overlay-empty")->body.empty());
    for (const char* placement : {"banner", "interstitial", "expanded_banner"}) {
        // Each MRAID script must evaluate cleanly; a stub location object comes first because
        // Duktape has no browser globals.
        ScriptRun run("var location = {href: ''};" +
                      c->Get("/mraid/v1/mraid_app_" + std::string(placement) + ".js")->body);
        EXPECT_TRUE(run.ok()) << placement << ": " << run.error();
    }

    // The recorded request keeps the raw POST body.
    auto report = c->Post("/s/reportAd", R"({"ad":"plain","reason":"offensive"})", "application/json");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 200);
    EXPECT_EQ(server.requests().last("/s/reportAd")->body, R"({"ad":"plain","reason":"offensive"})");
    // Only the one impression ping among the cases is counted.
    EXPECT_EQ(server.requests().count("/mads/ping/impression"), 1u);
}

// A client blocks on the held path in its own thread; the test waits until the server reports it
// waiting, checks that other paths still answer, then releases it.
TEST(MockAdsServerTest, HeldPathsAnswerWhenReleased) {
    mockads::Server server({.tls = false});
    server.holds().hold("/mads/overlay");
    std::thread waiting([&] {
        auto c = client(server);
        auto r = c->Get("/mads/overlay?slotname=swipe");
        EXPECT_TRUE(r && r->status == 200);
    });
    ASSERT_TRUE(waitFor([&] { return server.holds().waiting("/mads/overlay") == 1; }));
    EXPECT_EQ(client(server)->Get("/mads/ad?slotname=plain")->status, 200) << "other paths are not held";
    server.holds().release("/mads/overlay");
    waiting.join();
    EXPECT_EQ(server.holds().waiting("/mads/overlay"), 0u);

    // Stopping the server while a request is held must end it: the client sees either a failed
    // request or a 503.
    server.holds().hold("/mads/ad");
    std::thread stopped([&] {
        auto c = client(server);
        auto r = c->Get("/mads/ad?slotname=plain");
        EXPECT_TRUE(!r || r->status == 503);
    });
    ASSERT_TRUE(waitFor([&] { return server.holds().waiting("/mads/ad") == 1; }));
    server.stop();
    stopped.join();
}

// Default options start the TLS listener; the client trusts only the server's CA file and verifies
// the certificate.
TEST(MockAdsServerTest, TlsListener) {
    mockads::Server server;
    ASSERT_GT(server.httpsPort(), 0);
    httplib::SSLClient c("127.0.0.1", server.httpsPort());
    c.set_ca_cert_path(server.caCertificatePath());
    c.enable_server_certificate_verification(true);
    auto r = c.Get("/mads/ad?slotname=link");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    // A link slot fetched over HTTPS must build its click links on the HTTPS base URL.
    EXPECT_NE(r->body.find(server.httpsBaseUrl() + "/aclk/t-1/part/x"), std::string::npos) << "links keep the scheme asked";
}

}  // namespace
