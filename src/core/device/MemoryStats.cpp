#include "core/device/MemoryStats.h"

#include "platform/runtime/Runtime.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

TN_DEFINE_CLASS(MemoryStats) {}

namespace {

// The "Active:" and "Inactive:" lines of /proc/meminfo, in bytes.
void readActiveInactive(uint64_t& active, uint64_t& inactive) {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        unsigned long long kib = 0;
        if (!(fields >> key >> kib)) continue;
        if (key == "Active:") active = uint64_t(kib) * 1024;
        if (key == "Inactive:") inactive = uint64_t(kib) * 1024;
    }
}

}  // namespace

namespace UIDeviceMemory {

rt::Ref<MemoryStats> getMemoryStats() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        std::fprintf(stderr, "Failed to get statistics. error %d\n", 1);
        return nullptr;
    }
    auto stats = MemoryStats::alloc();
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    uint64_t active = 0, inactive = 0;
    readActiveInactive(active, inactive);
    stats->setTotal(uint64_t(info.totalram) * unit);
    stats->setFree(uint64_t(info.freeram) * unit);
    stats->setActive(active);
    stats->setInactive(inactive);
    uint64_t used = stats->total() > stats->free() ? stats->total() - stats->free() : 0;
    stats->setUsed(used);
    // The kernel counts its page lists apart from the free memory: the difference may be
    // negative for a moment, and then there is nothing wired to report.
    uint64_t listed = active + inactive;
    stats->setWired(used > listed ? used - listed : 0);
    return stats;
}

}  // namespace UIDeviceMemory
