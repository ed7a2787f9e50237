// Memory for runtime objects. Objects of up to kPooledObjectMaxBytes come from size classes of
// 16 bytes: each thread keeps a free list per class and takes blocks from it without a lock; a
// freed block goes to the list of the thread that frees it, whichever thread made it. A list
// that grows past its bound hands a batch of blocks to a shared depot, where any thread whose
// own list runs dry takes a batch back before carving new memory, so a producer thread and a
// consumer thread keep reusing the same blocks. Larger objects come from the C++ heap.
//
// In the sanitizer build every block is a heap allocation of its own, freed blocks are poisoned
// while they wait in a list, and the lists are kept short, so that use after free and leaks are
// still reported. Memory the pools carved is kept for reuse, never returned to the system.
#pragma once

#include <cstddef>

namespace rt {

inline constexpr size_t kPooledObjectMaxBytes = 512;

// Blocks for objects (operator new and delete of rt::Object); `bytes` must be the size the
// block was allocated with.
void* allocateObjectMemory(size_t bytes);
void freeObjectMemory(void* block, size_t bytes) noexcept;

struct ObjectPoolStatistics {
    // Memory the pools hold: the slabs they carved, or in the sanitizer build the blocks in use
    // or waiting in a list.
    size_t reservedBytes = 0;
    // Blocks waiting in the shared depot.
    size_t depotBlocks = 0;
};
ObjectPoolStatistics objectPoolStatistics();

// Hands the calling thread's free blocks to the depot; every thread does so when it ends.
void flushThreadObjectCache() noexcept;

// True in the sanitizer build: one heap allocation per block, freed blocks poisoned.
bool objectPoolsAreChecked() noexcept;

// An allocator for the small arrays that objects keep (a dictionary's entries and index): those
// of up to kPooledObjectMaxBytes come from the same per-thread pools as the objects, which a
// decoded reply makes and frees by the thousand.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(allocateObjectMemory(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { freeObjectMemory(p, n * sizeof(T)); }
    friend bool operator==(const PoolAllocator&, const PoolAllocator&) noexcept { return true; }
};

}  // namespace rt
