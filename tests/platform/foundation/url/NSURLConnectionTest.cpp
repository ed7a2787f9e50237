/*
 * Exercises NSURLConnection against a local HTTP server whose routes the fixture constructor
 * registers: plain, chunked, gated, redirecting, echoing and cookie-setting endpoints.
 * RecordingDelegate is bound to the delegate selectors by TN_DEFINE_CLASS and logs each callback
 * as a short string, so tests can compare whole event sequences. load() starts a connection and
 * pumps the main run loop until the delegate has seen finish or fail. Gated routes send one piece
 * per gate opening, and ManualClock lets idle time-outs and deadlines be stepped. The fixture
 * destructor empties the shared cookie storage so that one test's cookies do not reach the next.
 */
#include "platform/foundation/Configuration.h"
#include "platform/foundation/url/NSURLConnection.h"

#include "platform/dispatch/NSOperationQueue.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSHTTPCookieStorage.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "platform/runtime/Runtime.h"

#include "localserver/RefusedPort.h"
#include "mockvk/Server.h"
#include "platform/foundation/url/LocalHttpServer.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace dd = NSURLConnectionDataDelegate;

// Writes down every delegate call, and can act inside them.
class RecordingDelegate : public NSObject {
    TN_DECLARE_CLASS(RecordingDelegate, NSObject)
public:
    // Holds "request", "redirect N", "response N", "data", "finish" or "fail N" in arrival order,
    // where N is a status or error code.
    std::vector<std::string> events;
    // Cleared on every response, so after redirects it holds only the final answer's body.
    std::string body;
    rt::Ref<NSHTTPURLResponse> response;
    rt::Ref<NSError> error;
    // Indexed in step with proposed: entry i is the redirect response, and proposed[i] is the
    // absolute URL of the request offered in reply to it.
    std::vector<rt::Ref<NSHTTPURLResponse>> redirects;
    std::vector<std::string> proposed;
    // When set, willSendRequest returns nullptr for every redirect, and the redirect response
    // itself becomes the answer.
    bool refuseRedirects{false};
    // Runs after each chunk has been recorded, with the connection, so a test can act from inside
    // a callback, for example to cancel.
    std::function<void(NSURLConnection*)> onData;
    // sentWritten adds up the per-call increments, while sentTotal and sentExpected keep only the
    // latest call's values.
    int64_t sentWritten{0}, sentTotal{0}, sentExpected{0};
    bool offThread{false};
    // Any "fail …" entry counts as an end, so an ended connection is detected whichever error code
    // it fails with.
    bool ended() const { return !events.empty() && (events.back() == "finish" || events.back().starts_with("fail")); }

    // Called once with a null redirect for the first request, then once per redirect hop with that
    // hop's response.
    NSURLRequest* willSendRequest(NSURLConnection*, NSURLRequest* request, NSURLResponse* redirect) {
        note();
        auto* http = rt::as<NSHTTPURLResponse>(redirect);
        events.push_back(http ? "redirect " + std::to_string(http->statusCode()) : "request");
        if (!http) return request;
        redirects.emplace_back(http);
        // absoluteString shows the URL after resolution, so a relative Location such as
        // "/redirect/b?from=a" appears here as a full URL.
        proposed.push_back(request->URL()->absoluteString()->utf8());
        return refuseRedirects ? nullptr : request;
    }
    void didReceiveResponse(NSURLConnection*, NSURLResponse* r) {
        note();
        // A response that is not HTTP leaves response null and is logged as "response 0".
        response = rt::Ref<NSHTTPURLResponse>(rt::as<NSHTTPURLResponse>(r));
        body.clear();
        events.push_back("response " + std::to_string(response ? response->statusCode() : 0));
    }
    void didReceiveData(NSURLConnection* c, NSData* data) {
        note();
        body.append(data->view());
        // Consecutive chunks collapse into one "data" entry, so the expected sequences do not
        // depend on how the body was split.
        if (events.empty() || events.back() != "data") events.push_back("data");
        if (onData) onData(c);
    }
    void didSendBodyData(NSURLConnection*, NSInteger written, NSInteger total, NSInteger expected) {
        note();
        sentWritten += written;
        sentTotal = total;
        sentExpected = expected;
    }
    void didFinishLoading(NSURLConnection*) {
        note();
        events.push_back("finish");
    }
    void didFail(NSURLConnection*, NSError* e) {
        note();
        error = rt::Ref<NSError>(e);
        events.push_back("fail " + std::to_string(e->code()));
    }

private:
    // Sets offThread if any callback runs on a thread other than the one mainThread() recorded.
    void note() {
        if (std::this_thread::get_id() != mainThread()) offThread = true;
    }
    static std::thread::id mainThread() {
        // A function-local static is initialised once, on the first call, so the recorded id
        // belongs to whichever thread delivered the first callback of the process.
        static const std::thread::id id = std::this_thread::get_id();
        return id;
    }
};

