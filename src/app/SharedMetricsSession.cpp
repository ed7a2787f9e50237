/*
 * Forwards every analytics call to the library's shared session, fetched again on each call, so
 * the session is made only when first used. startSession chooses HTTPS from the configured host
 * before starting, and waitForCriticalWork waits on the session's critical dispatch group.
 */
#include "app/SharedMetricsSession.h"

#include "analytics/MetricsSession.h"
#include "platform/foundation/Configuration.h"

namespace app {

namespace {

MetricsSession* session() { return MetricsSession::sharedMetricsSession(); }

}  // namespace

bool SharedMetricsSession::usesHTTPS(const std::string& analyticsHost) {
    // Identifiers go out with every upload: in the clear only when the deployment says so.
    return analyticsHost.rfind("http://", 0) != 0;
}

void SharedMetricsSession::startSession(const std::string& applicationKey) {
    // Set before the session starts, so its first upload already uses the chosen scheme.
    session()->setEnableHTTPS(usesHTTPS(tn::Configuration::current().analyticsHost));
    session()->startSession(applicationKey);
}

void SharedMetricsSession::close() { session()->close(); }
void SharedMetricsSession::resume() { session()->resume(); }
void SharedMetricsSession::upload() { session()->upload(); }

bool SharedMetricsSession::waitForCriticalWork(double seconds) {
    // Seconds become nanoseconds: 2.5 gives 2,500,000,000.
    int64_t nanoseconds = static_cast<int64_t>(seconds * static_cast<double>(NSEC_PER_SEC));
    // dispatch_group_wait returns 0 when the group emptied in time, and non-zero on timeout.
    return dispatch_group_wait(session()->criticalGroup(), dispatch_time(DISPATCH_TIME_NOW, nanoseconds)) == 0;
}

void SharedMetricsSession::tagEvent(const std::string& name, const NSDictionary* attributes) {
    session()->tagEvent(name, attributes);
}

}  // namespace app
