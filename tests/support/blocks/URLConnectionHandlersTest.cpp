/*
 * Exercises BlockLib's closure-based connection handlers against an in-process mock server over
 * plain HTTP. Each test builds a connection, attaches closures and pumps the main run loop with
 * runMainLoopUntil until a flag set by a closure turns true, with a limit of 30. The closures
 * write into locals or an Outcome captured by reference, so each test waits on the run loop before
 * it returns. The checks cover call order, the gathered body, progress fractions, delegate
 * lifetime and the failure path.
 */
#include "support/blocks/URLConnectionHandlers.h"

#include "localserver/RefusedPort.h"
#include "mockvk/Server.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/url/NSURLRequest.h"
#include "platform/foundation/url/NSURLResponse.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace url_connection_handlers_test {

// Takes the body itself, as the program's download delegates do.
class BLTestBodyTaker : public NSObject {
    TN_DECLARE_CLASS(BLTestBodyTaker, NSObject)
public:
    // Adds each chunk's length to the counter the test points it at, so received ends as the total
    // body size; received must be set before the load starts.
    void didReceiveData(NSURLConnection*, NSData* data) { *received += data->length(); }
    size_t* received = nullptr;
};

// True only when data is non-null, exactly length bytes long, and byte i equals i mod 251; for
// example byte 250 must be 250 and byte 251 wraps to 0. The tests expect each /big/N path to
// answer with N bytes of this sequence.
bool bodyIsPattern(const NSData* data, size_t length) {
    if (!data || data->length() != length) return false;
    const auto* bytes = static_cast<const unsigned char*>(data->bytes());
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] != i % 251) return false;
    return true;
}

class URLConnectionHandlersTest : public testing::Test {
protected:
    // The path is appended to baseUrl as text, with nothing inserted between them.
    rt::Ref<NSURLRequest> request(const std::string& path) {
        return NSURLRequest::requestWithURL(NSURL::URLWithString(server.baseUrl() + path).get());
    }

    // Collects what a completion closure received; done is the flag the run-loop wait polls, and
    // progress keeps every fraction the download block was given, in call order.
    struct Outcome {
        bool done = false;
        rt::Ref<NSURLResponse> response;
        rt::Ref<NSData> data;
        rt::Ref<NSError> error;
        std::vector<float> progress;
    };
    // The returned closure captures out by reference, so the Outcome must stay alive until the
    // connection has finished calling it.
    BlockLib::URLConnectionSuccess successInto(Outcome& out) {
        return [&out](NSURLConnection*, NSURLResponse* response, NSData* data) {
            out.done = true;
            out.response = response;
            out.data = data;
        };
    }

    // Declared before server, so it is built first and destroyed last, draining after the server
    // is gone.
    rt::AutoreleasePool pool;
    mockvk::Server server{mockvk::ServerOptions{.tls = false, .seed = false}};
};


// Binds didReceiveData to the data-delegate selector, which is how the connection finds and calls
// it on a BLTestBodyTaker.
TN_DEFINE_CLASS(BLTestBodyTaker) { b.method<&BLTestBodyTaker::didReceiveData>(NSURLConnectionDataDelegate::didReceiveData); }

// The body is gathered for the completion, and a known length gives progress up to 1.0.
TEST_F(URLConnectionHandlersTest, TheCompletionGetsTheResponseAndTheBody) {
    Outcome out;
    std::vector<std::string> order;
    rt::Ref<NSURLConnection> connection = BlockLib::connectionWithRequest(request("/big/70000").get());
    BlockLib::setDownloadBlock(connection.get(), [&](float fraction) { out.progress.push_back(fraction); });
    BlockLib::setResponseBlock(connection.get(), [&](NSURLConnection* c, NSURLResponse* r) {
        EXPECT_EQ(c, connection.get());
        // The server announces the full 70000-byte length, which is what lets the download block
        // compute fractions.
        EXPECT_EQ(r->expectedContentLength(), 70000);
        order.push_back("response");
    });
    // The completion logs itself and then forwards to successInto, so order shows whether the
    // response block ran first.
    BlockLib::startWithCompletionBlock(connection.get(), [&](NSURLConnection* c, NSURLResponse* r, NSData* d) {
        order.push_back("success");
        successInto(out)(c, r, d);
    });
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return out.done; }, 30));
    EXPECT_EQ(order, (std::vector<std::string>{"response", "success"}));
    ASSERT_TRUE(out.response);
    EXPECT_TRUE(bodyIsPattern(out.data.get(), 70000));
    ASSERT_FALSE(out.progress.empty());
    // Each fraction must be no smaller than the one before, and the last must be exactly 1.0 once
    // all 70000 bytes have arrived.
    for (size_t i = 1; i < out.progress.size(); ++i) EXPECT_LE(out.progress[i - 1], out.progress[i]);
    EXPECT_FLOAT_EQ(out.progress.back(), 1.0f);
}

