#include "platform/runtime/Object.h"

#include "platform/runtime/Associations.h"
#include "platform/runtime/ObjectPool.h"

#include <limits>
#include <thread>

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

}  // namespace

Object::~Object() {
    // Nothing can attach values to an object that is going away, so a plain load tells whether
    // there is a table to take; most objects never have one, and they skip the locked exchange.
    if (!associations_.load(std::memory_order_acquire)) return;
    if (AssociationTable* table = associations_.exchange(nullptr)) {
        destroyAssociationTable(table);
    }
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
    if (refs_.load(std::memory_order_acquire) == 1 && !weak_.load(std::memory_order_acquire)) {
        refs_.store(0, std::memory_order_relaxed);
        destroy();
        return;
    }
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        destroy();
    }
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

void Object::destroy() const noexcept {
    if (WeakCell* cell = weak_.load(std::memory_order_acquire)) {
        cell->clear();
        cell->release();
    }
    delete this;
}

WeakCell* WeakCell::forObject(const Object* obj) {
    WeakCell* cell = obj->weak_.load(std::memory_order_acquire);
    if (!cell) {
        auto* fresh = new WeakCell(obj);
        if (obj->weak_.compare_exchange_strong(cell, fresh, std::memory_order_acq_rel)) {
            cell = fresh;
        } else {
            delete fresh;
        }
    }
    cell->retain();
    return cell;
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
