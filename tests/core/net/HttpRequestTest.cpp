/*
 * Runs HTTP requests against a local server on the main run loop and records the order and content
 * of every callback, through a delegate object and a completion closure. The fixture registers
 * routes for a fixed-length body, a chunked body with no length, a body released piece by piece
 * through a gate, a redirect, a 404 page and an upload echo. startObserved wires a RequestObserver
 * and an Ending to a request and starts it. Tests check the order of the end callbacks, that the
 * request lets go of its parts afterwards, and how cancelling, redirects, errors, refused
 * connections, stalls and uploads show up in the request state.
 */
#include "core/net/HttpRequest.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSMutableData.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/url/NSURLError.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NetworkActivityIndicator.h"
#include "platform/runtime/Runtime.h"

#include "localserver/RefusedPort.h"
#include "platform/foundation/url/LocalHttpServer.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The delegate: writes down what it is told and what the request held at that moment.
class RequestObserver : public NSObject {
    // TN_DEFINE_CLASS(RequestObserver) further down adopts the delegate protocol and binds the
    // three methods to its messages.
    TN_DECLARE_CLASS(RequestObserver, NSObject)
public:
    // Points at the fixture's shared log, and must be set before the request starts because every
    // callback appends to it.
    std::vector<std::string>* log{nullptr};
    // Holds one counter value per change report; tests read back() as the latest.
    std::vector<float> downloaded;
    std::vector<float> uploaded;
    // Runs at the end of each change report, so a test can act on the request in the middle of a
    // transfer.
    std::function<void(HttpRequest*)> onChange;
    std::string bodyAtEnd;
    bool stateAtEnd{false};

    void changed(HttpRequest* r) {
        log->push_back("changed");
        downloaded.push_back(r->state()->bytesDownloaded());
        uploaded.push_back(r->state()->bytesUploaded());
        if (onChange) onChange(r);
    }
    void finished(HttpRequest* r) {
        log->push_back("delegate end");
        // Records whether state and data still exist at the end message, to compare with what the
        // closure sees right after.
        stateAtEnd = r->state() != nullptr;
        bodyAtEnd = r->data() ? std::string(r->data()->view()) : "";
    }
    void started(HttpRequest*) { log->push_back("started"); }
};

// What the closure saw.
struct Ending {
    // Counts closure calls, so a test can wait for the first call and check that no second one
    // comes.
    int calls{0};
    bool completed{false}, canceled{false}, failed{false};
    NSInteger errorCode{0};
    // Starts at -1 so that a reported status of 0 can be told from no report.
    NSInteger status{-1};
    float bytesToDownload{0};
    std::string body;
};

// Every route sends whole multiples of this size, so the progress counters land on exact multiples
// of 1000.
constexpr size_t kPiece = 1000;

