/*
 * Stores each recorded request under one mutex and answers every query with copies, so callers
 * never hold references into the vector. An optional observer is called after each append.
 */
#include "localserver/RequestLog.h"

#include <strings.h>

namespace localserver {

std::optional<std::string> RecordedRequest::param(const std::string& key) const {
    for (const auto& [k, v] : query) {
        // The first matching pair wins: for ?a=1&a=2, param("a") gives "1".
        if (k == key) return v;
    }
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        // strcasecmp ignores ASCII case, so header("content-type") finds "Content-Type".
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return std::nullopt;
}

void RequestLog::record(RecordedRequest request) {
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        // The observer is copied under the lock, so a concurrent setObserver does not change the
        // call below.
        observer = observer_;
        // With no observer the request is moved in; with one it is copied, since the observer
        // still needs it after the lock is released.
        if (!observer) return requests_.push_back(std::move(request));
        requests_.push_back(request);
    }
    // Outside the lock: the observer may read the log.
    if (observer) observer(request);
}

void RequestLog::setObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::size_t RequestLog::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const RecordedRequest& r : requests_) {
        if (r.path == path) ++n;
    }
    return n;
}

std::size_t RequestLog::total() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::vector<RecordedRequest> RequestLog::all() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> RequestLog::forPath(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : requests_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

std::optional<RecordedRequest> RequestLog::last(const std::string& path) const {
    std::lock_guard lock(mutex_);
    // Searches from the newest end, so the latest request for the path is returned.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if (it->path == path) return *it;
    }
    return std::nullopt;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace localserver
