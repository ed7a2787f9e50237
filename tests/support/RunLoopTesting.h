// Driving the main run loop and the clock from tests. Call from the test's (main) thread.
#pragma once

#include <functional>

namespace tn_test {

// Runs the main run loop until `done()` holds or `seconds` of real time have passed, whatever
// the clock's mode; false on time-out.
bool runMainLoopUntil(const std::function<bool()>& done, double seconds = 5.0);

// Manual time for the life of the object (a test's scope), real time again afterwards.
class ManualClock {
public:
    explicit ManualClock(double startWallSeconds = 1'300'000'000.0);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // rt::Clock::advance.
    void advance(double seconds);
};

}  // namespace tn_test
