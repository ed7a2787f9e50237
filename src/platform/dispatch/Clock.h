// The one clock of the program. Dates, timers, delayed performs, dispatch_after and animations
// all read it, so a test can switch it to manual time and step the whole program through time
// deterministically. Real by default; any thread may read it. Manual time moves only through
// advance(), which stops at every deadline on the way so that what falls due fires in order.
#pragma once

#include <cstdint>

namespace rt {

class Clock {
public:
    // Reading
    // Wall-clock seconds since 1970-01-01 UTC (what NSDate stands on).
    static double now();
    // Seconds on a clock that never jumps; only differences are meaningful.
    static double monotonic();
    // The same, in nanoseconds: the time base of run-loop timers and dispatch_time.
    static int64_t monotonicNanoseconds();
    // Conversions between the two time lines, at the current offset between them.
    static double wallForMonotonicNanoseconds(int64_t monotonicNs);
    static int64_t monotonicNanosecondsForWall(double wallSeconds);

    // Modes. Switch only while nothing is scheduled (a test's set-up and tear-down).
    static void setManual(double startWallSeconds);
    static void setReal();
    static bool isManual();

    // Manual time only: moves forward by `seconds`, stopping at each deadline on the way. At
    // each stop, due dispatch_after blocks are handed to their queues, every run loop is woken
    // and, when called on the main thread, the main run loop's due items run; before the next
    // stop, other threads' running loops, sleepers and clock-paced workers take up what fell due
    // (however late they are scheduled) and finish it (within a bounded real time, since it may
    // wait on something the clock cannot see). Raises NSInternalInconsistencyException on the
    // real clock.
    static void advance(double seconds);
};

}  // namespace rt
