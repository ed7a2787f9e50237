// A dispatch group: a count of outstanding work, with waiting and with blocks submitted to
// queues once the count falls to zero. Reference counted; any thread.
#pragma once

#include "platform/runtime/NSObject.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class DispatchQueue;

class DispatchGroup : public NSObject {
    TN_DECLARE_CLASS(DispatchGroup, NSObject)
public:
    // Counting. Leaving more often than entering raises NSInternalInconsistencyException.
    void enter();
    void leave();

    // Waits until the count is zero or the clock reaches the deadline (monotonic nanoseconds
    // on rt::Clock; none: for ever). YES when the count reached zero.
    bool wait(std::optional<int64_t> deadlineNs);
    // Submits the block to the queue when the count is zero (at once when it is already).
    void notify(DispatchQueue* queue, std::function<void()> block);

    DispatchGroup() = default;

private:
    std::mutex lock_;
    std::condition_variable zero_;
    long count_ = 0;
    std::vector<std::pair<rt::Ref<DispatchQueue>, std::function<void()>>> notifications_;
};