// Immutable GET request with the protocol's cache policy; the timeout defaults to 30 seconds.
rt::Ref<NSURLRequest> get(const std::string& url, double timeout = 30.0) {
    return NSURLRequest::requestWithURL(NSURL::URLWithString(url).get(), NSURLRequestUseProtocolCachePolicy, timeout);
}

// Mutable request, so callers can still add header fields before loading it.
rt::Ref<NSMutableURLRequest> post(const std::string& url, std::string_view body) {
    auto r = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url).get());
    r->setHTTPMethod("POST");
    r->setHTTPBody(NSData::dataWithBytes(body).get());
    return r;
}

// Size of each /gated piece; that route declares a length of 4 * kPiece = 4000 bytes.
constexpr size_t kPiece = 1000;

class NSURLConnectionTest : public ::testing::Test {
protected:
    // Every route is registered before server_.start() is called at the end of the constructor.
    NSURLConnectionTest() {
        auto& s = server_.routes();
        s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello world", "text/plain"); });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                // The provider gets the count of bytes already sent: offsets 0, 3 and 6 select
                // "abc", "def" and "ghi", and offset 9 ends the body, which is sent with no
                // Content-Length.
                if (offset >= 9) {
                    sink.done();
                    return true;
                }
                const char* pieces[] = {"abc", "def", "ghi"};
                return sink.write(pieces[offset / 3], 3);
            });
        });
        // Four pieces, each let through by the test.
        s.Get("/gated", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                4 * kPiece, "application/octet-stream",
                [this](size_t offset, size_t, httplib::DataSink& sink) {
                    // Each piece waits for one gate opening; when pass() fails the provider
                    // returns false and the response is cut short. Piece letters follow the
                    // offset: 0 gives 'a', 1000 gives 'b'.
                    if (!server_.gate().pass()) return false;
                    std::string piece(kPiece, static_cast<char>('a' + offset / kPiece));
                    return sink.write(piece.data(), piece.size());
                },
                server_.countEnd());
        });
        // A relative Location with a query, so resolution against the request URL is tested.
        s.Get("/redirect/a", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/redirect/b?from=a");
        });
        s.Get("/redirect/b", [this](const httplib::Request&, httplib::Response& res) {
            res.status = 301;
            // An absolute Location, unlike /redirect/a, so both forms appear in one chain.
            res.set_header("Location", server_.url("/hello"));
        });
        // Points at itself, so following it never ends on its own.
        s.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/loop");
        });
        // A redirect carrying its own body, which is what the delegate receives when it refuses
        // the redirect.
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/hello");
            res.set_content("moved here", "text/plain");
        });
        // The status comes from the path digits, so /post-redirect/307 answers 307 with Location
        // /echo.
        s.Post("/post-redirect/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1].str());
            res.set_header("Location", "/echo");
        });
        // Answers the method and body size, so a 5-byte POST reads "POST 5" and a bodiless GET
        // reads "GET 0".
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + " " + std::to_string(req.body.size()), "text/plain");
        };
        s.Get("/echo", echo);
        s.Post("/echo", echo);
        s.Get("/set-cookie", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "session=abc; Path=/");
            res.set_header("Set-Cookie", "theme=dark; Path=/");
            res.set_content("ok", "text/plain");
        });
        // Echoes the Cookie header the client sent, or an empty body when none was sent.
        s.Get("/cookies", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        server_.start();
    }
    ~NSURLConnectionTest() override { NSHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies(); }

    // Starts a connection and runs the main loop until it has ended.
    rt::Ref<RecordingDelegate> load(const NSURLRequest* request) {
        // Holding c keeps a reference to the connection for as long as the wait lasts. After 10
        // seconds the expectation fails with the request's description, but the delegate is
        // returned all the same.
        auto d = RecordingDelegate::alloc();
        auto c = NSURLConnection::connectionWithRequest(request, d.get());
        EXPECT_TRUE(tn_test::runMainLoopUntil([&] { return d->ended(); }, 10.0)) << request->description();
        return d;
    }

    tn_test::LocalHttpServer server_;
};

}  // namespace

