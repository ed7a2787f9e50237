/*
 * Schedules delayed messages as one-shot timers of a private NSTimer subclass on the current run
 * loop. Cancelling scans that loop's scheduled timers for requests whose target matches, and
 * optionally whose selector and argument match as well, and invalidates them.
 */
#include "platform/dispatch/NSDelayedPerforming.h"

#include "platform/dispatch/NSRunLoop.h"
#include "platform/dispatch/NSTimer.h"
#include "platform/dispatch/RunLoopInternals.h"
#include "platform/runtime/ClassBuilder.h"

#include <vector>

namespace {

// One pending request: a one-shot timer that remembers what it was made with, for cancelling.
class NSDelayedPerformRequest final : public NSTimer {
    TN_DECLARE_CLASS(NSDelayedPerformRequest, NSTimer)
public:
    // Retains the target and the argument in the request. The timer's block captures a raw self
    // pointer, not a Ref, because the request owns that block.
    static rt::Ref<NSDelayedPerformRequest> make(NSObject* target, rt::SEL selector, NSObject* argument, double delay) {
        rt::Ref<NSDelayedPerformRequest> r = alloc();
        r->target_ = target;
        r->selector_ = selector;
        r->argument_ = argument;
        r->setUp(delay, false, 0);
        NSDelayedPerformRequest* self = r.get();
        r->setBlock([self](NSTimer*) { self->perform(); });
        return r;
    }

    // The target is compared by identity. The argument matches by identity or isEqual:, so two
    // nils match, as do two distinct but equal objects.
    bool matches(const NSObject* target, bool anySelector, rt::SEL selector, const NSObject* argument) const {
        if (target_.get() != target) return false;
        if (anySelector) return true;
        const NSObject* a = argument_.get();
        return selector_ == selector && (a == argument || (a && argument && a->isEqual(argument)));
    }

private:
    void perform() {
        // Released when the timer goes, after the loop has dropped it.
        rt::detail::sendWithOptionalObject(target_.get(), selector_, argument_.get());
    }

    rt::Ref<NSObject> target_;
    rt::SEL selector_ = nullptr;
    rt::Ref<NSObject> argument_;
};

void cancelMatching(NSObject* target, bool anySelector, rt::SEL selector, NSObject* argument) {
    if (!target) return;
    for (rt::Ref<NSTimer>& t : rt::detail::scheduledTimers(NSRunLoop::currentRunLoop())) {
        // isMemberOfClass checks the exact class, so ordinary timers are skipped.
        if (!t->isMemberOfClass(NSDelayedPerformRequest::staticClass())) continue;
        if (static_cast<NSDelayedPerformRequest*>(t.get())->matches(target, anySelector, selector, argument))
            t->invalidate();
    }
}

}  // namespace

TN_DEFINE_CLASS(NSDelayedPerformRequest) {}

namespace NSDelayedPerforming {

void performSelectorWithObjectAfterDelay(NSObject* target, rt::SEL selector, NSObject* argument, double delay) {
    NSRunLoop* loop = NSRunLoop::currentRunLoop();
    // Nothing is scheduled without a target, a selector or a current run loop.
    if (!target || !selector || !loop) return;
    loop->addTimer(NSDelayedPerformRequest::make(target, selector, argument, delay).get());
}

void cancelPreviousPerformRequestsWithTarget(NSObject* target) { cancelMatching(target, true, nullptr, nullptr); }

void cancelPreviousPerformRequestsWithTargetSelectorObject(NSObject* target, rt::SEL selector, NSObject* argument) {
    cancelMatching(target, false, selector, argument);
}

}  // namespace NSDelayedPerforming
