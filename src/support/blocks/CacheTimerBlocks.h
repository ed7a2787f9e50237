// Caches that fill themselves and timers that run closures (the NSCache(BlockLib) and
// NSTimer(BlockLib) categories). A block timer's target is the NSTimer class itself, its
// selector "_executeBlockFromTimer:" and its user info the closure, so it is kept and released
// as the timer keeps and releases its user info. On the thread of the timer's loop; caches on any
// thread, the getter running on the caller's.
#pragma once

#include "platform/dispatch/NSTimer.h"
#include "platform/foundation/NSCache.h"

#include <functional>

namespace BlockLib {

// The cached object; when there is none, the getter's result, stored under the key first. A
// getter that answers nil stores nothing and gives nil.
rt::Ref<NSObject> objectForKeyWithGetter(NSCache* cache, NSObject* key, const std::function<rt::Ref<NSObject>()>& getter);

// A null closure fails the assertion "Invalid parameter not satisfying: block". The closure gets
// the timer's interval.
using TimerBlock = std::function<void(NSTimeInterval interval)>;
rt::Ref<NSTimer> scheduledTimerWithTimeIntervalBlockRepeats(NSTimeInterval seconds, TimerBlock block, bool repeats);
rt::Ref<NSTimer> timerWithTimeIntervalBlockRepeats(NSTimeInterval seconds, TimerBlock block, bool repeats);

}  // namespace BlockLib
