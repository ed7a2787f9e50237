#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

// The task queue a screen is waiting on, told apart from queues that ended before it. A queue
// tells its owner it has gone on its own thread, while it is still alive; the owner hops to the
// main thread to forget it. By then the address may belong to the next queue the screen made
// (freed blocks are handed out again at once), so the hop carries the ticket the queue had when
// it went, not its address: a newer queue keeps its place.
class CurrentQueue {
public:
    // Main thread: this queue is now the one waited on.
    void set(const void* queue) {
        std::lock_guard lock(lock_);
        queue_ = queue;
        ++ticket_;
    }
    // Main thread: nothing is waited on (the queue's answer arrived, or the screen let it go).
    void clear() {
        std::lock_guard lock(lock_);
        queue_ = nullptr;
    }
    bool isSet() const {
        std::lock_guard lock(lock_);
        return queue_ != nullptr;
    }
    // The queue's thread, while the queue is alive: the ticket to forget it by, when it is the one
    // waited on.
    std::optional<std::uint64_t> ticketFor(const void* queue) const {
        std::lock_guard lock(lock_);
        if (!queue_ || queue_ != queue) return std::nullopt;
        return ticket_;
    }
    // Main thread: forgets the queue the ticket was given for, unless another was set since.
    bool clearIfCurrent(std::uint64_t ticket) {
        std::lock_guard lock(lock_);
        if (!queue_ || ticket_ != ticket) return false;
        queue_ = nullptr;
        return true;
    }

private:
    mutable std::mutex lock_;
    const void* queue_ = nullptr;
    std::uint64_t ticket_ = 0;
};