class HttpRequestTest : public ::testing::Test {
protected:
    HttpRequestTest() {
        auto& s = server_.routes();
        s.Get("/song", [](const httplib::Request&, httplib::Response& res) {
            // A fixed-length body, so the client knows the full size of 5000 bytes in advance.
            res.set_content(std::string(5 * kPiece, 's'), "audio/mpeg");
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            // Chunked transfer with no Content-Length: the provider is called with growing offsets
            // and writes 1000 bytes each time until 3000 bytes have gone out, then calls done().
            res.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 3 * kPiece) {
                    sink.done();
                    return true;
                }
                std::string piece(kPiece, 'c');
                return sink.write(piece.data(), piece.size());
            });
        });
        s.Get("/gated", [this](const httplib::Request&, httplib::Response& res) {
            // Announces 3000 bytes in advance but sends each 1000-byte piece only when the gate
            // lets it through.
            res.set_content_provider(
                3 * kPiece, "audio/mpeg",
                [this](size_t, size_t, httplib::DataSink& sink) {
                    // When the gate refuses, the provider returns false, which stops the response.
                    if (!server_.gate().pass()) return false;
                    std::string piece(kPiece, 'g');
                    return sink.write(piece.data(), piece.size());
                },
                server_.countEnd());
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            // A 302 response with its own short body. The client follows it to /song, and only
            // that final body should reach the request's data.
            res.status = 302;
            res.set_header("Location", "/song");
            res.set_content("moved here", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>Not Found</html>", "text/html");
        });
        s.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
            // Replies with the byte count it received, so the test can compare it with the payload
            // size.
            res.set_content(std::to_string(req.body.size()), "text/plain");
        });
        server_.start();
    }

    NSURL* url(const std::string& path) {
        // The NSURL objects are kept in urls_ so the raw pointer handed out stays valid for the
        // whole test.
        urls_.push_back(NSURL::URLWithString(server_.url(path)));
        return urls_.back().get();
    }

    // A request with both an observer and a closure, started.
    rt::Ref<HttpRequest> startObserved(NSURL* address, rt::Ref<RequestObserver>& observer, Ending& ending) {
        // observer and ending are out-parameters filled here, and they must outlive every callback
        // of the request.
        observer = RequestObserver::alloc();
        observer->log = &log_;
        auto request = HttpRequest::alloc()->initWithURLDelegate(address, observer.get());
        // The closure reads each state flag and the body at the moment of completion, and writes
        // "block" so its order against the delegate can be checked.
        request->setCompleteBlock([this, &ending](HttpRequest* r) {
            log_.push_back("block");
            ++ending.calls;
            ending.completed = r->state()->isCompleted();
            ending.canceled = r->state()->isCanceled();
            ending.failed = r->state()->isFailed();
            ending.errorCode = r->state()->error() ? r->state()->error()->code() : 0;
            ending.bytesToDownload = r->state()->bytesToDownload();
            ending.body = std::string(r->data()->view());
        });
        request->start();
        return request;
    }

    tn_test::LocalHttpServer server_;
    std::vector<rt::Ref<NSURL>> urls_;
    std::vector<std::string> log_;
};

}  // namespace

TN_DEFINE_CLASS(RequestObserver) {
    // Binds started, changed and finished to the delegate messages; the first test expects no
    // "started" entry to be logged.
    b.adopt(HttpRequestDelegate::protocol());
    b.method<&RequestObserver::started>(HttpRequestDelegate::requestDidStartLoading);
    b.method<&RequestObserver::changed>(HttpRequestDelegate::requestDidChangedState);
    b.method<&RequestObserver::finished>(HttpRequestDelegate::requestDidFinishLoading);
}

TEST_F(HttpRequestTest, DelegateHearsTheEndBeforeTheClosureOnceEachThenAllIsLetGo) {
    rt::Ref<RequestObserver> observer;
    Ending ending;
    auto request = startObserved(url("/song"), observer, ending);
    // The activity indicator is visible while the request is running.
    EXPECT_TRUE(NetworkActivityIndicator::isVisible());
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ending.calls > 0; }));
    ASSERT_GE(log_.size(), 2u);
    // The last two log entries show the order: the delegate's end message, then the closure.
    EXPECT_EQ(std::vector<std::string>(log_.end() - 2, log_.end()), (std::vector<std::string>{"delegate end", "block"}));
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "started"), 0);
    EXPECT_TRUE(ending.completed);
    EXPECT_FALSE(ending.canceled || ending.failed);
    EXPECT_EQ(ending.body, std::string(5 * kPiece, 's'));
    // bytesToDownload equals the declared body length of 5000.
    EXPECT_EQ(ending.bytesToDownload, 5.0f * kPiece);
    EXPECT_TRUE(observer->stateAtEnd);
    EXPECT_EQ(observer->bodyAtEnd, ending.body);
    EXPECT_FALSE(observer->downloaded.empty());
    EXPECT_EQ(observer->downloaded.back(), 5.0f * kPiece);

    // After completion the request has released its data, state, delegate and closure.
    EXPECT_EQ(request->data(), nullptr);
    EXPECT_EQ(request->state(), nullptr);
    EXPECT_EQ(request->delegate(), nullptr);
    EXPECT_FALSE(request->completeBlock());
    EXPECT_FALSE(NetworkActivityIndicator::isVisible());
    // The observer is held by nothing but the test now.
    EXPECT_EQ(observer->retainCount(), 1u);
}

