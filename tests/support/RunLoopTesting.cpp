#include "support/RunLoopTesting.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"

#include <algorithm>
#include <chrono>

namespace tn_test {

bool runMainLoopUntil(const std::function<bool()>& done, double seconds) {
    using SteadyClock = std::chrono::steady_clock;
    auto limit = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    for (;;) {
        if (done()) return true;
        auto left = std::chrono::duration<double>(limit - SteadyClock::now()).count();
        if (left <= 0) return false;
        // Short turns, so that a condition that other threads make true is seen soon.
        loop->runOnce(std::min(left, 0.01));
    }
}

ManualClock::ManualClock(double startWallSeconds) { rt::Clock::setManual(startWallSeconds); }

ManualClock::~ManualClock() { rt::Clock::setReal(); }

void ManualClock::advance(double seconds) { rt::Clock::advance(seconds); }

}  // namespace tn_test