// Maps each member function to the delegate selector it answers.
TN_DEFINE_CLASS(RecordingDelegate) {
    b.method<&RecordingDelegate::willSendRequest>(dd::willSendRequestRedirectResponse);
    b.method<&RecordingDelegate::didReceiveResponse>(dd::didReceiveResponse);
    b.method<&RecordingDelegate::didReceiveData>(dd::didReceiveData);
    b.method<&RecordingDelegate::didSendBodyData>(dd::didSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite);
    b.method<&RecordingDelegate::didFinishLoading>(dd::connectionDidFinishLoading);
    b.method<&RecordingDelegate::didFail>(NSURLConnectionDelegate::didFailWithError);
}

// Right after connectionWithRequest, events must still be empty, since callbacks come only while
// the run loop runs. The expected length of 11 is the length of "hello world".
TEST_F(NSURLConnectionTest, DeliversResponseDataAndFinishOnTheStartingThreadsRunLoop) {
    auto d = RecordingDelegate::alloc();
    auto c = NSURLConnection::connectionWithRequest(get(server_.url("/hello")).get(), d.get());
    // Nothing is said from inside start.
    EXPECT_TRUE(d->events.empty());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return d->ended(); }));
    EXPECT_EQ(d->events, (std::vector<std::string>{"request", "response 200", "data", "finish"}));
    EXPECT_EQ(d->body, "hello world");
    EXPECT_EQ(d->response->expectedContentLength(), 11);
    EXPECT_TRUE(d->response->MIMEType()->equals("text/plain"));
    EXPECT_FALSE(d->offThread);
    // The delegate is let go once the connection has ended.
    EXPECT_EQ(c->delegate(), nullptr);
}

// /chunked sends no Content-Length, so the length is unknown although the full 9-byte body
// arrives.
TEST_F(NSURLConnectionTest, ResponseWithoutLengthHasUnknownExpectedLength) {
    auto d = load(get(server_.url("/chunked")).get());
    EXPECT_EQ(d->events.back(), "finish");
    EXPECT_EQ(d->response->expectedContentLength(), NSURLResponseUnknownLength);
    EXPECT_EQ(d->body, "abcdefghi");
}

