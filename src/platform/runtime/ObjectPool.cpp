#include "platform/runtime/ObjectPool.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TN_POOL_CHECKED 1
#else
#define TN_POOL_CHECKED 0
#endif

namespace rt {

namespace {

constexpr size_t kGranule = 16;
constexpr size_t kClasses = kPooledObjectMaxBytes / kGranule;

inline size_t classOf(size_t bytes) noexcept { return (bytes - 1) / kGranule; }
inline size_t blockBytes(size_t cls) noexcept { return (cls + 1) * kGranule; }

enum ThreadState : uint8_t {
    kFresh = 0,  // no exit hook yet
    kActive = 1,
    kGone = 2,  // the thread is ending: its lists are gone, blocks pass straight to the depot
};

#if !TN_POOL_CHECKED

constexpr size_t kSlabBytes = 64 * 1024;
constexpr uint32_t kThreadListLimit = 512;
// Blocks moved between a thread's list and the depot at a time.
constexpr uint32_t kBatch = kThreadListLimit / 2;

struct FreeBlock {
    FreeBlock* next;
};

struct FreeList {
    FreeBlock* head;
    uint32_t count;
};

struct Batch {
    FreeBlock* head;
    uint32_t count;
};

struct ThreadCache {
    FreeList lists[kClasses];
    // The slab being carved, per class.
    char* carve[kClasses];
    char* carveEnd[kClasses];
    ThreadState state;
};

// Initial-exec: the runtime is linked into the program, never opened later, and each access is
// then one load from the thread pointer.
constinit thread_local ThreadCache tCache __attribute__((tls_model("initial-exec"))) = {};

struct Depot {
    std::mutex lock;
    std::vector<Batch> batches[kClasses];
    std::atomic<size_t> reservedBytes{0};
    std::atomic<size_t> blocks{0};
};

Depot& depot() {
    static auto* d = new Depot;  // never destroyed: threads may end after static destructors
    return *d;
}

void depositBatch(size_t cls, Batch b) noexcept {
    Depot& d = depot();
    std::lock_guard g(d.lock);
    try {
        d.batches[cls].push_back(b);
        d.blocks.fetch_add(b.count, std::memory_order_relaxed);
    } catch (...) {
        // No room to note the batch: its blocks stay unused.
    }
}

// Moves the older half of a thread's list to the depot.
void spill(size_t cls) noexcept {
    FreeList& l = tCache.lists[cls];
    // Keep the most recently freed blocks (warm in the cache) and pass on the rest.
    FreeBlock* last = l.head;
    for (uint32_t i = 1; i < l.count - kBatch; ++i) last = last->next;
    Batch b{last->next, kBatch};
    last->next = nullptr;
    l.count -= kBatch;
    depositBatch(cls, b);
}

void flushLists(ThreadCache& t) noexcept {
    for (size_t c = 0; c < kClasses; ++c) {
        FreeList& l = t.lists[c];
        if (l.head) depositBatch(c, Batch{l.head, l.count});
        l = FreeList{};
        // The rest of the slab being carved is given up with the thread: carve it into the
        // depot so that other threads use it.
        if (t.carve[c]) {
            size_t n = blockBytes(c);
            FreeBlock* head = nullptr;
            uint32_t count = 0;
            for (char* p = t.carve[c]; p + n <= t.carveEnd[c]; p += n) {
                auto* blk = reinterpret_cast<FreeBlock*>(p);
                blk->next = head;
                head = blk;
                ++count;
            }
            if (head) depositBatch(c, Batch{head, count});
            t.carve[c] = t.carveEnd[c] = nullptr;
        }
    }
}

struct ThreadExitHook {
    ~ThreadExitHook() {
        flushLists(tCache);
        tCache.state = kGone;
    }
    // Touching the hook registers its destructor for this thread.
    void arm() noexcept { armed = true; }
    bool armed = false;
};
thread_local ThreadExitHook tExitHook;

void activate() noexcept {
    tCache.state = kActive;
    tExitHook.arm();
}

void* carveBlock(size_t cls) {
    const size_t n = blockBytes(cls);
    ThreadCache& t = tCache;
    if (!t.carve[cls] || t.carve[cls] + n > t.carveEnd[cls]) {
        auto* slab = static_cast<char*>(::operator new(kSlabBytes));
        depot().reservedBytes.fetch_add(kSlabBytes, std::memory_order_relaxed);
        t.carve[cls] = slab;
        t.carveEnd[cls] = slab + kSlabBytes;
    }
    void* p = t.carve[cls];
    t.carve[cls] += n;
    return p;
}

// The thread's list for the class is empty.
[[gnu::noinline]] void* refill(size_t cls) {
    ThreadCache& t = tCache;
    if (t.state == kFresh) activate();
    Depot& d = depot();
    Batch b{nullptr, 0};
    {
        std::lock_guard g(d.lock);
        auto& batches = d.batches[cls];
        if (!batches.empty()) {
            b = batches.back();
            batches.pop_back();
            d.blocks.fetch_sub(b.count, std::memory_order_relaxed);
        }
    }
    if (!b.head) return carveBlock(cls);
    FreeBlock* first = b.head;
    FreeBlock* rest = first->next;
    if (t.state == kActive) {
        t.lists[cls] = FreeList{rest, b.count - 1};
    } else if (rest) {
        depositBatch(cls, Batch{rest, b.count - 1});
    }
    return first;
}

[[gnu::noinline]] void freeSlow(FreeBlock* b, size_t cls) noexcept {
    ThreadCache& t = tCache;
    if (t.state == kFresh) activate();
    if (t.state == kGone) {
        b->next = nullptr;
        depositBatch(cls, Batch{b, 1});
        return;
    }
    FreeList& l = t.lists[cls];
    b->next = l.head;
    l.head = b;
    if (++l.count > kThreadListLimit) spill(cls);
}

}  // namespace

void* allocateObjectMemory(size_t bytes) {
    if (bytes == 0 || bytes > kPooledObjectMaxBytes) return ::operator new(bytes);
    const size_t cls = classOf(bytes);
    FreeList& l = tCache.lists[cls];
    FreeBlock* b = l.head;
    if (!b) return refill(cls);
    l.head = b->next;
    --l.count;
    // Blocks come back cold: fetching the next one now hides its miss behind this object's use.
    __builtin_prefetch(l.head, 1);
    return b;
}

void freeObjectMemory(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes == 0 || bytes > kPooledObjectMaxBytes) {
        ::operator delete(block);
        return;
    }
    const size_t cls = classOf(bytes);
    auto* b = static_cast<FreeBlock*>(block);
    ThreadCache& t = tCache;
    FreeList& l = t.lists[cls];
    if (t.state != kActive || l.count >= kThreadListLimit) {
        freeSlow(b, cls);
        return;
    }
    b->next = l.head;
    l.head = b;
    ++l.count;
}

