// Messages sent on the main thread (the platform's NSObject(NSThreadPerformAdditions) category).
// The request is queued on the main run loop, in order with other work posted there; target and
// argument are retained until it has run. Waiting from the main thread itself performs at once.
// A method that takes no argument is sent without one.
#pragma once

#include "platform/runtime/NSObject.h"
#include "platform/runtime/Selector.h"

namespace NSThreadPerformAdditions {

void performSelectorOnMainThreadWithObjectWaitUntilDone(NSObject* target, rt::SEL selector, NSObject* argument,
                                                        bool waitUntilDone);

}  // namespace NSThreadPerformAdditions
