#include "platform/foundation/url/URLTransfer.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSources.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/url/NSURLError.h"

#include "platform/foundation/url/LocalHttpServer.h"
#include "support/RunLoopTesting.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A transfer's client that records what a transfer brings and how it ends; made holding, it keeps
// the network thread inside the first delivery of body bytes until the test lets it go. Its events
// arrive on the network thread.
class RecordingClient final : public url_detail::TransferClient {
public:
    explicit RecordingClient(bool holding = false) : holding_(holding) {}

    void received(url_detail::TransferHead head) override {
        std::lock_guard lock(m_);
        status_ = head.status;
    }
    void receivedData(std::string_view bytes) override {
        std::unique_lock lock(m_);
        body_.append(bytes);
        changed_.notify_all();
        if (!holding_ || held_) return;
        held_ = true;
        changed_.wait(lock, [&] { return released_; });
    }
    void sentData(int64_t, int64_t, int64_t) override {}
    void redirected(url_detail::TransferHead, std::string) override { end("redirected"); }
    void finished() override { end("finished"); }
    void failed(NSInteger code, std::string) override { end("failed " + std::to_string(code)); }

    // Bounded waits for the network thread.
    bool waitUntilHolding() { return waitFor([&] { return held_; }); }
    bool waitForBytes(size_t count) { return waitFor([&] { return body_.size() >= count; }); }
    bool waitUntilEnded() { return waitFor([&] { return ending_.has_value(); }); }
    void release() {
        std::lock_guard lock(m_);
        released_ = true;
        changed_.notify_all();
    }

    std::string ending() {
        std::lock_guard lock(m_);
        return ending_.value_or("");
    }
    std::string body() {
        std::lock_guard lock(m_);
        return body_;
    }
    size_t bytes() {
        std::lock_guard lock(m_);
        return body_.size();
    }
    long status() {
        std::lock_guard lock(m_);
        return status_;
    }

private:
    template <class Ready>
    bool waitFor(Ready ready) {
        std::unique_lock lock(m_);
        return changed_.wait_for(lock, 10s, ready);
    }
    void end(std::string how) {
        std::lock_guard lock(m_);
        if (!ending_) ending_ = std::move(how);
        changed_.notify_all();
    }

    std::mutex m_;
    std::condition_variable changed_;
    long status_{0};
    std::string body_;
    const bool holding_;
    bool held_{false};
    bool released_{false};
    std::optional<std::string> ending_;
};

// A body that never ends is read up to its limit and no further: the client is handed no more
// than the limit, the transfer fails, and the server sees its body given up. One within the
// limit, to the byte, arrives whole.
TEST(URLTransferTest, ABodyPastItsLimitEndsTheTransfer) {
    tn_test::LocalHttpServer server;
    server.routes().Get("/endless", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream",
            [](size_t, httplib::DataSink& sink) {
                std::string piece(4096, 'x');
                return sink.write(piece.data(), piece.size());
            },
            server.countEnd());
    });
    server.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello world", "text/plain");
    });
    server.start();

    constexpr uint64_t kLimit = 100'000;
    auto endless = std::make_shared<RecordingClient>();
    url_detail::TransferRequest request;
    request.url = server.url("/endless");
    request.maximumBodyLength = kLimit;
    url_detail::startTransfer(std::move(request), endless);
    ASSERT_TRUE(endless->waitUntilEnded());
    EXPECT_EQ(endless->ending(), "failed " + std::to_string(NSURLErrorDataLengthExceedsMaximum));
    EXPECT_LE(endless->bytes(), kLimit);
    EXPECT_TRUE(tn_test::pollUntil([&] { return server.abandoned() == 1; }));

    auto exact = std::make_shared<RecordingClient>();
    url_detail::TransferRequest fits;
    fits.url = server.url("/hello");
    fits.maximumBodyLength = 11;
    url_detail::startTransfer(std::move(fits), exact);
    ASSERT_TRUE(exact->waitUntilEnded());
    EXPECT_EQ(exact->ending(), "finished");
    EXPECT_EQ(exact->bytes(), 11u);
}

