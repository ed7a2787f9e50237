// Shared set-up of the analytics tests: a fresh sandbox whose analytics host is a local collector
// on 127.0.0.1, the manual clock, sessions made afresh for each test, waits for the session's
// queue and critical group with a real-time bound, and readers of the lines that arrived.
#pragma once

#include "analytics/MetricsDatabase.h"
#include "analytics/MetricsSession.h"
#include "mockcollector/Collector.h"
#include "platform/foundation/Configuration.h"
#include "support/RunLoopTesting.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tn_test {

// A valid application key ("hexadecimal digits and dashes").
inline constexpr const char* kAnalyticsKey = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
// Where the manual clock starts: whole seconds, so that line times are exact.
inline constexpr double kAnalyticsStart = 1'300'000'000.0;

// Runs every block queued on the session so far (and what they queue in turn) and waits until
// its critical group is empty; false when that takes longer than `seconds` of real time.
bool settle(MetricsSession* session, double seconds = 20.0);

// The lines of an upload, parsed (a line that is not JSON fails the test).
std::vector<nlohmann::ordered_json> parsedLines(const mockcollector::Upload& upload);
// The member names of a line, in order.
std::vector<std::string> memberNames(const nlohmann::ordered_json& line);

// Runs `body` on the session's queue and waits for it (for reading the store in a test).
void onQueue(MetricsSession* session, const std::function<void()>& body);

// A sandbox with a collector (plain HTTP unless asked) as the analytics host, and the manual clock.
class AnalyticsFixture {
public:
    explicit AnalyticsFixture(bool tls = false);
    ~AnalyticsFixture();

    mockcollector::Collector& collector() { return *collector_; }
    ManualClock& clock() { return *clock_; }
    const tn::ScopedConfiguration& configuration() const { return *config_; }
    // A new session of the registered class, initialised; with logging on.
    rt::Ref<MetricsSession> makeSession();
    // Points the analytics host elsewhere ("host:port").
    void setAnalyticsHost(const std::string& host);

private:
    std::unique_ptr<mockcollector::Collector> collector_;
    std::unique_ptr<tn::ScopedConfiguration> config_;
    std::unique_ptr<ManualClock> clock_;
    std::vector<rt::Ref<MetricsSession>> sessions_;
};

}  // namespace tn_test
