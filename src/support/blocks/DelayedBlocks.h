// Closures run on the main queue after a delay, with a way to cancel them (the BlockLib
// category of every object). Scheduling answers a cancellation closure of the shape void(bool):
// called with YES (through `cancelBlock`) it keeps the pending run from doing anything; after the
// run it changes nothing. The delay is on the program's clock, so manual time drives it in tests.
// The receiver of the object form and the closure are kept until the run (or the cancellation)
// and released then. Any thread may schedule and cancel.
#pragma once

#include "platform/runtime/Runtime.h"

#include <functional>

namespace BlockLib {

// Runs `block` with the object after `delay` seconds.
rt::Ref<rt::Block> performBlockAfterDelay(NSObject* object, std::function<void(NSObject* object)> block,
                                          NSTimeInterval delay);
// Runs `block` after `delay` seconds.
rt::Ref<rt::Block> performBlockAfterDelay(std::function<void()> block, NSTimeInterval delay);
// Cancels a pending run through its cancellation closure.
void cancelBlock(rt::Block* cancellation);

}  // namespace BlockLib