// Chain: /redirect/a answers 302 to "/redirect/b?from=a", which answers 301 to the absolute /hello
// URL. The first redirect shows its Location header unresolved, while the proposed request carries
// it resolved.
TEST_F(NSURLConnectionTest, FollowsRedirectsHopByHopShowingTheRawLocation) {
    auto d = RecordingDelegate::alloc();
    auto c = NSURLConnection::connectionWithRequest(get(server_.url("/redirect/a")).get(), d.get());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return d->ended(); }));
    EXPECT_EQ(d->events, (std::vector<std::string>{"request", "redirect 302", "redirect 301", "response 200", "data", "finish"}));
    ASSERT_EQ(d->redirects.size(), 2u);
    EXPECT_TRUE(d->redirects[0]->valueForHTTPHeaderField("Location")->equals("/redirect/b?from=a"));
    EXPECT_EQ(d->proposed[0], server_.url("/redirect/b?from=a"));
    // A redirect response's URL is that of the request that received it, not the target.
    EXPECT_TRUE(d->redirects[1]->URL()->absoluteString()->equals(server_.url("/redirect/b?from=a")));
    EXPECT_EQ(d->proposed[1], server_.url("/hello"));
    EXPECT_EQ(d->body, "hello world");
    EXPECT_TRUE(d->response->URL()->absoluteString()->equals(server_.url("/hello")));
    // currentRequest follows the last hop; originalRequest stays the first request.
    EXPECT_TRUE(c->currentRequest()->URL()->absoluteString()->equals(server_.url("/hello")));
    EXPECT_TRUE(c->originalRequest()->URL()->absoluteString()->equals(server_.url("/redirect/a")));
}

// A 301, 302 or 303 turns the 5-byte POST into a bodiless GET ("GET 0"), while a 307 repeats it
// unchanged ("POST 5").
TEST_F(NSURLConnectionTest, PostContinuesAsGetAfter301To303ButNot307) {
    struct Case {
        int status;
        const char* answer;
    };
    for (Case c : {Case{301, "GET 0"}, Case{302, "GET 0"}, Case{303, "GET 0"}, Case{307, "POST 5"}}) {
        auto d = load(post(server_.url("/post-redirect/" + std::to_string(c.status)), "hello").get());
        EXPECT_EQ(d->body, c.answer) << c.status;
    }
}

// Refusing the 302 logs "redirect 302" and then delivers the same 302 as the response, with
// /moved's own body.
TEST_F(NSURLConnectionTest, RefusedRedirectIsTheAnswerWithItsOwnBody) {
    auto d = RecordingDelegate::alloc();
    d->refuseRedirects = true;
    auto c = NSURLConnection::connectionWithRequest(get(server_.url("/moved")).get(), d.get());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return d->ended(); }));
    EXPECT_EQ(d->events, (std::vector<std::string>{"request", "redirect 302", "response 302", "data", "finish"}));
    EXPECT_EQ(d->body, "moved here");
}

// Exactly kMaximumRedirects redirects reach the delegate before the failure.
TEST_F(NSURLConnectionTest, EndlessRedirectsFailAfterTwenty) {
    auto d = load(get(server_.url("/loop")).get());
    EXPECT_EQ(d->events.back(), "fail " + std::to_string(NSURLErrorHTTPTooManyRedirects));
    EXPECT_EQ(d->redirects.size(), static_cast<size_t>(NSURLConnection::kMaximumRedirects));
}

// A refused connection produces only the initial "request" and then the failure, with no response.
// The second case shows an ftp URL failing as unsupported.
TEST_F(NSURLConnectionTest, RefusedConnectionAndUnsupportedSchemesFail) {
    localserver::RefusedPort refused;
    auto d = load(get(refused.url() + "/x").get());
    EXPECT_EQ(d->events, (std::vector<std::string>{"request", "fail " + std::to_string(NSURLErrorCannotConnectToHost)}));
    EXPECT_TRUE(d->error->domain()->isEqual(NSURLErrorDomain.get()));

    auto ftp = load(get("ftp://127.0.0.1/file").get());
    EXPECT_EQ(ftp->events.back(), "fail " + std::to_string(NSURLErrorUnsupportedURL));
}

