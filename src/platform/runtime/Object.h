// The base of every object in the program: an atomic intrusive reference count, the object's
// runtime class, and the side tables (zeroing weak references, associated values) that the
// runtime keeps beside it. Objects are shared between threads; the count and the tables are
// thread safe, everything a subclass adds is guarded by that subclass.
//
// The header is the vtable pointer, the count, the flags and the class: 24 bytes. The weak cell
// and the associated values live in a runtime-wide side table keyed by the object's address and
// are looked up only for an object whose flags say it has them; few objects ever do, and every
// value (strings and numbers by the thousand in a decoded reply) stays small.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace rt {

class Class;
class WeakCell;
struct AssociationTable;

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Reference counting. A new object starts with one reference owned by its creator.
    void retain() const noexcept;
    void release() const noexcept;
    // One more reference taken by the creator of a new object before any other thread or weak
    // reference can reach it: a plain increment instead of a locked one.
    void retainUnpublished() const noexcept;
    // `n` references at once, for a holder that hands them out one by one (a decoder's cache)...
    void retainBy(uint32_t n) const noexcept;
    // ...and gives back those it did not hand out; never the last reference, which the holder
    // keeps and drops with release().
    void releaseBy(uint32_t n) const noexcept;
    // Takes a reference unless the object has already started to go away.
    bool tryRetain() const noexcept;
    // The largest unsigned value for an immortal object.
    uint64_t retainCount() const noexcept;
    // Singletons are never released: retain and release do nothing from here on.
    void makeImmortal() const noexcept;
    bool isImmortal() const noexcept;

    // The object's runtime class: the class it was made as, or the one set with setIsa.
    Class* isa() const noexcept;
    void setIsa(Class* cls) noexcept;

    // Memory: small objects come from the runtime's per-thread pools (ObjectPool.h). A class
    // whose objects are larger than their C++ type frees them itself with the size it made.
    static void* operator new(size_t bytes);
    static void operator delete(void* block, size_t bytes) noexcept;

protected:
    Object() noexcept = default;
    virtual ~Object();
    // The runtime class of the most derived C++ type; each class definition overrides it.
    virtual Class* rtDefaultClass() const noexcept = 0;

private:
    friend class WeakCell;
    friend struct AssociationAccess;
    void destroy() const noexcept;
    // The object's associated values: the table it has, or (with `fresh`) `fresh` installed
    // unless another thread installed one first; null when it has none and `fresh` is null.
    AssociationTable* associationTable(AssociationTable* fresh) const;

    static constexpr uint32_t kImmortal = 1;
    // Set once the side table holds a weak cell or an association table for this object; never
    // cleared while the object lives.
    static constexpr uint32_t kHasWeakCell = 2;
    static constexpr uint32_t kHasAssociations = 4;

    mutable std::atomic<uint32_t> refs_{1};
    mutable std::atomic<uint32_t> flags_{0};
    mutable std::atomic<Class*> isa_{nullptr};
};

// The shared cell through which zeroing weak references reach an object. The object holds one
// reference to its cell; every weak reference holds another. The target is cleared under the
// cell's lock before the object is destroyed.
class WeakCell {
public:
    static WeakCell* forObject(const Object* obj);
    // A new strong reference to the target, or null once it has gone.
    Object* lockTarget() noexcept;
    void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept;
    void clear() noexcept;

private:
    explicit WeakCell(const Object* target) : target_(target) {}
    std::atomic<uint32_t> refs_{1};
    std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
    const Object* target_;
};

}  // namespace rt
