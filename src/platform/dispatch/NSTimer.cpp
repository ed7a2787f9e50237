/*
 * Builds timers from either a target and selector or a closure, sets their interval and first
 * deadline, and runs or cancels their action. The scheduled creators add the new timer to the
 * calling thread's run loop when it has one. performAction copies the action under the timer's
 * lock and runs it after releasing the lock. invalidate clears the action under that lock and only
 * afterwards asks the timer's loop to drop it, keeping the lock order the loop relies on.
 */
#include "platform/dispatch/NSTimer.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSources.h"
#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/RunLoopInternals.h"
#include "platform/runtime/ClassBuilder.h"

namespace {

const rt::Sel<void()> fireSel("fire");
const rt::Sel<void()> invalidateSel("invalidate");
const rt::Sel<bool()> isValidSel("isValid");
const rt::Sel<double()> timeIntervalSel("timeInterval");
const rt::Sel<NSObject*()> userInfoSel("userInfo");

// The platform's floor for a timer's interval.
constexpr double kMinimumInterval = 0.0001;

}  // namespace

// Registers the public operations with the runtime so they can also be sent by selector.
TN_DEFINE_CLASS(NSTimer) {
    b.method<&NSTimer::fire>(fireSel);
    b.method<&NSTimer::invalidate>(invalidateSel);
    b.method<&NSTimer::isValid>(isValidSel);
    b.method<&NSTimer::timeInterval>(timeIntervalSel);
    b.method<&NSTimer::userInfo>(userInfoSel);
}

rt::Ref<NSTimer> NSTimer::timerWithTimeIntervalTargetSelectorUserInfoRepeats(double seconds, NSObject* target,
                                                                               rt::SEL selector, NSObject* userInfo,
                                                                               bool repeats) {
    rt::Ref<NSTimer> t = alloc();
    // The interval is clamped before the action is stored, and the first deadline is counted from
    // this moment, not from scheduling.
    t->setUp(seconds, repeats, kMinimumInterval);
    t->target_ = target;
    t->selector_ = selector;
    t->userInfo_ = userInfo;
    return t;
}

rt::Ref<NSTimer> NSTimer::scheduledTimerWithTimeIntervalTargetSelectorUserInfoRepeats(double seconds, NSObject* target,
                                                                                        rt::SEL selector,
                                                                                        NSObject* userInfo, bool repeats) {
    rt::Ref<NSTimer> t = timerWithTimeIntervalTargetSelectorUserInfoRepeats(seconds, target, selector, userInfo, repeats);
    // With no loop on this thread the timer is still returned, just unscheduled.
    if (NSRunLoop* loop = NSRunLoop::currentRunLoop()) loop->addTimer(t.get());
    return t;
}

rt::Ref<NSTimer> NSTimer::timerWithTimeIntervalRepeatsBlock(double seconds, bool repeats, Action block) {
    rt::Ref<NSTimer> t = alloc();
    t->setUp(seconds, repeats, kMinimumInterval);
    t->block_ = std::move(block);
    return t;
}

rt::Ref<NSTimer> NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(double seconds, bool repeats, Action block) {
    rt::Ref<NSTimer> t = timerWithTimeIntervalRepeatsBlock(seconds, repeats, std::move(block));
    if (NSRunLoop* loop = NSRunLoop::currentRunLoop()) loop->addTimer(t.get());
    return t;
}

void NSTimer::setBlock(Action block) {
    // performAction reads block_ under the same lock, so a swap never races a firing.
    std::lock_guard lock(lock_);
    block_ = std::move(block);
}

void NSTimer::setUp(double seconds, bool repeats, double minimum) {
    // The negated comparison also catches NaN: -1 or NaN become 0.0001 s, while 0.5 stays 0.5.
    if (!(seconds > minimum)) seconds = minimum;
    interval_ = seconds;
    intervalNs_ = rt::detail::nanosecondsFromSeconds(seconds);
    repeats_ = repeats;
    // The first firing is one interval ahead, e.g. created at 2,000,000 ns with 0.5 s gives a
    // deadline of 502,000,000 ns.
    deadlineNs_ = rt::Clock::monotonicNanoseconds() + intervalNs_;
}

void NSTimer::performAction() {
    rt::Ref<NSObject> target;
    rt::SEL selector;
    Action block;
    {
        std::lock_guard lock(lock_);
        // An invalidated timer does nothing, whether fired by hand or by its loop.
        if (!valid_) return;
        target = target_;
        selector = selector_;
        // Copied so the action runs without lock_ held; an action calling invalidate or setBlock
        // would otherwise lock the non-recursive mutex again and deadlock.
        block = block_;
    }
    // Keeps the timer alive through the action, which may invalidate it and so drop the loop's
    // reference.
    rt::Ref<NSTimer> self(this);
    // A closure wins over a selector; the selector form receives the timer itself as its argument.
    if (block) block(this);
    else rt::detail::sendWithOptionalObject(target.get(), selector, this);
}

void NSTimer::fire() {
    performAction();
    // repeats_ is read without the lock because it is set only at creation.
    if (!repeats_) invalidate();
}

void NSTimer::invalidate() {
    rt::Ref<NSObject> target, userInfo;
    Action block;
    rt::Ref<NSRunLoop> loop;
    {
        std::lock_guard lock(lock_);
        // A second invalidate finds valid_ false and does nothing.
        if (!valid_) return;
        valid_ = false;
        // Moved into locals so their releases happen after the lock is dropped, when their
        // destructors can no longer re-enter the timer under it.
        target = std::move(target_);
        userInfo = std::move(userInfo_);
        block = std::move(block_);
        // The loop is held weakly; if it is already gone there is nothing to remove from.
        if (scheduled_) loop = loop_.lock();
    }
    // The loop's reference may be the last one, so this keeps the timer alive until removal
    // returns.
    rt::Ref<NSTimer> self(this);
    // Called after lock_ is released: the loop takes its own lock before a timer's, and holding
    // lock_ here would reverse that order.
    if (loop) rt::detail::removeTimerFromLoop(loop.get(), this);
}

bool NSTimer::isValid() const {
    std::lock_guard lock(lock_);
    return valid_;
}

double NSTimer::fireDate() const {
    int64_t deadline;
    {
        std::lock_guard lock(lock_);
        deadline = deadlineNs_;
    }
    // The conversion to wall time runs outside the lock, on the copied deadline.
    return rt::Clock::wallForMonotonicNanoseconds(deadline);
}

NSObject* NSTimer::userInfo() const {
    std::lock_guard lock(lock_);
    // Returns an unretained pointer; after invalidate it is nil.
    return userInfo_.get();
}
