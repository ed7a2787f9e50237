// Inside the dispatch library only: what the clock, the delayed performs and the main queue
// need to know of run loops and threads.
#pragma once

#include "platform/runtime/Ref.h"
#include "platform/runtime/Selector.h"

#include <cstdint>
#include <vector>

class NSObject;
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

// Sends a selector with one object argument, or with none when the method takes none (a timer's
// or a delayed perform's action may ignore its argument, as the platform allows).
void sendWithOptionalObject(NSObject* target, SEL selector, NSObject* argument);

// Binds the main loop to the main thread (at bootstrap).
void adoptMainRunLoopThread();

}  // namespace rt::detail
