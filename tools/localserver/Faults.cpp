/*
 * Builds scripted faults and keeps the rules that hand them out. Each named constructor fills only
 * the fields its kind reads. take, called per request, copies every matching fault and stamps it
 * with the current release count. pause blocks a serving thread on that stamp or on a fixed wait,
 * while releaseStalls and shutdown change state under the same mutex and wake every waiter.
 */
#include "localserver/Faults.h"

namespace localserver {

Fault Fault::delay(std::chrono::milliseconds wait) {
    Fault f;
    f.kind = Kind::Delay;
    f.wait = wait;
    return f;
}

Fault Fault::drop() {
    Fault f;
    f.kind = Kind::Drop;
    return f;
}

Fault Fault::status(int code, std::string body) {
    Fault f;
    f.kind = Kind::Status;
    f.code = code;
    f.text = std::move(body);
    return f;
}

Fault Fault::redirect(std::string location, int code) {
    Fault f;
    f.kind = Kind::Redirect;
    f.code = code;
    f.text = std::move(location);
    return f;
}

Fault Fault::body(std::string text, std::string contentType) {
    Fault f;
    f.kind = Kind::Body;
    f.text = std::move(text);
    f.contentType = std::move(contentType);
    return f;
}

Fault Fault::malformed() {
    Fault f;
    f.kind = Kind::Malformed;
    return f;
}

Fault Fault::truncate(std::size_t sent) {
    Fault f;
    f.kind = Kind::Truncate;
    f.bytes = sent;
    return f;
}

Fault Fault::stall(std::size_t sent, std::chrono::milliseconds wait) {
    Fault f;
    f.kind = Kind::Stall;
    f.bytes = sent;
    f.wait = wait;
    return f;
}

Fault Fault::chunked() {
    Fault f;
    f.kind = Kind::Chunked;
    return f;
}

Fault Fault::noLength() {
    Fault f;
    f.kind = Kind::NoLength;
    return f;
}

// A times of 0 or below never counts down to zero in take, so such a rule stays until clear.
void Faults::add(std::string pattern, Fault fault, int times) {
    std::lock_guard lock(mutex_);
    rules_.push_back(Rule{std::move(pattern), std::move(fault), times});
}

void Faults::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

bool Faults::matches(const std::string& pattern, const std::string& path) {
    if (pattern == "*") return true;
    if (!pattern.empty() && pattern.back() == '*') return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

std::vector<Fault> Faults::take(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::vector<Fault> due;
    for (auto it = rules_.begin(); it != rules_.end();) {
        if (!matches(it->pattern, path)) {
            ++it;
            continue;
        }
        due.push_back(it->fault);
        due.back().releasesAtTake = releases_;
        // A rule added with times 2 serves two matching requests and is then erased; erase returns
        // the next iterator, so no rule is skipped.
        if (it->remaining > 0 && --it->remaining == 0) {
            it = rules_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

void Faults::releaseStalls() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    wake_.notify_all();
}

bool Faults::pause(std::chrono::milliseconds wait, unsigned long releasesAtTake) {
    std::unique_lock lock(mutex_);
    // A wait of zero or below blocks until releases_ differs from the stamp, so a release made
    // between take and this call already ends it.
    if (wait.count() <= 0) {
        wake_.wait(lock, [&] { return shuttingDown_ || releases_ != releasesAtTake; });
        return !shuttingDown_;
    }
    // wait_for returns the predicate's last value, so shutdown gives false and a full wait gives
    // true; releases never end a timed pause.
    return !wake_.wait_for(lock, wait, [this] { return shuttingDown_; });
}

void Faults::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
    }
    wake_.notify_all();
}

}  // namespace localserver
