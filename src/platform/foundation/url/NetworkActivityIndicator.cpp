/*
 * Keeps one process-wide visibility flag and tells the registered listener only when a set changes
 * it; the listener is copied under the lock.
 */
#include "platform/foundation/url/NetworkActivityIndicator.h"

#include <atomic>
#include <mutex>

namespace NetworkActivityIndicator {

namespace {
struct Slot {
    std::atomic<bool> visible{false};
    std::mutex lock;
    std::function<void(bool)> listener;
};
Slot& slot() {
    static auto* const s = new Slot();
    return *s;
}
}  // namespace

void setVisible(bool visible) {
    Slot& s = slot();
    if (s.visible.exchange(visible) == visible) return;
    std::function<void(bool)> listener;
    {
        std::lock_guard guard(s.lock);
        listener = s.listener;
    }
    // Called outside the lock, so a listener may call setListener without deadlocking.
    if (listener) listener(visible);
}

bool isVisible() { return slot().visible.load(); }

void setListener(std::function<void(bool visible)> listener) {
    Slot& s = slot();
    std::lock_guard guard(s.lock);
    s.listener = std::move(listener);
}

}  // namespace NetworkActivityIndicator