// The delegate cancels inside its first data callback. The delegate is released at once, and no
// finish or fail follows, so the log ends at "data" with exactly one piece.
TEST_F(NSURLConnectionTest, CancelStopsEveryCallbackAtOnce) {
    auto d = RecordingDelegate::alloc();
    d->onData = [](NSURLConnection* c) { c->cancel(); };
    auto c = NSURLConnection::connectionWithRequest(get(server_.url("/gated")).get(), d.get());
    server_.gate().open(1);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !d->body.empty(); }));
    EXPECT_EQ(c->delegate(), nullptr);
    // The rest of the body is sent, but the client has gone.
    server_.gate().open(3);
    // The three remaining pieces are opened so that the server's response ends one way or the
    // other before the next load.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return server_.abandoned() + server_.completed() > 0; }));
    // Whatever the network thread still had for the cancelled load would arrive before this one ends.
    EXPECT_EQ(load(get(server_.url("/hello")).get())->body, "hello world");
    EXPECT_EQ(d->events, (std::vector<std::string>{"request", "response 200", "data"}));
    EXPECT_EQ(d->body.size(), kPiece);
}

// Idle time-out of 30 s. Each piece arrives and then 20 s pass, so no gap reaches 30 s, although
// 60 s go by in all. After the third piece, 20 + 11 = 31 s pass without progress, which fails the
// load. The fourth piece is never let through.
TEST_F(NSURLConnectionTest, IdleTimeOutCountsOnlyTimeWithoutProgress) {
    tn_test::ManualClock clock;
    auto d = RecordingDelegate::alloc();
    auto c = NSURLConnection::connectionWithRequest(get(server_.url("/gated"), 30.0).get(), d.get());
    for (size_t piece = 1; piece <= 3; ++piece) {
        server_.gate().open(1);
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return d->body.size() == piece * kPiece; })) << piece;
        // Twenty seconds without progress is within the time-out, though the exchange as a whole
        // runs past it.
        clock.advance(20.0);
    }
    EXPECT_EQ(d->events, (std::vector<std::string>{"request", "response 200", "data"}));
    clock.advance(11.0);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return d->ended(); }));
    EXPECT_EQ(d->events.back(), "fail " + std::to_string(NSURLErrorTimedOut));
    EXPECT_EQ(d->body.size(), 3 * kPiece);
}

// A 300 KiB body (307200 bytes). The summed increments, the last total and the expected count must
// all equal the payload size.
TEST_F(NSURLConnectionTest, UploadReportsBodyDataSent) {
    std::string payload(300 * 1024, 'u');
    auto request = post(server_.url("/echo"), payload);
    // The value comes first and the field name second.
    request->setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
    auto d = load(request.get());
    EXPECT_EQ(d->body, "POST " + std::to_string(payload.size()));
    EXPECT_EQ(d->sentWritten, static_cast<int64_t>(payload.size()));
    EXPECT_EQ(d->sentTotal, static_cast<int64_t>(payload.size()));
    EXPECT_EQ(d->sentExpected, static_cast<int64_t>(payload.size()));
}

TEST_F(NSURLConnectionTest, CookiesAreKeptAcrossConnectionsAndDeleted) {
    auto* storage = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    storage->deleteAllCookies();
    load(get(server_.url("/set-cookie")).get());
    // Both cookies from the two Set-Cookie headers are sent back, in the order they were set.
    EXPECT_EQ(load(get(server_.url("/cookies")).get())->body, "session=abc; theme=dark");
    auto cookies = storage->cookies();
    ASSERT_EQ(cookies->count(), 2u);
    auto* first = rt::as<NSHTTPCookie>(cookies->objectAtIndex(0));
    ASSERT_NE(first, nullptr);

    // Deleting while walking a copy of the list, as sign-out does.
    for (NSObject* cookie : *cookies)
        if (rt::as<NSHTTPCookie>(cookie)->name()->equals("session")) storage->deleteCookie(rt::as<NSHTTPCookie>(cookie));
    // The loop walks the array fetched before deleting, so deleting from the storage does not
    // disturb the walk.
    EXPECT_EQ(load(get(server_.url("/cookies")).get())->body, "theme=dark");

    storage->deleteAllCookies();
    EXPECT_EQ(storage->cookies()->count(), 0u);
    EXPECT_EQ(load(get(server_.url("/cookies")).get())->body, "");

    // A request that does not handle cookies neither stores nor sends them.
    auto quiet = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(server_.url("/set-cookie")).get());
    // With cookie handling off, the Set-Cookie headers in the answer are not stored.
    quiet->setHTTPShouldHandleCookies(false);
    load(quiet.get());
    EXPECT_EQ(storage->cookies()->count(), 0u);
}

