/*
 * The group's count, its waiting threads and its pending notify blocks all sit under one mutex.
 * When leave brings the count to zero, it wakes the waiters and submits the queued notify blocks.
 * notify either queues its block until then or submits it at once.
 */
#include "platform/dispatch/DispatchGroup.h"

#include "platform/dispatch/ClockSources.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/runtime/ClassBuilder.h"
#include "platform/runtime/Exception.h"

TN_DEFINE_CLASS(DispatchGroup) {}

void DispatchGroup::enter() {
    std::lock_guard lock(lock_);
    ++count_;
}

void DispatchGroup::leave() {
    std::vector<std::pair<rt::Ref<DispatchQueue>, std::function<void()>>> due;
    {
        std::lock_guard lock(lock_);
        if (count_ == 0)
            rt::raise(rt::NSInternalInconsistencyException, "dispatch_group_leave without a matching dispatch_group_enter");
        // The notify blocks are swapped out under the lock and submitted after it is released.
        // Each block is submitted once, and later leaves start from an empty list.
        if (--count_ > 0) return;
        due.swap(notifications_);
        zero_.notify_all();
    }
    for (auto& [queue, block] : due) queue->async(std::move(block));
}

bool DispatchGroup::wait(std::optional<int64_t> deadlineNs) {
    std::unique_lock lock(lock_);
    auto empty = [this] { return count_ == 0; };
    if (!deadlineNs) {
        zero_.wait(lock, empty);
        return true;
    }
    // A timed wait goes through the clock helper, so manual clock steps can end it.
    return rt::detail::waitUntilClock(lock, zero_, *deadlineNs, empty);
}

void DispatchGroup::notify(DispatchQueue* queue, std::function<void()> block) {
    if (!queue || !block) return;
    {
        std::lock_guard lock(lock_);
        if (count_ > 0) {
            notifications_.emplace_back(rt::Ref<DispatchQueue>(queue), std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}
