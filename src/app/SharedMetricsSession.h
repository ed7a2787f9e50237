// The analytics library's one session (MetricsSession::sharedMetricsSession) in the two places
// that may not name it: the start-up's lifecycle calls and the sign-in flow's events. Made once
// by the program and registered with both; the session itself is made on first use. Any thread.
#pragma once

#include "app/AppServices.h"
#include "core/vk/VKServices.h"

#include <string>

namespace app {

class SharedMetricsSession : public AnalyticsSession, public vk::SignInEventRecorder {
public:
    // Over HTTPS unless the configured analytics host says "http://"; the key as the library
    // checks it (it raises for a key it refuses, and nothing is recorded).
    void startSession(const std::string& applicationKey) override;
    void close() override;
    void resume() override;
    void upload() override;
    bool waitForCriticalWork(double seconds) override;

    void tagEvent(const std::string& name, const NSDictionary* attributes) override;

    // Whether uploads to the configured host go over HTTPS.
    static bool usesHTTPS(const std::string& analyticsHost);
};

}  // namespace app
