/*
 * Keeps the process-wide backend behind a mutex, creating the NAT-PMP backend on first use and
 * again after it was set to null.
 */
#include "core/device/PortMappingBackend.h"

#include "core/device/NATPMPMappingBackend.h"

#include <mutex>
#include <utility>

namespace {

struct BackendSlot {
    std::mutex lock;
    std::shared_ptr<PortMappingBackend> backend;
};

BackendSlot& slot() {
    static auto* const s = new BackendSlot();
    return *s;
}

}  // namespace

std::shared_ptr<PortMappingBackend> PortMappingBackend::defaultBackend() {
    BackendSlot& s = slot();
    std::lock_guard guard(s.lock);
    if (!s.backend) s.backend = std::make_shared<NATPMPMappingBackend>();
    return s.backend;
}

void PortMappingBackend::setDefaultBackend(std::shared_ptr<PortMappingBackend> backend) {
    BackendSlot& s = slot();
    // Declared before the guard, previous is destroyed after the lock is released, so the old
    // backend's destructor runs unlocked.
    std::shared_ptr<PortMappingBackend> previous;
    std::lock_guard guard(s.lock);
    previous = std::exchange(s.backend, std::move(backend));
}
