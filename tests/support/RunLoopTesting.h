// Driving the main run loop and the clock from tests. Call from the test's (main) thread.
#pragma once

#include <sys/types.h>

#include <functional>

namespace tn_test {

// Runs the main run loop until `done()` holds or `seconds` of real time have passed, whatever
// the clock's mode; false on time-out.
bool runMainLoopUntil(const std::function<bool()>& done, double seconds = 5.0);

// From any thread, without running a loop: polls `done()` every millisecond until it holds or
// `seconds` of real time have passed; false on time-out. For conditions nothing signals.
bool pollUntil(const std::function<bool()>& done, double seconds = 10.0);

// Whether the thread of this process with the kernel id `thread` is blocked in the kernel (a
// manual step that found work due and went to sleep waiting for it).
bool isThreadAsleep(pid_t thread);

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
