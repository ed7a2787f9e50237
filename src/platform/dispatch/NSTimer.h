// A one-shot or repeating timer on a run loop. It fires only while its loop runs; a repeating
// timer that fell behind fires once and goes on from the next multiple of its interval. The
// loop retains a scheduled timer until it is invalidated (a one-shot timer invalidates itself
// after firing); the timer retains its target and user info until then. Use a timer on the
// thread of its loop.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <cstdint>
#include <functional>
#include <mutex>

class NSRunLoop;

class NSTimer : public NSObject {
    TN_DECLARE_CLASS(NSTimer, NSObject)
public:
    using Action = std::function<void(NSTimer*)>;

    // Creating. The scheduled forms add the timer to the current thread's loop. The selector is
    // sent to the target with the timer as its one argument ("v@:@"), or with none when the
    // method takes none. An interval of zero or less counts as 0.1 ms.
    static rt::Ref<NSTimer> scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(
        double seconds, NSObject* target, rt::SEL selector, NSObject* userInfo, bool repeats);
    static rt::Ref<NSTimer> timerWithTimeIntervalTargetSelectorUserInfoRepeats(
        double seconds, NSObject* target, rt::SEL selector, NSObject* userInfo, bool repeats);
    static rt::Ref<NSTimer> scheduledTimerWithTimeIntervalRepeatsBlock(double seconds, bool repeats, Action block);
    static rt::Ref<NSTimer> timerWithTimeIntervalRepeatsBlock(double seconds, bool repeats, Action block);

    // Firing
    // Runs the action now without changing the schedule; a one-shot timer is then invalidated.
    void fire();
    // Removes the timer from its loop and releases the target, user info and closure.
    void invalidate();
    bool isValid() const;

    // Values
    // The next firing, wall seconds on rt::Clock.
    double fireDate() const;
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    NSObject* userInfo() const;

    NSTimer() = default;

protected:
    // For timers of the library's own kinds: the interval is kept as given above `minimum`
    // (a delayed perform of zero fires on the loop's next turn).
    void setUp(double seconds, bool repeats, double minimum);
    void setBlock(Action block);

private:
    friend struct NSRunLoopTimerAccess;

    void performAction();

    // Set at creation
    double interval_ = 0;
    int64_t intervalNs_ = 0;
    bool repeats_ = false;

    // What firing does; released by invalidate
    mutable std::mutex lock_;
    rt::Ref<NSObject> target_;
    rt::SEL selector_ = nullptr;
    rt::Ref<NSObject> userInfo_;
    Action block_;
    bool valid_ = true;

    // The schedule (monotonic nanoseconds), guarded by lock_; the loop takes its own lock first
    int64_t deadlineNs_ = 0;
    uint64_t sequence_ = 0;
    bool scheduled_ = false;
    rt::Weak<NSRunLoop> loop_;
};