void flushThreadObjectCache() noexcept { flushLists(tCache); }

#else  // TN_POOL_CHECKED

// The checked pools keep the same paths (per-thread lists, a depot shared between threads) but
// hold their blocks by address in arrays of their own, never linked through the blocks: a freed
// block is poisoned whole, and the leak checker, which ignores pointers kept in poisoned
// memory, still finds every waiting block. Each block is a heap allocation of its own and the
// lists are short, so that most freed blocks go back to the heap, whose quarantine keeps
// catching late uses.
constexpr uint32_t kThreadListLimit = 32;
constexpr uint32_t kBatch = kThreadListLimit / 2;
constexpr size_t kDepotLimit = 4 * kBatch;

struct FreeList {
    void* blocks[kThreadListLimit];
    uint32_t count;
};

struct ThreadCache {
    FreeList lists[kClasses];
    ThreadState state;
};

thread_local ThreadCache tCache = {};

struct Depot {
    std::mutex lock;
    std::vector<void*> blocks[kClasses];
    std::atomic<size_t> reservedBytes{0};
    std::atomic<size_t> count{0};
};

Depot& depot() {
    static auto* d = new Depot;  // never destroyed: threads may end after static destructors
    return *d;
}

void giveBack(void* block, size_t cls) noexcept {
    ASAN_UNPOISON_MEMORY_REGION(block, blockBytes(cls));
    ::operator delete(block);
    depot().reservedBytes.fetch_sub(blockBytes(cls), std::memory_order_relaxed);
}