TEST_F(HttpRequestTest, ResponseWithoutLengthSendsNoChangeReportsAndStillCompletes) {
    rt::Ref<RequestObserver> observer;
    Ending ending;
    startObserved(url("/chunked"), observer, ending);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ending.calls > 0; }));
    // With no length given, bytesToDownload stays -1 and no change reports are sent, yet all 3000
    // bytes arrive.
    EXPECT_EQ(ending.bytesToDownload, -1.0f);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "changed"), 0);
    EXPECT_TRUE(ending.completed);
    EXPECT_EQ(ending.body.size(), 3 * kPiece);
}

TEST_F(HttpRequestTest, CancelBeforeTheLastChunkEndsCancelled) {
    rt::Ref<RequestObserver> observer;
    Ending ending;
    auto request = startObserved(url("/gated"), observer, ending);
    // One piece is let through. After its change report arrives, cancel is called while the other
    // two pieces are still held back.
    server_.gate().open(1);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return !observer->downloaded.empty(); }));
    request->cancel();
    // The exchange stops at the next piece.
    server_.gate().open(2);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ending.calls > 0; }));
    EXPECT_TRUE(ending.canceled);
    EXPECT_FALSE(ending.completed || ending.failed);
    EXPECT_EQ(ending.body.size(), kPiece);
    // The closure still runs only once.
    EXPECT_EQ(ending.calls, 1);
    EXPECT_FALSE(NetworkActivityIndicator::isVisible());
}

TEST_F(HttpRequestTest, CancelAfterTheLastChunkChangesNothing) {
    rt::Ref<RequestObserver> observer;
    Ending ending;
    auto request = startObserved(url("/song"), observer, ending);
    // Cancels inside the last change report, when 5000 of 5000 bytes have arrived. The request is
    // marked canceled, but its state stays completed because nothing was left to stop.
    observer->onChange = [](HttpRequest* r) {
        if (r->state()->bytesDownloaded() == r->state()->bytesToDownload()) r->cancel();
    };
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ending.calls > 0; }));
    EXPECT_TRUE(request->isCanceled());
    EXPECT_TRUE(ending.completed);
    EXPECT_FALSE(ending.canceled);
    EXPECT_EQ(ending.body.size(), 5 * kPiece);
}

TEST_F(HttpRequestTest, RedirectedExchangeHoldsOnlyTheFinalBody) {
    rt::Ref<RequestObserver> observer;
    Ending ending;
    startObserved(url("/moved"), observer, ending);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ending.calls > 0; }));
    EXPECT_TRUE(ending.completed);
    EXPECT_EQ(ending.body, std::string(5 * kPiece, 's'));
}

TEST_F(HttpRequestTest, ErrorPageIsACompletedExchangeThatKeepsItsStatus) {
    // A 404 page with a body is still a completed exchange, and /moved reports the 200 of its
    // redirect target.
    for (const auto& [path, status] : {std::pair<std::string, NSInteger>{"/song", 200}, {"/missing", 404}, {"/moved", 200}}) {
        NSInteger seen = -1;
        bool completed = false;
        // Creates and starts a request that has only a closure, no delegate.
        HttpRequest::requestWithURLCompleteBlock(url(path), [&](HttpRequest* r) {
            seen = r->state()->statusCode();
            completed = r->state()->isCompleted();
        });
        // seen starts at -1, so any reported status ends the wait, including 0.
        ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return seen >= 0; })) << path;
        EXPECT_TRUE(completed) << path;
        EXPECT_EQ(seen, status) << path;
    }
}

TEST_F(HttpRequestTest, RefusedConnectionFails) {
    // The connection to this port is refused, so no response ever arrives.
    localserver::RefusedPort refused;
    auto address = NSURL::URLWithString(refused.url() + "/method/audio.get.xml");
    Ending ending;
    int calls = 0;
    HttpRequest::requestWithURLCompleteBlock(address.get(), [&](HttpRequest* r) {
        ++calls;
        ending.failed = r->state()->isFailed();
        ending.completed = r->state()->isCompleted();
        ending.errorCode = r->state()->error()->code();
        ending.status = r->state()->statusCode();
    });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return calls > 0; }));
    // With no response the status stays 0, and the error carries the cannot-connect code.
    EXPECT_EQ(ending.status, 0);
    EXPECT_TRUE(ending.failed);
    EXPECT_FALSE(ending.completed);
    EXPECT_EQ(ending.errorCode, NSURLErrorCannotConnectToHost);
    EXPECT_FALSE(NetworkActivityIndicator::isVisible());
}

