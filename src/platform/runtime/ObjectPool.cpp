#include "platform/runtime/ObjectPool.h"

#include <atomic>
#include <cstdint>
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
constexpr size_t kSlabBytes = 64 * 1024;
#if TN_POOL_CHECKED
// Short lists and a small depot: most freed blocks go back to the heap, whose quarantine
// keeps catching late uses.
constexpr uint32_t kThreadListLimit = 32;
#else
constexpr uint32_t kThreadListLimit = 512;
#endif
constexpr size_t kCheckedDepotBatches = 4;
// Blocks moved between a thread's list and the depot at a time.
constexpr uint32_t kBatch = kThreadListLimit / 2;

struct FreeBlock {
    FreeBlock* next;
};

inline size_t classOf(size_t bytes) noexcept { return (bytes - 1) / kGranule; }
inline size_t blockBytes(size_t cls) noexcept { return (cls + 1) * kGranule; }

inline void poison(void* p, size_t n) noexcept {
#if TN_POOL_CHECKED
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

inline void unpoison(void* p, size_t n) noexcept {
#if TN_POOL_CHECKED
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p, (void)n;
#endif
}

// The link of a block waiting in a list, read through its poison.
inline FreeBlock* nextOf(FreeBlock* b) noexcept {
    unpoison(b, sizeof(FreeBlock));
    FreeBlock* next = b->next;
    poison(b, sizeof(FreeBlock));
    return next;
}

struct FreeList {
    FreeBlock* head;
    uint32_t count;
};

struct Batch {
    FreeBlock* head;
    uint32_t count;
};

enum ThreadState : uint8_t {
    kFresh = 0,  // no exit hook yet
    kActive = 1,
    kGone = 2,  // the thread is ending: its lists are gone, blocks pass straight to the depot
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

void releaseBatch(Batch b, size_t bytes) noexcept {
#if TN_POOL_CHECKED
    Depot& d = depot();
    for (FreeBlock* p = b.head; p;) {
        FreeBlock* next = nextOf(p);
        unpoison(p, bytes);
        ::operator delete(p);
        d.reservedBytes.fetch_sub(bytes, std::memory_order_relaxed);
        p = next;
    }
#else
    (void)b, (void)bytes;
#endif
}

void depositBatch(size_t cls, Batch b) noexcept {
    Depot& d = depot();
    bool kept = false;
    {
        std::lock_guard g(d.lock);
        if (!TN_POOL_CHECKED || d.batches[cls].size() < kCheckedDepotBatches) {
            try {
                d.batches[cls].push_back(b);
                d.blocks.fetch_add(b.count, std::memory_order_relaxed);
                kept = true;
            } catch (...) {
                // No room to note the batch: its blocks go back to the heap, or stay unused.
            }
        }
    }
    if (!kept) releaseBatch(b, blockBytes(cls));
}

// Moves the older half of a thread's list to the depot.
void spill(size_t cls) noexcept {
    FreeList& l = tCache.lists[cls];
    // Keep the most recently freed blocks (warm in the cache) and pass on the rest.
    FreeBlock* last = l.head;
    for (uint32_t i = 1; i < l.count - kBatch; ++i) last = nextOf(last);
    unpoison(last, sizeof(FreeBlock));
    Batch b{last->next, kBatch};
    last->next = nullptr;
    poison(last, sizeof(FreeBlock));
    l.count -= kBatch;
    depositBatch(cls, b);
}

void flushLists(ThreadCache& t) noexcept {
    for (size_t c = 0; c < kClasses; ++c) {
        FreeList& l = t.lists[c];
        if (l.head) depositBatch(c, Batch{l.head, l.count});
        l = FreeList{};
#if !TN_POOL_CHECKED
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
#endif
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
#if TN_POOL_CHECKED
    void* p = ::operator new(n);
    depot().reservedBytes.fetch_add(n, std::memory_order_relaxed);
    return p;
#else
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
#endif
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
    FreeBlock* rest = nextOf(first);
    if (t.state == kActive) {
        t.lists[cls] = FreeList{rest, b.count - 1};
    } else if (rest) {
        depositBatch(cls, Batch{rest, b.count - 1});
    }
    unpoison(first, blockBytes(cls));
    return first;
}

[[gnu::noinline]] void freeSlow(FreeBlock* b, size_t cls) noexcept {
    ThreadCache& t = tCache;
    if (t.state == kFresh) activate();
    if (t.state == kGone) {
        b->next = nullptr;
        poison(b, blockBytes(cls));
        depositBatch(cls, Batch{b, 1});
        return;
    }
    FreeList& l = t.lists[cls];
    b->next = l.head;
    poison(b, blockBytes(cls));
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
    unpoison(b, blockBytes(cls));
    l.head = b->next;
    --l.count;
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
    poison(b, blockBytes(cls));
    l.head = b;
    ++l.count;
}

ObjectPoolStatistics objectPoolStatistics() {
    Depot& d = depot();
    return ObjectPoolStatistics{d.reservedBytes.load(std::memory_order_relaxed), d.blocks.load(std::memory_order_relaxed)};
}

void flushThreadObjectCache() noexcept { flushLists(tCache); }

bool objectPoolsAreChecked() noexcept { return TN_POOL_CHECKED; }

}  // namespace rt