// Stores that keep cookies of their own (the web views') follow the deletion of all cookies,
// on the deleting thread; deleting one listed cookie does not reach them.
TEST_F(NSURLConnectionTest, DeletingAllCookiesReachesTheStoresThatFollow) {
    // Statics, because the listener is a lambda without captures. The static initialiser registers
    // it only once per process, even if the test body runs more than once.
    static std::atomic<int> deletions{0};
    static std::atomic<bool> onDeletingThread{false};
    static std::thread::id deleter;
    static const bool added = [] {
        NSHTTPCookieStorage::addDeleteAllListener([] {
            onDeletingThread = std::this_thread::get_id() == deleter;
            ++deletions;
        });
        return true;
    }();
    ASSERT_TRUE(added);
    auto* storage = NSHTTPCookieStorage::sharedHTTPCookieStorage();
    load(get(server_.url("/set-cookie")).get());
    int before = deletions.load();
    rt::Ref<NSArray> listed = storage->cookies();
    ASSERT_GT(listed->count(), 0u);
    // Deleting each listed cookie one by one must not trigger the delete-all listener.
    for (NSObject* cookie : *listed) storage->deleteCookie(rt::as<NSHTTPCookie>(cookie));
    EXPECT_EQ(deletions.load(), before);
    // deleter is set on the new thread before deleteAllCookies, so the listener can compare it
    // with its own thread id.
    std::thread([&] {
        deleter = std::this_thread::get_id();
        storage->deleteAllCookies();
    }).join();
    EXPECT_EQ(deletions.load(), before + 1);
    EXPECT_TRUE(onDeletingThread.load());
}

TEST_F(NSURLConnectionTest, SynchronousRequestsFollowRedirectsAndReportFailures) {
    rt::Ref<NSURLResponse> response;
    rt::Ref<NSError> error;
    // Follows the same two-hop chain as the delegate test and returns only the final body.
    auto data = NSURLConnection::sendSynchronousRequest(get(server_.url("/redirect/a")).get(), &response, &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->view(), "hello world");
    EXPECT_EQ(error, nullptr);
    auto* http = rt::as<NSHTTPURLResponse>(response);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->statusCode(), 200);
    EXPECT_TRUE(http->URL()->absoluteString()->equals(server_.url("/hello")));

    // From a thread without a running run loop, too.
    localserver::RefusedPort refused;
    // A fresh thread with its own autorelease pool and no running run loop. Reusing response and
    // error shows that a failure resets response to null.
    std::thread([&] {
        rt::AutoreleasePool pool;
        data = NSURLConnection::sendSynchronousRequest(get(refused.url()).get(), &response, &error);
    }).join();
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(response, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSURLErrorCannotConnectToHost);
}

TEST_F(NSURLConnectionTest, SynchronousRequestsKeepToTheirLimits) {
    rt::Ref<NSURLResponse> response;
    rt::Ref<NSError> error;
    // The first field is a body-length limit: the 9-byte chunked body fails with limit 8 and is
    // accepted with limit 9, so a body exactly at the limit passes.
    auto data = NSURLConnection::sendSynchronousRequest(get(server_.url("/chunked")).get(), &response, &error, {8, 0});
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSURLErrorDataLengthExceedsMaximum);
    data = NSURLConnection::sendSynchronousRequest(get(server_.url("/chunked")).get(), &response, &error, {9, 0});
    ASSERT_TRUE(data) << "a body of the limit's length";
    EXPECT_EQ(data->view(), "abcdefghi");

    // The deadline, well inside the idle time-out, ends an exchange still waiting for its body.
    tn_test::ManualClock clock;
    std::atomic<bool> ended{false};
    std::thread loading([&] {
        rt::AutoreleasePool pool;
        data = NSURLConnection::sendSynchronousRequest(get(server_.url("/gated"), 60.0).get(), &response, &error,
                                                       {0, 10.0});
        ended = true;
    });
    // Waiting until the server is blocked on the gate means the request has reached it before the
    // clock moves. The gate is never opened, so the body never arrives.
    ASSERT_TRUE(tn_test::pollUntil([&] { return server_.gate().waiting() == 1; }));
    clock.advance(9.0);
    EXPECT_FALSE(ended.load());
    // 9 + 2 = 11 s passes the 10-second deadline, well short of the 60-second idle time-out.
    clock.advance(2.0);
    loading.join();
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSURLErrorTimedOut);
}

