/*
 * Test helpers around MetricsSession. settle() blocks the calling thread on condition variables
 * until the session's queue has run what was queued and its critical group is empty, twice over,
 * all under one real-time deadline. AnalyticsFixture starts a local collector, points the
 * analytics host at it (trusting its certificate authority under TLS) and starts the manual clock.
 * On destruction it settles every session it made, then clears the clock, the authority, the
 * collector and the configuration.
 */
#include "analytics/AnalyticsTesting.h"

#include "platform/foundation/url/NSURLConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tn_test {

bool settle(MetricsSession* session, double seconds) {
    struct Flag {
        std::mutex lock;
        std::condition_variable changed;
        bool done{false};
    };
    // One deadline covers both rounds and both waits, so `seconds` bounds the whole call.
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(seconds));
    // Twice: a block queued by the last one (an upload's send) runs in the second round.
    for (int round = 0; round < 2; ++round) {
        // The flag is shared with the block, so a block that runs after a timeout still writes to
        // live memory.
        auto flag = std::make_shared<Flag>();
        dispatch_async(session->queue(), [flag] {
            std::lock_guard hold(flag->lock);
            flag->done = true;
            flag->changed.notify_all();
        });
        {
            std::unique_lock hold(flag->lock);
            if (!flag->changed.wait_until(hold, limit, [&] { return flag->done; })) return false;
        }
        auto emptied = std::make_shared<Flag>();
        // Fires on the session's queue only once the critical group is empty; if the group still
        // holds pending work, this waits until that work leaves.
        dispatch_group_notify(session->criticalGroup(), session->queue(), [emptied] {
            std::lock_guard hold(emptied->lock);
            emptied->done = true;
            emptied->changed.notify_all();
        });
        std::unique_lock hold(emptied->lock);
        if (!emptied->changed.wait_until(hold, limit, [&] { return emptied->done; })) return false;
    }
    return true;
}

std::vector<nlohmann::ordered_json> parsedLines(const mockcollector::Upload& upload) {
    std::vector<nlohmann::ordered_json> lines;
    for (const mockcollector::Line& line : upload.lines) {
        EXPECT_TRUE(line.validJson) << line.text;
        // Parsed without exceptions, so an invalid line becomes a discarded value and the indices
        // still match the upload's lines.
        lines.push_back(nlohmann::ordered_json::parse(line.text, nullptr, false));
    }
    return lines;
}

std::vector<std::string> memberNames(const nlohmann::ordered_json& line) {
    std::vector<std::string> names;
    // A line that is not an object has no names.
    if (!line.is_object()) return names;
    for (auto it = line.begin(); it != line.end(); ++it) names.push_back(it.key());
    return names;
}

// dispatch_sync blocks until body has run, so calling this from the session's own queue would
// never return.
void onQueue(MetricsSession* session, const std::function<void()>& body) { dispatch_sync(session->queue(), body); }

AnalyticsFixture::AnalyticsFixture(bool tls) {
    mockcollector::CollectorOptions options;
    options.tls = tls;
    collector_ = std::make_unique<mockcollector::Collector>(options);
    std::string host = tls ? collector_->httpsHost() : collector_->host();
    config_ = std::make_unique<tn::ScopedConfiguration>([&](tn::Settings& s) { s.analyticsHost = host; });
    // Only the TLS collector needs its certificate authority trusted; the destructor clears it
    // with an empty path.
    if (tls) NSURLConnection::setExtraCertificateAuthorityFile(collector_->caCertificatePath());
    clock_ = std::make_unique<ManualClock>(kAnalyticsStart);
}

AnalyticsFixture::~AnalyticsFixture() {
    // Sessions settle first, while the clock, the collector and the configuration are still in
    // place.
    for (const rt::Ref<MetricsSession>& session : sessions_) settle(session.get());
    sessions_.clear();
    clock_.reset();
    NSURLConnection::setExtraCertificateAuthorityFile("");
    collector_->stop();
    config_.reset();
}

rt::Ref<MetricsSession> AnalyticsFixture::makeSession() {
    rt::Ref<MetricsSession> session = MetricsSession::allocFactory()->init();
    session->setLoggingEnabled(true);
    sessions_.push_back(session);
    return session;
}

void AnalyticsFixture::setAnalyticsHost(const std::string& host) {
    tn::Settings s = tn::Configuration::current();
    s.analyticsHost = host;
    tn::Configuration::set(s);
}

}  // namespace tn_test
