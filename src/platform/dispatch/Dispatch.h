// The dispatch functions under their platform names, on our queues (DispatchQueue.h) and groups
// (DispatchGroup.h). Blocks are std::function closures. Queue and group handles are references
// (dispatch_queue_t holds its queue); a raw queue pointer converts to one. Times are
// dispatch_time_t nanoseconds on rt::Clock's monotonic line, so manual time drives
// dispatch_after and timed waits too.
#pragma once

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// Types and constants
using dispatch_block_t = std::function<void()>;
using dispatch_queue_t = rt::Ref<DispatchQueue>;
using dispatch_group_t = rt::Ref<DispatchGroup>;
using dispatch_time_t = uint64_t;
// Zero-initialised where it is declared (a static), as on the platform.
using dispatch_once_t = std::atomic<long>;
struct dispatch_queue_attr_s;
using dispatch_queue_attr_t = const dispatch_queue_attr_s*;

inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_SERIAL = nullptr;
inline constexpr std::nullptr_t DISPATCH_CURRENT_QUEUE_LABEL = nullptr;
inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
inline constexpr uint64_t NSEC_PER_SEC = 1'000'000'000ull;
inline constexpr uint64_t NSEC_PER_MSEC = 1'000'000ull;
inline constexpr uint64_t NSEC_PER_USEC = 1'000ull;
inline constexpr uint64_t USEC_PER_SEC = 1'000'000ull;
inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;

// Queues
dispatch_queue_t dispatch_get_main_queue();
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags);
// A new serial queue (the only kind made here).
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
// The queue whose block is running; outside any block, the main queue on the main thread and
// the default global queue elsewhere.
dispatch_queue_t dispatch_get_current_queue();
// DISPATCH_CURRENT_QUEUE_LABEL (null): the current queue's label.
const char* dispatch_queue_get_label(const dispatch_queue_t& queue);

// Submitting
void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block);
// DISPATCH_TIME_FOREVER never runs; a time already passed runs as dispatch_async.
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block);
// Calls the block once for each index, concurrently on a global queue (serially on a serial
// one), and returns when all calls have returned.
void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block);

// Groups
dispatch_group_t dispatch_group_create();
void dispatch_group_enter(const dispatch_group_t& group);
void dispatch_group_leave(const dispatch_group_t& group);
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);
// Zero when the group emptied, non-zero when the time-out came first.
long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout);
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block);

// Once: the block runs once per predicate; callers meanwhile wait until it has run.
void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block);

// Time: `when` (DISPATCH_TIME_NOW: now) plus `delta` nanoseconds.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
