// A picture of the machine's memory in bytes: total, used, active, inactive, free and wired, and
// the operation that takes one (the platform's UIDevice category "Memory"). On Linux the total
// and free memory come from sysinfo, active and inactive from /proc/meminfo (0 when it cannot be
// read); used is total − free and wired what is used but neither active nor inactive. A plain
// value object; any thread.
#pragma once

#include "platform/runtime/NSObject.h"

#include <cstdint>

class MemoryStats : public NSObject {
    TN_DECLARE_CLASS(MemoryStats, NSObject)
public:
    uint64_t total() const { return total_; }
    void setTotal(uint64_t value) { total_ = value; }
    uint64_t used() const { return used_; }
    void setUsed(uint64_t value) { used_ = value; }
    uint64_t active() const { return active_; }
    void setActive(uint64_t value) { active_ = value; }
    uint64_t inactive() const { return inactive_; }
    void setInactive(uint64_t value) { inactive_ = value; }
    uint64_t free() const { return free_; }
    void setFree(uint64_t value) { free_ = value; }
    uint64_t wired() const { return wired_; }
    void setWired(uint64_t value) { wired_ = value; }

    MemoryStats() = default;

private:
    uint64_t total_{0};
    uint64_t used_{0};
    uint64_t active_{0};
    uint64_t inactive_{0};
    uint64_t free_{0};
    uint64_t wired_{0};
};

namespace UIDeviceMemory {
// Nil, after "Failed to get statistics. error 1" on the error stream, when the kernel's
// statistics cannot be read.
rt::Ref<MemoryStats> getMemoryStats();
}  // namespace UIDeviceMemory