// The exchange's deadline comes however steadily the body flows, before the idle time-out could.
TEST(URLTransferTest, TheDeadlineComesWhileDataStillFlows) {
    tn_test::LocalHttpServer server;
    constexpr size_t kPiece = 1000;
    server.routes().Get("/gated", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(4 * kPiece, "application/octet-stream",
                                 [&server](size_t, size_t, httplib::DataSink& sink) {
                                     if (!server.gate().pass()) return false;
                                     std::string piece(kPiece, 'g');
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    server.start();
    tn_test::ManualClock clock(0.0);

    auto client = std::make_shared<RecordingClient>();
    url_detail::TransferRequest request;
    request.url = server.url("/gated");
    request.idleTimeout = 30.0;
    request.deadlineNs = rt::Clock::monotonicNanoseconds() + 45'000'000'000;
    url_detail::startTransfer(std::move(request), client);
    // A piece at 0, 20 and 40 seconds: the idle time-out would come at 70.
    for (size_t piece = 1; piece <= 3; ++piece) {
        if (piece > 1) clock.advance(20.0);
        server.gate().open(1);
        ASSERT_TRUE(client->waitForBytes(piece * kPiece)) << piece;
    }
    EXPECT_EQ(client->ending(), "");
    clock.advance(10.0);
    ASSERT_TRUE(client->waitUntilEnded());
    EXPECT_EQ(client->ending(), "failed " + std::to_string(NSURLErrorTimedOut));
    EXPECT_EQ(client->bytes(), 3 * kPiece);
}

// A manual step that reaches a transfer's time-out while the network thread is still busy with
// the transfer sleeps until that thread has taken the time-out up. When the transfer ends on its
// own instead, which takes the time-out away without it expiring, the step must hear of it and go
// on; were it never told, it would sleep for good.
TEST(URLTransferTest, AStepThatFoundATimeOutDueGoesOnWhenTheTransferEndsFirst) {
    tn_test::LocalHttpServer server;
    server.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello world", "text/plain");
    });
    server.start();
    tn_test::ManualClock clock(0.0);
    const int64_t timeOut = rt::Clock::monotonicNanoseconds() + 30'000'000'000;

    auto client = std::make_shared<RecordingClient>(true);
    url_detail::TransferRequest request;
    request.url = server.url("/hello");
    request.idleTimeout = 30.0;
    url_detail::startTransfer(std::move(request), client);
    ASSERT_TRUE(client->waitUntilHolding());

    const pid_t stepping = gettid();
    std::promise<void> advanced;
    std::future<void> advanceReturned = advanced.get_future();
    bool rescued = false;
    std::thread late([&] {
        // The body is let go only once the stepping thread, at the time-out's stop, has gone to
        // sleep after finding it due.
        tn_test::pollUntil([&] { return rt::Clock::monotonicNanoseconds() >= timeOut; });
        tn_test::pollUntil([&] { return tn_test::isThreadAsleep(stepping); });
        client->release();
        if (!client->waitUntilEnded()) return;
        if (advanceReturned.wait_for(10s) == std::future_status::ready) return;
        // Left asleep: wake it, so that the failure is reported rather than the run hanging.
        rescued = true;
        rt::detail::notifyClockProgress();
    });
    clock.advance(30.0);
    advanced.set_value();
    late.join();

    EXPECT_FALSE(rescued) << "the step slept on after the transfer had ended";
    EXPECT_EQ(rt::Clock::monotonicNanoseconds(), timeOut);
    // The whole answer had arrived before the network thread looked at the time-out again.
    EXPECT_EQ(client->ending(), "finished");
    EXPECT_EQ(client->status(), 200);
    EXPECT_EQ(client->body(), "hello world");
}

}  // namespace
