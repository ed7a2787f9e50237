// Inside the dispatch library only: what the clock, the delayed performs and the main queue
// need to know of run loops and threads.
#pragma once

#include "platform/runtime/Ref.h"

#include <cstdint>
#include <vector>

class NSRunLoop;
class NSTimer;

namespace rt::detail {

// Whether the calling thread is the one that ran rt::bootstrap().
bool onMainThread();

// One manual-clock stop on the main thread: the main loop's due timers and posted work.
void runMainLoopDueItems();
bool mainLoopHasDueItems(int64_t now);

// The timers now scheduled on a loop, earliest first.
std::vector<Ref<NSTimer>> scheduledTimers(NSRunLoop* loop);
void removeTimerFromLoop(NSRunLoop* loop, NSTimer* timer);

// Binds the main loop to the main thread (at bootstrap).
void adoptMainRunLoopThread();

}  // namespace rt::detail
