#include "platform/runtime/Object.h"

#include "platform/runtime/Associations.h"
#include "platform/runtime/ObjectPool.h"

#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace rt {

namespace {

class SpinGuard {
public:
    explicit SpinGuard(std::atomic_flag& f) : f_(f) {
        while (f_.test_and_set(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    ~SpinGuard() { f_.clear(std::memory_order_release); }

private:
    std::atomic_flag& f_;
};

// What the side table keeps for one object.
struct SideEntry {
    WeakCell* weak = nullptr;
    AssociationTable* associations = nullptr;
};

// The side table is split by address so that threads making weak references to different
// objects rarely meet on one lock.
struct alignas(64) SideShard {
    std::mutex lock;
    std::unordered_map<const Object*, SideEntry> entries;
};

constexpr size_t kSideShards = 64;

SideShard& sideShard(const Object* obj) {
    static auto* shards = new SideShard[kSideShards];  // never destroyed: objects outlive statics
    auto a = reinterpret_cast<uintptr_t>(obj);
    return shards[((a >> 4) ^ (a >> 12)) % kSideShards];
}

}  // namespace

// Every value in a decoded reply pays for the header: keep it at the vtable, count, flags and
// class.
static_assert(sizeof(void*) != 8 || sizeof(Object) == 24, "the object header grew");

Object::~Object() {
    // The entry goes with the object, before its memory can be handed to another one: a weak
    // cell made even while a subclass's destructor ran is cleared here too.
    if (!(flags_.load(std::memory_order_acquire) & (kHasWeakCell | kHasAssociations))) return;
    SideEntry entry;
    {
        SideShard& shard = sideShard(this);
        std::lock_guard g(shard.lock);
        auto it = shard.entries.find(this);
        if (it == shard.entries.end()) return;
        entry = it->second;
        shard.entries.erase(it);
    }
    if (entry.weak) {
        entry.weak->clear();
        entry.weak->release();
    }
    if (entry.associations) destroyAssociationTable(entry.associations);
}

AssociationTable* Object::associationTable(AssociationTable* fresh) const {
    if (!fresh && !(flags_.load(std::memory_order_acquire) & kHasAssociations)) return nullptr;
    SideShard& shard = sideShard(this);
    std::lock_guard g(shard.lock);
    if (!fresh) {
        auto it = shard.entries.find(this);
        return it == shard.entries.end() ? nullptr : it->second.associations;
    }
    SideEntry& entry = shard.entries[this];
    if (!entry.associations) {
        entry.associations = fresh;
        flags_.fetch_or(kHasAssociations, std::memory_order_release);
    }
    return entry.associations;
}

void* Object::operator new(size_t bytes) { return allocateObjectMemory(bytes); }

void Object::operator delete(void* block, size_t bytes) noexcept { freeObjectMemory(block, bytes); }

void Object::retain() const noexcept {
    if (flags_.load(std::memory_order_relaxed) & kImmortal) return;
    refs_.fetch_add(1, std::memory_order_relaxed);
}

void Object::release() const noexcept {
    if (flags_.load(std::memory_order_relaxed) & kImmortal) return;
    // The last reference, with no weak cell that could revive it: no other thread can take or
    // drop a reference meanwhile, so the count needs no locked decrement (most objects die so).
    if (refs_.load(std::memory_order_acquire) == 1 &&
        !(flags_.load(std::memory_order_acquire) & kHasWeakCell)) {
        refs_.store(0, std::memory_order_relaxed);
        destroy();
        return;
    }
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        destroy();
    }
}

void Object::retainBy(uint32_t n) const noexcept {
    if (flags_.load(std::memory_order_relaxed) & kImmortal) return;
    refs_.fetch_add(n, std::memory_order_relaxed);
}

void Object::releaseBy(uint32_t n) const noexcept {
    if (flags_.load(std::memory_order_relaxed) & kImmortal) return;
    refs_.fetch_sub(n, std::memory_order_release);
}

void Object::retainUnpublished() const noexcept {
    if (flags_.load(std::memory_order_relaxed) & kImmortal) return;
    refs_.store(refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool Object::tryRetain() const noexcept {
    if (flags_.load(std::memory_order_relaxed) & kImmortal) return true;
    uint32_t n = refs_.load(std::memory_order_relaxed);
    while (n != 0) {
        if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

uint64_t Object::retainCount() const noexcept {
    if (isImmortal()) return std::numeric_limits<uint64_t>::max();
    return refs_.load(std::memory_order_relaxed);
}

void Object::makeImmortal() const noexcept { flags_.fetch_or(kImmortal, std::memory_order_relaxed); }

bool Object::isImmortal() const noexcept { return flags_.load(std::memory_order_relaxed) & kImmortal; }

Class* Object::isa() const noexcept {
    Class* c = isa_.load(std::memory_order_acquire);
    if (c) return c;
    c = rtDefaultClass();
    isa_.store(c, std::memory_order_release);
    return c;
}

void Object::setIsa(Class* cls) noexcept { isa_.store(cls, std::memory_order_release); }

// A weak reference that tries to revive the object from here on finds its count at zero, and
// the destructor clears the cell before the memory goes.
void Object::destroy() const noexcept { delete this; }

WeakCell* WeakCell::forObject(const Object* obj) {
    SideShard& shard = sideShard(obj);
    std::lock_guard g(shard.lock);
    SideEntry& entry = shard.entries[obj];
    if (!entry.weak) {
        entry.weak = new WeakCell(obj);
        obj->flags_.fetch_or(Object::kHasWeakCell, std::memory_order_release);
    }
    entry.weak->retain();
    return entry.weak;
}

Object* WeakCell::lockTarget() noexcept {
    SpinGuard guard(lock_);
    if (target_ && target_->tryRetain()) return const_cast<Object*>(target_);
    return nullptr;
}

void WeakCell::clear() noexcept {
    SpinGuard guard(lock_);
    target_ = nullptr;
}

void WeakCell::release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace rt
