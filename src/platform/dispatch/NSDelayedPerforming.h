// Messages sent later on the current thread's run loop (the platform's
// NSObject(NSDelayedPerforming) category). A request is a one-shot timer on the loop: it fires
// only while the loop runs, a delay of zero means the loop's next turn, and the target and
// argument are retained until the request has been performed or cancelled. The selector is
// sent with the argument as its one object ("v@:@" or "@@:@"), or with none when the method
// takes none.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

namespace NSDelayedPerforming {

void performSelectorWithObjectAfterDelay(NSObject* target, rt::SEL selector, NSObject* argument, double delay);

// Cancel requests of the current thread's loop that are still pending: every request for the
// target, or those whose selector is the same and whose argument is equal (isEqual:, nil
// matching nil).
void cancelPreviousPerformRequestsWithTarget(NSObject* target);
void cancelPreviousPerformRequestsWithTargetSelectorObject(NSObject* target, rt::SEL selector, NSObject* argument);

}  // namespace NSDelayedPerforming
