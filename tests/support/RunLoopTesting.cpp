/*
 * Lets tests wait without blocking forever. runMainLoopUntil runs the main run loop in turns of at
 * most 10 ms until a condition holds or a steady_clock deadline passes. pollUntil checks every
 * millisecond without running any loop, from any thread. isThreadAsleep reads a thread's state
 * from Linux's /proc. ManualClock puts rt::Clock in manual mode for its lifetime and returns it to
 * real time afterwards.
 */
#include "support/RunLoopTesting.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/NSRunLoop.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace tn_test {

bool runMainLoopUntil(const std::function<bool()>& done, double seconds) {
    using SteadyClock = std::chrono::steady_clock;
    // The deadline comes from steady_clock, not rt::Clock, so a test that has put the clock in
    // manual mode still times out in real time.
    auto limit = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    NSRunLoop* loop = NSRunLoop::mainRunLoop();
    for (;;) {
        // The condition is checked before the deadline, so a condition that already holds answers
        // true even when seconds is 0.
        if (done()) return true;
        auto left = std::chrono::duration<double>(limit - SteadyClock::now()).count();
        // For example, with seconds 0.025 the loop runs turns of 0.01, 0.01 and then the 0.005
        // that is left.
        if (left <= 0) return false;
        // Short turns, so that a condition that other threads make true is seen soon.
        loop->runOnce(std::min(left, 0.01));
    }
}

bool pollUntil(const std::function<bool()>& done, double seconds) {
    using SteadyClock = std::chrono::steady_clock;
    auto limit = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        if (done()) return true;
        // Time is checked after the condition, so one last check always happens at the deadline
        // before false is answered.
        if (SteadyClock::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool isThreadAsleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The stat line has the form "tid (name) state …". The name may contain spaces or ')', so the
    // last ')' is used, and the state letter is two characters after it. 'S' means interruptible
    // sleep. A missing file gives an empty line, and the answer is false.
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// The clock stays manual from this start value until the destructor calls setReal.
ManualClock::ManualClock(double startWallSeconds) { rt::Clock::setManual(startWallSeconds); }

ManualClock::~ManualClock() { rt::Clock::setReal(); }

void ManualClock::advance(double seconds) { rt::Clock::advance(seconds); }

}  // namespace tn_test