TEST_F(HttpRequestTest, StalledServerTimesOutAfterThirtySecondsWithoutProgress) {
    // Time is moved forward by hand through clock instead of waiting for it.
    tn_test::ManualClock clock;
    rt::Ref<RequestObserver> observer;
    Ending ending;
    startObserved(url("/gated"), observer, ending);
    // Each piece is waited for whole: a part of it arriving after a step would start the
    // thirty seconds anew.
    server_.gate().open(1);
    auto downloaded = [&] { return observer->downloaded.empty() ? 0.0f : observer->downloaded.back(); };
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return downloaded() == kPiece; }));
    // 29 seconds without progress is under the limit, and the next piece starts the wait again.
    clock.advance(29.0);
    server_.gate().open(1);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return downloaded() == 2 * kPiece; }));
    EXPECT_EQ(ending.calls, 0);
    // 30.5 seconds past the last progress is over 30, so the request fails with the timeout code
    // and keeps the 2000 bytes already received.
    clock.advance(30.5);
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return ending.calls > 0; }));
    EXPECT_TRUE(ending.failed);
    EXPECT_EQ(ending.errorCode, NSURLErrorTimedOut);
    EXPECT_EQ(ending.body.size(), 2 * kPiece);
}

TEST_F(HttpRequestTest, CustomRequestUploadsAndReportsProgress) {
    // This is 204800 bytes; the server answers with this number as text.
    std::string payload(200 * 1024, 'p');
    auto prepared = NSMutableURLRequest::requestWithURL(url("/upload"), NSURLRequestUseProtocolCachePolicy, 30.0);
    prepared->setHTTPMethod("POST");
    prepared->setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
    prepared->setHTTPBody(NSData::dataWithBytes(payload).get());

    auto observer = RequestObserver::alloc();
    observer->log = &log_;
    std::string answer;
    float toUpload = 0, uploaded = 0;
    bool done = false;
    // The prepared request carries the method, header and body. The test checks that url() returns
    // its URL and that the server got the whole body.
    auto request = HttpRequest::alloc()->initWithRequestCompleteBlock(prepared.get(), [&](HttpRequest* r) {
        answer = std::string(r->data()->view());
        toUpload = r->state()->bytesToUpload();
        uploaded = r->state()->bytesUploaded();
        done = true;
    });
    // The delegate is set after init so that upload change reports reach the observer.
    request->setDelegate(observer.get());
    EXPECT_TRUE(request->url()->isEqual(prepared->URL()));
    request->startWithCustomRequest();
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return done; }));
    EXPECT_EQ(answer, std::to_string(payload.size()));
    // Both upload counters end at the payload size.
    EXPECT_EQ(toUpload, static_cast<float>(payload.size()));
    EXPECT_EQ(uploaded, static_cast<float>(payload.size()));
    ASSERT_FALSE(observer->uploaded.empty());
    EXPECT_EQ(observer->uploaded.back(), static_cast<float>(payload.size()));
}

TEST(HttpRequestStateTest, ProgressIsAPlainDivisionOfTheCounters) {
    auto state = HttpRequestState::alloc();
    state->setBytesToDownload(200);
    state->setBytesDownloaded(50);
    state->setBytesToUpload(100);
    state->setBytesUploaded(100);
    // Each progress value is a plain ratio: 50/200 = 0.25 and 100/100 = 1. The total, 0.5, matches
    // (50+100)/(200+100).
    EXPECT_FLOAT_EQ(state->downloadProgress(), 0.25f);
    EXPECT_FLOAT_EQ(state->uploadProress(), 1.0f);
    EXPECT_FLOAT_EQ(state->totalProgress(), 0.5f);
    // An unknown length (-1) is divided by as it is.
    state->setBytesToDownload(-1);
    // 50 / -1 = -50.
    EXPECT_FLOAT_EQ(state->downloadProgress(), -50.0f);
}
