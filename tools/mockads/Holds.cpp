/*
 * Counts the waiting requests of each held path under one mutex, and wakes every waiter through a
 * single condition variable whenever a path is released, a request starts waiting or the server
 * shuts down.
 */
#include "mockads/Holds.h"

namespace mockads {

void Holds::hold(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.try_emplace(path, 0);
}

void Holds::release(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(path);
    changed_.notify_all();
}

std::size_t Holds::waiting(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = held_.find(path);
    return it == held_.end() ? 0 : it->second;
}

bool Holds::pass(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = held_.find(path);
    if (it == held_.end()) return !shuttingDown_;
    ++it->second;
    changed_.notify_all();
    // Waiters leave once the path is removed; a re-hold before they wake keeps them waiting, and
    // the decrement below touches only a count that still exists.
    changed_.wait(lock, [&] { return shuttingDown_ || !held_.contains(path); });
    if (auto again = held_.find(path); again != held_.end() && again->second > 0) --again->second;
    return !shuttingDown_;
}

void Holds::shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    shuttingDown_ = true;
    changed_.notify_all();
}

}  // namespace mockads