// Keeps what the depot has room for and gives the rest back to the heap.
void deposit(size_t cls, void* const* blocks, size_t n) noexcept {
    Depot& d = depot();
    size_t kept = 0;
    {
        std::lock_guard g(d.lock);
        auto& v = d.blocks[cls];
        try {
            for (; kept < n && v.size() < kDepotLimit; ++kept) v.push_back(blocks[kept]);
        } catch (...) {
            // No room to note a block: it goes back to the heap below.
        }
        d.count.fetch_add(kept, std::memory_order_relaxed);
    }
    for (size_t i = kept; i < n; ++i) giveBack(blocks[i], cls);
}

void flushLists(ThreadCache& t) noexcept {
    for (size_t c = 0; c < kClasses; ++c) {
        FreeList& l = t.lists[c];
        if (l.count) deposit(c, l.blocks, l.count);
        l.count = 0;
    }
}

struct ThreadExitHook {
    ~ThreadExitHook() {
        flushLists(tCache);
        tCache.state = kGone;
    }
    void arm() noexcept { armed = true; }
    bool armed = false;
};
thread_local ThreadExitHook tExitHook;

void activate() noexcept {
    tCache.state = kActive;
    tExitHook.arm();
}

}  // namespace

void* allocateObjectMemory(size_t bytes) {
    if (bytes == 0 || bytes > kPooledObjectMaxBytes) return ::operator new(bytes);
    const size_t cls = classOf(bytes);
    ThreadCache& t = tCache;
    if (t.state == kFresh) activate();
    FreeList& l = t.lists[cls];
    if (l.count == 0 && t.state == kActive) {
        Depot& d = depot();
        std::lock_guard g(d.lock);
        auto& v = d.blocks[cls];
        while (!v.empty() && l.count < kBatch) {
            l.blocks[l.count++] = v.back();
            v.pop_back();
            d.count.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    if (l.count) {
        void* b = l.blocks[--l.count];
        ASAN_UNPOISON_MEMORY_REGION(b, blockBytes(cls));
        return b;
    }
    void* p = ::operator new(blockBytes(cls));
    depot().reservedBytes.fetch_add(blockBytes(cls), std::memory_order_relaxed);
    return p;
}

void freeObjectMemory(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes == 0 || bytes > kPooledObjectMaxBytes) {
        ::operator delete(block);
        return;
    }
    const size_t cls = classOf(bytes);
    ASAN_POISON_MEMORY_REGION(block, blockBytes(cls));
    ThreadCache& t = tCache;
    if (t.state == kFresh) activate();
    if (t.state == kGone) {
        deposit(cls, &block, 1);
        return;
    }
    FreeList& l = t.lists[cls];
    if (l.count == kThreadListLimit) {
        // The older half goes to the depot; the most recently freed stay.
        deposit(cls, l.blocks, kBatch);
        std::memmove(l.blocks, l.blocks + kBatch, (kThreadListLimit - kBatch) * sizeof(void*));
        l.count -= kBatch;
    }
    l.blocks[l.count++] = block;
}

void flushThreadObjectCache() noexcept { flushLists(tCache); }

#endif  // TN_POOL_CHECKED

ObjectPoolStatistics objectPoolStatistics() {
    auto& d = depot();
#if TN_POOL_CHECKED
    return ObjectPoolStatistics{d.reservedBytes.load(std::memory_order_relaxed), d.count.load(std::memory_order_relaxed)};
#else
    return ObjectPoolStatistics{d.reservedBytes.load(std::memory_order_relaxed), d.blocks.load(std::memory_order_relaxed)};
#endif
}

bool objectPoolsAreChecked() noexcept { return TN_POOL_CHECKED; }

}  // namespace rt

#undef TN_POOL_CHECKED