// The mock server's HTTPS certificate is rejected until its CA file is trusted, either directly or
// through the configuration. Setting "" afterwards clears the extra file so that the configuration
// case is tested alone.
TEST(NSURLConnectionTlsTest, CertificatesAreVerifiedAgainstTrustedAuthoritiesOnly) {
    mockvk::Server server(mockvk::ServerOptions{.seed = false});
    const std::string url = server.httpsBaseUrl() + "/big/100";
    ASSERT_TRUE(NSURLConnection::extraCertificateAuthorityFile().empty());

    rt::Ref<NSURLResponse> response;
    rt::Ref<NSError> error;
    auto data = NSURLConnection::sendSynchronousRequest(get(url).get(), &response, &error);
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), NSURLErrorServerCertificateUntrusted) << error->description();

    NSURLConnection::setExtraCertificateAuthorityFile(server.caCertificatePath());
    data = NSURLConnection::sendSynchronousRequest(get(url).get(), &response, &error);
    NSURLConnection::setExtraCertificateAuthorityFile("");
    ASSERT_TRUE(data) << (error ? error->description() : std::string());
    // The /big/100 path answers with 100 bytes.
    EXPECT_EQ(data->length(), 100u);

    // The configuration's authority file is trusted when none is set here.
    {
        tn::ScopedConfiguration config([&](tn::Settings& s) { s.extraCaFile = server.caCertificatePath(); });
        data = NSURLConnection::sendSynchronousRequest(get(url).get(), &response, &error);
        ASSERT_TRUE(data) << (error ? error->description() : std::string());
    }
}

TEST_F(NSURLConnectionTest, AsynchronousRequestsAnswerOnTheGivenQueue) {
    struct Answer {
        bool done = false;
        NSInteger status = 0;
        std::string body;
        bool failed = false;
        bool onMain = false;
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    // The completion handler captures answer by reference. The Answer objects live on this frame
    // until the run loop below has seen all three done.
    auto send = [&](const std::string& address, Answer& answer) {
        NSURLConnection::sendAsynchronousRequestQueueCompletionHandler(
            get(address).get(), NSOperationQueue::mainQueue(), [&](NSURLResponse* response, NSData* data, NSError* error) {
                answer.onMain = std::this_thread::get_id() == mainThread;
                if (auto* http = rt::as<NSHTTPURLResponse>(response)) answer.status = http->statusCode();
                if (data) answer.body.assign(reinterpret_cast<const char*>(data->bytes()), data->length());
                // A 404 still carries data, so it does not count as failed; only an error with no
                // data does.
                answer.failed = error != nullptr && data == nullptr;
                answer.done = true;
            });
    };
    Answer hello, missing, refused;
    send(server_.url("/hello"), hello);
    send(server_.url("/no-such-page"), missing);
    localserver::RefusedPort closed;
    send(closed.url() + "/", refused);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return hello.done && missing.done && refused.done; }, 20.0));
    EXPECT_EQ(hello.status, 200);
    EXPECT_EQ(hello.body, "hello world");
    EXPECT_TRUE(hello.onMain);
    EXPECT_EQ(missing.status, 404) << "an error status is an answer, not a failure";
    EXPECT_FALSE(missing.failed);
    EXPECT_TRUE(refused.failed);
    EXPECT_TRUE(refused.onMain);
}