TEST_F(URLConnectionHandlersTest, AChunkedBodyReportsNoProgress) {
    // The chunked fault on every /big/ path drops the length, so expectedContentLength is -1 and
    // there is nothing to divide by; the download block must then never run while the body still
    // arrives whole.
    server.faults().add("/big/*", localserver::Fault::chunked());
    Outcome out;
    rt::Ref<NSURLConnection> connection = BlockLib::connectionWithRequest(request("/big/20000").get());
    BlockLib::setDownloadBlock(connection.get(), [&](float fraction) { out.progress.push_back(fraction); });
    BlockLib::startWithCompletionBlock(connection.get(), successInto(out));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return out.done; }, 30));
    EXPECT_EQ(out.response->expectedContentLength(), -1);
    EXPECT_TRUE(bodyIsPattern(out.data.get(), 20000));
    EXPECT_TRUE(out.progress.empty());
}

// A real delegate that takes the data leaves the completion nil data, and stays alive to the end
// though nothing else holds it.
TEST_F(URLConnectionHandlersTest, ARealDelegateThatTakesTheDataLivesToTheEnd) {
    Outcome out;
    size_t received = 0;
    rt::Weak<BLTestBodyTaker> gone;
    rt::Ref<NSURLConnection> connection;
    {
        // Draining this inner pool at the closing brace, with taker going out of scope, leaves the
        // connection as the only holder of the delegate.
        rt::AutoreleasePool inner;
        auto taker = BLTestBodyTaker::alloc();
        taker->received = &received;
        // gone is weak, so it observes the delegate's lifetime without extending it.
        gone = taker;
        // The final false keeps the connection from starting here; startWithCompletionBlock below
        // starts it once the completion is attached.
        connection = NSURLConnection::alloc()->initWithRequest(request("/big/30000").get(), taker.get(), false);
        EXPECT_EQ(connection->delegate(), taker.get());
    }
    BlockLib::startWithCompletionBlock(connection.get(), successInto(out));
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return out.done; }, 30));
    // All 30000 bytes reached the delegate's counter rather than the completion's data.
    EXPECT_EQ(received, 30000u);
    EXPECT_EQ(out.data, nullptr) << "the real delegate kept the body";
    EXPECT_TRUE(out.response);
    EXPECT_FALSE(gone.lock()) << "let go once the load ended";
}

TEST_F(URLConnectionHandlersTest, ARefusedConnectionRunsTheFailureClosure) {
    // RefusedPort supplies a URL at which the connection is refused, so the load ends in failure.
    localserver::RefusedPort refused;
    bool succeeded = false;
    rt::Ref<NSError> failure;
    rt::Ref<NSURLConnection> connection = BlockLib::startConnectionWithRequestSuccessHandlerFailureHandler(
        NSURLRequest::requestWithURL(NSURL::URLWithString(refused.url() + "/x").get()).get(),
        [&](NSURLConnection*, NSURLResponse*, NSData*) { succeeded = true; },
        [&](NSURLConnection*, NSError* error) { failure = error; });
    // Waits on the failure closure's error rather than a done flag, since success must never run.
    ASSERT_TRUE(tn_test::runMainLoopUntil([&] { return failure != nullptr; }, 30));
    EXPECT_EQ(failure->domain()->utf8(), "NSURLErrorDomain");
    EXPECT_FALSE(succeeded);
    // The failure closure is still attached to the connection after it has run.
    EXPECT_NE(BlockLib::failureBlock(connection.get()), nullptr);
}

}  // namespace url_connection_handlers_test
